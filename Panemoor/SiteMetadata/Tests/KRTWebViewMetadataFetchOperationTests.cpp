#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/KRTWebViewMetadataFetchOperation.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataOperationQueue.h"

namespace {

// Loads the request's page and finishes when the navigation does.
class WebViewFetchTestOperation : public KRTWebViewMetadataFetchOperation {
public:
    using KRTWebViewMetadataFetchOperation::KRTWebViewMetadataFetchOperation;
    bool created = false;
    bool navigated = false;

protected:
    void didCreateWebView() override { created = true; }
    void startOffscreenFetching() override { webView()->load(request()->url()->absoluteString()); }
    using KRTWebViewMetadataFetchOperation::didFinishNavigation;
    void didFinishNavigation() override {
        navigated = true;
        clearWebView();
        _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
    }
};

// Loads nothing by itself: records the failures its web view's navigations report.
class WebViewFailureTestOperation : public KRTWebViewMetadataFetchOperation {
public:
    using KRTWebViewMetadataFetchOperation::KRTWebViewMetadataFetchOperation;
    std::vector<outside::Error> failures;

protected:
    void didFailFetchWithError(const outside::Error& error) override { failures.push_back(error); }
};

class WebViewFetchTestLender : public KRTWebViewMetadataFetchOperationDelegate {
public:
    void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTWebViewMetadataFetchOperation&, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completion) override {
        scriptsEnabled.push_back(configuration.preferences.contentScriptsEnabled);
        pending = [=]() mutable { completion(outside::webengine::WebView::make({0, 0, size.width, size.height}, std::move(configuration))); };
    }
    void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation&, const WebViewPtr&) override { ++returned; }
    std::function<void()> pending;
    int returned = 0;
    // What each configuration asked for said of the page's own scripts.
    std::vector<bool> scriptsEnabled;
};

class KRTWebViewMetadataFetchOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) {
            engines.push_back(std::make_shared<outside::webengine::FakeEngine>());
            return engines.back();
        });
    }
    void TearDown() override {
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    std::shared_ptr<WebViewFetchTestOperation> makeOperation() {
        auto operation = std::make_shared<WebViewFetchTestOperation>(
            std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse("https://example.test/")));
        operation->setDelegate(lender);
        return operation;
    }
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::shared_ptr<outside::webengine::FakeEngine>> engines;
    std::shared_ptr<WebViewFetchTestLender> lender = std::make_shared<WebViewFetchTestLender>();
};

TEST_F(KRTWebViewMetadataFetchOperationTest, BorrowsLoadsAndGivesTheWebViewBack) {
    auto operation = makeOperation();
    operation->start();
    scheduler.runUntilIdle();
    ASSERT_TRUE(lender->pending);
    lender->pending();
    scheduler.runUntilIdle();
    EXPECT_TRUE(operation->created);
    EXPECT_TRUE(operation->navigated);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(lender->returned, 1);
    // The page's own scripts do not run in a borrowed web view.
    EXPECT_EQ(lender->scriptsEnabled, std::vector<bool>{false});
}

// A navigation that fails before or after its commit, and the end of the page's content
// process, each reach the operation as a failed fetch.
TEST_F(KRTWebViewMetadataFetchOperationTest, NavigationFailuresAndTheEndOfTheContentProcessFailTheFetch) {
    const outside::Error navigationError("test.navigation", 7);
    using Report = std::function<void(outside::webengine::NavigationDelegate&, outside::webengine::WebView&)>;
    const std::pair<const char*, Report> cases[] = {
        {"before the commit", [&](auto& d, auto& v) { d.didFailProvisionalNavigation(v, navigationError); }},
        {"after the commit", [&](auto& d, auto& v) { d.didFailNavigation(v, navigationError); }},
        {"content process ended", [](auto& d, auto& v) { d.webContentProcessDidTerminate(v); }},
    };
    for (const auto& [name, report] : cases) {
        SCOPED_TRACE(name);
        auto operation = std::make_shared<WebViewFailureTestOperation>(
            std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse("https://example.test/")));
        operation->setDelegate(lender);
        operation->start();
        scheduler.runUntilIdle();
        lender->pending();
        scheduler.runUntilIdle();
        ASSERT_TRUE(operation->webView());
        auto navigationDelegate = operation->webView()->navigationDelegate().lock();
        ASSERT_TRUE(navigationDelegate);
        report(*navigationDelegate, *operation->webView());
        ASSERT_EQ(operation->failures.size(), 1u);
        const bool processEnded = std::string(name) == "content process ended";
        EXPECT_TRUE(operation->failures[0].is(processEnded ? KRTWebViewMetadataFetchOperationErrorDomain : std::string_view("test.navigation"),
                                              processEnded ? 0 : 7));
        // Given back on the cancel with its loading stopped: nobody reads what it would load.
        auto engine = std::dynamic_pointer_cast<outside::webengine::FakeEngine>(
            outside::webengine::WebsiteDataStore::defaultDataStore()->engine());
        ASSERT_TRUE(engine);
        ASSERT_FALSE(engine->pages().empty());
        auto page = engine->pages().back();
        const auto stopsBefore = page->stopLoadingCount();
        operation->cancel();
        scheduler.runUntilIdle();
        EXPECT_FALSE(operation->webView());
        EXPECT_EQ(page->stopLoadingCount(), stopsBefore + 1);
    }
}

