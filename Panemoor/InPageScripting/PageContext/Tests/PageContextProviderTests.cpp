// Page context of URLs that are not open: the request's identity and window size, the
// provider's contract with the site metadata manager, and the fetch operation over the fake
// engine (borrowing and returning the web view, samples that make a page context or an error,
// redirects, cancellation and the loading timeout).
#include <gtest/gtest.h>

#include "Outside/Log/Log.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

using namespace std::chrono_literals;

namespace {

// The parse result is dereferenced without a check, so pass this helper only literals known to be
// valid URLs.
outside::URL pageContextTestURL(std::string_view text) { return *outside::URL::parse(text); }

// The two requests are separate objects, so their equality comes from comparing contents, not
// pointers. The last test of the fixture below depends on this rule: the manager can answer
// requests for 800 x 600 and 0 x 0 with one operation because the functor ignores the size, while
// a different role keeps requests apart.
TEST(PageContextRequest, IdentityLeavesTheWindowSizeOutAndTheProfileIsOptional) {
    auto a = std::make_shared<KRTPageContextRequest>(1, pageContextTestURL("https://a.example/"), "Title", outside::imaging::Size{800, 600}, "p1");
    auto b = std::make_shared<KRTPageContextRequest>(1, pageContextTestURL("https://a.example/"), "Title", outside::imaging::Size{0, 0}, "p1");
    auto otherRole = std::make_shared<KRTPageContextRequest>(2, pageContextTestURL("https://a.example/"), "Title", outside::imaging::Size{}, "p1");
    EXPECT_TRUE(KRTSiteMetadataRequestEqual{}(a, b));
    EXPECT_FALSE(KRTSiteMetadataRequestEqual{}(a, otherRole));
    EXPECT_EQ(a->role(), 1);
    EXPECT_EQ(a->title(), "Title");
    EXPECT_EQ(a->profileIdentifier(), "p1");

    // A missing title and a missing profile are treated differently. The title reads back as an
    // empty string, while the profile stays absent and its key is left out of the extra info
    // altogether, not stored as an empty value.
    KRTPageContextRequest bare(0, pageContextTestURL("https://a.example/"), std::nullopt);
    EXPECT_EQ(bare.title(), "");
    EXPECT_FALSE(bare.profileIdentifier());
    EXPECT_EQ(bare.extraInfo()->count("profileIdentifier"), 0u);

    struct Case {
        outside::imaging::Size asked, expected;
    };
    // Both dimensions must be non-zero for the asked size to count. If either is zero, the pair is
    // replaced as a whole: 0 x 500 gives 1920 x 1080, not 1920 x 500.
    const Case cases[] = {{{0, 0}, {1920, 1080}}, {{0, 500}, {1920, 1080}}, {{800, 0}, {1920, 1080}}, {{800, 600}, {800, 600}}};
    for (const auto& c : cases) {
        auto request = std::make_shared<KRTPageContextRequest>(0, pageContextTestURL("https://a.example/"), std::nullopt, c.asked, std::nullopt);
        // The operation is never started and gets no response handler or delegate. The web view
        // size can be read from a newly made operation, before any web view is borrowed.
        auto operation = KRTPageContextFetchOperation::make(request, KRTPageContext::make(0, *request->url(), "", std::nullopt, std::nullopt));
        EXPECT_EQ(operation->webViewSize().width, c.expected.width) << c.asked.width << "x" << c.asked.height;
        EXPECT_EQ(operation->webViewSize().height, c.expected.height) << c.asked.width << "x" << c.asked.height;
    }
}

TEST(PageContextProvider, HandlesPageContextRequestsOnlyAndAnswersLater) {
    auto provider = KRTPageContextProvider::make();
    KRTSiteMetadataRequestPtr mine = std::make_shared<KRTPageContextRequest>(0, pageContextTestURL("https://a.example/"), std::nullopt);
    KRTSiteMetadataRequestPtr other = std::make_shared<KRTSiteMetadataRequest>(pageContextTestURL("https://a.example/"));
    // Starts as false, so finding it true after the first call shows that the provider wrote to
    // it. A null response together with true means that the answer comes later.
    bool updates = false;
    EXPECT_TRUE(provider->canHandleRequest(mine));
    EXPECT_EQ(provider->responseForRequest(mine, updates), nullptr);
    EXPECT_TRUE(updates);
    EXPECT_FALSE(provider->canHandleRequest(other));
    // The flag is still true from the previous call, so the check that follows shows that the
    // provider actively clears it for a request it does not handle. The return value is of no
    // interest here.
    provider->responseForRequest(other, updates);
    EXPECT_FALSE(updates);
}

// Lends fake-engine web views and records what comes back.
struct PageContextLender final : KRTWebViewMetadataFetchOperationDelegate {
    void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(KRTWebViewMetadataFetchOperation&, outside::imaging::Size size,
                                                                                       outside::webengine::WebViewConfiguration configuration,
                                                                                       std::function<void(WebViewPtr)> completion) override {
        // The configuration is recorded as the operation passed it, before the data store is
        // replaced and the object is moved into the web view. Recording it any later would show
        // the lender's changes instead of the operation's request.
        configurations.push_back(configuration);
        sizes.push_back(size);
        // As the manager's pool does: a store of its own, so each test's engine serves it.
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        lent = outside::webengine::WebView::make({0, 0, size.width, size.height}, std::move(configuration));
        // The deferred closure reads the lent member when it runs, not when it is stored, so it
        // hands over the web view lent last. The web view itself already exists by then, and only
        // its delivery to the operation waits.
        if (deferLending) pendingLoan = [this, completion] { completion(lent); };
        else completion(lent);
    }
    // When set, the web view is handed over only by pendingLoan().
    bool deferLending = false;
    // Holds the latest deferred loan. It stays set after it has run, and the next deferred request
    // replaces it.
    std::function<void()> pendingLoan;
    void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation&, const WebViewPtr& webView) override {
        returned.push_back(webView);
    }
    // One entry per request for a web view, in order, so the last entry belongs to the latest
    // operation even when a test runs several with the same lender.
    std::vector<outside::imaging::Size> sizes;
    std::vector<outside::webengine::WebViewConfiguration> configurations;
    // The web view made for the latest request. Tests compare it by pointer with the returned
    // ones, and also use it to detach the navigation delegate behind the operation's back.
    WebViewPtr lent;
    std::vector<WebViewPtr> returned;
};

