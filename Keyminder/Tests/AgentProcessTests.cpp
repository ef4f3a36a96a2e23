// The agent in real processes: a test app asks the authorization API for a passkey
// registration and then an assertion; the agent starts on demand behind the named service,
// sandboxes itself, creates and uses the key, and the credentials pass the independent
// verifier. Callers' entitlements decide who may speak for another app, and cancelling ends a
// waiting AutoFill request with the core library's cancellation.
//
// Each test installs the agent in a directory of its own with a test sheet program beside it
// (where the real one would show a window), so that a person's answer can be given; the
// session's display is a made-up name the test sheet never opens.
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Keyminder/AgentSheetPresenter.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/ServiceRegistry.h"

using namespace keyminder_test;
using outside::Value;

namespace {

class AgentProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (outside::ipc::Sandbox::landlockVersion() < 1) GTEST_SKIP() << "the agent needs Landlock for its sandbox";
        for (auto [name, sub] : {std::pair{"LUMORA_IPC_DIR", "sockets"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                 {"XDG_CONFIG_HOME", "config"}, {"LUMORA_IPC_REGISTRY", "services"}}) {
            std::filesystem::create_directories(dir.path() / sub);
            ::setenv(name, (dir.path() / sub).c_str(), 1);
        }
        installAgent();
        for (auto name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            if (const char* value = std::getenv(name)) savedDisplay_.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv("DISPLAY", ":lumora-test", 1);
    }
    void TearDown() override {
        stopAgent();
        for (auto name : {"LUMORA_IPC_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "LUMORA_IPC_REGISTRY", "DISPLAY"})
            ::unsetenv(name);
        for (const auto& [name, value] : savedDisplay_) ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The agent, its manifest and the test sheet (as the agent's sheet program) in one
    // directory, registered under every service the agent serves.
    void installAgent() {
        const auto agent = dir.path() / "agent";
        std::filesystem::create_directories(agent);
        const std::filesystem::path program = KEYMINDER_PROGRAM;
        std::filesystem::copy_file(program, agent / "Keyminder");
        std::filesystem::copy_file(program.string() + ".entitlements.json", agent / "Keyminder.entitlements.json");
        std::filesystem::copy_file(KEYMINDER_TEST_SHEET, agent / "KeyminderSheet");
        for (auto name : {"com.zantic.Pinhallow.Keyminder", "com.zantic.Pinhallow.Keyminder.AutoFill",
                          "com.zantic.Keystile.Keyminder.DiskwardRecoveryKeys", "com.zantic.Keystile.Keyminder.CredentialSharingGroups"})
            std::ofstream(dir.path() / "services" / (std::string(name) + ".json")) << "{\"program\": \"" << (agent / "Keyminder").string() << "\"}\n";
    }
    // The answer the test sheet gives ("cancel", "choice N", or agreement when empty).
    void answerSheetWith(const std::string& instruction) { std::ofstream(dir.path() / "data" / "keyminder-sheet-answer") << instruction << "\n"; }
    // The questions the sheet was shown, in order.
    std::vector<outside::keyminder::SheetQuestion> sheetQuestions() {
        std::vector<outside::keyminder::SheetQuestion> questions;
        std::ifstream in(dir.path() / "data" / "keyminder-sheet-questions.jsonl");
        for (std::string line; std::getline(in, line);)
            if (auto q = outside::keyminder::decodeSheetQuestion(line)) questions.push_back(*q);
        return questions;
    }

    // Runs a test app and reads its one JSON line.
    Value::Dictionary run(const std::string& app, const std::string& arguments) {
        const std::string command = app + " " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        if (pipe != nullptr) ::pclose(pipe);
        auto value = outside::json::decode(output);
        EXPECT_TRUE(value && value->asDictionary()) << output;
        return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{};
    }

    // The agent this test started on demand: the peer of its service's socket.
    void stopAgent() {
        auto path = outside::ipc::ServiceRegistry::socketPath("com.zantic.Pinhallow.Keyminder");
        if (!path || !std::filesystem::exists(*path)) return;
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0) {
            ::kill(peer.pid, SIGTERM);
        }
        ::close(fd);
    }

    static std::string text(const Value::Dictionary& d, const char* key) {
        auto it = d.find(key);
        return it != d.end() && it->second.asString() ? *it->second.asString() : std::string();
    }

    outside::testing::TemporaryDirectory dir;
    std::vector<std::pair<std::string, std::string>> savedDisplay_;
};

}  // namespace

TEST_F(AgentProcessTest, AnAppRegistersAndSignsInWithAPasskeyThatAnIndependentVerifierAccepts) {
    auto registered = run(KEYMINDER_TEST_APP, "register example.com 0707 11111111");
    ASSERT_EQ(registered["ok"].asBool(), true) << text(registered, "description");
    auto asserted = run(KEYMINDER_TEST_APP, "assert example.com 22222222");
    ASSERT_EQ(asserted["ok"].asBool(), true) << text(asserted, "description");
    EXPECT_EQ(text(asserted, "credentialID"), text(registered, "credentialID"));
    EXPECT_EQ(text(asserted, "userHandle"), "0707");
    // Both steps went through the person at the sheet.
    auto questions = sheetQuestions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].kind, outside::keyminder::SheetQuestion::Kind::confirmRegistration);
    EXPECT_EQ(questions[0].relyingParty, "example.com");
    EXPECT_EQ(questions[0].userName, "alice");
    EXPECT_EQ(questions[1].kind, outside::keyminder::SheetQuestion::Kind::chooseLoginChoice);
    EXPECT_EQ(questions[1].choices, std::vector<std::string>{"alice"});

    Value::Dictionary registration;
    for (auto key : {"attestationObject", "clientDataJSON", "credentialID"}) registration[key] = Value(text(registered, key));
    registration["expectedFlags"] = Value(std::int64_t(0x41));
    registration["origin"] = Value("https://example.com");
    Value::Dictionary assertion;
    for (auto key : {"authenticatorData", "signature", "clientDataJSON"}) assertion[key] = Value(text(asserted, key));
    assertion["expectedFlags"] = Value(std::int64_t(0x01));
    Value::Dictionary input;
    input["rp"] = Value("example.com");
    input["registration"] = Value(std::move(registration));
    input["assertions"] = Value(Value::Array{Value(std::move(assertion))});
    EXPECT_TRUE(independentlyVerified(Value(std::move(input)), dir.path()));
}

TEST_F(AgentProcessTest, OnlyAnEntitledCallerMaySpeakForAnotherApp) {
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "register example.com 01 11111111")["ok"].asBool(), true);
    auto refused = run(KEYMINDER_TEST_APP, "assert example.com 22222222 com.example.other");
    EXPECT_EQ(refused["ok"].asBool(), false);
    EXPECT_EQ(text(refused, "domain"), "com.zantic.Keystile.AuthorizationError");
    EXPECT_NE(text(refused, "description").find("not entitled"), std::string::npos) << text(refused, "description");
    auto allowed = run(KEYMINDER_TEST_INTERNAL_APP, "assert example.com 22222222 com.example.other");
    EXPECT_EQ(allowed["ok"].asBool(), true) << text(allowed, "description");
}

