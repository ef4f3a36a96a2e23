/*
 * Exercises the history store on real files in a temporary folder, and the top sites score with
 * literal numbers. A history test opens the store in the fixture's Profile folder, records visits,
 * and then checks items, topics, domains or the file itself. Where an answer comes through a
 * callback, the test runs the scheduler until it is idle before it looks at what the callback
 * captured.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/History/KRTTopSitesScore.h"

namespace {

using outside::Date;
using outside::URL;

constexpr double kDay = 86400;

// For literals known to parse: the result is dereferenced without a check.
URL url(const char* text) {
    return *URL::parse(text);
}

// The daily (or weekly) visit count scores, read where they may be read.
std::vector<std::int32_t> scores(const KRTHistoryItem& item, bool weekly) {
    std::vector<std::int32_t> scores;
    // Pointer and count are read in one block on the synchronization queue, and the values are
    // copied, so the returned vector does not depend on the item's own storage.
    KRTHistoryItemSynchronizationQueue()->sync([&] {
        const std::int32_t* p = weekly ? item.weeklyVisitCountScoresPtrOnSynchronizationQueue()
                                       : item.dailyVisitCountScoresPtrOnSynchronizationQueue();
        scores.assign(p, p + (weekly ? item.weeklyVisitCountScoresCountOnSynchronizationQueue()
                                     : item.dailyVisitCountScoresCountOnSynchronizationQueue()));
    });
    return scores;
}

class KRTHistoryTest : public ::testing::Test {
protected:
    // Each call uses the same Profile folder, so a second call in one test reads what the first
    // history stored. A failed open is recorded as a test failure and gives null.
    std::shared_ptr<KRTHistory> open() {
        auto history = KRTHistory::openInProfileFolder(folder.path() / "Profile");
        EXPECT_TRUE(history.ok());
        return history.ok() ? *history : nullptr;
    }
    // Places the visit one hour into the given day: day 10 becomes second 10 * 86400 + 3600 =
    // 867600. A failed ASSERT leaves only this helper; the test that called it goes on.
    void visit(KRTHistory& history, const char* address, double day, KRTHistoryVisitAttributes attributes = {}) {
        ASSERT_TRUE(history.recordVisit(url(address), "", Date{day * kDay + 3600}, std::move(attributes)).ok());
    }

    // Both members are built before the test body runs and destroyed after its locals are gone,
    // the folder first and then the scheduler.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory folder;
};

TEST_F(KRTHistoryTest, VisitsAddUpToCountsScoresAndDailyAndWeeklyBuckets) {
    auto history = open();
    // The days are deliberately out of order: 99, 90 and 98 come after 100, so older visits have
    // to find their place in buckets that already exist. Five of the six visits weigh 100 each,
    // which makes the 500 below.
    const std::pair<double, KRTHistoryVisitAttributes> visits[] = {
        {100, {}}, {100, {}}, {99, {}}, {90, {}}, {98, {.wasFailure = true}}, {101, {.wasHTTPNonGet = true}}};
    for (const auto& [day, attributes] : visits) visit(*history, "https://example.com/", day, attributes);

    auto item = history->itemForURL(url("https://example.com/"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->visitCount(), 6);
    EXPECT_EQ(item->visitCountScore(), 500);  // the failed load weighs nothing
    EXPECT_EQ(item->lastVisitedTimeInterval(), 101 * kDay + 3600);
    EXPECT_TRUE(item->lastVisitWasHTTPNonGet());
    EXPECT_FALSE(item->lastVisitWasFailure());
    const auto totals = item->totals();
    EXPECT_EQ(totals.visitCountScore, 500);
    EXPECT_EQ(totals.lastVisitedTimeInterval, 101 * kDay + 3600);
    EXPECT_TRUE(totals.lastVisitWasHTTPNonGet);
    EXPECT_FALSE(totals.lastVisitWasFailure);
    EXPECT_FALSE(totals.lastVisitRedirected);
    // Days 98 to 104 make one week (weeks count from day 0); the visit of day 90 falls two weeks
    // before, out of the seven daily entries.
    EXPECT_EQ(scores(*item, false), (std::vector<std::int32_t>{100, 200, 100}));
    // The newest week holds days 101, 100, 100 and 99, so 400; days 91 to 97 are empty; day 90
    // closes the week of days 84 to 90 with 100.
    EXPECT_EQ(scores(*item, true), (std::vector<std::int32_t>{400, 0, 100}));
}

// The redirect of day 6 adds 0 to the score, so the 100 comes from day 5 alone, yet it is the
// redirect that lastVisit and the totals report.
TEST_F(KRTHistoryTest, ARedirectingVisitIsTheLastVisitWithItsDestinationAndWeighsNothing) {
    auto history = open();
    visit(*history, "http://example.org/", 5);
    visit(*history, "http://example.org/", 6, {.redirectDestination = url("https://example.org/")});
    auto item = history->itemForURL(url("http://example.org/"));
    ASSERT_TRUE(item && item->lastVisit());
    EXPECT_EQ(item->lastVisit()->redirectDestination()->absoluteString(), "https://example.org/");
    EXPECT_EQ(item->visitCountScore(), 100);
    EXPECT_TRUE(item->totals().lastVisitRedirected);
    EXPECT_EQ(item->totals().lastVisitedTimeInterval, 6 * kDay + 3600);
}

TEST_F(KRTHistoryTest, ItemsAndTitlesComeBackFromTheFileInTheOrderOfFirstVisit) {
    {
        // The inner scope lets go of this history before the same folder is opened again, so the
        // items checked below have to come from the file.
        auto history = open();
        ASSERT_TRUE(history->recordVisit(url("https://b.example/"), "B", Date{10}).ok());
        ASSERT_TRUE(history->recordVisit(url("https://a.example/"), "A", Date{20}).ok());
        // The empty title must not replace "B", and the later visit must not move the item behind
        // "A"; it only raises the count to 2.
        ASSERT_TRUE(history->recordVisit(url("https://b.example/"), "", Date{30}).ok());
    }
    auto history = open();
    // Enumeration has to wait for the load, or it could see only part of the items.
    history->waitUntilHistoryHasLoaded();
    std::vector<std::string> seen;
    history->enumerateItemsUsingBlock([&](const auto& item, bool&) {
        seen.push_back(item->urlString() + " " + item->title() + " " + std::to_string(item->visitCount()));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"https://b.example/ B 2", "https://a.example/ A 1"}));
    EXPECT_EQ(history->numberOfItems(), 2u);
}

TEST_F(KRTHistoryTest, TheHistoryFileIsTheOwnersAlone) {
    auto history = open();
    ASSERT_TRUE(history->recordVisit(url("https://example.com/"), "", Date{10}).ok());
    const auto permissions = std::filesystem::status(history->databaseURL()).permissions();
    // The two masks cover read, write and execute for group and others, so a single such bit is
    // enough to fail the test.
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(KRTHistoryTest, ADamagedFileIsSetAsideAndAFreshHistoryStarts) {
    std::filesystem::create_directories(folder.path() / "Profile");
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before open() reads it.
    std::ofstream(folder.path() / "Profile" / KRTHistory::databaseFileName) << "not a database at all, just some text";
    auto history = open();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->numberOfItems(), 0u);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Profile" / "History.db.corrupt"));
}

TEST_F(KRTHistoryTest, TopicsOfItemsVisitedInThePeriodComeNewestFirstWithTheirItems) {
    auto history = open();
    visit(*history, "https://news.example/a", 10);
    visit(*history, "https://news.example/b", 12);
    visit(*history, "https://cook.example/c", 11);
    visit(*history, "https://old.example/d", 1);
    std::vector<std::string> results;
    auto tag = [&](const char* identifier, const char* title, const char* address) {
        history->addTagWithIdentifier(identifier, title, url(address), 200, [&](outside::Status status) {
            results.push_back(status.ok() ? "ok" : std::to_string(status.error().code));
        });
    };
    // Q1 is put on two addresses and must come back as one topic with two items. The last address
    // was never visited, so its tag is refused with code 2.
    tag("Q1", "News", "https://news.example/a");
    tag("Q1", "News", "https://news.example/b");
    tag("Q2", "Cooking", "https://cook.example/c");
    tag("Q3", "Old", "https://old.example/d");
    tag("Q4", "Nowhere", "https://unknown.example/");
    scheduler.runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::string>{"ok", "ok", "ok", "ok", "2"}));

    struct Case {
        std::uint64_t limit, minimumItemCount;
        std::vector<std::string> expected;
    };
    // The period from day 5 to day 20 leaves out Q3, whose page was visited on day 1. Q1 leads
    // because its newest visit is on day 12 and Q2's on day 11. A limit of 0 sets no limit, a
    // limit of 1 keeps Q1 alone, and a minimum of 2 items drops Q2, which has one.
    for (const Case& c : {Case{0, 1, {"Q1 News 2 b", "Q2 Cooking 1 c"}}, Case{1, 1, {"Q1 News 2 b"}},
                          Case{0, 2, {"Q1 News 2 b"}}}) {
        std::vector<std::string> got;
        history->fetchTopicsFromStartDate(Date{5 * kDay}, Date{20 * kDay}, c.limit, c.minimumItemCount, 2,
                                          [&](std::vector<KRTHistoryTag> tags, std::optional<outside::Error> error) {
                                              EXPECT_FALSE(error);
                                              // The last part is the path of the topic's first
                                              // item without its slash. "b" was visited on day 12
                                              // and "a" on day 10, so it also shows that items
                                              // within a topic come newest first.
                                              for (const auto& t : tags)
                                                  got.push_back(t.identifier + " " + t.title + " " +
                                                                std::to_string(t.historyItems.size()) + " " +
                                                                t.historyItems.front()->url().path().substr(1));
                                          });
        scheduler.runUntilIdle();
        EXPECT_EQ(got, c.expected) << c.limit << " " << c.minimumItemCount;
    }
}

TEST_F(KRTHistoryTest, VisitedDomainsAreTheWebPagesStrictlyInsideThePeriod) {
    auto history = open();
    // "co.uk" is a public suffix, so the domain expected for this host is "example.co.uk", not
    // "co.uk".
    visit(*history, "https://www.news.example.co.uk/a", 10);
    visit(*history, "http://shop.example.com/", 11);
    visit(*history, "ftp://files.example.net/", 11);
    visit(*history, "https://synced.example/", 11, {.fromThisDevice = false});
    visit(*history, "https://early.example/", 9);
    struct Case {
        bool onlyThisDevice;
        std::set<std::string> expected;
    };
    // The period begins at the very second of the day 9 visit, so the absence of early.example
    // shows that the start itself is excluded. The ftp address is missing from both answers, being
    // no web page, and synced.example appears only when other devices count.
    for (const Case& c : {Case{true, {"example.co.uk", "example.com"}},
                          Case{false, {"example.co.uk", "example.com", "synced.example"}}}) {
        // Optional, so that a callback that never ran is told apart from one that gave an empty
        // set.
        std::optional<std::set<std::string>> got;
        history->getHighLevelDomainsVisitedFromStartDate(Date{9 * kDay + 3600}, Date{12 * kDay}, c.onlyThisDevice,
                                                         [&](auto domains) { got = std::move(domains); });
        scheduler.runUntilIdle();
        EXPECT_EQ(got, c.expected);
        // Another process reads the same answer from the file, opened for reading only.
        EXPECT_EQ(KRTHistory::highLevelDomainsVisitedInProfileFolder(folder.path() / "Profile", Date{9 * kDay + 3600}, Date{12 * kDay},
                                                                     c.onlyThisDevice),
                  c.expected);
    }
}

TEST_F(KRTHistoryTest, ReadingTheVisitedDomainsFromAnotherProcessWritesNothing) {
    const auto profile = folder.path() / "Profile";
    // No history yet: nothing was visited, and no file is made.
    EXPECT_EQ(KRTHistory::highLevelDomainsVisitedInProfileFolder(profile, Date{0}, Date{kDay}, true), std::set<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(profile / KRTHistory::databaseFileName));
    // A file that is no database is left as it is and answers none.
    std::filesystem::create_directories(profile);
    std::ofstream(profile / KRTHistory::databaseFileName) << "not a database";
    // No value at all means the file could not be read, unlike the empty set above, which means
    // that nothing was visited.
    EXPECT_EQ(KRTHistory::highLevelDomainsVisitedInProfileFolder(profile, Date{0}, Date{kDay}, true), std::nullopt);
    // Opening the history would have moved the file to this name; the read-only query must not.
    EXPECT_FALSE(std::filesystem::exists(profile / "History.db.corrupt"));
}

TEST_F(KRTHistoryTest, TheLatestVisitOfADomainIsTheNewestOfItsPages) {
    auto history = open();
    visit(*history, "https://a.example.com/", 10);
    visit(*history, "https://b.example.com/", 14);
    visit(*history, "https://other.example/", 20);
    std::optional<KRTHistoryVisit> latest, none;
    // The visit of day 14 on one subdomain beats that of day 10 on the other. The newest visit of
    // all, on day 20, belongs to another domain and must not be picked.
    history->getLatestVisitOfHighLevelDomain("example.com", [&](auto visit) { latest = visit; });
    history->getLatestVisitOfHighLevelDomain("missing.example", [&](auto visit) { none = visit; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->visitTime().secondsSinceReferenceDate, 14 * kDay + 3600);
    EXPECT_FALSE(none);
}

TEST(KRTTopSitesScore, WeightedVisitCountsAndThresholdsCompareAsHundredthsOfAVisit) {
    EXPECT_EQ(KRTHistoryVisit::scoreForWeightedVisitCount(1.0f), 100);
    EXPECT_EQ(KRTHistoryVisit::scoreForWeightedVisitCount(2.5f), 250);
    // The pairs stand on both sides of each step: 99 and 100, then 999 and 1000.
    for (auto [items, threshold] : {std::pair{0u, 1u}, {99u, 1u}, {100u, 2u}, {999u, 2u}, {1000u, 3u}})
        EXPECT_EQ(KRTTopSitesMinimumVisitCountThreshold(items), threshold) << items;
}

TEST(KRTTopSitesScore, ScoresArePositiveAndFallWithAgeAndDepth) {
    const std::int32_t daily[] = {100, 200};
    const std::int32_t weekly[] = {300};
    // They start at -1, a value the sums below cannot have, so a sum left unwritten would show.
    std::int32_t dailySum = -1, weeklySum = -1;
    auto score = [&](const char* address, double age) {
        return KRTTopSitesScoreForCaching(address, 300, daily, 2, weekly, 1, &dailySum, &weeklySum, 1000, 1000 + age);
    };
    // 300 / 10 + 100 + 200 * 6/7 + 300 * 4/16 is about 376.4, so with no age and no path segments
    // the score is about 3.76.
    const float fresh = score("https://example.com/", 0);
    EXPECT_GT(fresh, 0);
    EXPECT_EQ(dailySum, 300);
    EXPECT_EQ(weeklySum, 300);
    EXPECT_FLOAT_EQ(score("https://example.com/", 14 * kDay), fresh / 2);
    EXPECT_LT(score("https://example.com/a/b", 0), fresh);
    // 3650 days are about 261 half-lives, which takes the product far below what a float can hold;
    // the 1e-30 floor keeps the score above 0.
    EXPECT_GT(score("https://example.com/", 3650 * kDay), 0);
    // With no visits and null arrays the weighted count is 0, the one case here that must score
    // exactly 0. Null sum pointers are allowed.
    EXPECT_EQ(KRTTopSitesScoreForCaching("https://example.com/", 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0), 0);
}

TEST(KRTTopSitesScore, APathCountedBeforehandScoresAsTheURLString) {
    const std::int32_t daily[] = {100, 200};
    const std::int32_t weekly[] = {300};
    // Addresses as a parse leaves them, and some a parse rewrites (dot segments, letter case,
    // spaces, backslashes, no path at all).
    for (const char* address : {"https://example.com/", "https://example.com/a/b", "https://example.com//a//b/?q=c/d", "https://example.com/a%2Fb/c/",
                                "http://user@example.com:8080/a/b#c/d", "https://example.com/a/../b/c", "https://example.com/a/./b",
                                "https://example.com/a/b/..", "HTTPS://Example.com/a/b", "https://example.com/a b/c", "https://example.com/a\\b/c",
                                "https://example.com", "https://example.com?x=1/2", "https://example.com#a/b"}) {
        const auto url = outside::URL::parse(address);
        ASSERT_TRUE(url) << address;
        // Both sides end in the same arithmetic with the same numbers, so an exact comparison
        // holds as long as the two segment counts lead to the same depth.
        EXPECT_EQ(KRTTopSitesScoreWithPathSegmentCount(KRTTopSitesPathSegmentCount(url->percentEncodedPath()), 300, daily, weekly, 1000,
                                                       1000 + kDay),
                  KRTTopSitesScoreForCaching(address, 300, daily, 2, weekly, 1, nullptr, nullptr, 1000, 1000 + kDay))
            << address;
    }
    EXPECT_EQ(KRTTopSitesPathSegmentCount("/"), 0u);
    EXPECT_EQ(KRTTopSitesPathSegmentCount("//a//b/"), 2u);
    // The encoded slash is not decoded, so "a%2Fb" is one segment.
    EXPECT_EQ(KRTTopSitesPathSegmentCount("/a%2Fb/c"), 2u);
}

}  // namespace