// Runs one fetch operation at a time against the fake engine. The engine factory serves the web
// views that the lender makes, the scheduler runs queued work and moves time when a test says so,
// and the responses gather in one vector. That vector and the lender's records last for the whole
// test, so a test with several operations has to clear the responses or count across them.
class PageContextOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is set for the whole process and captures the fixture, so it must be removed
        // before the fixture goes away. TearDown does that.
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) { return engine_; });
    }
    // The order matters. The operation and the lender are let go first, then the work still queued
    // runs while the engine factory is in place, and only then is the factory removed.
    void TearDown() override {
        operation_.reset();
        lender_.reset();
        scheduler_.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    // Makes an operation and wires it up, leaving the start to the test. The empty window size
    // selects the default of 1920 x 1080. Each call replaces the operation the fixture holds, so a
    // test that needs an earlier one must keep the returned pointer.
    std::shared_ptr<KRTPageContextFetchOperation> makeOperation(std::int64_t role, const char* url = "https://a.example/page") {
        auto request = std::make_shared<KRTPageContextRequest>(role, pageContextTestURL(url), "Asked", outside::imaging::Size{}, std::nullopt);
        // The page context passed here carries the title "Asked". That title is what a role zero
        // operation reports when the page yields nothing, as the empty page test checks.
        operation_ = KRTPageContextFetchOperation::make(request, KRTPageContext::make(role, *request->url(), "Asked", std::nullopt, std::nullopt),
                                                        [this](auto response) { responses_.push_back(response); });
        operation_->setDelegate(lender_);
        return operation_;
    }
    // Declared first, so it is constructed before the engine, lender and operation members and
    // destroyed after them.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    std::shared_ptr<PageContextLender> lender_ = std::make_shared<PageContextLender>();
    std::shared_ptr<KRTPageContextFetchOperation> operation_;
    std::vector<std::shared_ptr<const KRTPageContextResponse>> responses_;
};

