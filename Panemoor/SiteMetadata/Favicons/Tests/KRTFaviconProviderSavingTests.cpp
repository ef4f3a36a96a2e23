#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProvider.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/Tests/SiteIconAnalyticsRecorder.h"

namespace {

outside::Data faviconSavingPNG(int side) {
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(side, side, 200, 40, 40));
    return png.value_or(outside::Data{});
}

std::optional<outside::URL> faviconSavingURL(const std::string& string) { return outside::URL::parse(string); }

// Web views made while it lives run in the fake engine.
struct FaviconSavingFakeEngine {
    FaviconSavingFakeEngine() {
        outside::webengine::WebsiteDataStore::setEngineFactory([engine = engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    }
    ~FaviconSavingFakeEngine() { outside::webengine::WebsiteDataStore::setEngineFactory(nullptr); }
    std::shared_ptr<outside::webengine::FakeEngine> engine = std::make_shared<outside::webengine::FakeEngine>();
};

// The view a host hands over with the icon bytes: the page's own, which reads them.
std::shared_ptr<outside::webengine::WebView> faviconSavingView() {
    return outside::webengine::WebView::make({0, 0, 0, 0}, outside::webengine::WebViewConfiguration{});
}

// For tests on real threads: the main queue, where icon bytes are read in a web view, is run
// on a thread of its own while it lives.
struct FaviconSavingMainQueueThread {
    ~FaviconSavingMainQueueThread() {
        outside::dispatch::Queue::main()->async([] { outside::dispatch::stopMain(); });
        runner.join();
    }
    std::thread runner{[] { outside::dispatch::runMain(); }};
};

class FaviconSaving : public ::testing::Test {
protected:
    void SetUp() override {
        provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
        bool setUp = false;
        provider->setUpWithCompletionHandler([&] { setUp = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
    }
    void TearDown() override { provider->savePendingChangesBeforeTermination(); }

    // Saves and waits for the one call of the completion handler.
    void save(const outside::Data& data, const std::string& icon, const std::string& page, const std::string& first,
              outside::imaging::Size size = {}) {
        int calls = 0;
        provider->saveFaviconImageData(data, handsOverView ? faviconSavingView() : nullptr, faviconSavingURL(icon), faviconSavingURL(page),
                                       faviconSavingURL(first), size, false, [&] { ++calls; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return calls > 0; }, std::chrono::seconds(20)));
        scheduler.runUntilIdle();
        EXPECT_EQ(calls, 1);
    }
    bool shouldSave(const std::string& page, const std::string& icon, outside::imaging::Size size = {}) {
        std::optional<bool> answer;
        provider->shouldIconDataBeSavedForIconWithPageURL(faviconSavingURL(page), faviconSavingURL(page), faviconSavingURL(icon), size,
                                                          false, [&](bool save) { answer = save; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        return answer.value_or(false);
    }
    KRTFaviconProviderPersistenceController::IconInfo pageInfo(const std::string& page) {
        std::optional<KRTFaviconProviderPersistenceController::IconInfo> info;
        provider->persistenceController()->iconInfoForPageURLString(page, false, [&](auto answer) { info = answer; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return info.has_value(); }, std::chrono::seconds(20)));
        return info.value_or(std::nullopt);
    }

    FaviconSavingFakeEngine fakeEngine;
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTFaviconProvider> provider;
    // Whether save() hands a view over with the bytes, as the browser does for the tab that
    // showed the icon; without one the provider borrows one of its delegate.
    bool handsOverView = true;
};

TEST_F(FaviconSaving, BytesThatAreNoImageAreRejectedAndNotStored) {
    const std::string text = "<html>not an icon</html>";
    save(outside::Data(text.begin(), text.end()), "https://a.test/favicon.ico", "https://a.test/", "https://a.test/");
    EXPECT_FALSE(pageInfo("https://a.test/"));
    EXPECT_FALSE(shouldSave("https://a.test/", "https://a.test/favicon.ico")) << "the rejection blocks the pair for a week";
    // The page's other icons and the icon for other pages are blocked too; other sites are not.
    EXPECT_FALSE(shouldSave("https://a.test/", "https://a.test/other.png"));
    EXPECT_FALSE(shouldSave("https://a.test/other", "https://a.test/favicon.ico"));
    EXPECT_TRUE(shouldSave("https://b.test/", "https://b.test/other.png"));

    scheduler.advance(std::chrono::hours(24 * 5));
    EXPECT_FALSE(shouldSave("https://a.test/", "https://a.test/favicon.ico")) << "five days on";
    scheduler.advance(std::chrono::hours(24 * 3));
    EXPECT_TRUE(shouldSave("https://a.test/", "https://a.test/favicon.ico")) << "eight days on, nothing stored decides";
}

// Without a view to read the bytes in (none handed over, no delegate to lend one) the save
// stores nothing and refuses nothing: the icon may still be saved once a view reads it.
TEST_F(FaviconSaving, WithoutAWebViewNothingIsStoredAndNothingRefused) {
    handsOverView = false;
    save(faviconSavingPNG(32), "https://a.test/mark.png", "https://a.test/", "https://a.test/");
    EXPECT_FALSE(pageInfo("https://a.test/"));
    EXPECT_TRUE(shouldSave("https://a.test/", "https://a.test/mark.png"));
    handsOverView = true;
    save(faviconSavingPNG(32), "https://a.test/mark.png", "https://a.test/", "https://a.test/");
    EXPECT_TRUE(pageInfo("https://a.test/"));
}

TEST_F(FaviconSaving, AnIconStoredAfterARedirectionIsLinkedToTheFirstPageOfTheSameSite) {
    save(faviconSavingPNG(32), "https://a.test/mark.png", "https://a.test/home", "http://www.a.test/");
    auto stored = pageInfo("https://a.test/home");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), (outside::imaging::Size{32, 32}));
    auto first = pageInfo("http://www.a.test/");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->UUIDString(), stored->UUIDString());

    // A redirection to another site keeps the first page apart.
    save(faviconSavingPNG(32), "https://b.test/mark.png", "https://b.test/", "https://c.test/");
    EXPECT_TRUE(pageInfo("https://b.test/"));
    EXPECT_FALSE(pageInfo("https://c.test/"));
}

TEST_F(FaviconSaving, DecisionsFollowTheStoredIcons) {
    save(faviconSavingPNG(32), "https://a.test/mark.png", "https://a.test/", "https://a.test/");
    // A fresh stored icon of the page and a new icon URL: nothing better is known, not expired.
    EXPECT_FALSE(shouldSave("https://a.test/", "https://a.test/new.png", {16, 16}));
    // A page with nothing stored offered an icon stored for another page: linked, not saved.
    EXPECT_FALSE(shouldSave("https://a.test/other", "https://a.test/mark.png"));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return pageInfo("https://a.test/other").has_value(); }, std::chrono::seconds(20)));
    auto linked = pageInfo("https://a.test/other");
    EXPECT_EQ(linked->UUIDString(), pageInfo("https://a.test/")->UUIDString());
    // Nothing stored at all: save.
    EXPECT_TRUE(shouldSave("https://z.test/", "https://z.test/mark.png"));

    std::optional<bool> hadIcon;
    provider->linkIconFromPageURL(faviconSavingURL("https://a.test/"), faviconSavingURL("https://d.test/"), false,
                                  [&](bool linkedIcon) { hadIcon = linkedIcon; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return hadIcon.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*hadIcon);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return pageInfo("https://d.test/").has_value(); }, std::chrono::seconds(20)));

    // A week and a day later the page's stored icon no longer blocks a new one.
    scheduler.advance(std::chrono::hours(24 * 8));
    EXPECT_TRUE(shouldSave("https://a.test/", "https://a.test/new.png", {16, 16}));
}

