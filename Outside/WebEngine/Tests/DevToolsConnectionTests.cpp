// The engine's pipe with this test as the browser: what the connection answers when the browser
// answers late or never, and how a deadline read from the environment is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/_DevToolsConnection.h"

namespace {

using namespace std::chrono_literals;
using outside::OwnedFd;
using outside::Result;
using outside::webengine::isWebEngineError;
using outside::webengine::WebEngineError;
using outside::webengine::detail::DevToolsConnection;
using outside::webengine::detail::Json;

// A connection whose browser end this fixture holds: it reads what was sent and answers when
// told. Each reply the connection hands back is kept by method, with how often it came.
class DevToolsConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        int commands[2], events[2];
        ASSERT_EQ(::pipe(commands), 0);
        ASSERT_EQ(::pipe(events), 0);
        fromConnection_ = OwnedFd(commands[0]);
        toConnection_ = OwnedFd(events[1]);
        connection_ = std::make_unique<DevToolsConnection>(OwnedFd(commands[1]), OwnedFd(events[0]), nullptr, nullptr,
                                                           DevToolsConnection::Deadline{50ms, "0.05"});
    }

    void TearDown() override {
        toConnection_.reset();  // the browser's end closes: the reader ends
        connection_.reset();
    }

    void send(const std::string& method, std::optional<DevToolsConnection::Deadline> deadline = std::nullopt) {
        connection_->send(
            method, Json::object(), "",
            [this, method](Result<Json> reply) {
                std::lock_guard lock(mutex_);
                auto& got = replies_[method];
                got.first = std::move(reply);
                ++got.second;
                changed_.notify_all();
            },
            std::move(deadline));
    }

    // The reply to `method`, once it came (bounded: a connection that never answers fails here).
    std::pair<std::optional<Result<Json>>, int> replyTo(const std::string& method) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return replies_.count(method) > 0; });
        auto found = replies_.find(method);
        if (found == replies_.end()) return {std::nullopt, 0};
        return found->second;
    }

    bool answered(const std::string& method) {
        std::lock_guard lock(mutex_);
        return replies_.count(method) > 0;
    }

    // Answers command `id` as the browser would.
    void answer(std::int64_t id) {
        std::string text = Json{{"id", id}, {"result", Json::object()}}.dump();
        text.push_back('\0');
        ASSERT_EQ(::write(toConnection_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    OwnedFd fromConnection_, toConnection_;
    std::unique_ptr<DevToolsConnection> connection_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::pair<std::optional<Result<Json>>, int>> replies_;
};

TEST_F(DevToolsConnectionTest, ACallNotAnsweredInTimeFailsNamingItAndItsLateAnswerIsDropped) {
    send("Target.createTarget");                                       // id 1: the call deadline
    send("Browser.getVersion", DevToolsConnection::Deadline{80ms, "0.08"});  // id 2: its own
    send("Page.navigate");                                             // id 3: waits for its server
    auto created = replyTo("Target.createTarget");
    ASSERT_TRUE(created.first);
    ASSERT_FALSE(*created.first);
    EXPECT_TRUE(isWebEngineError(created.first->error(), WebEngineError::TimedOut));
    EXPECT_EQ(created.first->error().localizedDescription(), "The engine did not answer Target.createTarget within 0.05 seconds");
    auto version = replyTo("Browser.getVersion");
    ASSERT_TRUE(version.first && !*version.first);
    EXPECT_EQ(version.first->error().localizedDescription(), "The engine did not answer Browser.getVersion within 0.08 seconds");

    // The answers come at last: the late ones change nothing, the navigation's is its reply.
    answer(1);
    answer(2);
    EXPECT_FALSE(answered("Page.navigate"));
    answer(3);
    auto navigated = replyTo("Page.navigate");
    ASSERT_TRUE(navigated.first);
    EXPECT_TRUE(*navigated.first);
    EXPECT_EQ(replyTo("Target.createTarget").second, 1);
    EXPECT_EQ(replyTo("Browser.getVersion").second, 1);
}

TEST_F(DevToolsConnectionTest, AClosedPipeStillEndsWhatWaitsForAServer) {
    send("Page.navigate");
    send("Network.loadNetworkResource");
    toConnection_.reset();
    for (const char* method : {"Page.navigate", "Network.loadNetworkResource"}) {
        auto reply = replyTo(method);
        ASSERT_TRUE(reply.first) << method;
        ASSERT_FALSE(*reply.first) << method;
        EXPECT_TRUE(isWebEngineError(reply.first->error(), WebEngineError::ProcessTerminated)) << method;
    }
}

TEST_F(DevToolsConnectionTest, AnEngineThatStoppedReadingEndsTheCallNotThisProcess) {
    fromConnection_.reset();  // the engine is gone: nothing reads the commands any more
    send("Target.createTarget");
    auto reply = replyTo("Target.createTarget");
    ASSERT_TRUE(reply.first);
    ASSERT_FALSE(*reply.first);
    EXPECT_TRUE(isWebEngineError(reply.first->error(), WebEngineError::ProcessTerminated));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the failed write leaves no signal behind";
}

TEST(EnvironmentDeadlineTest, SecondsArePositiveNumbersAndAnythingElseNamesTheVariable) {
    struct Case {
        const char* value;  // none: unset
        std::optional<std::chrono::milliseconds> length;
        const char* seconds;
    };
    const Case cases[] = {
        {nullptr, 30s, "30"}, {"", 30s, "30"},      {"2", 2s, "2"},         {"0.25", 250ms, "0.25"}, {"1e1", 10s, "10"},
        {"0", {}, nullptr},   {"-3", {}, nullptr},  {"soon", {}, nullptr},  {"2s", {}, nullptr},     {"inf", {}, nullptr},
        {"nan", {}, nullptr}, {"1e12", {}, nullptr}, {" 5", 5s, "5"},
    };
    for (const auto& c : cases) {
        if (c.value) ::setenv("LUMORA_TEST_DEADLINE", c.value, 1);
        else ::unsetenv("LUMORA_TEST_DEADLINE");
        auto deadline = outside::webengine::deadlineFromEnvironment("LUMORA_TEST_DEADLINE", 30);
        const char* shown = c.value ? c.value : "(unset)";
        if (!c.length) {
            ASSERT_FALSE(deadline) << shown;
            EXPECT_NE(deadline.error().localizedDescription().find("LUMORA_TEST_DEADLINE"), std::string::npos) << shown;
            continue;
        }
        ASSERT_TRUE(deadline) << shown;
        EXPECT_EQ(deadline->length, *c.length) << shown;
        EXPECT_EQ(deadline->seconds, c.seconds) << shown;
    }
    ::unsetenv("LUMORA_TEST_DEADLINE");

    // A wrong engine deadline is found before any browser is started.
    ::setenv("LUMORA_WEBENGINE_CALL_DEADLINE", "0", 1);
    auto checked = outside::webengine::chromiumDeadlinesAreValid();
    ::unsetenv("LUMORA_WEBENGINE_CALL_DEADLINE");
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().localizedDescription().find("LUMORA_WEBENGINE_CALL_DEADLINE"), std::string::npos);
    EXPECT_TRUE(outside::webengine::chromiumDeadlinesAreValid());
}

}  // namespace
