/*
 * Runs the link metadata provider and its fetch operation against a loopback HTTP server and a
 * temporary cache directory, and compares the answers with the requests the server saw and the
 * entries left on disk. Requests go through a manager to the provider, which answers from its
 * cache or fetches the page; the web view tests supply documents from a fake engine instead. A
 * test scheduler drives the asynchronous steps, so a result can be checked once the scheduler has
 * been run. Where a directory is opened again, the cache or provider that used it is closed first.
 * Web view tests install a static engine factory and must remove it before they end.
 */
#include <gtest/gtest.h>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataCache.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataFetchOperation.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataProvider.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLinkglanceIconCache.h"
#include "Panemoor/SiteMetadata/Tests/SiteIconAnalyticsRecorder.h"

namespace {

using LinkResponse = std::shared_ptr<const KRTLPLinkMetadataResponse>;

// The literal has to stay valid base64, since the decoded bytes are dereferenced without a check.
// They are returned as a string because that is what a server response takes as its body.
std::string linkProviderTestPNG() {
    auto bytes = outside::base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    return std::string(bytes->begin(), bytes->end());
}

// The picture reported is the image, else the icon; without either the read failed.
TEST(LinkMetadataFetchReport, TheImageOrElseTheIconIsReportedAndWithoutEitherAFailure) {
    auto analytics = std::make_shared<SiteIconAnalyticsRecorder>();
    SiteIconAnalyticsScope scope(analytics);
    // The two pictures differ in path and size, so a recorded line shows which one was chosen: 3x2
    // can only come from the image, 1x1 only from the icon.
    const outside::webengine::LinkMetadataImage image{"https://a.test/lead.png", {}, {3, 2}};
    const outside::webengine::LinkMetadataImage icon{"https://a.test/icon.png", {}, {1, 1}};
    outside::webengine::LinkMetadata both, iconOnly, bare;
    both.image = image;
    both.icon = icon;
    iconOnly.icon = icon;
    struct Case {
        std::optional<outside::webengine::LinkMetadata> metadata;
        std::optional<outside::Error> error;
        bool offScreen;
        std::vector<std::string> lines;
    };
    // Of the three flags that end a "complete" line, the first says whether there was a picture
    // and the second repeats offScreen; the third is 1 throughout. The icon read in a visible view
    // therefore ends in "1 0 1". A "fail" line carries offScreen again and ends with the error's
    // code: -1001 for the last case, "-" where metadata came without a picture and without an
    // error.
    const Case cases[] = {
        {both, std::nullopt, true, {"complete 2 /lead.png 3x2 1 1 1"}},
        {iconOnly, std::nullopt, false, {"complete 2 /icon.png 1x1 1 0 1"}},
        {bare, std::nullopt, true, {"complete 2 - 0x0 0 1 1", "fail 2 - 1 - -"}},
        {std::nullopt, outside::Error("test", -1001), false, {"complete 2 - 0x0 0 0 1", "fail 2 - 0 - -1001"}},
    };
    // The recorder is shared by all cases and keeps adding lines, so the expected lines are joined
    // as well and compared once. That checks the order too, with "complete" ahead of "fail".
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        KRTLPLinkMetadataFetchOperation::reportFetchCompletionWithMetadata(c.metadata, c.error, c.offScreen);
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    }
    EXPECT_EQ(analytics->lines(), expected);
}

// A fetch cancelled while the page is still loading finishes without answering: an answer
// without metadata would be stored as a failed fetch and hold the URL back for days.
TEST(LinkMetadataFetchOperationCancel, ACancelledFetchFinishesWithoutAnswering) {
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response hang;
    // A response that hangs keeps the page loading for as long as the test needs, so the
    // cancellation can't lose a race against a finished load.
    hang.hang = true;
    server.setResponse("/slow", hang);
    outside::dispatch::TestScheduler scheduler;
    int answers = 0;
    bool finished = false;
    auto operation = std::make_shared<KRTLPLinkMetadataFetchOperation>(
        std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(server.url("/slow"))), [&](auto) { ++answers; });
    operation->addFinishObserver([&] { finished = true; });
    operation->start();
    ASSERT_TRUE(operation->isExecuting());  // the page's request is on its way
    operation->cancel();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return finished; }, std::chrono::seconds(20)));
    // Finishing and answering are separate callbacks. Running the scheduler dry after the finish
    // gives an answer that is still queued the chance to arrive before the count is checked.
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 0);
}

