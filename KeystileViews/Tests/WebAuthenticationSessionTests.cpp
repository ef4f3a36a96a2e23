// The web authentication session of the view overlay against a launch agent listening in this
// process: what the session it builds asks the browser for, and which outcome each reply, and a
// cancellation, gives the call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <type_traits>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"
#include "KeystileViews/WebAuthenticationSession.h"
#include "KeystileViews/_WebAuthenticationOperation.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "KeystileViews/Tests/RecordingService.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::ui::CurrentWindowAction;
using outside::ui::EnvironmentValues;
using outside::ui::WindowIdentity;
using BrowserSession = WebAuthenticationSession::BrowserSession;

namespace {

outside::URL url(const char* text) { return *outside::URL::parse(text); }

class ViewWebAuthenticationSessionTest : public ::testing::Test {
protected:
    WebAuthenticationSession session() {
        return webAuthenticationSession(
            EnvironmentValues{}.with(outside::ui::env::currentWindow, CurrentWindowAction{[this](const auto& receive) { receive(window); }}));
    }
    WebAuthenticationSession::Completion record() {
        return [this](outside::Result<outside::URL> r) { outcomes.push_back(std::move(r)); };
    }
    bool waitFor(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, 20s); }
    // The begin messages, in order (a cancel is the other message the browser gets).
    std::vector<outside::Value::Array> begins() {
        std::vector<outside::Value::Array> out;
        for (const auto& m : agent->messages())
            if (m.selector == _LumoraLaunchAgentProtocol::beginAuthenticationSession) out.push_back(m.arguments);
        return out;
    }
    bool begun(std::size_t count) {
        return waitFor([&] { return begins().size() == count; });
    }
    // Answers the `index`th message (the begins come first in these tests).
    void answer(std::size_t index, outside::Value::Array reply) { agent->answer(index, std::move(reply)); }
    void expectCanceledLogin(std::size_t index) {
        ASSERT_GT(outcomes.size(), index);
        ASSERT_FALSE(outcomes[index].ok());
        EXPECT_TRUE(outcomes[index].error().is(HZWebAuthenticationSessionErrorDomain, 1)) << outcomes[index].error().debugDescription();
        EXPECT_TRUE(outcomes[index].error().userInfo.empty());
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    outside::testing::LocalServiceDirectory services{directory.path()};
    std::shared_ptr<keystileviews::testing::RecordingService> agent = keystileviews::testing::RecordingService::start(
        std::string(_LumoraLaunchAgentProtocol::serviceName), _LumoraLaunchAgentProtocol::interface(), std::nullopt);
    std::optional<WindowIdentity> window = WindowIdentity{"0x2a00007", "Notes"};
    std::vector<outside::Result<outside::URL>> outcomes;
};

}  // namespace

TEST_F(ViewWebAuthenticationSessionTest, OnlyTheEphemeralBrowserSessionIsAskedForAndTheSchemeFormSendsNoHeaders) {
    // The preference is the authorization library's own storage mode, over a signed 64-bit value.
    static_assert(std::is_same_v<decltype(BrowserSession::storageMode), HZWebAuthenticationSessionStorageMode>);
    static_assert(std::is_same_v<std::underlying_type_t<HZWebAuthenticationSessionStorageMode>, std::int64_t>);
    EXPECT_EQ(static_cast<std::int64_t>(BrowserSession::standalone.storageMode), 2);
    const std::vector<std::pair<std::optional<BrowserSession>, bool>> cases{
        {std::nullopt, false}, {BrowserSession::shared, false}, {BrowserSession::ephemeral, true}, {BrowserSession::standalone, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        session().authenticate(url("https://login.example/start"), "notes-app", cases[i].first, record());
        ASSERT_TRUE(begun(i + 1));
        const auto begin = begins()[i];
        EXPECT_EQ(*begin[1].asString(), "https://login.example/start");
        auto callback = outside::ipc::unarchiveValue<HZWebAuthenticationSessionCallback>(
            begin[2], {std::string(HZWebAuthenticationSessionCallback::kClassName)});
        ASSERT_TRUE(callback.ok());
        EXPECT_EQ((*callback)->customScheme(), "notes-app");
        EXPECT_EQ(begin[3].asBool(), cases[i].second);
        ASSERT_TRUE(begin[5].asDictionary());
        EXPECT_TRUE(begin[5].asDictionary()->empty());
        answer(i, {outside::Value("notes-app://done"), outside::Value()});
        ASSERT_TRUE(waitFor([&] { return outcomes.size() == i + 1; }));
    }
}

TEST_F(ViewWebAuthenticationSessionTest, EachReplyGivesTheCallItsOutcomeOnce) {
    const outside::Error sessionError(std::string(HZWebAuthenticationSessionErrorDomain), 2, {{"reason", outside::Value("closed")}});
    session().authenticate(url("https://login.example/start"), HZWebAuthenticationSessionCallback::callbackWithCustomScheme("notes-app"),
                           std::nullopt, {{"X-Request-Id", "7"}}, record());
    ASSERT_TRUE(begun(1));
    EXPECT_EQ(*begins()[0][5].find("X-Request-Id")->asString(), "7");
    // A URL together with an error: the URL.
    answer(0, {outside::Value("notes-app://done?code=1"), outside::Value(sessionError)});
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 1; }));
    ASSERT_TRUE(outcomes[0].ok());
    EXPECT_EQ(outcomes[0]->absoluteString(), "notes-app://done?code=1");

    session().authenticate(url("https://login.example/start"), "notes-app", std::nullopt, record());
    ASSERT_TRUE(begun(2));
    answer(1, {outside::Value(), outside::Value(sessionError)});
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }));
    ASSERT_FALSE(outcomes[1].ok());
    EXPECT_EQ(outcomes[1].error(), sessionError) << "the session's error, unchanged";
}