TEST_F(FaviconSaving, SavesStartedTogetherRunOneAfterTheOther) {
    int calls = 0;
    provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingView(), faviconSavingURL("https://a.test/big.png"), faviconSavingURL("https://a.test/"),
                                   faviconSavingURL("https://a.test/"), {}, false, [&] { ++calls; });
    provider->saveFaviconImageData(faviconSavingPNG(16), faviconSavingView(), faviconSavingURL("https://a.test/small.png"), faviconSavingURL("https://a.test/"),
                                   faviconSavingURL("https://a.test/"), {}, false, [&] { ++calls; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return calls == 2; }, std::chrono::seconds(20)));
    auto stored = pageInfo("https://a.test/");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->iconURLString(), "https://a.test/big.png") << "the smaller second icon saw the first and is no better";
}

// Lends web views of the fake engine (or none) for the analysis of icon data, and counts returns.
class FaviconSavingLendingDelegate : public KRTSiteMetadataProviderDelegate {
public:
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                 KRTSiteMetadataResponseType, bool,
                                                                                 const KRTSiteMetadataRequestPtr&) override {}
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequests(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                  KRTSiteMetadataResponseType, bool,
                                                                                  const std::vector<KRTSiteMetadataRequestPtr>&) override {}
    void siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                        const KRTSiteMetadataRequestPtr&, OperationBlock) override {}
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                            const KRTSiteMetadataRequestPtr&,
                                                                                            KRTSiteMetadataOperationOptions, OperationBlock) override {}
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr&, const std::vector<KRTSiteMetadataRequestPtr>&, outside::dispatch::QueuePtr,
        KRTSiteMetadataResponseHandler) override {
        return nullptr;
    }
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr&, const std::vector<KRTSiteMetadataRequestPtr>&, outside::dispatch::QueuePtr,
        KRTSiteMetadataResponseHandler) override {
        return nullptr;
    }
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeRequestPriorityResponseHandler(KRTSiteMetadataProvider&,
                                                                                                 const KRTSiteMetadataRequestPtr&,
                                                                                                 KRTSiteMetadataRequestPriority,
                                                                                                 KRTSiteMetadataResponseHandler) override {
        return nullptr;
    }
    void siteMetadataProviderCancelRequestsWithTokens(KRTSiteMetadataProvider&, const std::vector<KRTSiteMetadataRequestToken>&) override {}
    void siteMetadataProviderDidFinishCachingDataWithToken(KRTSiteMetadataProvider&, const KRTSiteMetadataRequestToken&) override {}
    void siteMetadataProviderCacheDataForRequest(KRTSiteMetadataProvider&, const std::any&, const KRTSiteMetadataRequestPtr&) override {}
    void siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(KRTSiteMetadataProvider&, outside::imaging::Size size,
                                                                                outside::webengine::WebViewConfiguration configuration,
                                                                                std::function<void(WebViewPtr)> completion) override {
        ++lent;
        completion(lends ? outside::webengine::WebView::make({0, 0, size.width, size.height}, std::move(configuration)) : nullptr);
    }
    void siteMetadataProviderDidFinishUsingWebView(KRTSiteMetadataProvider&, const WebViewPtr& webView) override {
        ++returned;
        webView->close();
    }
    void siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(KRTSiteMetadataProvider&,
                                                                                   const std::vector<KRTSiteMetadataRequestPtr>&,
                                                                                   std::function<void(bool)>) override {}
    bool lends = true;
    int lent = 0;
    int returned = 0;
};

// Counts the fetch operations a provider asks its delegate to begin.
class FaviconOperationCountingDelegate : public FaviconSavingLendingDelegate {
public:
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                            const KRTSiteMetadataRequestPtr&,
                                                                                            KRTSiteMetadataOperationOptions, OperationBlock) override {
        ++begun;
    }
    int begun = 0;
};