// Shared ground for the provider tests: one server, one cache directory and one scheduler per
// test. The directory outlives the managers and providers a test makes, which is what lets a
// second session find the entries of the first.
class LinkMetadataProviderLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // The page offers rival values on purpose. The tests expect og:title to win over both the
        // title element and the schema's name, and the summary to come from the JSON-LD
        // description, which is its sole source here. Changing one of these texts changes what the
        // tests below must expect.
        server.setResponse("/article", {200, {{"Content-Type", "text/html"}}, R"html(<!doctype html><html><head>
            <title>Fallback title</title>
            <meta property="og:title" content="A story worth sharing">
            <meta property="og:image" content="/lead.png">
            <link rel="icon" href="/icon.png" sizes="32x32">
            <script type="application/ld+json">{"@context": "https://schema.org", "@type": "NewsArticle",
              "name": "Schema name", "description": "What the story is about."}</script>
            </head><body>Text</body></html>)html"});
        server.setResponse("/lead.png", {200, {{"Content-Type", "image/png"}}, linkProviderTestPNG()});
        server.setResponse("/icon.png", {200, {{"Content-Type", "image/png"}}, linkProviderTestPNG()});
    }

    // One browser session: a manager with the provider on the cache directory, one request.
    LinkResponse ask(bool allowFetching = true) {
        auto manager = KRTSiteMetadataManager::make();
        auto provider = KRTLPLinkMetadataProvider::make(home.path());
        manager->registerSiteMetadataProvider(provider);
        // Fetches wait for a network path, so without this call a request for a page that isn't
        // stored would run into the timeout below.
        manager->networkPathDidChange(true);
        LinkResponse answer;
        auto request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(server.url("/article")), allowFetching);
        auto token = manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            // A response of another type leaves answer null, so the wait goes on until a link
            // metadata response arrives.
            if (auto link = std::dynamic_pointer_cast<const KRTLPLinkMetadataResponse>(response)) answer = link;
        });
        // An EXPECT rather than an ASSERT, because gtest's fatal assertions return without a value
        // and can't be used in a function that returns one. After a timeout the provider is still
        // closed and the caller gets null, so callers check the answer before they use it.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20)));
        manager->cancelRequestWithToken(token);
        bool closed = false;
        // The next session opens the same directory, so this one has to finish its writes before
        // returning. The flag is captured by reference, which is another reason to wait for the
        // callback.
        provider->savePendingChangesBeforeTerminationWithCompletionHandler([&] { closed = true; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return closed; }, std::chrono::seconds(20)));
        return answer;
    }
    std::size_t pageFetches() const {
        std::size_t count = 0;
        // Adds one for an exact match of the target and zero otherwise, so requests for the page's
        // pictures don't count.
        for (const auto& request : server.requests()) count += request.target == "/article";
        return count;
    }

    outside::testing::LoopbackHTTPServer server;
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(LinkMetadataProviderLoopback, FetchesStoresAndServesFromDiskAfterARestart) {
    auto first = ask();
    ASSERT_TRUE(first && first->metadata());
    // A reference into the response, valid to the end of the test because first keeps the response
    // alive. The second session's metadata is compared with it below.
    const auto& metadata = *first->metadata();
    EXPECT_EQ(metadata.title, "A story worth sharing");
    EXPECT_EQ(metadata.summary, "What the story is about.");
    // The fetch downloads no media subresources: the preview image is named by its URL alone.
    ASSERT_TRUE(metadata.image);
    EXPECT_EQ(metadata.image->url, server.url("/lead.png"));
    EXPECT_TRUE(metadata.image->data.empty());
    EXPECT_FALSE(metadata.icon);
    // The answer's picture was decoded (here: found empty) before it came.
    EXPECT_TRUE(metadata.image->isPlatformImageDecoded());
    // One request in all and one for the page together show that neither /lead.png nor /icon.png
    // was asked for.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(pageFetches(), 1u);
    EXPECT_TRUE(std::filesystem::exists(home / "LPLinkMetadata.db"));

    // A new provider on the same directory answers from disk without asking the server.
    auto second = ask();
    ASSERT_TRUE(second && second->metadata());
    EXPECT_EQ(*second->metadata(), metadata);
    ASSERT_TRUE(second->metadata()->image);
    EXPECT_TRUE(second->metadata()->image->isPlatformImageDecoded()) << "read from disk, decoded all the same";
    // The entry was stored moments ago, so it is too fresh to be fetched again. The handed-over
    // entry in a later test, dated ten days back, gives the opposite answer.
    EXPECT_FALSE(second->canAttemptFetchNow());
    EXPECT_EQ(pageFetches(), 1u);
    EXPECT_EQ(KRTLPLinkMetadataProvider::unpackMetadataFromResponse(second), metadata);
}