TEST_F(AgentProcessTest, AnAppIsServedOnlyForRelyingPartiesItIsAssociatedWith) {
    for (const char* rp : {"evilexample.com", "other.org"}) {
        auto refused = run(KEYMINDER_TEST_APP, std::string("register ") + rp + " 01 11111111");
        EXPECT_EQ(refused["ok"].asBool(), false) << rp;
        EXPECT_NE(text(refused, "description").find("not associated"), std::string::npos) << text(refused, "description");
    }
}

TEST_F(AgentProcessTest, CancellingEndsAWaitingAutoFillRequest) {
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "register example.com 01 11111111")["ok"].asBool(), true);
    auto cancelled = run(KEYMINDER_TEST_APP, "autofill-cancel example.com 22222222");
    EXPECT_EQ(cancelled["ok"].asBool(), false);
    EXPECT_EQ(text(cancelled, "domain"), JWXAuthorizationErrorDomain);
    EXPECT_EQ(cancelled["code"].asInt64(), 2);
}

// The recovery-key service runs in the sandboxed agent, which identifies its callers through
// its identity helper: an entitled app saves and reads back a key, an unentitled one is
// refused both.
TEST_F(AgentProcessTest, TheRecoveryKeyServiceServesOnlyEntitledCallers) {
    auto saved = run(KEYMINDER_TEST_INTERNAL_APP, "recovery-save volume-1 SERIAL1 key-one");
    ASSERT_EQ(saved["ok"].asBool(), true) << text(saved, "description");
    auto fetched = run(KEYMINDER_TEST_INTERNAL_APP, "recovery-fetch volume-1 SERIAL1");
    ASSERT_EQ(fetched["ok"].asBool(), true) << text(fetched, "description");
    EXPECT_EQ(text(fetched, "recoveryKey"), "key-one");

    for (const char* arguments : {"recovery-save volume-2 SERIAL1 key-two", "recovery-fetch volume-1 SERIAL1"}) {
        auto refused = run(KEYMINDER_TEST_APP, arguments);
        EXPECT_EQ(refused["ok"].asBool(), false) << arguments;
        EXPECT_EQ(text(refused, "domain"), KRTDiskwardRecoveryKeyErrorDomain) << arguments;
        EXPECT_EQ(refused["code"].asInt64(), std::int64_t(KRTDiskwardRecoveryKeyError::invalidEntitlement)) << arguments;
        EXPECT_EQ(text(refused, "recoveryKey"), "") << arguments;
    }
}