// The caller of set-up hears of its end before the work asked for meanwhile (here a download
// begun again) runs.
TEST(FaviconProviderSetUpOrder, TheCallerHearsOfTheEndOfSetUpBeforeTheWorkHeldBackRuns) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
    auto delegate = std::make_shared<FaviconOperationCountingDelegate>();
    provider->setProviderDelegate(delegate);
    std::optional<int> begunWhenSetUpEnded;
    provider->setUpWithCompletionHandler([&] { begunWhenSetUpEnded = delegate->begun; });
    provider->networkOperationWasCanceledForRequest(
        std::make_shared<KRTFaviconRequest>(faviconSavingURL("https://a.test/"), outside::imaging::Size{16, 16}, 0));
    scheduler.runUntilIdle();
    ASSERT_TRUE(begunWhenSetUpEnded);
    EXPECT_EQ(*begunWhenSetUpEnded, 0);
    EXPECT_EQ(delegate->begun, 1);
    provider->savePendingChangesBeforeTermination();
}

class FaviconSavingThroughAWebView : public FaviconSaving {
protected:
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([engine = engine](const outside::webengine::WebsiteDataStore&) { return engine; });
        FaviconSaving::SetUp();
        handsOverView = false;
        provider->setProviderDelegate(delegate);
        KRTAnalyticsLogger::setSharedLogger(analytics);
    }
    void TearDown() override {
        FaviconSaving::TearDown();
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
        KRTAnalyticsLogger::setSharedLogger(nullptr);
    }
    std::shared_ptr<SiteIconAnalyticsRecorder> analytics = std::make_shared<SiteIconAnalyticsRecorder>();
    std::shared_ptr<outside::webengine::FakeEngine> engine = std::make_shared<outside::webengine::FakeEngine>();
    std::shared_ptr<FaviconSavingLendingDelegate> delegate = std::make_shared<FaviconSavingLendingDelegate>();
};

TEST_F(FaviconSavingThroughAWebView, TheLentViewMakesTheStoredIconAndIsReturnedAndWithoutOneNothingIsDecided) {
    save(faviconSavingPNG(64), "https://a.test/mark.png", "https://a.test/", "https://a.test/");
    auto stored = pageInfo("https://a.test/");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), (outside::imaging::Size{64, 64}));
    EXPECT_TRUE(stored->hasGeneratedResolutions()) << "one picture, scaled for each display scale";
    EXPECT_EQ(delegate->lent, 1);
    EXPECT_EQ(delegate->returned, 1);

    // Unreadable bytes are still rejected.
    const std::string text = "not an icon";
    save(outside::Data(text.begin(), text.end()), "https://b.test/favicon.ico", "https://b.test/", "https://b.test/");
    EXPECT_FALSE(pageInfo("https://b.test/"));
    EXPECT_FALSE(shouldSave("https://b.test/", "https://b.test/favicon.ico"));
    EXPECT_EQ(delegate->returned, 2);

    // No view lent: neither stored nor rejected.
    delegate->lends = false;
    save(faviconSavingPNG(32), "https://c.test/mark.png", "https://c.test/", "https://c.test/");
    EXPECT_FALSE(pageInfo("https://c.test/"));
    EXPECT_TRUE(shouldSave("https://c.test/", "https://c.test/mark.png"));

    // Each analysis is reported as a favicon fetch without an off-screen view; a save without a
    // view analysed nothing and reports nothing.
    EXPECT_EQ(analytics->lines(), (std::vector<std::string>{"complete 0 /mark.png 64x64 1 0 1", "complete 0 /favicon.ico 0x0 0 0 1",
                                                            "fail 0 /favicon.ico 0 - 6"}));
}

// Sizes are weighed against the preferred size at the provider's display scale: a 32-pixel icon
// beats a stored 16-pixel one (scaled for the display scales) for 16 points at scale 2, not at
// scale 1. The integrity check is
// the caller's choice, asked once at set-up.
// The fetch operations the provider runs have it as their delegate: it lends them the web views
// of its own delegate and gives them back there; without a delegate it lends none.
TEST_F(FaviconSavingThroughAWebView, FetchOperationsBorrowTheDelegatesWebViewsThroughTheProvider) {
    KRTWebViewMetadataFetchOperation operation(std::make_shared<KRTFaviconRequest>(faviconSavingURL("https://a.test/"),
                                                                                  outside::imaging::Size{16, 16}, 0));
    KRTWebViewMetadataFetchOperation::WebViewPtr lent;
    provider->webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        operation, {40, 30}, {}, [&](KRTWebViewMetadataFetchOperation::WebViewPtr view) { lent = view; });
    ASSERT_TRUE(lent);
    EXPECT_EQ(delegate->lent, 1);
    provider->webViewMetadataFetchOperationDidFinishUsingWebView(operation, lent);
    EXPECT_EQ(delegate->returned, 1);

    provider->setProviderDelegate({});
    bool answered = false;
    provider->webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        operation, {40, 30}, {}, [&](KRTWebViewMetadataFetchOperation::WebViewPtr view) {
            answered = true;
            EXPECT_FALSE(view);
        });
    EXPECT_TRUE(answered);
    EXPECT_EQ(delegate->lent, 1);
}