// A fetch needs the network whatever page it is for: with no network path a page of this
// machine is not fetched either; once the network comes, it is.
TEST_F(LinkMetadataProviderLoopback, EveryFetchWaitsForTheNetwork) {
    using Monitor = outside::desktop::NetworkPathMonitor;
    // The monitor replays a single unsatisfied status, so the manager starts out without a network
    // whatever the state of the machine that runs the test.
    auto manager = KRTSiteMetadataManager::make(std::nullopt, Monitor::replaying({{Monitor::Status::unsatisfied, {}}}));
    auto provider = KRTLPLinkMetadataProvider::make(home.path());
    manager->registerSiteMetadataProvider(provider);
    LinkResponse answer;
    auto request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(server.url("/article")), true);
    auto token = manager->registerRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
        // Responses without metadata are passed over: the request may be answered from the empty
        // cache before the page has been fetched, and such an answer must not end the wait.
        if (auto link = std::dynamic_pointer_cast<const KRTLPLinkMetadataResponse>(response); link && link->metadata()) answer = link;
    });
    // Here the timeout is the expected result, so a passing run spends the full two seconds
    // waiting for a fetch that must not come.
    EXPECT_FALSE(scheduler.runUntilRealtime([&] { return pageFetches() > 0; }, std::chrono::seconds(2))) << "fetched without a network";
    manager->networkPathDidChange(true);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(pageFetches(), 1u);
    manager->cancelRequestWithToken(token);
    bool closed = false;
    provider->savePendingChangesBeforeTerminationWithCompletionHandler([&] { closed = true; });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return closed; }, std::chrono::seconds(20)));
}

TEST_F(LinkMetadataProviderLoopback, ARequestThatMayNotFetchAnswersFromTheCacheOnly) {
    auto answer = ask(false);
    // The request is answered even though nothing is stored and nothing may be fetched: the
    // response exists but holds no metadata. It still says that a fetch could be tried, because
    // that depends on the missing entry and not on this request's permission.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->metadata());
    EXPECT_TRUE(answer->canAttemptFetchNow());
    EXPECT_EQ(pageFetches(), 0u);
}

}  // namespace

namespace {

// Entries stored days ago: which ones a new request refetches.
TEST_F(LinkMetadataProviderLoopback, StaleEntriesAreRefetchedByTheirAge) {
    // The first two cases share an age and differ in the image, so a successful entry without one
    // goes stale sooner. The last two share a failure and differ in age: six days still hold the
    // URL back, eight no longer do.
    struct Case {
        const char* path;
        double daysAgo;
        bool succeeded;
        bool image;
        bool refetched;
    };
    const Case cases[] = {
        {"/image-3-days", 3, true, true, false},
        {"/no-image-3-days", 3, true, false, true},
        {"/failed-6-days", 6, false, false, false},
        {"/failed-8-days", 8, false, false, true},
    };
    {
        // The entries are written straight into the cache, since a provider would date them itself
        // when fetching. The block ends before the provider is made, so the directory has one user
        // at a time.
        auto cache = std::make_shared<KRTLPLinkMetadataCache>(home.path(), KRTLPLinkMetadataProvider::cacheExpirationInterval);
        cache->openWithCompletionHandler([](std::int64_t) {});
        scheduler.runUntilIdle();
        for (const auto& c : cases) {
            outside::webengine::LinkMetadata stored;
            stored.title = "stored";
            // The age becomes a date in the past: three days give 3 * 86400 = 259200 seconds
            // before now.
            const auto when = outside::dispatch::wallNow().addingSeconds(-c.daysAgo * 86400);
            // A failed fetch is stored with empty data and its success flag off. The entry still
            // matters, because its date is what delays the next attempt.
            cache->setMetadata(c.succeeded ? stored.archivedData() : outside::Data{}, server.url(c.path), when, c.succeeded, c.image,
                               false, [](auto) {});
            // The page is available for the failed entries too, so whether it is requested depends
            // on the stored entry and not on the server.
            server.setResponse(c.path, {200, {{"Content-Type", "text/html"}}, "<title>fresh</title>"});
        }
        scheduler.runUntilIdle();
        cache->closeAfterPendingChangesWithCompletionHandler([](bool) {});
        scheduler.runUntilIdle();
    }
    auto manager = KRTSiteMetadataManager::make();
    auto provider = KRTLPLinkMetadataProvider::make(home.path());
    manager->registerSiteMetadataProvider(provider);
    manager->networkPathDidChange(true);
    for (const auto& c : cases) {
        LinkResponse answer;
        auto request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(server.url(c.path)));
        manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            answer = std::dynamic_pointer_cast<const KRTLPLinkMetadataResponse>(response);
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20))) << c.path;
        std::size_t fetches = 0;
        // Requests are counted per path because all cases share one server. The count is taken as
        // soon as the answer is there, so the request for a stale entry must have reached the
        // server before its answer comes.
        for (const auto& seen : server.requests()) fetches += seen.target == c.path;
        EXPECT_EQ(fetches, c.refetched ? 1u : 0u) << c.path;
    }
    bool closed = false;
    provider->savePendingChangesBeforeTerminationWithCompletionHandler([&] { closed = true; });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return closed; }, std::chrono::seconds(20)));
}