// No evaluator is set, so the page yields no text. For role zero that is still a success: the
// title asked for is kept, there is no summary, and the feature text is the title alone. Role 3
// gets error code 2 instead. In both cases the web view is returned and the operation finishes.
TEST_F(PageContextOperationTest, AnEmptyPageGivesATitleOnlyContextForRoleZeroAndAnErrorOtherwise) {
    struct Case {
        std::int64_t role;
        bool success;
    };
    for (const Case c : {Case{0, true}, Case{3, false}}) {
        responses_.clear();
        auto operation = makeOperation(c.role);
        operation->start();
        scheduler_.runUntilIdle();
        ASSERT_EQ(responses_.size(), 1u) << c.role;
        const auto& response = *responses_[0];
        EXPECT_EQ(response.success(), c.success) << c.role;
        EXPECT_EQ(response.url()->absoluteString(), "https://a.example/page");
        if (c.success) {
            EXPECT_EQ(response.pageContext()->title(), "Asked");
            EXPECT_FALSE(response.pageContext()->summary());
            EXPECT_EQ(response.pageContext()->featureText(), "Asked");
        } else {
            ASSERT_TRUE(response.error());
            EXPECT_EQ(response.error()->domain, KRTPageContextFetchOperationErrorDomain);
            EXPECT_EQ(response.error()->code, 2);
            EXPECT_EQ(response.error()->localizedDescription(), "Fetched text samples are empty or nil");
        }
        EXPECT_EQ(lender_->sizes.back().width, 1920);
        ASSERT_FALSE(lender_->returned.empty());
        EXPECT_EQ(lender_->returned.back(), lender_->lent) << "the web view goes back";
        EXPECT_TRUE(operation->isFinished());
    }
}

// The page is read in an off-screen web view whose page scripts run; the loading steps' lines
// carry the operation's activity, made under its request's.
TEST_F(PageContextOperationTest, ThePageLoadsWithItsScriptsInTheOperationsActivity) {
    std::vector<outside::log::Record> started;
    // The sink sees the log records of everything that runs, so it filters by the start of the
    // message. Rewording either of these two log lines makes the count below fail.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.message.starts_with("Web page context fetch operation started") || record.message.starts_with("Started offscreen page context"))
            started.push_back(record);
    });
    auto operation = makeOperation(0);
    operation->start();
    scheduler_.runUntilIdle();
    // Removed before the first ASSERT, because a failing ASSERT returns from the test at once and
    // would leave a sink that refers to a local vector no longer there.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(lender_->configurations.size(), 1u);
    EXPECT_TRUE(lender_->configurations[0].preferences.contentScriptsEnabled);
    ASSERT_EQ(started.size(), 2u);
    for (const auto& record : started) {
        EXPECT_EQ(record.activityName, "Page Context Fetch Operation");
        EXPECT_EQ(record.activityID, operation->activity().identifier());
        EXPECT_EQ(record.parentActivityID, operation->request()->activity().identifier());
    }
}