TEST_F(FaviconSavingThroughAWebView, SizesAreWeighedAtThePreferredScale) {
    for (const double scale : {1.0, 2.0}) {
        outside::testing::TemporaryDirectory store;
        int integrityQuestions = 0;
        auto scaled = KRTFaviconProvider::make(store.path(), "Favicons", {16, 16}, scale, {1, 2, 3}, false, [&] {
            ++integrityQuestions;
            return false;
        });
        EXPECT_EQ(scaled->allIconScales(), (std::vector<double>{1, 2, 3}));
        scaled->setProviderDelegate(delegate);
        bool setUp = false;
        scaled->setUpWithCompletionHandler([&] { setUp = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
        EXPECT_EQ(integrityQuestions, 1);
        bool saved = false;
        scaled->saveFaviconImageData(faviconSavingPNG(16), faviconSavingURL("https://a.test/small.png"), faviconSavingURL("https://a.test/"),
                                     faviconSavingURL("https://a.test/"), {}, false, [&] { saved = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return saved; }, std::chrono::seconds(20)));
        std::optional<bool> answer;
        scaled->shouldIconDataBeSavedForIconWithPageURL(faviconSavingURL("https://a.test/"), faviconSavingURL("https://a.test/"),
                                                        faviconSavingURL("https://a.test/large.png"), {32, 32}, false,
                                                        [&](bool save) { answer = save; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(*answer, scale == 2.0) << "scale " << scale;
        scaled->savePendingChangesBeforeTermination();
        scheduler.runUntilIdle();
    }
}

// Keeps the first web view asked for until the test lets it go, and records whether each view
// asked for may run the scripts of the page it shows.
class FaviconHoldingDelegate : public FaviconSavingLendingDelegate {
public:
    void siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(KRTSiteMetadataProvider& provider, outside::imaging::Size size,
                                                                                outside::webengine::WebViewConfiguration configuration,
                                                                                std::function<void(WebViewPtr)> completion) override {
        scriptsEnabled.push_back(configuration.preferences.contentScriptsEnabled);
        if (!heldBack) {
            heldBack = [completion, configuration] { completion(outside::webengine::WebView::make({0, 0, 0, 0}, configuration)); };
            return;
        }
        FaviconSavingLendingDelegate::siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(provider, size,
                                                                                                           std::move(configuration),
                                                                                                           std::move(completion));
    }
    std::function<void()> heldBack;
    std::vector<bool> scriptsEnabled;
};

// A delegate slow to lend a view holds back no other save; the held save gives up at its
// deadline without storing or refusing anything, and the view lent too late goes straight back.
// No view runs the scripts the icon bytes may carry.
TEST_F(FaviconSavingThroughAWebView, AViewThatIsSlowToComeHoldsBackNoOtherSave) {
    auto holding = std::make_shared<FaviconHoldingDelegate>();
    provider->setProviderDelegate(holding);
    int heldCalls = 0, laterCalls = 0;
    provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingURL("https://a.test/mark.png"), faviconSavingURL("https://a.test/"),
                                   faviconSavingURL("https://a.test/"), {}, false, [&] { ++heldCalls; });
    provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingURL("https://b.test/mark.png"), faviconSavingURL("https://b.test/"),
                                   faviconSavingURL("https://b.test/"), {}, false, [&] { ++laterCalls; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return laterCalls > 0; }, std::chrono::seconds(10)))
        << "the second save waits for the first one's view";
    EXPECT_TRUE(pageInfo("https://b.test/"));
    EXPECT_EQ(heldCalls, 0);
    ASSERT_TRUE(holding->heldBack);

    scheduler.advance(std::chrono::minutes(1));
    EXPECT_EQ(heldCalls, 1);
    EXPECT_FALSE(pageInfo("https://a.test/"));
    EXPECT_TRUE(shouldSave("https://a.test/", "https://a.test/mark.png")) << "nothing was refused";

    const int returnedBefore = holding->returned;
    holding->heldBack();
    scheduler.runUntilIdle();
    EXPECT_EQ(holding->returned, returnedBefore + 1) << "the late view is given back unused";
    EXPECT_EQ(heldCalls, 1);
    EXPECT_EQ(holding->scriptsEnabled, (std::vector<bool>{false, false}));
}

// A web view the caller hands over reads the bytes, with or without a delegate: the delegate
// lends none and gets none back, and the view stays the caller's (the same view serves both
// saves).
TEST_F(FaviconSavingThroughAWebView, AWebViewTheCallerGivesReadsTheBytesAndStaysTheCallers) {
    auto view = outside::webengine::WebView::make({0, 0, 0, 0}, outside::webengine::WebViewConfiguration{});
    for (const bool withDelegate : {true, false}) {
        provider->setProviderDelegate(withDelegate ? std::shared_ptr<KRTSiteMetadataProviderDelegate>(delegate) : nullptr);
        const std::string page = withDelegate ? "https://a.test/" : "https://b.test/";
        int calls = 0;
        provider->saveFaviconImageData(faviconSavingPNG(64), view, faviconSavingURL(page + "mark.png"), faviconSavingURL(page),
                                       faviconSavingURL(page), {}, false, [&] { ++calls; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return calls > 0; }, std::chrono::seconds(20))) << page;
        scheduler.runUntilIdle();
        EXPECT_EQ(calls, 1) << page;
        auto stored = pageInfo(page);
        ASSERT_TRUE(stored) << page;
        EXPECT_EQ(stored->size(), (outside::imaging::Size{64, 64})) << page;
        EXPECT_TRUE(stored->hasGeneratedResolutions()) << page << ": the view made the picture for each display scale";
    }
    EXPECT_EQ(delegate->lent, 0);
    EXPECT_EQ(delegate->returned, 0);
}

// Runs the fetch operations the provider asks for at once, lending them its web views.
class FaviconFetchRunningDelegate : public FaviconSavingLendingDelegate {
public:
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                            const KRTSiteMetadataRequestPtr&,
                                                                                            KRTSiteMetadataOperationOptions,
                                                                                            OperationBlock block) override {
        operation = std::dynamic_pointer_cast<KRTTouchIconFetchOperation>(block());
        if (operation) operation->start();
    }
    std::shared_ptr<KRTTouchIconFetchOperation> operation;
};