// A page shown in a web view refreshes its stored metadata from its document only when the stored
// entry is old or poor enough; what it stores is marked as read from a web view.
TEST_F(LinkMetadataProviderLoopback, AWebViewRefreshesOnlyEntriesThatAreOldOrPoorEnough) {
    // The cases pair up around the limits. An entry with an image is left alone at 72 hours and
    // read again at 120; one taken from a web view without an image is left alone after half an
    // hour and read again after two. A fetched entry without an image is read again after ten
    // minutes already, while a page with nothing stored isn't read at all.
    struct Case {
        const char* path;
        double hoursAgo;  // negative: nothing stored
        bool image;
        bool usedWebView;
        bool read;
    };
    // Decisions are made in the order of the calls: the last case is read, so once it is, all are decided.
    const Case cases[] = {
        {"/image-3-days", 72, true, false, false},     {"/view-30-minutes", 0.5, false, true, false},
        {"/nothing-stored", -1, false, false, false},  {"/image-5-days", 120, true, false, true},
        {"/view-2-hours", 2, false, true, true},       {"/fetched-10-minutes", 1.0 / 6, false, false, true},
    };
    {
        auto cache = std::make_shared<KRTLPLinkMetadataCache>(home.path(), KRTLPLinkMetadataProvider::cacheExpirationInterval);
        cache->openWithCompletionHandler([](std::int64_t) {});
        scheduler.runUntilIdle();
        outside::webengine::LinkMetadata stored;
        stored.title = "stored";
        for (const auto& c : cases) {
            // Besides leaving this page without an entry, the check keeps the marker out of the
            // date sum, where -1 would give a time 3600 seconds in the future.
            if (c.hoursAgo < 0) continue;
            cache->setMetadata(stored.archivedData(), server.url(c.path), outside::dispatch::wallNow().addingSeconds(-c.hoursAgo * 3600), true,
                               c.image, c.usedWebView, [](auto) {});
        }
        scheduler.runUntilIdle();
        cache->closeAfterPendingChangesWithCompletionHandler([](bool) {});
        scheduler.runUntilIdle();
    }
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    // The factory is static and would outlast this test, so it is reset further down, after the
    // views made from it are closed.
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    std::mutex mutex;
    std::vector<std::string> documentsRead;
    // Each evaluation adds its URL, whatever the script was, and gets the same markup back. The
    // comparison with expected therefore also demands exactly one evaluation for each page that is
    // read.
    engine->setEvaluator([&](const outside::webengine::Evaluation&, const std::string& url) -> outside::Result<outside::Value> {
        std::lock_guard lock(mutex);
        documentsRead.push_back(url);
        return outside::Value(std::string(R"html(<title>Read from the view</title><link rel="icon" href="/icon.png">)html"));
    });
    // Each read is reported as a link preview picture fetch that used no off-screen view.
    auto analytics = std::make_shared<SiteIconAnalyticsRecorder>();
    SiteIconAnalyticsScope analyticsScope(analytics);
    auto manager = KRTSiteMetadataManager::make();
    auto provider = KRTLPLinkMetadataProvider::make(home.path());
    manager->registerSiteMetadataProvider(provider);
    std::vector<outside::webengine::WebViewPtr> views;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        views.push_back(outside::webengine::WebView::make({0, 0, 100, 100}, configuration));
        views.back()->load(server.url(c.path));
        // The load has to settle first, so that the view shows its page when the provider looks at
        // it.
        scheduler.runUntilIdle();
        provider->updateMetadataIfNeededUsingWebView(views.back());
        if (c.read) expected.push_back(server.url(c.path));
    }
    // The result is kept and asserted only after the provider and the views are closed and the
    // factory is reset. A fatal assertion here would leave the test early and skip that cleanup.
    const bool allRead = scheduler.runUntilRealtime(
        [&] {
            std::lock_guard lock(mutex);
            // Using >= ends the wait even if too many documents were read; the exact comparison
            // below then reports the surplus.
            return documentsRead.size() >= expected.size();
        },
        std::chrono::seconds(20));
    // The documents read are stored once their images were tried: ask the cache until they are.
    auto storedTitle = [&](const std::string& path) {
        std::optional<std::string> title;
        bool answered = false;
        // Fetching is not allowed, so asking for the stored title can't bring in a network copy
        // that would hide what the web view stored.
        auto request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(server.url(path)), false);
        auto token = manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            if (auto metadata = KRTLPLinkMetadataProvider::unpackMetadataFromResponse(response)) title = metadata->title;
            answered = true;
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(20)));
        // Giving the token back lets the prepared response go. Otherwise a later poll could be
        // served the response of an earlier one and never see the new title.
        manager->cancelRequestWithToken(token);
        return title.value_or("");
    };
    for (const auto& c : cases) {
        if (!c.read) continue;
        // The condition is itself asynchronous: each poll registers a request and runs the
        // scheduler until it is answered. An empty or older title just leads to another poll.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return storedTitle(c.path) == "Read from the view"; }, std::chrono::seconds(20))) << c.path;
    }
    // Network fetches of the manager's own (off-screen 1) may be reported beside them.
    std::vector<std::string> webViewReads;
    for (const auto& line : analytics->lines())
        if (line.ends_with(" 0 1")) webViewReads.push_back(line);
    // Three cases are marked as read, so three identical lines are expected, each naming the icon
    // of the evaluator's markup, with its size and the off-screen flag at 0.
    EXPECT_EQ(webViewReads, std::vector<std::string>(expected.size(), "complete 2 /icon.png 1x1 1 0 1"));
    bool closed = false;
    provider->savePendingChangesBeforeTerminationWithCompletionHandler([&] { closed = true; });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return closed; }, std::chrono::seconds(20)));
    for (auto& view : views) view->close();
    views.clear();
    scheduler.runUntilIdle();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    ASSERT_TRUE(allRead);
    EXPECT_EQ(documentsRead, expected);

    // Opened only now that the provider is closed, to look at the entries themselves: a response
    // shows neither the fetch date nor whether a web view was used.
    auto cache = std::make_shared<KRTLPLinkMetadataCache>(home.path(), KRTLPLinkMetadataProvider::cacheExpirationInterval);
    cache->openWithCompletionHandler([](std::int64_t) {});
    for (const auto& c : cases) {
        std::optional<KRTLPLinkMetadataInfo> info;
        bool answered = false;
        cache->getMetadataInfoForURLString(server.url(c.path), [&](auto found) {
            info = found;
            answered = true;
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(20)));
        // Both halves are needed. The entry of /view-30-minutes already carries the web view mark,
        // but its date is 1800 seconds old, over the limit of 60, so it counts as not refreshed. A
        // page without an entry gives false at the first operand.
        EXPECT_EQ(info && info->lastFetchUsedWebView() && outside::dispatch::wallNow().secondsSince(info->lastFetchDate()) < 60, c.read) << c.path;
    }
    cache->closeAfterPendingChangesWithCompletionHandler([](bool) {});
    scheduler.runUntilIdle();
}

}  // namespace