// Nothing is created or signed without a person's answer: a refusal at the sheet, or a
// session without a display (nobody could see the sheet), ends the request as cancelled.
TEST_F(AgentProcessTest, WithoutAPersonsAgreementNothingIsCreatedOrSigned) {
    answerSheetWith("cancel");
    auto refused = run(KEYMINDER_TEST_APP, "register example.com 01 11111111");
    EXPECT_EQ(refused["ok"].asBool(), false);
    EXPECT_EQ(text(refused, "domain"), "com.zantic.Keystile.AuthorizationError") << text(refused, "description");
    EXPECT_EQ(sheetQuestions().size(), 1u);

    answerSheetWith("");
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "register example.com 01 11111111")["ok"].asBool(), true);
    answerSheetWith("cancel");
    EXPECT_EQ(run(KEYMINDER_TEST_APP, "assert example.com 22222222")["ok"].asBool(), false);
    answerSheetWith("choice 7");  // not one of the offered passkeys
    EXPECT_EQ(run(KEYMINDER_TEST_APP, "assert example.com 22222222")["ok"].asBool(), false);
}

TEST_F(AgentProcessTest, ASheetProgramThatFailsOrAnswersNonsenseRefuses) {
    const auto sheet = dir.path() / "agent" / "KeyminderSheet";
    for (const char* script : {"#!/bin/sh\nexit 0\n", "#!/bin/sh\necho yes\n", "#!/bin/sh\nkill -9 $$\n"}) {
        std::filesystem::remove(sheet);
        std::ofstream(sheet) << script;
        std::filesystem::permissions(sheet, std::filesystem::perms::owner_all);
        auto refused = run(KEYMINDER_TEST_APP, "register example.com 01 11111111");
        EXPECT_EQ(refused["ok"].asBool(), false) << script;
    }
}

TEST_F(AgentProcessTest, WithoutADisplayNobodyIsAskedAndNothingIsCreated) {
    ::unsetenv("DISPLAY");
    auto refused = run(KEYMINDER_TEST_APP, "register example.com 01 11111111");
    EXPECT_EQ(refused["ok"].asBool(), false);
    EXPECT_TRUE(sheetQuestions().empty());
}

// The sharing-groups service runs in the sandboxed agent and admits only processes holding
// its entitlement, as its identity helper reads them: the entitled app counts the saved
// accounts, records a group and is told the group sharing cannot leave it; the other app's
// connection is refused.
TEST_F(AgentProcessTest, TheSharingGroupsServiceServesOnlyEntitledCallers) {
    auto counted = run(KEYMINDER_TEST_INTERNAL_APP, "sharing-count");
    ASSERT_EQ(counted["ok"].asBool(), true) << text(counted, "description");
    EXPECT_EQ(counted["count"].asInt64(), 0);
    auto unknown = run(KEYMINDER_TEST_INTERNAL_APP, "sharing-leave group-1");
    EXPECT_EQ(text(unknown, "domain"), KRTKeyminderCredentialSharingGroupsErrorDomain);
    EXPECT_EQ(unknown["code"].asInt64(), 1);
    ASSERT_EQ(run(KEYMINDER_TEST_INTERNAL_APP, "sharing-update group-1 Family")["ok"].asBool(), true);
    auto known = run(KEYMINDER_TEST_INTERNAL_APP, "sharing-leave group-1");
    EXPECT_EQ(text(known, "domain"), KRTKeyminderCredentialSharingGroupsErrorDomain);
    EXPECT_EQ(known["code"].asInt64(), 3);

    for (const char* arguments : {"sharing-count", "sharing-update group-2 Work"}) {
        auto refused = run(KEYMINDER_TEST_APP, arguments);
        EXPECT_EQ(refused["ok"].asBool(), false) << arguments;
        EXPECT_NE(text(refused, "domain"), KRTKeyminderCredentialSharingGroupsErrorDomain) << arguments;
    }
}

TEST_F(AgentProcessTest, AnAgentWhoseSandboxCannotBeSetUpExitsWithStatusOneAndOpensNoService) {
    // A cache "directory" that is a file: the profile's directories cannot be made.
    std::ofstream(dir.path() / "cache-file") << "x";
    const std::string command = "XDG_CACHE_HOME=" + (dir.path() / "cache-file").string() + " " LUMORA_BINARY_DIR "/bin/Keyminder 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sockets" / "com.zantic.Pinhallow.Keyminder"));
}