// A picture any image decoder reads (an icon file of 65 one-pixel pictures) and that has more
// pictures than an icon may have, so the engine does not read it as an icon.
std::string faviconSavingCrowdedIcon() {
    const outside::Data png = faviconSavingPNG(1);
    constexpr int count = 65;
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
    };
    std::string ico;
    le(ico, 0, 2);
    le(ico, 1, 2);
    le(ico, count, 2);
    for (int i = 0; i < count; ++i) {
        ico += std::string("\x01\x01\x00\x00", 4);
        le(ico, 1, 2);
        le(ico, 32, 2);
        le(ico, std::uint32_t(png.size()), 4);
        le(ico, std::uint32_t(6 + 16 * count + png.size() * std::size_t(i)), 4);
    }
    for (int i = 0; i < count; ++i) ico.append(png.begin(), png.end());
    return ico;
}

// A favicon the fetch's web view could not analyse is handed to the save without an analysis,
// which refuses it for the page: it is neither read again elsewhere nor stored, and the page
// is not fetched again while the refusal stands.
TEST_F(FaviconSavingThroughAWebView, AFetchedIconItsWebViewCannotAnalyseIsRefused) {
    outside::testing::LoopbackHTTPServer server;
    server.setResponse("/", {200, {{"Content-Type", "text/html"}}, "<html><head><title>Site</title></head></html>"});
    server.setResponse("/mark.ico", {200, {{"Content-Type", "image/x-icon"}}, faviconSavingCrowdedIcon()});
    auto running = std::make_shared<FaviconFetchRunningDelegate>();
    provider->setProviderDelegate(running);
    KRTTouchIconFetchOperation::Limits limits;
    limits.webEngineDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    provider->setTouchIconFetchOperationLimits(limits);
    const std::string page = server.url("/"), icon = server.url("/mark.ico");
    provider->prepareResponseForRequest(
        std::make_shared<KRTFaviconRequest>(faviconSavingURL(page), outside::imaging::Size{16, 16}, 0, false, true), false);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return running->operation && running->operation->webView(); }, std::chrono::seconds(20)));
    // What the page controller of the fetch's view reports: the page names the picture as its icon.
    running->operation->didFetchTouchIconURLs({}, {}, {*faviconSavingURL(icon)}, {}, *faviconSavingURL(page));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return running->operation->isFinished(); }, std::chrono::seconds(20)));
    // The result is handled on the provider's queues after the operation ends.
    bool refused = false;
    for (int attempt = 0; attempt < 100 && !refused; ++attempt) refused = !shouldSave(page, icon);
    EXPECT_TRUE(refused) << "refused for a week";
    EXPECT_FALSE(pageInfo(page));
    EXPECT_EQ(running->lent, 1) << "only the fetch's own view";
    provider->setProviderDelegate({});
}

// Records what the provider tells its manager: delivered answers and fetches it asks to run.
class FaviconRecordingDelegate : public FaviconSavingLendingDelegate {
public:
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                 KRTSiteMetadataResponseType, bool,
                                                                                 const KRTSiteMetadataRequestPtr& request) override {
        delivered.push_back(request->url()->absoluteString());
    }
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                            const KRTSiteMetadataRequestPtr& request,
                                                                                            KRTSiteMetadataOperationOptions options, OperationBlock) override {
        fetched.push_back(request->url()->absoluteString());
        fetchOptions.push_back(options);
    }
    std::vector<std::string> delivered;
    std::vector<std::string> fetched;
    std::vector<KRTSiteMetadataOperationOptions> fetchOptions;
};

// Every fetch asks the manager for a web view and the network, whether its page is remote or
// on this machine.
TEST_F(FaviconSaving, EveryFetchAsksForAWebViewAndTheNetwork) {
    auto delegate = std::make_shared<FaviconRecordingDelegate>();
    delegate->lends = false;
    provider->setProviderDelegate(delegate);
    const std::vector<std::string> pages{"https://remote.test/", "file:///srv/site/page.html", "http://127.0.0.1:8080/", "http://localhost/"};
    for (const auto& page : pages)
        provider->prepareResponseForRequest(
            std::make_shared<KRTFaviconRequest>(faviconSavingURL(page), outside::imaging::Size{16, 16}, 0, false, true), false);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return delegate->fetched.size() == pages.size(); }, std::chrono::seconds(20)));
    EXPECT_EQ(delegate->fetchOptions, std::vector<KRTSiteMetadataOperationOptions>(pages.size(), 3));
    provider->setProviderDelegate({});
}

// When `page`'s new icon is answered, looks at what the provider answers synchronously for
// `other`, another request of the same site.
class FaviconCacheWatchingDelegate : public FaviconRecordingDelegate {
public:
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(KRTSiteMetadataProvider& provider,
                                                                                 KRTSiteMetadataResponsePtr response,
                                                                                 KRTSiteMetadataResponseType type, bool newData,
                                                                                 const KRTSiteMetadataRequestPtr& request) override {
        FaviconRecordingDelegate::siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(provider, response, type, newData,
                                                                                                         request);
        auto favicon = std::dynamic_pointer_cast<const KRTFaviconResponse>(response);
        if (!favicon || !favicon->favicon() || request->url()->absoluteString() != page) return;
        bool willProvideUpdates = false;
        otherWhenPageGotItsIcon = provider.responseForRequest(other, willProvideUpdates) != nullptr;
        otherAnsweredAgainBefore = std::count(delivered.begin(), delivered.end(), other->url()->absoluteString()) > 1;
    }
    std::string page;
    KRTSiteMetadataRequestPtr other;
    std::optional<bool> otherWhenPageGotItsIcon;
    bool otherAnsweredAgainBefore = false;
};