TEST_F(PageContextOperationTest, ASampleMakesTheSummaryAndARedirectIsAnError) {
    // The page's head and the text runs in the middle of a 1920 x 1080 view.
    engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<outside::Value> {
        // The evaluator tells the scripts apart by a fragment of their source: the tree walker
        // reads the text runs, the meta selector reads the page's head. Other scripts get an
        // error. The rectangle is x, y, width and height, so this run spans 700 to 1300, centred
        // on 1000 in a view whose own centre is at 960.
        if (e.source.find("createTreeWalker") != std::string::npos)
            return outside::Value(outside::Value::Array{outside::Value(outside::Value::Dictionary{
                {"text", outside::Value("Some text of the page here")},
                {"rect", outside::Value(outside::Value::Array{outside::Value(700.0), outside::Value(300.0), outside::Value(600.0), outside::Value(40.0)})}})});
        if (e.source.find("meta[property") != std::string::npos)
            return outside::Value(outside::Value::Dictionary{{"summary", outside::Value("From the head")}, {"documentTitle", outside::Value("Doc title")},
                                                             {"imageURL", outside::Value("https://pages.example/preview.png")}});
        return outside::Error("test.domain", 1);
    });
    // The picture is twice as wide as high, so its middle square is 150 x 150. The thumbnail of
    // 192 x 192 checked below is therefore larger than the square it is taken from.
    engine_->setResource("https://pages.example/preview.png", *outside::imaging::encodePNG(outside::imaging::Bitmap::filled(300, 150, 200, 40, 40)));
    // The returned pointer is dropped at the end of the statement. The operation stays alive
    // because the fixture holds it too.
    makeOperation(1)->start();
    scheduler_.runUntilIdle();
    ASSERT_EQ(responses_.size(), 1u);
    ASSERT_TRUE(responses_[0]->success());
    // The title from the page's head wins over "Asked". The two summaries stay separate: the text
    // run ends up in the page context's summary, the head's summary in lpSummary.
    EXPECT_EQ(responses_[0]->pageContext()->title(), "Doc title");
    EXPECT_NE(responses_[0]->pageContext()->summary().value_or("").find("Some text of the page here"), std::string::npos);
    EXPECT_EQ(responses_[0]->lpSummary(), "From the head");
    EXPECT_TRUE(responses_[0]->pageContext()->featureText());
    // The preview image (wide: its middle square) comes back as a 192-pixel PNG thumbnail.
    ASSERT_TRUE(responses_[0]->imageURL());
    EXPECT_EQ(responses_[0]->imageURL()->absoluteString(), "https://pages.example/preview.png");
    ASSERT_TRUE(responses_[0]->thumbnailData());
    auto thumbnail = outside::imaging::Image::withData(*responses_[0]->thumbnailData());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), (outside::imaging::Size{192, 192}));

    // Samples of another URL than the one shown: the page went elsewhere.
    responses_.clear();
    auto redirected = makeOperation(1);
    // Has to be set before the start, because the lender looks at the flag when the operation asks
    // for its web view. Without it the operation would carry on to load and sample the page by
    // itself while the scheduler runs.
    lender_->deferLending = true;
    redirected->start();
    scheduler_.runUntilIdle();
    ASSERT_TRUE(lender_->pendingLoan);
    lender_->pendingLoan();
    ASSERT_TRUE(redirected->webView());
    auto fetcher = KRTPageContextDataFetcher::make("owner");
    // Called directly, before the scheduler runs again, so this sample reaches the operation ahead
    // of any it could collect itself. The fetcher passed in is a stand-alone one that only fills
    // the parameter. The operation was asked for a.example, so a sample of another address ends it
    // with code 3.
    redirected->pageContextDataFetcherDidFetchTextSamples(*fetcher, "Text", "https://elsewhere.example/", "T");
    scheduler_.runUntilIdle();
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_FALSE(responses_[0]->pageContext());
    ASSERT_TRUE(responses_[0]->error());
    EXPECT_EQ(responses_[0]->error()->code, 3);
    EXPECT_EQ(responses_[0]->error()->localizedDescription(), "Page navigated to a different URL during text extraction");
}

// Samples that come without a title of their own get the web view's title as it is then.
TEST_F(PageContextOperationTest, ASampleWithoutATitleTakesTheWebViewsTitle) {
    engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<outside::Value> {
        if (e.source == "document.title") return outside::Value("Shown title");
        return outside::Error("test.domain", 1);
    });
    const struct {
        std::int64_t role;
        const char* sample;
        const char* title;
        // The title the page context should carry. A title that comes with the sample wins, and an
        // empty one gives way to the web view's title, for role zero without text as well as for
        // role 1 with text.
        const char* committed;
    } cases[] = {
        {0, "", "", "Shown title"},
        {1, "Some text", "", "Shown title"},
        {1, "Some text", "Sampled title", "Sampled title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sample) + "|" + c.title);
        responses_.clear();
        auto operation = makeOperation(c.role);
        lender_->deferLending = true;
        operation->start();
        scheduler_.runUntilIdle();
        ASSERT_TRUE(lender_->pendingLoan);
        lender_->pendingLoan();
        // The page commits, but its end never reaches the operation: the samples below are its.
        lender_->lent->setNavigationDelegate({});
        // Lets the page commit, so that the web view has the address that is handed back with the
        // sample below.
        scheduler_.runUntilIdle();
        ASSERT_TRUE(operation->webView());
        ASSERT_FALSE(operation->webView()->url().empty());
        auto fetcher = KRTPageContextDataFetcher::make("owner");
        // The sample must name the address the web view shows. Any other would count as a redirect
        // and give an error without a page context.
        operation->pageContextDataFetcherDidFetchTextSamples(*fetcher, c.sample, operation->webView()->url(), c.title);
        scheduler_.runUntilIdle();
        ASSERT_FALSE(responses_.empty());
        ASSERT_TRUE(responses_[0]->pageContext());
        EXPECT_EQ(responses_[0]->pageContext()->title(), c.committed);
    }
}

