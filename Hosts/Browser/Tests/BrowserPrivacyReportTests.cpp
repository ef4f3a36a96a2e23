// The host's privacy report over a profile folder: refused requests counted by site into the
// profile's content blocker statistics, and the library's report over them and the history,
// with the known trackers of the shipped list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Cloakwise/UQResources.h"
#include "Hosts/Browser/BrowserBlockedRequests.h"
#include "Hosts/Browser/BrowserPrivacyReport.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"

using namespace outside;
using lumora::browser::BrowserBlockedRequests;
using lumora::browser::PrivacyReportSummary;
using webengine::BlockedRequest;

namespace {

// Puts refused requests, page loads and history visits into a temporary profile, then checks the
// counts and tracker lists read back from it. Events are dated back from dispatch::wallNow(),
// which lets a test place them on either side of the report's period. Calls that answer through a
// callback are awaited by running the scheduler until a flag or optional is set; calls that block
// go to a second thread through offTheTestThread(), while the test thread keeps the queues moving.
// The store locations are process-wide, so the fixture points them at the profile before each test
// and resets them afterwards.
constexpr double kDay = 86400;

class BrowserPrivacyReportTest : public ::testing::Test {
protected:
    // The browser keeps the report's stores in the profile.
    void SetUp() override { lumora::browser::keepPrivacyReportStoresInProfile(profile_.path(), false); }
    // Both setters are static, so their values would outlast the fixture. TearDown runs before the
    // members are destroyed, so the locations are reset while the temporary folder still exists.
    void TearDown() override {
        KRTContentBlockerStatisticsStore::setSharedStoreURL({});
        webengine::WebsiteDataStore::setDefaultDataStoreDirectory({});
    }
    // Runs `work` on a thread of its own while this thread runs the queues, for the calls that
    // wait for them.
    template <typename F>
    auto offTheTestThread(F work) {
        // The optional lets the result type do without a default constructor. The worker writes
        // the result first and sets the atomic flag second, so a test thread that sees true also
        // sees the finished result.
        std::optional<decltype(work())> result;
        std::atomic<bool> done = false;
        std::thread thread([&] {
            result = work();
            done = true;
        });
        // An expectation and not an assertion, for two reasons: a fatal assertion cannot return
        // from a function with a value, and the join below must still be reached, since destroying
        // a joinable std::thread terminates the process. The limit is in real time because the
        // work runs on a real thread.
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return done.load(); }, std::chrono::seconds(30)));
        thread.join();
        return std::move(*result);
    }
    // Gives null when the counter cannot be opened, so callers assert on the pointer before they
    // dereference it.
    std::shared_ptr<BrowserBlockedRequests> blockedRequests() {
        auto opened = BrowserBlockedRequests::open(profile_.path());
        EXPECT_TRUE(opened.ok());
        return opened ? *opened : nullptr;
    }
    // Returns once the counter has called back, so requests counted one after another are stored
    // in that order and a later read finds them. A failed write also sets the flag: it fails the
    // expectation instead of running into the wait. The assertion on the wait leaves this helper,
    // not the calling test.
    void count(BrowserBlockedRequests& counter, const BlockedRequest& request, Date time) {
        bool written = false;
        counter.count(request, time, [&](Status status) {
            EXPECT_TRUE(status.ok());
            written = true;
        });
        ASSERT_TRUE(scheduler_.runUntil([&] { return written; }));
    }

    // The clock starts at a fixed date, so the day counts in the tests do not depend on when they
    // run. Declared before the folder, the scheduler is also destroyed after it.
    dispatch::TestScheduler scheduler_{Date::fromUnixSeconds(1'800'000'000)};
    outside::testing::TemporaryDirectory profile_;
};

TEST_F(BrowserPrivacyReportTest, RefusedRequestsAreCountedByTheSitesOfTheRequestAndThePage) {
    auto counter = blockedRequests();
    ASSERT_TRUE(counter);
    const Date now = dispatch::wallNow();
    struct Case {
        BlockedRequest request;
        const char* thirdParty;  // nullptr: not counted
        const char* firstParty;
    };
    const Case cases[] = {
        {{"https://pixel.trackmill.localhost/p.gif", "https://www.news.example/story", "trackers"}, "trackmill.localhost", "news.example"},
        {{"https://cdn.news.example/app.js", "https://www.news.example/", "trackers"}, nullptr, nullptr},
        {{"http://beaconly.localhost:8080/b", "http://127.0.0.1:9000/", "trackers"}, "beaconly.localhost", "127.0.0.1"},
        {{"data:text/plain,x", "https://www.news.example/", "trackers"}, nullptr, nullptr},
        {{"https://pixelhub.localhost/", "about:blank", "trackers"}, nullptr, nullptr},
    };
    // Rows that are not counted pass through the same wait, so the counter has to report success
    // for them too.
    for (const auto& c : cases) count(*counter, c.request, now);
    std::optional<Result<KRTBlockedThirdParties>> stored;
    // The range opens one second before the shared timestamp of the requests and closes on it, so
    // an event dated exactly at the end has to be included.
    counter->store()->getBlockedThirdPartiesFromStartDate(now.addingSeconds(-1), now, std::nullopt, [&](auto answer) { stored = std::move(answer); });
    ASSERT_TRUE(scheduler_.runUntil([&] { return stored.has_value(); }));
    ASSERT_TRUE(stored->ok());
    KRTBlockedThirdParties expected;
    for (const auto& c : cases)
        if (c.thirdParty) expected.push_back({c.thirdParty, {{c.firstParty, now, 1}}});
    // The table is in reading order while the store's answer is ordered by third party, so
    // beaconly.localhost moves ahead of trackmill.localhost.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two dereferences: the first opens the optional, the second the Result inside it.
    EXPECT_EQ(**stored, expected);
}

// Follows one set of requests through each filter of the report: the tracker must be known, the
// page's site must be in the history, and the date must fall in the period.
TEST_F(BrowserPrivacyReportTest, AProfilesBlockedTrackersOnVisitedSitesAreTheReportsCounts) {
    const Date now = dispatch::wallNow();
    auto history = KRTHistory::openInProfileFolder(profile_.path());
    ASSERT_TRUE(history.ok());
    for (const char* site : {"https://www.news.example/", "https://shop.example/cart", "https://quiet.example/"})
        ASSERT_TRUE((*history)->recordVisit(*URL::parse(site), "", now.addingSeconds(-kDay)).ok());
    auto counter = blockedRequests();
    ASSERT_TRUE(counter);
    struct Blocked {
        const char* url;
        const char* page;
        double daysAgo;
    };
    // The first four rows are the ones that count. They give trackmill.localhost two sites,
    // news.example and shop.example, and adsquare.localhost one.
    const Blocked blocked[] = {
        {"https://pixel.trackmill.localhost/a", "https://www.news.example/", 1},
        {"https://pixel.trackmill.localhost/b", "https://www.news.example/", 1},
        {"https://trackmill.localhost/c", "https://shop.example/cart", 1},
        {"https://cdn.adsquare.localhost/ad.js", "https://www.news.example/", 1},
        {"https://widgets.unlisted.example/w.js", "https://shop.example/cart", 1},  // not a known tracker
        {"https://pixelhub.localhost/p", "https://never-visited.example/", 1},      // not a visited site
        {"https://beaconly.localhost/b", "https://quiet.example/", 40},            // before the period
    };
    for (const auto& b : blocked) count(*counter, {b.url, b.page, "trackers"}, now.addingSeconds(-kDay * b.daysAgo));

    std::optional<Result<PrivacyReportSummary>> report;
    lumora::browser::loadPrivacyReport(profile_.path(), *history, [&](auto answer) { report = std::move(answer); });
    ASSERT_TRUE(scheduler_.runUntil([&] { return report.has_value(); }));
    // The streamed error text is evaluated only when the assertion fails, so error() is not called
    // on a good result.
    ASSERT_TRUE(report->ok()) << report->error().localizedDescription();
    PrivacyReportSummary expected;
    expected.hasData = true;
    // Distinct trackers, not requests: four counted requests come from two trackers.
    expected.trackersPrevented = 2;
    expected.sitesContacted = 2;
    // quiet.example counts as visited although its one blocked request is too old, which makes the
    // ratio 2 of 3.
    expected.sitesVisited = 3;
    expected.ratioOfSitesContacted = 2.0 / 3.0;
    expected.mostSeenTracker = "trackmill.localhost";
    // Sites, not requests: trackmill.localhost was refused three times, but two of those were on
    // news.example.
    expected.mostSeenTrackerSites = 2;
    expected.topTrackers = {{"trackmill.localhost", 2}, {"adsquare.localhost", 1}};
    EXPECT_EQ(**report, expected);
}

TEST_F(BrowserPrivacyReportTest, KnownTrackersThatTheProfilesPagesLoadedAreCountedBesideTheBlockedOnes) {
    const Date now = dispatch::wallNow();
    auto history = KRTHistory::openInProfileFolder(profile_.path());
    ASSERT_TRUE(history.ok());
    for (const char* site : {"https://www.news.example/", "https://quiet.example/"})
        ASSERT_TRUE((*history)->recordVisit(*URL::parse(site), "", now.addingSeconds(-kDay)).ok());
    auto counter = blockedRequests();
    ASSERT_TRUE(counter);
    count(*counter, {"https://pixel.trackmill.localhost/a", "https://www.news.example/", "trackers"}, now.addingSeconds(-kDay));
    // What the profile's pages loaded, as its store kept it.
    auto store = webengine::WebsiteDataStore::defaultDataStore();
    // Written straight into the default data store, so no engine or page is needed to produce the
    // loads.
    store->recordSubresourceLoad("https://cdn.adsquare.localhost/ad.js", "https://quiet.example/", now.addingSeconds(-kDay));
    store->recordSubresourceLoad("https://widgets.unlisted.example/w.js", "https://quiet.example/", now.addingSeconds(-kDay));  // not a known tracker
    store->recordSubresourceLoad("https://beaconly.localhost/b", "https://quiet.example/", now.addingSeconds(-40 * kDay));       // before the period

    std::optional<Result<PrivacyReportSummary>> report;
    lumora::browser::loadPrivacyReport(profile_.path(), *history, [&](auto answer) { report = std::move(answer); });
    ASSERT_TRUE(scheduler_.runUntil([&] { return report.has_value(); }));
    ASSERT_TRUE(report->ok()) << report->error().localizedDescription();
    EXPECT_EQ((*report)->trackersPrevented, 2) << "the blocked tracker and the loaded one";
    EXPECT_EQ((*report)->sitesContacted, 2);
    // Both trackers were seen on one site, and with equal counts the expected order is by name.
    EXPECT_EQ((*report)->topTrackers, (std::vector<std::pair<std::string, std::int64_t>>{{"adsquare.localhost", 1}, {"trackmill.localhost", 1}}));
}

// The visit and the requests sit at 29 and 31 days, one day either side of the period's edge. The
// order of prefetch(), load() and discardPrefetched() is what is being tested.
TEST_F(BrowserPrivacyReportTest, AReportFetchedAheadCoversTheLastThirtyDaysAndIsGivenUntilItIsDiscarded) {
    const Date now = dispatch::wallNow();
    auto history = KRTHistory::openInProfileFolder(profile_.path());
    ASSERT_TRUE(history.ok());
    ASSERT_TRUE((*history)->recordVisit(*URL::parse("https://www.news.example/"), "", now.addingSeconds(-29 * kDay)).ok());
    auto counter = blockedRequests();
    ASSERT_TRUE(counter);
    count(*counter, {"https://pixel.trackmill.localhost/a", "https://www.news.example/", "trackers"}, now.addingSeconds(-29 * kDay));
    count(*counter, {"https://beaconly.localhost/b", "https://www.news.example/", "trackers"}, now.addingSeconds(-31 * kDay));  // before the period

    auto report = lumora::browser::BrowserPrivacyReport::open(profile_.path(), *history);
    ASSERT_TRUE(report.ok()) << report.error().localizedDescription();
    // Loads the report and gives its top trackers. The callback writes to a local, so the wait has
    // to finish before the lambda returns.
    auto trackersShown = [&] {
        std::optional<PrivacyReportSummary> summary;
        (*report)->load([&](PrivacyReportSummary answer) { summary = std::move(answer); });
        EXPECT_TRUE(scheduler_.runUntil([&] { return summary.has_value(); }));
        return summary ? summary->topTrackers : std::vector<std::pair<std::string, std::int64_t>>{};
    };
    (*report)->prefetch();
    const std::vector<std::pair<std::string, std::int64_t>> fetchedAhead{{"trackmill.localhost", 1}};
    // Nothing waits between prefetch() and this load, so the load has to deliver the answer even
    // if the fetch is still under way.
    EXPECT_EQ(trackersShown(), fetchedAhead) << "a tracker of 29 days ago counts, one of 31 days ago does not";
    // Stored after the fetch and well inside the period, so its absence from the next answer shows
    // that the earlier result is being reused.
    count(*counter, {"https://cdn.adsquare.localhost/ad.js", "https://www.news.example/", "trackers"}, now.addingSeconds(-kDay));
    EXPECT_EQ(trackersShown(), fetchedAhead) << "what was fetched ahead";
    (*report)->discardPrefetched();
    EXPECT_EQ(trackersShown(), (std::vector<std::pair<std::string, std::int64_t>>{{"adsquare.localhost", 1}, {"trackmill.localhost", 1}}))
        << "read anew once discarded";
}

// Covers the two ways an open page matters: setPage() adds its site and loads to the report, and
// knownTrackersOfPage() joins its own loads with the requests refused on its site.
TEST_F(BrowserPrivacyReportTest, ThePageOpenBesideTheStartPageJoinsTheReportAndHasItsKnownTrackersListed) {
    auto history = KRTHistory::openInProfileFolder(profile_.path());
    ASSERT_TRUE(history.ok());
    auto engine = std::make_shared<webengine::FakeEngine>();
    // Installed before the web view is made, so that the page runs on this engine. The factory
    // keeps its own shared pointer to it.
    webengine::WebsiteDataStore::setEngineFactory([engine](const webengine::WebsiteDataStore&) { return engine; });
    webengine::WebViewConfiguration configuration;
    configuration.userContentController = webengine::UserContentController::make();
    // A store that is not persistent keeps the page's loads out of the profile, which is why the
    // first report below is empty.
    configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
    auto page = webengine::WebView::make({0, 0, 800, 600}, configuration);
    page->load("https://www.news.example/story");
    scheduler_.runUntilIdle();
    // Asserted because the page is reached by index from here on.
    ASSERT_EQ(engine->pages().size(), 1u);
    engine->pages()[0]->request("https://cdn.adsquare.localhost/ad.js");
    scheduler_.runUntilIdle();

    auto report = lumora::browser::BrowserPrivacyReport::open(profile_.path(), *history);
    ASSERT_TRUE(report.ok());
    auto trackersShown = [&] {
        std::optional<PrivacyReportSummary> summary;
        (*report)->load([&](PrivacyReportSummary answer) { summary = std::move(answer); });
        EXPECT_TRUE(scheduler_.runUntil([&] { return summary.has_value(); }));
        return summary ? summary->topTrackers : std::vector<std::pair<std::string, std::int64_t>>{};
    };
    EXPECT_TRUE(trackersShown().empty()) << "the page's loads are in no store the report reads, and its site is in no history";
    (*report)->setPage(page);
    // One site, from the page alone: no visit was recorded and no request has been refused yet.
    EXPECT_EQ(trackersShown(), (std::vector<std::pair<std::string, std::int64_t>>{{"adsquare.localhost", 1}}));

    // The page's known trackers: those it loaded, then those refused on its site in the period.
    auto counter = blockedRequests();
    ASSERT_TRUE(counter);
    const Date now = dispatch::wallNow();
    count(*counter, {"https://pixel.trackmill.localhost/a", "https://www.news.example/", "trackers"}, now.addingSeconds(-kDay));
    count(*counter, {"https://cdn.adsquare.localhost/b.js", "https://www.news.example/", "trackers"}, now.addingSeconds(-kDay));  // loaded too
    count(*counter, {"https://pixelhub.localhost/p", "https://shop.example/", "trackers"}, now.addingSeconds(-kDay));            // another site
    count(*counter, {"https://beaconly.localhost/b", "https://www.news.example/", "trackers"}, now.addingSeconds(-40 * kDay));   // before the period
    engine->pages()[0]->request("https://widgets.unlisted.example/w.js");  // not a known tracker
    // Lets the page's last load be taken in before its trackers are asked for.
    scheduler_.runUntilIdle();
    std::optional<std::vector<std::string>> listed;
    lumora::browser::knownTrackersOfPage(page, [&](auto answer) { listed = std::move(answer); });
    ASSERT_TRUE(scheduler_.runUntil([&] { return listed.has_value(); }));
    // adsquare.localhost was both loaded and refused but is listed once, in its place among the
    // loaded ones; trackmill.localhost follows from the refused ones.
    EXPECT_EQ(*listed, (std::vector<std::string>{"adsquare.localhost", "trackmill.localhost"}));
    // The factory is process-wide, so it is removed to keep later web views off this engine; that
    // also lets go of the factory's reference to it.
    webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

TEST_F(BrowserPrivacyReportTest, AnEmptyProfileHasNoDataAndZeroCounts) {
    // The overload without a callback blocks until the report is ready, so it cannot run on the
    // thread that drives the queues.
    auto report = offTheTestThread([&] { return lumora::browser::loadPrivacyReport(profile_.path()); });
    ASSERT_TRUE(report.ok()) << report.error().localizedDescription();
    // A profile without data is a success with a default summary, not an error.
    EXPECT_EQ(*report, PrivacyReportSummary());
    // Making the report creates the statistics file even when there is nothing to count.
    EXPECT_TRUE(std::filesystem::exists(lumora::browser::contentBlockerStatisticsPath(profile_.path())));
}

// The blocking overload would hold up the queue it is called on, so on the main queue it answers
// with an error instead of waiting.
TEST_F(BrowserPrivacyReportTest, WaitingForTheReportOnTheMainQueueFailsAtOnce) {
    std::optional<Result<PrivacyReportSummary>> report;
    dispatch::Queue::main()->async([&] { report = lumora::browser::loadPrivacyReport(profile_.path()); });
    ASSERT_TRUE(scheduler_.runUntil([&] { return report.has_value(); }));
    ASSERT_FALSE(report->ok());
    EXPECT_EQ(report->error().localizedDescription(), "The privacy report cannot be waited for on the main queue");
}

TEST_F(BrowserPrivacyReportTest, TheStoredTrackerBlockingListJoinsThePagesRulesAndAStoreWithoutOneAddsNothing) {
    outside::testing::TemporaryDirectory rules;
    auto store = contentrules::ContentRuleListStore::make(rules.path());
    bool compiled = false;
    // The raw string keeps both backslashes for JSON, which turns them into one; the filter then
    // matches a literal dot. The flag is set only when there is a list and no error, so a failed
    // compilation shows up as a wait that does not succeed.
    store->compileContentRuleList(std::string(UQTrackerBlockerRuleListIdentifier),
                                  R"([{"trigger": {"url-filter": "trackmill\\.localhost"}, "action": {"type": "block"}}])",
                                  [&](auto list, auto error) { compiled = list && !error; });
    ASSERT_TRUE(scheduler_.runUntil([&] { return compiled; }));

    auto controller = webengine::UserContentController::make();
    auto added = offTheTestThread([&] { return BrowserBlockedRequests::addTrackerBlockingRules(controller, rules.path()); });
    ASSERT_TRUE(added.ok()) << added.error().localizedDescription();
    // The Result tells whether the lookup worked, and the bool inside it whether a list was added.
    EXPECT_TRUE(*added);
    ASSERT_EQ(controller->contentRuleLists().size(), 1u);
    EXPECT_TRUE(controller->contentRuleLists()[0]->blocks("https://pixel.trackmill.localhost/p.gif"));

    // A rules folder with no stored list is a normal case: the call succeeds, answers false and
    // leaves the controller without rules.
    outside::testing::TemporaryDirectory empty;
    auto none = webengine::UserContentController::make();
    auto nothing = offTheTestThread([&] { return BrowserBlockedRequests::addTrackerBlockingRules(none, empty.path()); });
    ASSERT_TRUE(nothing.ok()) << nothing.error().localizedDescription();
    EXPECT_FALSE(*nothing);
    EXPECT_TRUE(none->contentRuleLists().empty());
}

}  // namespace