// A page linked to an icon has every request of its site answered again, and until its new
// answer comes another request's last answer still stands: only the linked page's are dropped first.
TEST_F(FaviconSaving, ALinkDropsOnlyTheLinkedPagesAnswersBeforeTheSiteIsAnsweredAgain) {
    auto delegate = std::make_shared<FaviconCacheWatchingDelegate>();
    delegate->lends = false;
    delegate->page = "https://s.test/a";
    // The site's own request: its lookup takes more steps than the page's, so its new answer comes second.
    delegate->other = KRTFaviconRequest::withDomain("s.test", {16, 16}, 0);
    provider->setProviderDelegate(delegate);
    provider->prepareResponseForRequest(
        std::make_shared<KRTFaviconRequest>(faviconSavingURL(delegate->page), outside::imaging::Size{16, 16}, 0, false, false), false);
    provider->prepareResponseForRequest(delegate->other, false);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return delegate->delivered.size() == 2; }, std::chrono::seconds(20)));
    bool stored = false;
    provider->persistenceController()->setIconData(faviconSavingPNG(32), "https://s.test/deep/page", "https://s.test/mark.png", {32, 32},
                                                   false, false, [&] { stored = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return stored; }, std::chrono::seconds(20)));
    provider->linkIconFromPageURL(faviconSavingURL("https://s.test/deep/page"), faviconSavingURL(delegate->page), false, nullptr);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return delegate->otherWhenPageGotItsIcon.has_value(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(delegate->otherAnsweredAgainBefore) << "the site's new answer comes after the linked page's";
    EXPECT_TRUE(*delegate->otherWhenPageGotItsIcon);
    provider->setProviderDelegate({});
}

// A page whose icon was refused (an error status, an empty answer or bytes that were no image)
// is not fetched again while the refusal is fresh: its answer without an icon is delivered.
TEST_F(FaviconSaving, ARecentlyRefusedPageIsAnsweredWithoutFetchingUntilTheRefusalExpires) {
    auto delegate = std::make_shared<FaviconRecordingDelegate>();
    delegate->lends = false;
    provider->setProviderDelegate(delegate);
    bool rejected = false;
    provider->persistenceController()->setIconIsRejectedResource(true, "https://refused.test/", "https://refused.test/favicon.ico", false,
                                                                 [&] { rejected = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return rejected; }, std::chrono::seconds(20)));

    // Each case asks at another size, so no cached answer stands in for the lookup.
    struct Case {
        std::string page;
        int daysLater;
        bool fetches;
    };
    const std::vector<Case> cases{{"https://refused.test/", 0, false},
                                  {"https://fresh.test/", 0, true},
                                  {"https://refused.test/", 5, false},
                                  {"https://refused.test/", 3, true}};  // eight days after the refusal
    double side = 16;
    for (const auto& c : cases) {
        scheduler.advance(std::chrono::hours(24 * c.daysLater));
        delegate->delivered.clear();
        delegate->fetched.clear();
        auto request = std::make_shared<KRTFaviconRequest>(faviconSavingURL(c.page), outside::imaging::Size{side, side}, 0, false, true);
        side += 1;
        provider->prepareResponseForRequest(request, false);
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !delegate->delivered.empty() || !delegate->fetched.empty(); },
                                               std::chrono::seconds(20)));
        scheduler.runUntilIdle();
        EXPECT_EQ(delegate->fetched.size(), c.fetches ? 1u : 0u) << c.page << " after " << c.daysLater << " more days";
        EXPECT_EQ(delegate->delivered.size(), c.fetches ? 0u : 1u) << c.page << " after " << c.daysLater << " more days";
    }
    provider->setProviderDelegate({});
}

// Saves, decisions and links asked for while the store opens wait for it, as requests do.
TEST(FaviconSavingDuringSetUp, SavesAndDecisionsWaitForTheStore) {
    FaviconSavingFakeEngine fakeEngine;
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
    bool setUp = false, saved = false;
    std::optional<bool> decision, linked;
    provider->setUpWithCompletionHandler([&] { setUp = true; });
    provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingView(), faviconSavingURL("https://a.test/mark.png"), faviconSavingURL("https://a.test/"),
                                   faviconSavingURL("https://a.test/"), {}, false, [&] { saved = true; });
    provider->shouldIconDataBeSavedForIconWithPageURL(faviconSavingURL("https://b.test/"), faviconSavingURL("https://b.test/"),
                                                      faviconSavingURL("https://b.test/mark.png"), {}, false,
                                                      [&](bool save) { decision = save; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp && saved && decision.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*decision) << "nothing is stored for the page: the download is worth keeping";
    // Linking waits too; asked once the save is over, it finds the stored icon.
    provider->linkIconFromPageURL(faviconSavingURL("https://a.test/"), faviconSavingURL("https://c.test/"), false,
                                  [&](bool didLink) { linked = didLink; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return linked.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*linked);
    std::optional<KRTFaviconProviderPersistenceController::IconInfo> info;
    provider->persistenceController()->iconInfoForPageURLString("https://a.test/", false, [&](auto answer) { info = answer; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return info.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*info) << "the save made while the store opened was kept";
    provider->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();
}

// Records, when the provider asks for a download, whether its store already answers for a page
// an earlier session stored.
class FaviconStoreCheckingDelegate : public FaviconRecordingDelegate {
public:
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(KRTSiteMetadataProvider& provider,
                                                                                            KRTSiteMetadataResponsePtr response,
                                                                                            const KRTSiteMetadataRequestPtr& request,
                                                                                            KRTSiteMetadataOperationOptions options,
                                                                                            OperationBlock block) override {
        FaviconRecordingDelegate::siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
            provider, std::move(response), request, options, std::move(block));
        static_cast<KRTFaviconProvider&>(provider).persistenceController()->iconInfoForPageURLString(
            storedPage, false, [this](KRTFaviconProviderPersistenceController::IconInfo info) { storeKnewThePage = info.has_value(); });
    }
    std::string storedPage;
    std::optional<bool> storeKnewThePage;
};

// A store that cannot be opened at all (no name to give its files) still ends set-up: the
// provider answers without icons instead of holding every request back for ever.
TEST(FaviconProviderDuringSetUp, AStoreThatCannotBeOpenedStillEndsSetUp) {
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    auto provider = KRTFaviconProvider::make(home.path(), "", {32, 32}, false);
    bool setUp = false;
    provider->setUpWithCompletionHandler([&] { setUp = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20))) << "set-up never ends";
    EXPECT_EQ(provider->providerState(), KRTFaviconProvider::ProviderState::Ready);
}

