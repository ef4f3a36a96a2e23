/*
 * Checks how recommendations are scored, filtered, merged by page and cut to a short list. The
 * score helper tests the formula for one recommendation, with a map of visits passed in; rank runs
 * the whole pass over a list, with visits read from a real history in a temporary folder. Both use
 * the same weight manager, so a downvote made in a test affects the scores that follow until the
 * weights are cleared. Dates count back from one fixed moment, which makes the expected numbers
 * exact.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Panemoor/ForYou/KRTForYouDataSourceWeightManager.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediator.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using Mediator = KRTForYouRecommendationMediator;
using Source = KRTForYouLinkRecommendationSource;
using List = std::vector<KRTForYouLinkRecommendationPtr>;

namespace {

constexpr double kDay = 86400;
const outside::Date kNow{800000000};

class ForYouRankingTest : public ::testing::Test {
protected:
    // The clock starts at kNow, the moment from which make and visit count back, so an age of 90
    // days is exactly 90 days when scored.
    outside::dispatch::TestScheduler scheduler{kNow};
    outside::testing::TemporaryDirectory dir;
    // Members are initialised in the order of declaration: the folder must precede the defaults
    // and the history, and the defaults must precede the weights that store into them.
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.ForYouRankingTest", dir / "defaults");
    KRTForYouDataSourceWeightManager weights{KRTDictionaryKeyValueStore::storeWithDefaults(defaults)};
    std::shared_ptr<KRTHistory> history = *KRTHistory::openInProfileFolder(dir / "profile");

    // A negative age stands for a page without a useful date and gives the distant past. The URL
    // doubles as the title.
    static KRTForYouLinkRecommendationPtr make(const std::string& url, double daysAgo = 1, Source source = Source::KRTForYouLinkRecommendationSourceBookmarks) {
        return std::make_shared<KRTForYouLinkRecommendation>(url, *outside::URL::parse(url),
                                                             daysAgo < 0 ? foryou::kDistantPast : kNow.addingSeconds(-daysAgo * kDay), source,
                                                             KRTForYouTopicSource::KRTForYouTopicSourceNone);
    }
    // ASSERT_TRUE needs a function that returns void. A failure leaves this helper but not the
    // test that called it.
    void visit(const std::string& url, double secondsAgo) { ASSERT_TRUE(history->recordVisit(*outside::URL::parse(url), "", kNow.addingSeconds(-secondsAgo)).ok()); }
    double score(const KRTForYouLinkRecommendationPtr& r, const std::map<std::string, outside::Date>& visits = {}) {
        return Mediator::scoreForRecommendation(*r, weights, visits);
    }
    // The list is a copy, but its pointers are shared: order and removals show in the returned
    // list, while cached scores also show on the caller's recommendations.
    List rank(List list, bool suppress = false) {
        Mediator::_rankRecommendationsInPlace(list, history, weights, suppress);
        return list;
    }
};

}  // namespace

TEST_F(ForYouRankingTest, ScoresFollowTheRecencyCurveAndTheirBoosts) {
    auto fresh = make("https://a.example/page", 0);
    auto ninetyDays = make("https://a.example/page", 90);
    auto frontPage = make("https://a.example/", 0);
    auto unseen = make("https://a.example/page", -1);
    auto twoQueries = make("https://a.example/page", -1);
    twoQueries->addOriginalQueries({"one", "two"});

    // The figures fit a logistic curve: 1/(1+e^-5) is about 0.99331 for a page seen now, the
    // middle 0.5 falls at 90 days, and 1/(1+e^5), about 0.00669, is the value for the distant
    // past.
    EXPECT_NEAR(score(fresh), 0.99331, 1e-5);
    EXPECT_NEAR(score(ninetyDays), 0.5, 1e-9);
    // A URL with no path beyond the slash loses a quarter: 0.75 x 0.99331 is about 0.745.
    EXPECT_NEAR(score(frontPage), 0.75 * score(fresh), 1e-12);
    EXPECT_DOUBLE_EQ(score(unseen), 0.006692850924284732);
    // A second matching query adds a tenth: 0.00669 becomes about 0.00736.
    EXPECT_NEAR(score(twoQueries), 0.006692850924284732 * 1.1, 1e-12);

    // Visits are keyed by the simplified URL string, without scheme. A visit ten days ago lifts
    // 0.5 to 0.55; one 200 days ago, or one at the zero date, changes nothing.
    std::map<std::string, outside::Date> visits{{"a.example/page", kNow.addingSeconds(-10 * kDay)}};
    EXPECT_NEAR(score(ninetyDays, visits), 1.1 * score(ninetyDays), 1e-12);
    visits["a.example/page"] = kNow.addingSeconds(-200 * kDay);
    EXPECT_EQ(score(ninetyDays, visits), score(ninetyDays));
    visits["a.example/page"] = outside::Date{0};
    EXPECT_EQ(score(ninetyDays, visits), score(ninetyDays));
}

TEST_F(ForYouRankingTest, DownvotesShrinkTheScoreAndNoBoostPassesOne) {
    auto tab = make("https://a.example/page", 0, Source::KRTForYouLinkRecommendationSourceNimbraTabs);
    const double plain = score(tab);
    weights.downvoteSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs);
    weights.downvoteSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs);
    // Dividing by the score before the downvotes leaves just the weight: two downvotes give
    // e^-3.23606, about 0.039.
    EXPECT_NEAR(score(tab) / plain, std::exp(-3.23606), 1e-9);

    // Without this the low weight would hide the upper limit tested next.
    weights.clear();
    tab->addOriginalQueries({"a", "b", "c", "d", "e", "f"});
    // A single boost of 1.1 would already carry 0.99331 to about 1.093, so the result has to be
    // cut to exactly 1.
    EXPECT_EQ(score(tab, {{"a.example/page", kNow.addingSeconds(-kDay)}}), 1.0);
}

TEST_F(ForYouRankingTest, ASingleRecommendationStaysUnscoredEvenWhenStale) {
    // This page would be dropped as stale from a longer list. A list of one is returned as it
    // came, without a score.
    auto list = rank({make("https://a.example/", -1)});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0]->cachedScore());
    EXPECT_TRUE(rank({}).empty());
}

TEST_F(ForYouRankingTest, OnePageKeepsItsLatestSightingAndTheFirstOfEquals) {
    auto older = make("https://a.example/p", 5);
    auto newer = make("https://a.example/p", 1);
    auto first = make("https://b.example/p", 2);
    auto second = make("https://b.example/p", 2);
    // The newer sighting comes after the older one and must replace it, while second has the same
    // date as first and must not. The result is then in order of score, one day old before two
    // days old.
    auto list = rank({older, first, newer, second});
    EXPECT_EQ(list, (List{newer, first}));
    EXPECT_TRUE(newer->cachedScore());
}

TEST_F(ForYouRankingTest, RecentlyVisitedPagesGoAndOlderVisitsBoost) {
    visit("https://recent.example/p", KRTForYouRelevancyThresholdInSeconds / 2);
    visit("https://www.boosted.example/p/", 30 * kDay);
    auto recent = make("https://recent.example/p");
    // Equal ages give equal base scores, so the difference between boosted and never comes from
    // the visit alone.
    auto boosted = make("https://boosted.example/p", 60);
    auto never = make("https://never.example/p", 60);

    auto list = rank({recent, boosted, never});
    EXPECT_EQ(list, (List{boosted, never}));
    EXPECT_NEAR(*boosted->cachedScore(), 1.1 * *never->cachedScore(), 1e-12);

    // With the flag set, history neither removes the recent page nor boosts the other. The same
    // objects are ranked again, so the equal scores also show that old cached scores are
    // overwritten.
    auto suppressed = rank({recent, boosted, never}, true);
    EXPECT_EQ(suppressed.size(), 3u);
    EXPECT_EQ(*boosted->cachedScore(), *never->cachedScore());
}

TEST_F(ForYouRankingTest, StaleRecommendationsGoUnlessBoosted) {
    // The plain tab scores about 0.0067 and the front page about 0.0050, and both go. The page
    // matched by two queries reaches about 0.0074 and stays.
    auto staleTab = make("https://a.example/tab", -1, Source::KRTForYouLinkRecommendationSourceNimbraTabs);
    auto staleFront = make("https://b.example/", -1);
    auto matchedTwice = make("https://c.example/tab", -1);
    matchedTwice->addOriginalQueries({"x", "y"});
    auto fresh = make("https://d.example/p");
    EXPECT_EQ(rank({staleTab, staleFront, matchedTwice, fresh}), (List{fresh, matchedTwice}));
}

TEST_F(ForYouRankingTest, KeepsThreePerSourceAndTenInAllBestFirst) {
    List oneSource;
    for (int i = 0; i < 5; ++i) oneSource.push_back(make("https://a.example/" + std::to_string(i), i + 1));
    // At 20 days this is the oldest of the six, yet it stays, because the limit of three counts
    // within one source.
    auto other = make("https://b.example/x", 20, Source::KRTForYouLinkRecommendationSourceReadingList);
    oneSource.push_back(other);
    EXPECT_EQ(rank(oneSource), (List{oneSource[0], oneSource[1], oneSource[2], other}));

    std::vector<std::string> lines;
    std::mutex mutex;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        // The lock guards lines in case records arrive from different threads.
        std::lock_guard lock(mutex);
        lines.push_back(record.message);
    });
    List fifteen;
    // Five sources with three pages each stay within the limit per source, so the cut from 15 to
    // 10 is due to the overall limit. Ages run from 1 to 2.4 days, which makes the first page the
    // best.
    for (int i = 0; i < 15; ++i) fifteen.push_back(make("https://s.example/" + std::to_string(i), 1 + i * 0.1, Source(i % 5)));
    auto list = rank(fifteen);
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(list.size(), 10u);
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GE(*list[i - 1]->cachedScore(), *list[i]->cachedScore());
    EXPECT_EQ(list[0], fifteen[0]);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "End up having 15 recommendations. Keep the top 10"), lines.end());
}

TEST(ForYouTitlesTest, SourcesAndTopicSourcesHaveAnalyticsTitles) {
    EXPECT_EQ(Mediator::_titleForRecommendationSource(Source::KRTForYouLinkRecommendationSourceRecentSearches), "Lumora Suggestions");
    EXPECT_EQ(Mediator::_titleForRecommendationSource(Source::KRTForYouLinkRecommendationSourceFoundInReminders), "Found In (Reminders)");
    // Numbers past the known range, 8 for sources and 5 for topic sources, get a title of their
    // own instead of failing.
    EXPECT_EQ(Mediator::_titleForRecommendationSource(Source(8)), "unspecified");
    EXPECT_EQ(Mediator::_titleForRecommendationTopicSource(KRTForYouTopicSource::KRTForYouTopicSourceBlended), "Blended");
    EXPECT_EQ(Mediator::_titleForRecommendationTopicSource(KRTForYouTopicSource(5)), "unspecified");
}
