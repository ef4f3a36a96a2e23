/*
 * Checks how a banner on a search page is followed from its appearance to an outcome, and how that
 * outcome reaches the analytics log. The tracker keeps a state for each web view and joins a press
 * with a navigation to an app into an acceptance, or reports a dismissal when neither follows.
 * Further tests cover the category read from a URL, the cookies that show a signed-in user, and
 * the script messages that feed the shared tracker. The fixture replaces the shared logger and the
 * engine factory and puts both back.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/Search/KRTSearchEngineBannerActivityTracker.h"
#include "Panemoor/Search/KRTSearchEngineBannerDetectionMessageHandler.h"

namespace {

using namespace outside::webengine;
using Tracker = KRTSearchEngineBannerActivityTracker;

// Turns each banner event into a short string, so a test can compare the whole log at once,
// including its order. Action 1 reads as accepted and any other number as dismissed; the signed-in
// suffix appears only when the flag is true.
class BannerLogger : public KRTAnalyticsLogger {
public:
    std::vector<std::string> events;
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didDetectSearchEngineBannerWithLinkToApp(std::int64_t category, bool signedIn) override {
        events.push_back("appeared " + std::to_string(category) + (signedIn ? " signed in" : ""));
    }
    void didObserveSearchEngineBannerAction(std::int64_t action, std::int64_t category) override {
        events.push_back((action == 1 ? "accepted " : "dismissed ") + std::to_string(category));
    }
};

class KRTSearchEngineBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be read before the next line replaces it, or the original logger could not be
        // restored.
        previousLogger = KRTAnalyticsLogger::sharedLogger();
        KRTAnalyticsLogger::setSharedLogger(logger);
        // The lambda holds its own reference to the engine and does not touch the fixture, and
        // every data store gets this same engine.
        WebsiteDataStore::setEngineFactory([e = engine](const WebsiteDataStore&) { return e; });
        WebViewConfiguration c;
        c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view = WebView::make({0, 0, 300, 200}, c);
    }
    void TearDown() override {
        // The view is released first so that whatever its end leaves on the scheduler still runs
        // with the fake engine and the recording logger in place.
        view.reset();
        scheduler.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
        KRTAnalyticsLogger::setSharedLogger(previousLogger);
    }

    void later(std::chrono::milliseconds d) { scheduler.advance(d); }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTAnalyticsLogger> previousLogger;
    std::shared_ptr<BannerLogger> logger = std::make_shared<BannerLogger>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<WebView> view;
    std::shared_ptr<Tracker> tracker = std::make_shared<Tracker>();
};

TEST_F(KRTSearchEngineBannerTest, PressAndAppNavigationInEitherOrderWithinHalfASecondAccept) {
    tracker->bannerDidAppearInWebView(view, 2);
    tracker->bannerWasInteractedInWebView(view);
    // The banner appeared with category 2 but the navigation leads to category 1, and the
    // acceptance is logged under the navigation's category.
    tracker->noteAppNavigationInWebView(view, 1);
    EXPECT_EQ(logger->events, (std::vector<std::string>{"accepted 1"}));

    // A new appearance starts over after an outcome, so the same view can be accepted again. This
    // time the navigation comes first and the press 300 milliseconds later, still within the half
    // second.
    tracker->bannerDidAppearInWebView(view, 2);
    tracker->noteAppNavigationInWebView(view, 2);
    later(std::chrono::milliseconds(300));
    tracker->bannerWasInteractedInWebView(view);
    EXPECT_EQ(logger->events.back(), "accepted 2");

    tracker->bannerDidAppearInWebView(view, 2);
    tracker->noteAppNavigationInWebView(view, 2);
    // At 600 milliseconds the navigation has expired. The press that follows finds nothing to pair
    // with, the log stays at two entries and the state stays open.
    later(std::chrono::milliseconds(600));
    tracker->bannerWasInteractedInWebView(view);
    EXPECT_EQ(logger->events.size(), 2u);
    EXPECT_FALSE(tracker->stateForWebView(view)->resolved);
}

TEST_F(KRTSearchEngineBannerTest, ADismissalIsReportedOnlyWhenNothingFollowsIt) {
    tracker->bannerDidAppearInWebView(view, 0);
    tracker->bannerDidDismissInWebView(view);
    // A dismissal is held back at first, since a press or a navigation may still follow. Advancing
    // past the wait lets it be reported.
    later(std::chrono::milliseconds(600));
    EXPECT_EQ(logger->events, (std::vector<std::string>{"dismissed 0"}));

    tracker->bannerDidAppearInWebView(view, 2);
    tracker->bannerWasInteractedInWebView(view);
    tracker->bannerDidDismissInWebView(view);
    // The navigation arrives while the dismissal is still waiting and pairs with the earlier
    // press. The acceptance is logged and the dismissal never is, even after the wait.
    tracker->noteAppNavigationInWebView(view, 2);
    later(std::chrono::milliseconds(600));
    EXPECT_EQ(logger->events, (std::vector<std::string>{"dismissed 0", "accepted 2"}));
}

TEST_F(KRTSearchEngineBannerTest, AResetKeepsAStateWhoseAppNavigationWaits) {
    tracker->bannerDidAppearInWebView(view, 2);
    tracker->noteAppNavigationInWebView(view, 2);
    // The navigation is still waiting for its press, and removing the state now would lose the
    // acceptance. Once the press has settled it, the second reset does remove the state.
    tracker->resetForWebView(view);
    ASSERT_NE(tracker->stateForWebView(view), nullptr);
    tracker->bannerWasInteractedInWebView(view);
    EXPECT_EQ(logger->events, (std::vector<std::string>{"accepted 2"}));
    tracker->resetForWebView(view);
    EXPECT_EQ(tracker->stateForWebView(view), nullptr);
}

TEST_F(KRTSearchEngineBannerTest, StatesGoWithTheirWebViews) {
    tracker->bannerDidAppearInWebView(view, 2);
    // Only a weak reference remains after the reset. If the tracker kept the view alive, the lock
    // would succeed and its state would be found, failing the check.
    std::weak_ptr<WebView> weak = view;
    view.reset();
    EXPECT_EQ(tracker->stateForWebView(weak.lock()), nullptr);
    // A null view has to be tolerated; there is nothing to compare, the call just must not crash.
    tracker->bannerDidAppearInWebView(nullptr, 2);
}

TEST(KRTSearchEngineBannerCategoryTest, NavigationURLsAndLogNames) {
    struct Case {
        const char* url;
        KRTSearchEngineBannerCategory category;
    };
    // A scheme, the scheme inside an intent URL or an app id is enough by itself. The plain web
    // page needs host, path and campaign together: without the campaign, with "/chromebook" as the
    // path or on another host the answer is 0.
    const Case cases[] = {{"googlechrome://navigate?url=x", 2},
                          {"comgoogleapp://open", 1},
                          {"intent://x#Intent;scheme=googlechrome;end", 2},
                          {"https://apps.example/app/id535886823", 2},
                          {"https://apps.example/app/id284815942", 1},
                          {"https://www.google.com/chrome/?utm_campaign=search-int", 2},
                          {"https://www.google.com/chrome/", 0},
                          {"https://www.google.com/chromebook?utm_campaign=search-int", 0},
                          {"https://elsewhere.example/chrome/?utm_campaign=search-int", 0}};
    for (const auto& c : cases) EXPECT_EQ(Tracker::promoCategoryForNavigationURL(outside::URL::parse(c.url)), c.category) << c.url;
    EXPECT_EQ(Tracker::promoCategoryForNavigationURL(std::nullopt), 0);
    // A number outside the known categories still gets a printable name. The names are C strings,
    // so they are compared by content and not by pointer.
    EXPECT_STREQ(Tracker::logName(5), "unknown");
    EXPECT_STREQ(Tracker::logName(1), "googleApp");
}

TEST(KRTSearchEngineBannerCookiesTest, SignInCookiesOfTheHostOrItsParentCount) {
    auto cookie = [](std::string name, std::string domain) {
        HTTPCookie c;
        c.name = std::move(name);
        c.domain = std::move(domain);
        return c;
    };
    using Handler = KRTSearchEngineBannerDetectionMessageHandler;
    EXPECT_TRUE(Handler::cookiesShowSignedIn({cookie("SID", ".google.com")}, "www.google.com"));
    EXPECT_TRUE(Handler::cookiesShowSignedIn({cookie("__Secure-1PSID", "www.google.com")}, "www.google.com"));
    EXPECT_FALSE(Handler::cookiesShowSignedIn({cookie("SID", ".elsewhere.com")}, "www.google.com"));
    EXPECT_FALSE(Handler::cookiesShowSignedIn({cookie("SID", ".gle.com")}, "www.google.com"));
    // The domain fits here, but the name is not one that shows a sign-in.
    EXPECT_FALSE(Handler::cookiesShowSignedIn({cookie("NID", ".google.com")}, "www.google.com"));
}

TEST_F(KRTSearchEngineBannerTest, MessagesReachTheSharedTrackerAndBadOnesAreIgnored) {
    // The handler reports to the shared tracker and not to the fixture's own. That one survives
    // the test, so the state made here is removed by hand in the last line.
    const auto& shared = Tracker::sharedTracker();
    auto handler = KRTSearchEngineBannerDetectionMessageHandler::sharedInstance();
    auto message = [&](outside::Value body) {
        ScriptMessage m;
        m.name = "lumoraSearchEngineBannerDetection";
        m.body = std::move(body);
        m.webView = view;
        return m;
    };
    // A body that is not a dictionary and a dictionary without a kind are both ignored, so no
    // state may exist afterwards.
    handler->didReceiveScriptMessage(message(outside::Value("appearance")));
    handler->didReceiveScriptMessage(message(outside::Value::Dictionary{{"category", outside::Value("chrome")}}));
    EXPECT_EQ(shared->stateForWebView(view), nullptr);
    // The category name is matched with its case, so "Chrome" is not recognized. The banner is
    // still recorded, under category 0.
    handler->didReceiveScriptMessage(
        message(outside::Value::Dictionary{{"kind", outside::Value("appearance")}, {"category", outside::Value("Chrome")}}));
    ASSERT_NE(shared->stateForWebView(view), nullptr);
    EXPECT_EQ(shared->stateForWebView(view)->category, 0);
    handler->didReceiveScriptMessage(message(outside::Value::Dictionary{{"kind", outside::Value("interaction")}}));
    EXPECT_TRUE(shared->stateForWebView(view)->interacted);
    // The appearance may reach the log only after the handler has returned, so the scheduler is
    // drained first. The entry has no signed-in suffix, as the view's fresh data store was given
    // no cookies.
    scheduler.runUntilIdle();
    ASSERT_FALSE(logger->events.empty());
    EXPECT_EQ(logger->events[0], "appeared 0");
    shared->resetForWebView(view);
}

}  // namespace