TEST_F(KRTWebViewMetadataFetchOperationTest, CancelledBeforeTheWebViewArrivesReturnsItAtOnce) {
    auto operation = makeOperation();
    operation->start();
    scheduler.runUntilIdle();
    operation->cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(operation->isFinished());  // it does not wait for its web view to finish
    lender->pending();
    scheduler.runUntilIdle();
    EXPECT_FALSE(operation->created);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(lender->returned, 1);

    // Released by everyone once it finished: the web view that comes later still goes back.
    std::weak_ptr<WebViewFetchTestOperation> released;
    {
        auto dropped = makeOperation();
        released = dropped;
        dropped->start();
        scheduler.runUntilIdle();
        dropped->cancel();
        scheduler.runUntilIdle();
        EXPECT_TRUE(dropped->isFinished());
    }
    lender->pending();
    scheduler.runUntilIdle();
    EXPECT_EQ(lender->returned, 2);
    EXPECT_TRUE(released.expired());

    auto notStarted = makeOperation();
    notStarted->cancel();
    notStarted->start();
    EXPECT_TRUE(notStarted->isFinished());  // a start that finds it cancelled finishes at once
}

// A lender that lets go of its callback without ever answering (it could make no web view)
// keeps nothing alive: the operation goes with the last of its other owners.
TEST_F(KRTWebViewMetadataFetchOperationTest, ALenderThatNeverAnswersKeepsNoOperationAlive) {
    for (bool cancelled : {false, true}) {
        std::weak_ptr<WebViewFetchTestOperation> released;
        {
            auto operation = makeOperation();
            released = operation;
            operation->start();
            scheduler.runUntilIdle();
            ASSERT_TRUE(lender->pending) << cancelled;
            if (cancelled) {
                operation->cancel();
                scheduler.runUntilIdle();
                EXPECT_TRUE(operation->isFinished()) << cancelled;
            }
        }
        scheduler.runUntilIdle();
        EXPECT_FALSE(released.expired()) << cancelled;  // the callback still owns it
        lender->pending = nullptr;
        EXPECT_TRUE(released.expired()) << cancelled;
    }
    EXPECT_EQ(lender->returned, 0);
}

// The web view queue lets one operation run at a time: one that is cancelled while it waits
// for its web view gives its place to the next at once.
TEST_F(KRTWebViewMetadataFetchOperationTest, ACancelledOperationWaitingForItsWebViewFreesItsQueueSlot) {
    auto queue = _KRTSiteMetadataOperationQueue::make("web-views", 1, outside::dispatch::QoS::Default);
    auto first = makeOperation();
    auto second = makeOperation();
    queue->addOperation(first);
    queue->addOperation(second);
    scheduler.runUntilIdle();
    ASSERT_TRUE(first->isExecuting());
    EXPECT_FALSE(second->isExecuting());
    auto firstWebView = std::move(lender->pending);
    first->cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isExecuting());
    ASSERT_TRUE(lender->pending);  // the second asked for its own web view
    lender->pending();
    firstWebView();
    scheduler.runUntilIdle();
    EXPECT_TRUE(second->navigated);
    EXPECT_FALSE(first->created);
    EXPECT_EQ(lender->returned, 2);
}

}  // namespace