TEST_F(PageContextOperationTest, APageThatNeverFinishesIsSampledAfterThirtySeconds) {
    lender_->deferLending = true;
    auto operation = makeOperation(0);
    operation->start();
    scheduler_.runUntilIdle();
    lender_->pendingLoan();
    // The end of the navigation never reaches the operation.
    lender_->lent->setNavigationDelegate({});
    // Only the scheduler's clock moves, nobody waits. After 29 seconds there must be no response,
    // and the next second completes the thirty. Role zero lets the empty sample taken then count
    // as a success.
    scheduler_.advance(29s);
    EXPECT_TRUE(responses_.empty());
    scheduler_.advance(1s);
    scheduler_.runUntilIdle();
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_TRUE(responses_[0]->success());
    ASSERT_EQ(engine_->pages().size(), 1u);
    // The load is stopped where it got, and once more as the web view goes back.
    EXPECT_EQ(engine_->pages().front()->stopLoadingCount(), 2u);
}

TEST_F(PageContextOperationTest, NavigationFailuresAreReturnedAndCancelledOperationsStaySilent) {
    // The failure is tied to this one address, so the second operation, which uses the default
    // address, is not affected. The engine's code 42 must arrive unchanged, not as one of the
    // operation's own codes.
    engine_->setLoadFailure("https://a.example/broken", outside::Error("test.domain", 42));
    auto failing = makeOperation(0, "https://a.example/broken");
    failing->start();
    scheduler_.runUntilIdle();
    ASSERT_EQ(responses_.size(), 1u);
    ASSERT_TRUE(responses_[0]->error());
    EXPECT_EQ(responses_[0]->error()->code, 42);
    EXPECT_EQ(lender_->returned.size(), 1u);

    responses_.clear();
    auto cancelled = makeOperation(0);
    cancelled->start();
    // Cancelled before the scheduler has run, so the page has had no chance to finish. The
    // operation must still finish and give its web view back. The count of 2 below covers the
    // whole test, one web view from each operation.
    cancelled->cancel();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(responses_.empty());
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_EQ(lender_->returned.size(), 2u) << "the borrowed web view goes straight back";
}

}  // namespace

namespace {

// The manager creates the operation here, so the fixture's lender and makeOperation are not used.
// What the test needs from the fixture is the engine factory and the scheduler.
TEST_F(PageContextOperationTest, TheManagerRunsOneOperationForRequestsThatDifferOnlyInWindowSize) {
    auto manager = KRTSiteMetadataManager::make();
    manager->registerSiteMetadataProvider(KRTPageContextProvider::make());
    // Work queued by the registration runs before the first request is made.
    scheduler_.runUntilIdle();
    std::vector<KRTSiteMetadataResponsePtr> got;
    for (outside::imaging::Size size : {outside::imaging::Size{800, 600}, outside::imaging::Size{0, 0}}) {
        auto request = std::make_shared<KRTPageContextRequest>(0, pageContextTestURL("https://a.example/shared"), "Shared", size, std::nullopt);
        manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](auto response) { got.push_back(response); });
    }
    ASSERT_TRUE(scheduler_.runUntil([&] { return got.size() == 2; }));
    for (const auto& response : got) {
        auto pageContextResponse = std::dynamic_pointer_cast<const KRTPageContextResponse>(response);
        ASSERT_TRUE(pageContextResponse);
        EXPECT_TRUE(pageContextResponse->success());
        EXPECT_EQ(pageContextResponse->pageContext()->title(), "Shared");
    }
    // This compares pointers: both callbacks received the same response object, not merely two
    // with equal contents.
    EXPECT_EQ(got[0], got[1]) << "one operation answered both";
    // Runs what is still queued after the second answer while the manager and the result vector
    // exist.
    scheduler_.runUntilIdle();
}

}  // namespace