TEST_F(ViewWebAuthenticationSessionTest, CancellingTheTaskCancelsTheSessionAndEndsTheCallAsACancelledLogin) {
    outside::ui::TaskHandle task;
    session().authenticate(url("https://login.example/start"), "notes-app", std::nullopt, record(), task);
    ASSERT_TRUE(begun(1));
    task.cancel();
    ASSERT_TRUE(waitFor([&] { return agent->count() == 2 && outcomes.size() == 1; }));
    EXPECT_EQ(agent->messages()[1].selector, _LumoraLaunchAgentProtocol::cancelAuthenticationSession);
    expectCanceledLogin(0);
}

TEST_F(ViewWebAuthenticationSessionTest, ACallThatEndsTakesItsCancellationHandlerBackFromTheTask) {
    outside::ui::TaskHandle task;
    session().authenticate(url("https://login.example/start"), "notes-app", std::nullopt, record(), task);
    ASSERT_TRUE(begun(1));
    EXPECT_EQ(task.cancelHandlerCount(), 1u);
    answer(0, {outside::Value("notes-app://done"), outside::Value()});
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 1; }));
    window.reset();
    session().authenticate(url("https://login.example/start"), "notes-app", std::nullopt, record(), task);
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }));
    EXPECT_TRUE(outcomes[0].ok());
    EXPECT_FALSE(outcomes[1].ok());
    EXPECT_EQ(task.cancelHandlerCount(), 0u) << "a long-lived task holds nothing for calls that have ended";
}

TEST_F(ViewWebAuthenticationSessionTest, AForbiddenHeaderEndsTheCallOnceWithTheSessionsReasonAndAsksTheBrowserNothing) {
    session().authenticate(url("https://login.example/start"), HZWebAuthenticationSessionCallback::callbackWithCustomScheme("notes-app"),
                           std::nullopt, {{"Cookie", "session=1"}}, record());
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 1; }));
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u) << "the session's own error, not the not-started fallback as well";
    ASSERT_FALSE(outcomes[0].ok());
    EXPECT_TRUE(outcomes[0].error().is(HZWebAuthenticationSessionErrorDomain, 1)) << outcomes[0].error().debugDescription();
    EXPECT_EQ(outcomes[0].error().failureReason(), "One or more provided headers are invalid.");
    EXPECT_EQ(agent->count(), 0u);
}

TEST_F(ViewWebAuthenticationSessionTest, WithoutAWindowOrWithABadSchemeTheSessionsOwnErrorReachesTheCall) {
    window.reset();
    session().authenticate(url("https://login.example/start"), "notes-app", std::nullopt, record());
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 1; }));
    ASSERT_FALSE(outcomes[0].ok());
    EXPECT_TRUE(outcomes[0].error().is(HZWebAuthenticationSessionErrorDomain, 2)) << outcomes[0].error().debugDescription();

    window = WindowIdentity{"0x2a00007", "Notes"};
    session().authenticate(url("https://login.example/start"), "notes:app", std::nullopt, record());
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }));
    ASSERT_FALSE(outcomes[1].ok());
    EXPECT_EQ(outcomes[1].error().domain, HZWebAuthenticationSessionInvalidArgumentDomain);
    EXPECT_EQ(agent->count(), 0u);
}

TEST_F(ViewWebAuthenticationSessionTest, AReplyWithNeitherURLNorErrorIsACancelledLoginAndTheAttributionStaysWithTheCall) {
    auto operation = std::make_shared<keystileviews::WebAuthenticationOperation>(
        keystileviews::WebAuthenticationOperation::RequestContext{url("https://login.example/start"),
                                                                  HZWebAuthenticationSessionCallback::callbackWithCustomScheme("notes-app"),
                                                                  HZWebAuthenticationSessionStorageMode::standalone,
                                                                  std::nullopt, "com.example.Notes"},
        [] { return std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{"0x2a00007", "Notes"}); });
    operation->setAuthenticationCompletionHandler(record());
    operation->start();
    ASSERT_TRUE(begun(1));
    ASSERT_TRUE(operation->authenticationSession());
    EXPECT_FALSE(operation->authenticationSession()->_networkAttributionApplicationBundleIdentifier());
    EXPECT_EQ(operation->requestContext().networkAttributionApplicationBundleIdentifier, "com.example.Notes");
    EXPECT_FALSE(operation->authenticationSession()->prefersEphemeralWebBrowserSession());
    answer(0, {outside::Value(), outside::Value()});
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 1; }));
    expectCanceledLogin(0);
    EXPECT_TRUE(operation->isFinished());
}