namespace {

// Metadata another component hands over through the manager: stored on disk as its info says,
// and put in place of the prepared response of a request that already has one.
TEST_F(LinkMetadataProviderLoopback, HandedOverMetadataIsStoredAndReplacesThePreparedResponse) {
    outside::webengine::LinkMetadata handed;
    handed.title = "Handed over";
    const auto url = server.url("/article");
    // An old date makes it visible that the info is stored as given. Had storing replaced it with
    // the current time, the entry would look fresh and no fetch could be tried.
    const auto tenDaysAgo = outside::dispatch::wallNow().addingSeconds(-10 * 86400);
    const KRTLPLinkMetadataProvider::CachedData given{KRTLPLinkMetadataInfo(url, std::nullopt, tenDaysAgo, true, false),
                                                      handed.archivedData()};
    // Each call makes a new request object, so stored data and prepared responses have to be found
    // by what the request asks for and not by its identity. Fetching is off, which keeps the
    // server out of the answers.
    const auto request = [&] { return std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(url), false); };
    auto answerOf = [&](const std::shared_ptr<KRTSiteMetadataManager>& manager) {
        LinkResponse answer;
        auto token = manager->registerOneTimeRequest(request(), KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            answer = std::dynamic_pointer_cast<const KRTLPLinkMetadataResponse>(response);
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20)));
        manager->cancelRequestWithToken(token);
        return answer;
    };
    // The data travels as std::any, so a wrong type compiles and is turned down only at run time.
    // The completion is awaited for refused data as well: a refusal must still call it, or the
    // wait times out.
    auto handOver = [&](const std::shared_ptr<KRTSiteMetadataManager>& manager, const std::any& data, KRTSiteMetadataRequestPtr to) {
        bool done = false;
        manager->cacheData(data, to, [&] { done = true; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return done; }, std::chrono::seconds(20)));
    };
    auto close = [&](const std::shared_ptr<KRTLPLinkMetadataProvider>& provider) {
        bool closed = false;
        provider->savePendingChangesBeforeTerminationWithCompletionHandler([&] { closed = true; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return closed; }, std::chrono::seconds(20)));
    };
    {
        auto manager = KRTSiteMetadataManager::make();
        auto provider = KRTLPLinkMetadataProvider::make(home.path());
        manager->registerSiteMetadataProvider(provider);
        // Handed over before anything was asked, so before the cache finished opening.
        handOver(manager, given, request());
        // Refused: data of something else (the archived bytes alone), a request of another kind,
        // an info without a URL string; nothing is stored for them.
        handOver(manager, handed.archivedData(), request());
        auto other = std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse(server.url("/other")), std::nullopt);
        EXPECT_FALSE(provider->cacheDataForRequestUsingToken(given, other, nullptr));
        EXPECT_FALSE(provider->cacheDataForRequestUsingToken(handed.archivedData(), request(), nullptr));
        EXPECT_FALSE(provider->cacheDataForRequestUsingToken(
            KRTLPLinkMetadataProvider::CachedData{KRTLPLinkMetadataInfo("", std::nullopt, tenDaysAgo, true, false), handed.archivedData()},
            request(), nullptr));
        close(provider);
    }
    // A new manager and a new provider have no responses in memory, so the first answer below has
    // to come from disk.
    auto manager = KRTSiteMetadataManager::make();
    auto provider = KRTLPLinkMetadataProvider::make(home.path());
    manager->registerSiteMetadataProvider(provider);
    // Retained, so the response prepared for the first ask outlives its token.
    provider->retainResponseForURLString(url, false);
    // From disk, with the handed-over date: ten days old, so a fetch may be tried.
    auto stored = answerOf(manager);
    ASSERT_TRUE(stored && stored->metadata());
    EXPECT_EQ(stored->metadata()->title, "Handed over");
    EXPECT_TRUE(stored->canAttemptFetchNow());
    // The request now has a prepared response; newer data replaces it, marked as nothing to fetch.
    handed.title = "Handed over again";
    // The archive is made anew, because given still holds the one with the earlier title. The date
    // stays ten days old on purpose.
    handOver(manager, KRTLPLinkMetadataProvider::CachedData{KRTLPLinkMetadataInfo(url, std::nullopt, tenDaysAgo, true, false),
                                                            handed.archivedData()},
             request());
    auto replaced = answerOf(manager);
    ASSERT_TRUE(replaced && replaced->metadata());
    EXPECT_EQ(replaced->metadata()->title, "Handed over again");
    // By its date alone this entry would allow a fetch, as the first answer did. False here shows
    // that the response was replaced in memory and not read again from disk.
    EXPECT_FALSE(replaced->canAttemptFetchNow());
    EXPECT_EQ(pageFetches(), 0u);
    close(provider);
}

