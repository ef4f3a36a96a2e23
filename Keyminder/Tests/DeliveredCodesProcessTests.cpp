// Delivered verification codes through the real agent: a test app registers for codes, the
// agent asks the person through an alert on the desktop's notification service (stood in for
// on the private session bus CTest gives these tests), reads the codes that reach the
// one-time code inbox, pushes each to the app and takes a used code back once.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Keyminder/Tests/AgentProcessFixture.h"
#include "Outside/Base/Coding.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Testing/NotificationServiceStandIn.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using keyminder_test::AgentProcessFixture;
using outside::Value;
using Desktop = outside::testing::NotificationServiceStandIn;

// A test app running beside the test: its JSON lines, read one at a time with a deadline.
class RunningApp {
public:
    explicit RunningApp(const std::string& command) : pipe_(::popen((command + " 2>/dev/null").c_str(), "r")) {}
    ~RunningApp() {
        if (pipe_) ::pclose(pipe_);
    }
    Value::Dictionary nextLine(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pipe_) {
            if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
                auto line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                auto value = outside::json::decode(line);
                return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{{"unreadable", Value(line)}};
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd fd{::fileno(pipe_), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const auto n = ::read(fd.fd, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return {{"timedOut", Value(true)}};
    }

private:
    FILE* pipe_;
    std::string buffer_;
};

std::int64_t integer(const Value::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it != d.end() ? it->second.asInt64().value_or(-1) : -1;
}
bool flag(const Value::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it != d.end() && it->second.asBool().value_or(false);
}

constexpr const char* kErrorDomain = "com.zantic.Keystile.HZDeliveredVerificationCodesManager.VerificationError";

class DeliveredCodesProcessTest : public AgentProcessFixture {
protected:
    void SetUp() override {
        // Only on the private bus its CTest entry starts: never against the desktop's own service.
        if (!std::getenv("LUMORA_TEST_PRIVATE_SESSION_BUS")) GTEST_SKIP() << "needs a private session bus (run through CTest)";
        AgentProcessFixture::SetUp();
        if (IsSkipped()) return;
        std::ofstream(dir.path() / "services" / "com.zantic.Keystile.Keyminder.VerificationCodes.json")
            << "{\"program\": \"" << (dir.path() / "agent" / "Keyminder").string() << "\"}\n";
        app = (dir.path() / "agent" / "Codes").string();
        place(KEYMINDER_TEST_CODES_APP, app);
    }

    // Registers the app with a credential provider extension, elected when `enabled`.
    void installApp(bool enabled) {
        const auto registry = dir.path() / "data" / "lumora" / "applications";
        std::filesystem::create_directories(registry);
        providertest::ProviderManifest manifest;
        manifest.app = "com.example.Codes";
        manifest.build = "\"executable\": \"" + app + "\", ";
        std::ofstream(registry / "codes.json") << providertest::manifest(manifest);
        if (!enabled) return;
        outside::desktop::ApplicationRegistry applications({registry}, dir.path() / "data" / "lumora" / "ExtensionElections.json");
        ASSERT_TRUE(applications.setExtensionElection("com.example.Codes.AutoFill", 1));
    }

    void deliver(const std::string& message) {
        auto inbox = outside::desktop::OneTimeCodeInbox::open({dir.path() / "data" / "lumora" / "OneTimeCodes", {}});
        ASSERT_TRUE(inbox);
        ASSERT_TRUE((*inbox)->deliverMessage(message, "+15550100", outside::Date::now()));
    }

    std::string app;
};

TEST_F(DeliveredCodesProcessTest, AnAllowedAppReceivesADeliveredCodeAndConsumesItOnce) {
    Desktop desktop(std::optional<std::string>("default"));
    ASSERT_TRUE(desktop.ready());
    installApp(true);
    RunningApp running(app + " stream 600 1 consume-twice");
    auto registered = running.nextLine();
    ASSERT_TRUE(flag(registered, "registered")) << outside::json::encode(Value(registered)).valueOr("");
    deliver("Your code is 482913");

    auto code = running.nextLine();
    EXPECT_EQ(text(code, "code"), "482913");
    EXPECT_EQ(text(code, "id").size(), 36u);
    EXPECT_TRUE(flag(running.nextLine(), "consumed"));
    auto again = running.nextLine();
    EXPECT_EQ(text(again, "domain"), kErrorDomain);
    EXPECT_EQ(text(again, "reason"), "Could not find code to consume.");
    EXPECT_TRUE(flag(running.nextLine(), "ended"));

    auto alerts = desktop.shown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].summary, "Allow “Codes” to temporarily access verification codes?");
    EXPECT_EQ(alerts[0].body, "“Codes” will be able to use one-time verification codes while it signs in to your accounts.");
    EXPECT_EQ(alerts[0].actions, (std::vector<std::string>{"default", "Allow", "alternate", "Don’t Allow"}));
}

TEST_F(DeliveredCodesProcessTest, ARefusedAppIsToldSoAndAskedAgainAtItsNextRegistration) {
    Desktop desktop(std::optional<std::string>("alternate"));
    ASSERT_TRUE(desktop.ready());
    installApp(true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = RunningApp(app + " stream 600 1").nextLine();
        EXPECT_EQ(text(refused, "domain"), kErrorDomain);
        EXPECT_EQ(integer(refused, "code"), 1);
    }
    EXPECT_EQ(desktop.shown().size(), 2u);
}

TEST_F(DeliveredCodesProcessTest, AnAppThatIsNoEnabledCredentialProviderIsRefusedWithoutAnAlert) {
    Desktop desktop(std::optional<std::string>("default"));
    ASSERT_TRUE(desktop.ready());
    installApp(false);
    auto refused = RunningApp(app + " stream 600 1").nextLine();
    EXPECT_EQ(text(refused, "domain"), kErrorDomain);
    EXPECT_EQ(integer(refused, "code"), 2);
    EXPECT_TRUE(desktop.shown().empty());
}

TEST_F(DeliveredCodesProcessTest, ACodeIsConsumedOnlyByAnAppWithARunningStream) {
    Desktop desktop(std::optional<std::string>("default"));
    ASSERT_TRUE(desktop.ready());
    installApp(true);
    const std::string code = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","code":"1","timestamp":1,"embeddedDomains":[]})";
    auto refused = RunningApp(app + " consume '" + code + "'").nextLine();
    EXPECT_EQ(text(refused, "reason"), "Codes can only be consumed while you are receiving verification codes.");
}

}  // namespace