// What the manager hands over while the store opens is dealt with once it is open, in order,
// before the refresh after set-up: a request that stops being watched then is not answered
// again, and a download begun again for a cancelled one starts against the open store.
TEST(FaviconProviderDuringSetUp, RequestsHandedOverWhileTheStoreOpensAreDealtWithOnceItIsOpen) {
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    {
        auto earlier = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
        bool setUp = false, stored = false;
        earlier->setUpWithCompletionHandler([&] { setUp = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
        earlier->persistenceController()->setIconData(faviconSavingPNG(32), "https://a.test/", "https://a.test/mark.png", {32, 32}, false,
                                                      false, [&] { stored = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return stored; }, std::chrono::seconds(20)));
        earlier->savePendingChangesBeforeTermination();
        scheduler.runUntilIdle();
    }
    auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
    auto delegate = std::make_shared<FaviconStoreCheckingDelegate>();
    delegate->lends = false;
    delegate->storedPage = "https://a.test/";
    provider->setProviderDelegate(delegate);
    auto watched = std::make_shared<KRTFaviconRequest>(faviconSavingURL("https://b.test/"), outside::imaging::Size{16, 16}, 0, false, false);
    provider->prepareResponseForRequest(watched, false);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->delivered, (std::vector<std::string>{"https://b.test/"})) << "answered before set-up, without the store";

    bool setUp = false;
    provider->setUpWithCompletionHandler([&] { setUp = true; });
    provider->stopWatchingUpdatesForRequest(watched);
    provider->networkOperationWasCanceledForRequest(
        std::make_shared<KRTFaviconRequest>(faviconSavingURL("https://c.test/"), outside::imaging::Size{16, 16}, 0, false, true));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp && delegate->storeKnewThePage.has_value(); }, std::chrono::seconds(20)));
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->delivered, (std::vector<std::string>{"https://b.test/"}))
        << "the refresh after set-up comes after the request stopped being watched";
    EXPECT_EQ(delegate->fetched, (std::vector<std::string>{"https://c.test/"}));
    EXPECT_TRUE(*delegate->storeKnewThePage) << "the download is begun once the store is open";

    // No longer watched: linking its page to a stored icon answers nobody.
    auto storedFor = [&](const std::string& page) {
        std::optional<KRTFaviconProviderPersistenceController::IconInfo> info;
        provider->persistenceController()->iconInfoForPageURLString(page, false, [&](auto answer) { info = answer; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return info.has_value(); }, std::chrono::seconds(20)));
        return info.value_or(std::nullopt);
    };
    std::optional<bool> linked;
    provider->linkIconFromPageURL(faviconSavingURL("https://a.test/"), faviconSavingURL("https://b.test/"), false,
                                  [&](bool didLink) { linked = didLink; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return linked.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return storedFor("https://b.test/").has_value(); },
                                           std::chrono::seconds(20)));
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->delivered.size(), 1u);
    provider->setProviderDelegate({});
    provider->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();
}

// A provider on `home`, set up on real threads (the caller waits for the set-up).
std::shared_ptr<KRTFaviconProvider> setUpOnRealThreads(const std::filesystem::path& home) {
    auto provider = KRTFaviconProvider::make(home, "Favicons", {32, 32}, false);
    auto done = std::make_shared<std::promise<void>>();
    provider->setUpWithCompletionHandler([done] { done->set_value(); });
    EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return provider;
}

// Runs on real threads: termination blocks its caller until the saves in flight are over.
TEST(FaviconSavingAtTermination, SavesInFlightAreStoredBeforeTheStoreCloses) {
    FaviconSavingFakeEngine fakeEngine;
    FaviconSavingMainQueueThread mainQueue;
    outside::testing::TemporaryDirectory home;
    auto setUp = [&] { return setUpOnRealThreads(home.path()); };
    const std::vector<std::string> pages{"https://a.test/", "https://b.test/", "https://c.test/"};
    {
        auto provider = setUp();
        for (const auto& page : pages)
            provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingView(), faviconSavingURL(page + "mark.png"), faviconSavingURL(page),
                                           faviconSavingURL(page), {}, false, nullptr);
        provider->savePendingChangesBeforeTermination();
    }
    auto provider = setUp();
    for (const auto& page : pages) {
        auto info = std::make_shared<std::promise<KRTFaviconProviderPersistenceController::IconInfo>>();
        provider->persistenceController()->iconInfoForPageURLString(page, false, [info](auto answer) { info->set_value(answer); });
        auto answer = info->get_future();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(answer.get()) << page << " was saved before termination";
    }
    provider->savePendingChangesBeforeTermination();
}