// The class operations that read a web view: metadata without media, preview text, and the
// metadata of a link to share.
class LinkMetadataOfAWebView : public LinkMetadataProviderLoopback {
protected:
    // The base class sets up the server's pages first. The factory and the evaluator both capture
    // this fixture, so TearDown has to remove the factory before the fixture is destroyed.
    void SetUp() override {
        LinkMetadataProviderLoopback::SetUp();
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) { return engine; });
        // The script's source decides the answer: exactly "document.title" gives the title, one
        // containing "outerHTML" gives the markup, and anything else gets the page's text. The
        // title differs from the one in the markup, so a test can tell which of the two was used.
        engine->setEvaluator([this](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<outside::Value> {
            std::lock_guard lock(mutex);
            if (evaluation.source == "document.title") return outside::Value(std::string("The view's title"));
            if (evaluation.source.find("outerHTML") != std::string::npos) return outside::Value(markup);
            return outside::Value(pageText);
        });
    }
    void TearDown() override {
        // Closing comes first and the scheduler is run dry after it, so work left over from the
        // views ends while the engine and this fixture still exist.
        for (auto& view : views) view->close();
        views.clear();
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    // Returns once the load has settled and keeps the view in views, so that TearDown can close
    // it. The fake engine doesn't request the page from the loopback server, so showing /article
    // leaves pageFetches() unchanged.
    outside::webengine::WebViewPtr viewShowing(const std::string& path) {
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        views.push_back(outside::webengine::WebView::make({0, 0, 100, 100}, configuration));
        views.back()->load(server.url(path));
        scheduler.runUntilIdle();
        return views.back();
    }
    std::optional<std::string> previewText(const outside::webengine::WebViewPtr& view) {
        std::optional<std::string> text;
        // A separate flag is needed because an empty optional is a valid answer, given for a page
        // without usable text.
        bool answered = false;
        KRTLPLinkMetadataProvider::fetchPreviewTextForWebView(view, [&](std::optional<std::string> found) {
            text = std::move(found);
            answered = true;
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(20)));
        return text;
    }
    std::size_t requestsFor(const std::string& target) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.target == target;
        return count;
    }

    std::shared_ptr<outside::webengine::FakeEngine> engine = std::make_shared<outside::webengine::FakeEngine>();
    // Guards markup and pageText, which the evaluator reads and tests replace between calls; take
    // it before changing either.
    std::mutex mutex;
    std::string markup = R"html(<title>Shown</title><meta name="description" content="The page's own summary."><link rel="icon" href="/icon.png">)html";
    std::string pageText;
    std::vector<outside::webengine::WebViewPtr> views;
};

