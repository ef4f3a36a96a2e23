// The agent's extension launcher starts a program only for a registered, enabled extension
// that declares credential update support, named by its identifier; the program gets the
// request's identifier and socket, and the agent can end it through the process it is handed;
// the launcher ends what still runs when the agent goes away.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Keyminder/ExtensionLauncher.h"
#include "Keyminder/UnconfinedHelper.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionProcess.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kProviderPoint = "com.zantic.authentication-services-credential-provider-ui";
constexpr const char* kProviderEntitlement = "com.zantic.developer.authentication-services.autofill-credential-provider";

class ExtensionLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "apps");
        ::setenv("LUMORA_APPLICATION_REGISTRY", (dir.path() / "apps").c_str(), 1);
        ::setenv("LUMORA_EXTENSION_ELECTIONS", (dir.path() / "elections.json").c_str(), 1);
        // Made first, while this test has started nothing of its own.
        auto spawned = outside::keyminder::ExtensionLauncher::spawn();
        ASSERT_TRUE(spawned);
        launcher = *spawned;
        program = dir.path() / "extension";
        std::ofstream(program) << "#!/bin/sh\necho \"$LUMORA_EXTENSION_REQUEST\" > \"$0.request\"\nprintf %s \"$LUMORA_EXTENSION_REQUEST\" >&3\nexec sleep 60\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::ofstream(dir.path() / "elections.json")
            << R"({"elected": [], "elections": {"com.example.Vault.AutoFill": 1, "com.example.Quiet.AutoFill": 1, "com.example.Off.AutoFill": 2}})";
    }
    void TearDown() override {
        launcher.reset();
        ::unsetenv("LUMORA_APPLICATION_REGISTRY");
        ::unsetenv("LUMORA_EXTENSION_ELECTIONS");
    }
    void provider(const std::string& app, const std::string& capabilities) {
        const std::string entitled = std::string(R"({")") + kProviderEntitlement + R"(": true})";
        std::ofstream(dir.path() / "apps" / (app + ".json"))
            << R"({"bundleIdentifier": ")" << app << R"(", "teamIdentifier": "TEAM123456", "localizedName": "App", "entitlements": )" << entitled
            << R"(, "extensions": [{"bundleIdentifier": ")" << app << R"(.AutoFill", "localizedName": "AutoFill", "extensionPoint": ")"
            << kProviderPoint << R"(", "executable": ")" << program.string() << R"(", "entitlements": )" << entitled
            << R"(, "attributes": {"HZCredentialProviderExtensionCapabilities": )" << capabilities << "}}]}";
    }
    static outside::desktop::ExtensionPtr named(const std::string& identifier) {
        outside::desktop::BundleRecord record;
        record.kind = outside::desktop::BundleRecordKind::ApplicationExtension;
        record.bundleIdentifier = identifier;
        record.extensionPointIdentifier = kProviderPoint;
        // Never started: the launcher takes the program from its own reading of the registry.
        record.executable = "/bin/false";
        return std::make_shared<outside::desktop::Extension>(record, std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>{});
    }

    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::keyminder::ExtensionLauncher> launcher;
    std::filesystem::path program;
};

TEST_F(ExtensionLauncherTest, OnlyAnEnabledExtensionDeclaringCredentialUpdatesIsStarted) {
    provider("com.example.Vault", R"({"SupportsCredentialUpdate": true})");
    provider("com.example.Quiet", R"({"SupportsCredentialUpdate": false})");
    provider("com.example.Off", R"({"SupportsCredentialUpdate": true})");
    for (const char* refused : {"com.example.Quiet.AutoFill", "com.example.Off.AutoFill", "com.example.Unknown.AutoFill", "../extension"}) {
        EXPECT_FALSE(launcher->start(named(refused))) << refused;
    }
    EXPECT_FALSE(std::filesystem::exists(program.string() + ".request"));
    // An enabled passkey provider is started too: a conditional passkey registration runs in it.
    provider("com.example.Quiet", R"({"ProvidesPasskeys": true})");
    auto passkeys = launcher->start(named("com.example.Quiet.AutoFill"));
    ASSERT_TRUE(passkeys) << passkeys.error().debugDescription();
    passkeys->process->end();
    EXPECT_TRUE(passkeys->process->waitForExit(20s));

    auto started = launcher->start(named("com.example.Vault.AutoFill"));
    ASSERT_TRUE(started) << started.error().debugDescription();
    ASSERT_TRUE(started->hostSocket.valid());
    ASSERT_TRUE(started->process);
    // The program tells its request identifier over the request's socket.
    pollfd ready{started->hostSocket.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1);
    char told[128] = {};
    ASSERT_GT(::recv(started->hostSocket.get(), told, sizeof told - 1, 0), 0);
    EXPECT_EQ(std::string(told), started->identifier);
    EXPECT_FALSE(started->process->hasExited());
    started->process->end();
    EXPECT_TRUE(started->process->waitForExit(20s));

    // A program still running when the agent goes away is ended by the launcher.
    auto left = launcher->start(named("com.example.Vault.AutoFill"));
    ASSERT_TRUE(left) << left.error().debugDescription();
    launcher.reset();
    EXPECT_TRUE(left->process->waitForExit(20s));
}

// A helper that does not end when its socket closes (one forked while another thread held a
// lock it then needs) is killed once its grace is over: the agent's end never waits on it.
TEST(UnconfinedHelperReaping, AHelperThatDoesNotEndIsKilledAfterItsGrace) {
    auto helper = outside::keyminder::forkUnconfinedHelper(
        [](int) {
            for (;;) ::pause();
        },
        "com.zantic.Keyminder.Test");
    ASSERT_TRUE(helper);
    helper->socket = outside::OwnedFd();
    const auto before = std::chrono::steady_clock::now();
    outside::keyminder::reapUnconfinedHelper(helper->child, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(::kill(helper->child, 0), -1);  // reaped, not left a zombie
}

}  // namespace