// Whether the store of `provider` (on real threads) has an icon for `page`.
bool isStoredOnRealThreads(KRTFaviconProvider& provider, const std::string& page) {
    auto info = std::make_shared<std::promise<KRTFaviconProviderPersistenceController::IconInfo>>();
    provider.persistenceController()->iconInfoForPageURLString(page, false, [info](auto answer) { info->set_value(answer); });
    auto answer = info->get_future();
    return answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready && answer.get().has_value();
}

// Runs on real threads: a save held up behind slow store work, well past any few seconds, is
// still stored before the store closes. The store's queue is kept busy by a lookup whose
// answer takes six seconds; the save queues behind it.
TEST(FaviconSavingAtTermination, ASaveHeldUpBehindSlowStoreWorkIsStillStored) {
    FaviconSavingFakeEngine fakeEngine;
    FaviconSavingMainQueueThread mainQueue;
    outside::testing::TemporaryDirectory home;
    {
        auto provider = setUpOnRealThreads(home.path());
        provider->persistenceController()->iconInfoForPageURLString("https://slow.test/", false,
                                                                    [](auto) { std::this_thread::sleep_for(std::chrono::seconds(6)); });
        provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingView(), faviconSavingURL("https://a.test/mark.png"), faviconSavingURL("https://a.test/"),
                                       faviconSavingURL("https://a.test/"), {}, false, nullptr);
        provider->savePendingChangesBeforeTermination();
    }
    auto provider = setUpOnRealThreads(home.path());
    EXPECT_TRUE(isStoredOnRealThreads(*provider, "https://a.test/")) << "the save was stored before termination";
    provider->savePendingChangesBeforeTermination();
}

// Runs on real threads: a save asked for while the store still opens is pending as well, so a
// termination in that window waits for it instead of closing the store under it.
TEST(FaviconSavingAtTermination, ASaveAskedForWhileTheStoreOpensIsStoredBeforeTheStoreCloses) {
    FaviconSavingFakeEngine fakeEngine;
    FaviconSavingMainQueueThread mainQueue;
    outside::testing::TemporaryDirectory home;
    {
        auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
        provider->setUpWithCompletionHandler(nullptr);
        provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingView(), faviconSavingURL("https://a.test/mark.png"), faviconSavingURL("https://a.test/"),
                                       faviconSavingURL("https://a.test/"), {}, false, nullptr);
        provider->savePendingChangesBeforeTermination();
    }
    auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
    auto setUp = std::make_shared<std::promise<void>>();
    provider->setUpWithCompletionHandler([setUp] { setUp->set_value(); });
    ASSERT_EQ(setUp->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(isStoredOnRealThreads(*provider, "https://a.test/")) << "the save was stored before termination";
    provider->savePendingChangesBeforeTermination();
}

// Runs on real threads: a link asked for while the store still opens is pending as a save is.
TEST(FaviconSavingAtTermination, ALinkAskedForWhileTheStoreOpensIsStoredBeforeTheStoreCloses) {
    FaviconSavingFakeEngine fakeEngine;
    FaviconSavingMainQueueThread mainQueue;
    outside::testing::TemporaryDirectory home;
    auto setUp = [&] { return setUpOnRealThreads(home.path()); };
    {
        auto provider = setUp();
        provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingView(), faviconSavingURL("https://a.test/mark.png"), faviconSavingURL("https://a.test/"),
                                       faviconSavingURL("https://a.test/"), {}, false, nullptr);
        provider->savePendingChangesBeforeTermination();
    }
    {
        auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
        provider->setUpWithCompletionHandler(nullptr);
        provider->linkIconFromPageURL(faviconSavingURL("https://a.test/"), faviconSavingURL("https://b.test/"), false, nullptr);
        provider->savePendingChangesBeforeTermination();
    }
    auto provider = setUp();
    auto info = std::make_shared<std::promise<KRTFaviconProviderPersistenceController::IconInfo>>();
    provider->persistenceController()->iconInfoForPageURLString("https://b.test/", false, [info](auto answer) { info->set_value(answer); });
    auto answer = info->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(answer.get()) << "the link was stored before termination";
    provider->savePendingChangesBeforeTermination();
}

// A save whose store never answers (the work it waited for is dropped with the scheduler that
// held it) frees the saving queue all the same: termination, on real threads afterwards, does
// not wait for it for good.
TEST(FaviconSavingAtTermination, ASaveTheStoreNeverAnswersHoldsBackNothing) {
    FaviconSavingFakeEngine fakeEngine;
    auto analytics = std::make_shared<SiteIconAnalyticsRecorder>();
    KRTAnalyticsLogger::setSharedLogger(analytics);
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTFaviconProvider> provider;
    {
        outside::dispatch::TestScheduler scheduler;
        provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
        bool setUp = false;
        provider->setUpWithCompletionHandler([&] { setUp = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
        scheduler.runUntilIdle();
        provider->saveFaviconImageData(faviconSavingPNG(32), faviconSavingView(), faviconSavingURL("https://a.test/mark.png"), faviconSavingURL("https://a.test/"),
                                       faviconSavingURL("https://a.test/"), {}, false, nullptr);
        // The bytes are read in the view (the read is reported as it ends, in the step that
        // queues the saving job); then the saving job, which asks the store and is left waiting
        // for the answer.
        while (analytics->lines().empty()) ASSERT_TRUE(scheduler.runNext());
        ASSERT_TRUE(scheduler.runNext());
        ASSERT_GT(scheduler.pendingCount(), 0u);
    }
    auto over = std::make_shared<std::promise<void>>();
    std::thread([provider, over] {
        provider->savePendingChangesBeforeTermination();
        over->set_value();
    }).detach();
    EXPECT_EQ(over->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    KRTAnalyticsLogger::setSharedLogger(nullptr);
}

}  // namespace