TEST_F(LinkMetadataOfAWebView, PreviewTextIsTheSummaryElseThePagesTextCollapsedAndCut) {
    auto view = viewShowing("/article");
    std::optional<outside::webengine::LinkMetadata> metadata;
    bool answered = false;
    KRTLPLinkMetadataProvider::fetchMetadataForLoadedWebView(view, [&](auto found, auto) {
        metadata = std::move(found);
        answered = true;
    });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(20)));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->title, "Shown");
    EXPECT_FALSE(metadata->icon);  // media is not downloaded
    EXPECT_EQ(previewText(view), "The page's own summary.");
    EXPECT_EQ(requestsFor("/icon.png"), 0u);

    {
        // Without a description in the markup there is no summary, so from here on the preview has
        // to come from the page's text.
        std::lock_guard lock(mutex);
        markup = "<title>No summary</title>";
    }
    std::string words;
    // Each word is followed by a run of four whitespace characters that must shrink to one space.
    // A hundred words of five characters make 500, well over the limit of 220.
    for (int i = 0; i < 100; ++i) words += "word \n\t ";
    // A plain cut after 220 units would keep the first half of the emoji's pair. The whole
    // character has to go instead, which leaves the 219 letters.
    std::string emojiAtTheCut(219, 'a');
    emojiAtTheCut += "\xF0\x9F\x98\x80 tail";  // a character of two UTF-16 units at units 220 and 221
    // Besides the two cuts, the cases show that non-breaking spaces collapse like ordinary ones,
    // that whitespace at the ends is dropped, and that a page of whitespace alone gives no preview
    // instead of an empty one.
    const struct {
        std::string pageText;
        std::optional<std::string> preview;
    } cases[] = {
        {"  \n " + words, [&] {
             // Adds "word " while it fits: 44 rounds of 5 characters make exactly 220, so the
             // substr takes nothing off. The expected text ends in a space, because the cut falls
             // right behind one and the result isn't trimmed again.
             std::string expected;
             while (expected.size() + 5 <= 220) expected += "word ";
             return expected.substr(0, 220);
         }()},
        {"short\u00a0\u00a0text  ", "short text"},
        {emojiAtTheCut, std::string(219, 'a')},
        {" \n\t ", std::nullopt},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            pageText = c.pageText;
        }
        EXPECT_EQ(previewText(view), c.preview) << c.pageText.substr(0, 20);
    }
}

