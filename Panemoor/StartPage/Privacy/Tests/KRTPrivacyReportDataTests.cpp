/*
 * Checks how the privacy report turns raw records into lists of trackers and tracked sites, and
 * how its start page cache behaves. The first fixture feeds it from three places: a history and a
 * blocked-load store in a temporary directory, and a list of prevented loads kept in memory. Tests
 * record visits, blocks and loads first, then load a report over a fixed window of time and
 * compare domains in order. A second fixture adds a page on a fake engine, and a third works on
 * the browser's own settings, which it clears around each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Privacy/KRTPrivacyPreferenceKeys.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyReportData.h"

namespace {

using namespace outside;
using Report = KRTPrivacyReportData;

// The window the reports cover. Records at 150000 lie in its middle; tests of the edges place
// theirs seconds from one end.
constexpr double kStart = 100000;
constexpr double kEnd = 200000;

// Keeps order and repeats, so a comparison checks the sorting and any double entries as well as
// the members.
std::vector<std::string> domainsOf(const KRTPrivacyReportDataProvider::Trackers& trackers) {
    std::vector<std::string> domains;
    for (const auto& tracker : trackers) domains.push_back(tracker->domain());
    return domains;
}

std::vector<std::string> domainsOf(const KRTTrackingCapableThirdParty::FirstParties& firstParties) {
    std::vector<std::string> domains;
    for (const auto& firstParty : firstParties) domains.push_back(firstParty->domain());
    return domains;
}

// The pointer belongs to the records in the list and is valid only as long as something keeps
// them; null when no tracker has the domain.
const KRTKnownTrackingThirdParty* find(const KRTPrivacyReportDataProvider::Trackers& trackers, const std::string& domain) {
    for (const auto& tracker : trackers)
        if (tracker->domain() == domain) return tracker.get();
    return nullptr;
}

// The known trackers of the fixture's list, each with its owner; with `answersLater`, the answer
// comes on a later turn of the main queue.
class ListedTrackers : public KRTKnownTrackerFilter {
public:
    // Holds the map by reference: it must outlive the filter, and an owner changed after
    // construction is seen by later queries.
    ListedTrackers(const std::map<std::string, std::string>& owners, bool answersLater = false) : owners_(owners), answersLater_(answersLater) {}
    void getKnownTrackersFromHighLevelDomains(const std::vector<std::string>& domains,
                                              const std::function<void(Value::Dictionary)>& completion) const override {
        Value::Dictionary answer;
        // A domain without an owner entry is left out of the answer, which is how the filter says
        // it is no known tracker.
        for (const auto& domain : domains)
            if (auto owner = owners_.find(domain); owner != owners_.end()) answer[domain] = Value(Value::Dictionary{{"OwnerName", Value(owner->second)}});
        if (!answersLater_) return completion(std::move(answer));
        dispatch::Queue::main()->async([completion, answer = std::move(answer)] { completion(answer); });
    }

private:
    const std::map<std::string, std::string>& owners_;
    bool answersLater_;
};

class PrivacyReportData : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = KRTContentBlockerStatisticsStore::openAtURL(directory / "statistics.db");
        // A fatal failure in SetUp keeps gtest from running the test body, so tests may use both
        // stores without checking.
        ASSERT_TRUE(store);
        statistics = *store;
        auto opened = KRTHistory::openInProfileFolder(directory / "Profile");
        ASSERT_TRUE(opened);
        history = *opened;
    }

    void visit(const std::string& domain, double time) {
        ASSERT_TRUE(history->recordVisit(*URL::parse("https://" + domain + "/"), "", Date{time}).ok());
    }
    void block(const std::string& thirdParty, const std::string& firstParty, double time) {
        statistics->recordBlockedLoad(thirdParty, firstParty, Date{time});
    }
    void load(const std::string& thirdParty, std::vector<std::pair<std::string, double>> firstParties) {
        Report::ResourceLoadStatisticsThirdParty entry{thirdParty, {}};
        // Load statistics carry Unix seconds, not `Date` values, so the time is converted here to
        // lie in the same window as visits and blocks.
        for (auto& [domain, time] : firstParties) entry.firstParties.push_back({domain, Date{time}.unixSeconds()});
        loaded.push_back(std::move(entry));
    }

    Report::Sources sources() {
        Report::Sources sources;
        sources.fetchExistingDataStores = [](const std::vector<std::string>&, std::function<void(std::vector<webengine::WebsiteDataStorePtr>)> completion) {
            // One store, and a null one: a report then asks for one summary per load, and the fake
            // summary does not look at the store.
            completion({nullptr});
        };
        sources.resourceLoadStatisticsSummary = [this](const webengine::WebsiteDataStorePtr&,
                                                       std::function<void(std::vector<Report::ResourceLoadStatisticsThirdParty>)> completion) {
            // Tells a fresh load from an answer out of prefetched data.
            ++summariesAsked;
            // Reads the member when asked, so loads recorded after the sources are made still
            // count.
            completion(loaded);
        };
        sources.contentBlockerStatistics = statistics;
        sources.knownTrackerFilter = std::make_shared<ListedTrackers>(owners);
        return sources;
    }
    std::shared_ptr<Report> report(std::vector<std::shared_ptr<KRTHistory>> histories) {
        return Report::initWithProfileIdentifiers({"DefaultProfile"}, std::move(histories), sources());
    }
    std::shared_ptr<Report> loadedReport() {
        auto data = report({history});
        bool done = false;
        data->loadDataFromStartDate(Date{kStart}, Date{kEnd}, [&] { done = true; });
        scheduler.runUntilIdle();
        // EXPECT, since a fatal ASSERT can be used only in functions returning void.
        EXPECT_TRUE(done);
        return data;
    }

    dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<KRTContentBlockerStatisticsStore> statistics;
    std::shared_ptr<KRTHistory> history;
    std::vector<Report::ResourceLoadStatisticsThirdParty> loaded;
    // Two trackers share an owner, so the set of owners can be smaller than the list of trackers.
    // `cdn.test` has no entry and is therefore no known tracker.
    std::map<std::string, std::string> owners = {
        {"ads.test", "Ads Co"}, {"tracker.test", "Tracker Inc."}, {"pixel.test", "Tracker Inc."}, {"unvisited.test", "Elsewhere"}};
    int summariesAsked = 0;
};

TEST_F(PrivacyReportData, AWebViewsKnownTrackersMayBeAnsweredLater) {
    auto later = sources();
    later.loadedSubresourceDomains = [](const webengine::WebViewPtr&, std::function<void(std::vector<std::string>)> completion) {
        completion({"ads.test", "cdn.test"});
    };
    // The filter now answers on a later turn, so the request has to stay alive after the call
    // below has returned.
    later.knownTrackerFilter = std::make_shared<ListedTrackers>(owners, true);
    std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> answer;
    Report::getKnownTrackingDomainsForWebView(nullptr, Date{kStart}, Date{kEnd}, [&](auto loadedKnown, auto blockedKnown) {
        answer.emplace(std::move(loadedKnown), std::move(blockedKnown));
    }, later);
    scheduler.runUntilIdle();
    ASSERT_TRUE(answer);
    // `cdn.test` is not listed and drops out. Nothing was blocked in this test, so the second list
    // arrives empty.
    EXPECT_EQ(answer->first, std::vector<std::string>{"ads.test"});
    EXPECT_TRUE(answer->second.empty());
}

TEST_F(PrivacyReportData, AKnownTrackersOwnerNameJoinsTheOwnersEvenWhenEmpty) {
    // An empty name is still an owner: it is neither skipped nor replaced by the domain.
    owners["ads.test"] = "";
    visit("news.test", 150000);
    load("ads.test", {{"news.test", 150000}});
    load("tracker.test", {{"news.test", 150000}});
    auto data = loadedReport();
    EXPECT_EQ(domainsOf(data->knownTrackers()), (std::vector<std::string>{"ads.test", "tracker.test"}));
    EXPECT_EQ(data->trackerOwnerNames(), (std::set<std::string>{"", "Tracker Inc."}));
}

TEST_F(PrivacyReportData, MakesItsOwnKnownTrackerFilterAndPrefetchQueue) {
    auto data = Report::initWithProfileIdentifiers({"DefaultProfile"}, {history});
    EXPECT_NE(data->knownTrackerFilter(), nullptr);
    EXPECT_EQ(data->dataPrefetchQueue()->label(), "com.zantic.Velloway.KRTPrivacyReportData.DataPrefetchQueue");
    // 2 is the state with nothing prefetched; the prefetch test below sees 0 once the data is
    // ready.
    EXPECT_EQ(data->prefetchState(), 2);
    EXPECT_TRUE(data->prefetchCompletionHandlers().empty());
    auto given = sources();
    // Copied before `given` is moved away, to compare with the filter the report kept.
    auto filter = given.knownTrackerFilter;
    EXPECT_EQ(Report::initWithProfileIdentifiers({"DefaultProfile"}, {history}, std::move(given))->knownTrackerFilter(), filter);
}

TEST_F(PrivacyReportData, ReportsKnownTrackersOfVisitedSitesPreventedOrBlocked) {
    // Four visited sites. `ads.test` is only prevented, on two; `tracker.test` is prevented on one
    // and blocked on two others; `unvisited.test` was met only on a site not in the history;
    // `cdn.test` is not a known tracker. The last two must vanish from the report.
    for (const char* site : {"news.test", "shop.test", "blog.test", "quiet.test"}) visit(site, 150000);
    load("ads.test", {{"news.test", 150000}, {"shop.test", 160000}});
    load("tracker.test", {{"blog.test", 150000}});
    load("unvisited.test", {{"other.test", 150000}});
    load("cdn.test", {{"news.test", 150000}});
    block("tracker.test", "news.test", 170000);
    block("tracker.test", "shop.test", 180000);
    block("pixel.test", "blog.test", 190000);

    auto data = loadedReport();
    EXPECT_EQ(domainsOf(data->preventedKnownTrackers()), std::vector<std::string>{"ads.test"});
    EXPECT_EQ(domainsOf(data->blockedKnownTrackers()), (std::vector<std::string>{"tracker.test", "tracker.test", "pixel.test"}))
        << "a third party both prevented and blocked is counted as blocked, once per map";
    // The tracker met on most sites comes first: the counts are 2, 2 and 1, and `ads.test` leads
    // `tracker.test` in the tie.
    EXPECT_EQ(domainsOf(data->knownTrackers()), (std::vector<std::string>{"ads.test", "tracker.test", "pixel.test"}));
    EXPECT_EQ(domainsOf(find(data->knownTrackers(), "tracker.test")->firstParties()), (std::vector<std::string>{"news.test", "shop.test"}))
        << "its first parties come from the blocked statistics only";
    EXPECT_EQ(find(data->knownTrackers(), "ads.test")->ownerName(), "Ads Co");
    ASSERT_TRUE(data->mostSeenKnownTracker());
    EXPECT_EQ(data->mostSeenKnownTracker()->domain(), "ads.test") << "a tie keeps the first";
    EXPECT_EQ(data->trackerOwnerNames(), (std::set<std::string>{"Ads Co", "Tracker Inc."}));

    std::vector<std::pair<std::string, std::size_t>> tracked;
    for (const auto& firstParty : data->trackedFirstParties()) tracked.emplace_back(firstParty->domain(), firstParty->trackers().size());
    // `blog.test` counts `pixel.test` alone: the prevented load of `tracker.test` there is set
    // aside, because that tracker was also blocked elsewhere.
    EXPECT_EQ(tracked, (std::vector<std::pair<std::string, std::size_t>>{{"news.test", 2}, {"shop.test", 2}, {"blog.test", 1}}));
    EXPECT_EQ(domainsOf(data->trackedFirstParties()[0]->trackers()), (std::vector<std::string>{"ads.test", "tracker.test"}));
    // Three tracked sites out of four visited; `quiet.test` met no tracker.
    EXPECT_DOUBLE_EQ(data->ratioOfTrackedFirstPartiesToAllVisited(), 0.75);
    EXPECT_TRUE(data->hasData());
}

TEST_F(PrivacyReportData, CountsBlockedRecordsOnlyInsideTheDataWindow) {
    for (const char* site : {"news.test", "shop.test", "blog.test"}) visit(site, 150000);
    // A record older than the start opens the window at the start: older records do not count.
    block("tracker.test", "news.test", kStart - 10);
    // At 100010, ten seconds into the window, so `shop.test` is the one site left for this
    // tracker; the record at 99990 is not counted.
    block("tracker.test", "shop.test", kStart + 10);
    // A blocked third party whose visited record lies after the end is left out, though its
    // prevented loads were visited: its blocked records are the ones that count.
    block("pixel.test", "elsewhere.test", 150000);
    // Recorded at 200010, ten seconds past the end, while the record inside the window names a
    // site never visited: neither counts.
    block("pixel.test", "blog.test", kEnd + 10);
    load("pixel.test", {{"blog.test", 150000}});

    auto data = loadedReport();
    EXPECT_EQ(domainsOf(data->knownTrackers()), std::vector<std::string>{"tracker.test"});
    EXPECT_EQ(domainsOf(data->knownTrackers()[0]->firstParties()), std::vector<std::string>{"shop.test"});
}

TEST_F(PrivacyReportData, KeepsEveryBlockedRecordWhenAllAreYoungerThanTheStart) {
    // Visits, blocks and the prevented load all fall between 100005 and 100100, so no record is
    // older than the start and the window cuts off none of the blocks, although they precede the
    // load.
    for (const char* site : {"news.test", "shop.test"}) visit(site, kStart + 5);
    load("ads.test", {{"news.test", kStart + 100}});
    block("tracker.test", "shop.test", kStart + 30);
    block("tracker.test", "news.test", kStart + 40);

    auto data = loadedReport();
    ASSERT_NE(find(data->knownTrackers(), "tracker.test"), nullptr);
    EXPECT_EQ(domainsOf(find(data->knownTrackers(), "tracker.test")->firstParties()), (std::vector<std::string>{"news.test", "shop.test"}));
}

TEST_F(PrivacyReportData, WithoutHistoriesNothingCountsAsVisited) {
    visit("news.test", 150000);
    load("ads.test", {{"news.test", 150000}});
    // The visit is in the store, but the report is given no history to look in, so `news.test` is
    // unknown to it.
    auto data = report({});
    bool done = false;
    data->loadDataFromStartDate(Date{kStart}, Date{kEnd}, [&] { done = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_FALSE(data->hasData());
    EXPECT_TRUE(data->trackedFirstParties().empty());
    // With no visited site the ratio is 0 rather than a division by zero.
    EXPECT_EQ(data->ratioOfTrackedFirstPartiesToAllVisited(), 0);
}

TEST_F(PrivacyReportData, ResortsWhenTheOrderChangesAndRestoresTheDefault) {
    for (const char* site : {"news.test", "shop.test"}) visit(site, 150000);
    load("tracker.test", {{"news.test", 150000}});
    load("ads.test", {{"news.test", 150000}, {"shop.test", 150000}});
    auto data = loadedReport();
    EXPECT_EQ(domainsOf(data->knownTrackers()), (std::vector<std::string>{"ads.test", "tracker.test"}));
    // Setting an order rearranges the list already loaded; no second load is needed.
    data->setKnownTrackersSortDescriptors(PrivacyReportSortDescriptors{{"domain", false}});
    EXPECT_EQ(domainsOf(data->knownTrackers()), (std::vector<std::string>{"tracker.test", "ads.test"}));
    // No order given means the default again, not an unsorted list.
    data->setKnownTrackersSortDescriptors(std::nullopt);
    EXPECT_EQ(data->knownTrackersSortDescriptors(), (PrivacyReportSortDescriptors{{"firstParties.@count", false}}));
    EXPECT_EQ(domainsOf(data->knownTrackers()), (std::vector<std::string>{"ads.test", "tracker.test"}));
    data->setTrackedFirstPartiesSortDescriptors(PrivacyReportSortDescriptors{{"domain", false}});
    EXPECT_EQ(data->trackedFirstParties()[0]->domain(), "shop.test");
}

TEST_F(PrivacyReportData, SortsByEveryKeyItsRecordsHave) {
    for (const char* site : {"news.test", "shop.test", "blog.test"}) visit(site, 150000);
    // A distinct owner, so that sorting by owner gives a different result from sorting by domain.
    owners["pixel.test"] = "Zed Ltd.";
    load("tracker.test", {{"news.test", 150000}});
    load("pixel.test", {{"news.test", 150000}, {"shop.test", 150000}, {"blog.test", 150000}});
    load("ads.test", {{"news.test", 150000}, {"shop.test", 150000}});
    // Turns `tracker.test` into a blocked tracker met on `blog.test` alone; its prevented load on
    // `news.test` no longer counts. The site counts are now 1 for it, 2 for `ads.test` and 3 for
    // `pixel.test`.
    block("tracker.test", "blog.test", 150000);
    auto data = loadedReport();
    const struct {
        PrivacyReportSortDescriptor descriptor;
        std::vector<std::string> trackers;
    } trackerOrders[] = {
        {{"ownerName", true}, {"ads.test", "tracker.test", "pixel.test"}},
        {{"ownerName", false}, {"pixel.test", "tracker.test", "ads.test"}},
        {{"firstParties.@count", true}, {"tracker.test", "ads.test", "pixel.test"}},
        {{"domain", true}, {"ads.test", "pixel.test", "tracker.test"}},
    };
    for (const auto& c : trackerOrders) {
        data->setKnownTrackersSortDescriptors(PrivacyReportSortDescriptors{c.descriptor});
        EXPECT_EQ(domainsOf(data->knownTrackers()), c.trackers) << c.descriptor.key;
    }
    auto order = [&] {
        std::vector<std::string> domains;
        for (const auto& firstParty : data->trackedFirstParties()) domains.push_back(firstParty->domain());
        return domains;
    };
    // Each site ends with two trackers: `news.test` and `shop.test` have two prevented,
    // `blog.test` one prevented and one blocked. The first two orders therefore separate
    // `blog.test` by count, while in the third all counts tie and the second key, descending
    // domain, decides.
    const struct {
        PrivacyReportSortDescriptors descriptors;
        std::vector<std::string> firstParties;
    } firstPartyOrders[] = {
        {{{"blockedTrackers.@count", false}, {"domain", true}}, {"blog.test", "news.test", "shop.test"}},
        {{{"preventedTrackers.@count", false}, {"domain", true}}, {"news.test", "shop.test", "blog.test"}},
        {{{"trackers.@count", true}, {"domain", false}}, {"shop.test", "news.test", "blog.test"}},
    };
    for (const auto& c : firstPartyOrders) {
        data->setTrackedFirstPartiesSortDescriptors(c.descriptors);
        EXPECT_EQ(order(), c.firstParties) << c.descriptors[0].key;
    }
    data->setTrackedFirstPartiesSortDescriptors(PrivacyReportSortDescriptors{{"nothing.@count", false}});
    EXPECT_EQ(order(), firstPartyOrders[2].firstParties) << "a key the records lack leaves the order";
}

TEST_F(PrivacyReportData, HandlersWaitForAPrefetchAndALoadFollowsADiscard) {
    auto data = report({history});
    // Only starts the prefetch: the scheduler has not run, so the handler added next has to wait
    // for it.
    data->prefetchData();
    std::vector<std::string> calls;
    data->loadDataWithCompletionHandler([&] { calls.push_back("waiting"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, std::vector<std::string>{"waiting"});
    EXPECT_EQ(data->prefetchState(), 0);
    // Data is ready now, so this handler is served from it without a second summary and without
    // joining the waiting list.
    data->loadDataWithCompletionHandler([&] { calls.push_back("ready"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(calls.back(), "ready");
    EXPECT_EQ(summariesAsked, 1);
    EXPECT_EQ(data->prefetchCompletionHandlers().size(), 1u) << "the waiting handler stays until the discard";

    // Forgets both the data and the old handler; the next load must gather everything afresh.
    data->discardPrefetchedData();
    scheduler.runUntilIdle();
    EXPECT_TRUE(data->prefetchCompletionHandlers().empty());
    data->loadDataWithCompletionHandler([&] { calls.push_back("fresh"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(calls.back(), "fresh");
    EXPECT_EQ(summariesAsked, 2);
    EXPECT_EQ(data->prefetchState(), 2);
}

TEST_F(PrivacyReportData, ADiscardDuringAPrefetchLeavesItsHandlersUncalled) {
    auto data = report({history});
    data->prefetchData();
    bool called = false;
    data->loadDataWithCompletionHandler([&] { called = true; });
    // Discarded before the scheduler has run at all, so the prefetch has not finished. Whoever
    // discards must not count on the handlers given earlier.
    data->discardPrefetchedData();
    scheduler.runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(data->prefetchState(), 2);
}

// A page on the fake engine, whose subresource domains the sources give.
class PrivacyReportDataOfAPage : public PrivacyReportData {
protected:
    void SetUp() override {
        PrivacyReportData::SetUp();
        // The factory applies to every data store in the process and refers to this fixture, so
        // TearDown removes it. It is set before the store and view are made, so that they get the
        // fake engine.
        webengine::WebsiteDataStore::setEngineFactory([this](const webengine::WebsiteDataStore&) { return engine; });
        webengine::WebViewConfiguration configuration;
        configuration.userContentController = webengine::UserContentController::make();
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
        view->load("https://www.news.test/article");
        scheduler.runUntilIdle();
    }
    void TearDown() override {
        // The view goes first, and its remaining work runs while the fake engine can still be
        // supplied.
        view.reset();
        scheduler.runUntilIdle();
        webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    Report::Sources pageSources() {
        auto pageSources = sources();
        pageSources.loadedSubresourceDomains = [](const webengine::WebViewPtr&, std::function<void(std::vector<std::string>)> completion) {
            completion({"cdn.test", "tracker.test"});
        };
        return pageSources;
    }

    std::shared_ptr<webengine::FakeEngine> engine = std::make_shared<webengine::FakeEngine>();
    webengine::WebViewPtr view;
};

TEST_F(PrivacyReportDataOfAPage, ListsTheKnownTrackersThePageLoadedAndThoseBlockedOnItsSite) {
    // Only this block counts: the second happened on another site, the third at 200010, after the
    // window.
    block("ads.test", "news.test", 150000);
    block("pixel.test", "other.test", 150000);
    block("unvisited.test", "news.test", kEnd + 10);
    std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> answer;
    Report::getKnownTrackingDomainsForWebView(
        view, Date{kStart}, Date{kEnd}, [&](std::vector<std::string> loadedDomains, std::vector<std::string> blocked) { answer.emplace(loadedDomains, blocked); },
        pageSources());
    scheduler.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, std::vector<std::string>{"tracker.test"});
    EXPECT_EQ(answer->second, std::vector<std::string>{"ads.test"});
}

TEST_F(PrivacyReportDataOfAPage, CountsThePagesOwnLoadsInTheDefaultReport) {
    // No histories and no recorded loads: whatever the report finds comes from the page itself,
    // whose site then counts as visited.
    auto data = Report::initWithProfileIdentifiers({"DefaultProfile"}, {}, pageSources());
    data->setWebView(view);
    bool done = false;
    data->loadDataWithCompletionHandler([&] { done = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_EQ(data->webViewFirstPartyHighLevelDomainFromHost(), std::optional<std::string>("news.test"));
    EXPECT_EQ(data->firstPartiesFromHistory(), std::set<std::string>{"news.test"});
    ASSERT_EQ(domainsOf(data->knownTrackers()), std::vector<std::string>{"tracker.test"});
    EXPECT_EQ(domainsOf(data->knownTrackers()[0]->firstParties()), std::vector<std::string>{"news.test"});
}

class PrivacyReportStartPageCache : public ::testing::Test {
protected:
    // These settings are shared by the whole process, so they are cleared before and after each
    // test.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        lumora_browserDefaults()->removeObject(KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
        lumora_browserDefaults()->removeObject(KRTPrivacyReportStartPageDataPreferenceKey);
    }
};

TEST_F(PrivacyReportStartPageCache, ReadsTheOlderBareNumberAsTheDefaultProfilesCount) {
    // The older form holds one number for the whole browser, where the newer one holds a number
    // for each profile.
    lumora_browserDefaults()->setInteger(12, KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("DefaultProfile"), 12u);
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("Work"), std::nullopt);
    // Writing one profile's count must carry the older number over as the default profile's, not
    // overwrite it.
    Report::setCachedNumberOfTrackersOnStartPage(3, "Work");
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("DefaultProfile"), 12u);
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("Work"), 3u);
    Report::setCachedNumberOfTrackersOnStartPage(std::nullopt, "Work");
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("Work"), std::nullopt);
}

TEST_F(PrivacyReportStartPageCache, StoresMetricsWithoutATrackerAsTheEmptyDomain) {
    EXPECT_EQ(Report::cachedPrivacyReportDataOnStartPageForProfileWithIdentifier("Work"), std::nullopt) << "no data at all";
    KRTPrivacyReportMetrics metrics;
    metrics.setNumberOfTrackers(4);
    metrics.setRatioOfTrackedFirstPartiesToAllVisited(0.5);
    Report::setCachedPrivacyReportDataOnStartPage(metrics, "Work");
    // No metrics means no change here: the entry written before stays. For the plain count, no
    // value removes the entry.
    Report::setCachedPrivacyReportDataOnStartPage(std::nullopt, "Work");
    auto stored = Report::cachedPrivacyReportDataOnStartPageForProfileWithIdentifier("Work");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->numberOfTrackers(), 4u);
    EXPECT_EQ(stored->ratioOfTrackedFirstPartiesToAllVisited(), 0.5);
    EXPECT_EQ(stored->mostSeenKnownTrackerDomain(), std::optional<std::string>(""));
    auto other = Report::cachedPrivacyReportDataOnStartPageForProfileWithIdentifier("Home");
    ASSERT_TRUE(other) << "a profile without an entry reads as zeros";
    EXPECT_EQ(other->numberOfTrackers(), 0u);

    // Values of the wrong type are ignored, not converted: the text "4" reads as 0 and the number
    // 3 as no domain.
    KRTPrivacyReportMetrics mistyped(Value::Dictionary{{"numberOfTrackers", Value("4")}, {"mostSeenKnownTrackerDomain", Value(3)}});
    EXPECT_EQ(mistyped.numberOfTrackers(), 0u);
    EXPECT_EQ(mistyped.mostSeenKnownTrackerDomain(), std::nullopt);
}

TEST_F(PrivacyReportStartPageCache, ClearsTheProfilesNotListed) {
    Report::setCachedNumberOfTrackersOnStartPage(1, "Work");
    Report::setCachedNumberOfTrackersOnStartPage(2, "Home");
    Report::setCachedPrivacyReportDataOnStartPage(KRTPrivacyReportMetrics(), "Work");
    Report::setCachedPrivacyReportDataOnStartPage(KRTPrivacyReportMetrics(), "Home");
    Report::clearCachedDataForProfilesWithIdentifiersNotInSet({"Home"});
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("Work"), std::nullopt);
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("Home"), 2u);
    auto data = lumora_browserDefaults()->dictionaryForKey(KRTPrivacyReportStartPageDataPreferenceKey);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->count("Work"), 0u);
    EXPECT_EQ(data->count("Home"), 1u);
    Report::clearCachedDataForProfilesWithIdentifiers({"Home"});
    EXPECT_EQ(Report::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier("Home"), std::nullopt);

    // The bare number stands for the default profile, which the empty set below does not name.
    lumora_browserDefaults()->setInteger(7, KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
    Report::setCachedPrivacyReportDataOnStartPage(KRTPrivacyReportMetrics(), "Home");
    Report::clearCachedDataForProfilesWithIdentifiersNotInSet({});
    EXPECT_FALSE(lumora_browserDefaults()->objectForKey(KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey));
    EXPECT_TRUE(lumora_browserDefaults()->dictionaryForKey(KRTPrivacyReportStartPageDataPreferenceKey)->count("Home"))
        << "the bare number goes; the data stays";
}

}  // namespace