TEST_F(LinkMetadataOfAWebView, ASharedLinkFillsInAndKeepsAFetchedIconForItsHost) {
    auto icons = KRTLinkglanceIconCache::make(home / "Icons");
    scheduler.runUntilIdle();
    // Waits for the shared object to be filled in. After a timeout it returns empty metadata, so
    // the checks that follow fail in the ordinary way instead of reading an empty optional.
    auto awaitComplete = [&](const std::shared_ptr<outside::webengine::LinkMetadataObject>& shared) {
        std::optional<outside::webengine::LinkMetadata> filled;
        shared->notifyWhenComplete([&](const auto& metadata) { filled = metadata; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return filled.has_value(); }, std::chrono::seconds(20)));
        return filled.value_or(outside::webengine::LinkMetadata{});
    };
    // The icon cache answers at once for a host whose icon it has looked for.
    const auto host = *outside::URL::parse(server.url("/"))->host();
    // Asks twice: the first call starts the lookup, running the scheduler completes it, and the
    // second call returns what was found.
    auto knownIcon = [&] {
        icons->imageForHost(host);
        scheduler.runUntilIdle();
        return icons->imageForHost(host);
    };
    ASSERT_FALSE(knownIcon());
    // A file URL gets no object at all, so callers have to check for null before using the result.
    EXPECT_FALSE(KRTLPLinkMetadataProvider::linkMetadataForURL(*outside::URL::parse("file:///tmp/a"), nullptr, icons));

    // The view shows another page: the link is fetched and carries the view's title.
    auto view = viewShowing("/elsewhere");
    auto shared = KRTLPLinkMetadataProvider::linkMetadataForURL(*outside::URL::parse(server.url("/article")), view, icons);
    ASSERT_TRUE(shared);
    EXPECT_FALSE(shared->metadata().icon);
    auto filled = awaitComplete(shared);
    // The result is a mixture: the title comes from the view and replaces the page's "A story
    // worth sharing", while the summary comes from the fetched page. Unlike the provider's own
    // fetches, this one also brings an icon.
    EXPECT_EQ(filled.title, "The view's title");
    EXPECT_EQ(filled.summary, "What the story is about.");
    ASSERT_TRUE(filled.icon);
    EXPECT_EQ(filled.icon->url, server.url("/icon.png"));
    EXPECT_EQ(pageFetches(), 1u);

    // Now the host has an icon, there at once; the view shows the page, so it is read there.
    scheduler.runUntilIdle();
    // The icon fetched for the first link has been stored under its host by now. Without it the
    // next link would start without an icon, as the first one did.
    ASSERT_TRUE(knownIcon());
    auto shown = viewShowing("/article");
    auto again = KRTLPLinkMetadataProvider::linkMetadataForURL(*outside::URL::parse(server.url("/article")), shown, icons);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->metadata().icon);
    EXPECT_EQ(again->metadata().icon->pixelSize, (outside::imaging::Size{1, 1}));
    auto read = awaitComplete(again);
    // "Shown" is the title in the view's markup, so the metadata was read from the document and
    // not put together from document.title and a fetch.
    EXPECT_EQ(read.title, "Shown");
    // The icon offered at the start survives the reading, although the markup names one of its
    // own.
    EXPECT_EQ(read.icon, again->metadata().icon);
    EXPECT_EQ(pageFetches(), 1u);
    EXPECT_TRUE(again->isComplete());
}

}  // namespace
