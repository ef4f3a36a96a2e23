/*
 * Checks two stores that shape recommendations: downvote counts that lower a source's weight, and
 * per-site preferences that remove a site's pages. Both work on files in a temporary directory, so
 * nothing carries over from one test to the next. The weight manager is called directly and its
 * result read back at once. The preference manager answers through callbacks, which the fixture
 * turns into plain return values with a promise and a future.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Panemoor/ForYou/KRTForYouDataSourceWeightManager.h"
#include "Panemoor/ForYou/KRTForYouPerSitePreferenceManager.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using Source = KRTForYouLinkRecommendationSource;

namespace {

// get() moves the result out of the future, so each future can be waited on only once.
template <typename T>
T waitFor(std::future<T>& future) {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

// Only the URL varies, since the bans under test depend on it. The string must parse, because the
// result is dereferenced unchecked.
KRTForYouLinkRecommendationPtr page(const std::string& url) {
    return std::make_shared<KRTForYouLinkRecommendation>("T", *outside::URL::parse(url), foryou::kDistantPast,
                                                         Source::KRTForYouLinkRecommendationSourceBookmarks,
                                                         KRTForYouTopicSource::KRTForYouTopicSourceNone);
}

}  // namespace

TEST(ForYouDataSourceWeightManagerTest, EachDownvoteShrinksOnlyItsSourcesWeightUntilCleared) {
    // Declared first and so destroyed last: the directory outlives the defaults kept inside it.
    outside::testing::TemporaryDirectory dir;
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.ForYouTest", dir / "defaults");
    KRTForYouDataSourceWeightManager weights(KRTDictionaryKeyValueStore::storeWithDefaults(defaults));
    EXPECT_EQ(weights.weightForSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs), 1.0);

    // The steps share one manager, so downvotes add up from row to row. One downvote gives 0.1983
    // and two give 0.0393, which is 0.1983 squared. The third row downvotes one source and asks
    // for another, which must still be at 1.0. The last shows that a downvote of source value 9
    // counts against bookmarks.
    struct Step {
        Source downvoted;
        Source asked;
        double weight;
    } steps[] = {
        {Source::KRTForYouLinkRecommendationSourceNimbraTabs, Source::KRTForYouLinkRecommendationSourceNimbraTabs, 0.1983},
        {Source::KRTForYouLinkRecommendationSourceNimbraTabs, Source::KRTForYouLinkRecommendationSourceNimbraTabs, 0.0393},
        {Source::KRTForYouLinkRecommendationSourceNimbraTabs, Source::KRTForYouLinkRecommendationSourceRelaywise, 1.0},
        {Source(9), Source::KRTForYouLinkRecommendationSourceBookmarks, 0.1983},
    };
    for (const auto& step : steps) {
        weights.downvoteSource(step.downvoted);
        EXPECT_NEAR(weights.weightForSource(step.asked), step.weight, 1e-4);
    }
    // The store holds the number of downvotes, not the weight: three of the four steps hit this
    // source. This has to be read before clear().
    EXPECT_EQ(defaults->dictionaryForKey(KRTForYouDataSourceWeightsKey)->at("cloudTabs").asInt64(), 3);

    weights.clear();
    EXPECT_EQ(weights.weightForSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs), 1.0);
}

TEST(ForYouDataSourceWeightManagerTest, AMalformedCountReadsAsNoDownvotes) {
    outside::testing::TemporaryDirectory dir;
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.ForYouTest", dir / "defaults");
    defaults->setObject(outside::Value(outside::Value::Dictionary{{"cloudTabs", outside::Value("many")}}), KRTForYouDataSourceWeightsKey);
    KRTForYouDataSourceWeightManager weights(KRTDictionaryKeyValueStore::storeWithDefaults(defaults));
    EXPECT_EQ(weights.weightForSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs), 1.0);
    // Counting restarts from zero over the unreadable value, so the weight is that of a single
    // downvote.
    weights.downvoteSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs);
    EXPECT_NEAR(weights.weightForSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs), 0.1983, 1e-4);
}

class ForYouPerSitePreferenceManagerTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the database needs the directory,
    // and the manager needs the store.
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> store = *KRTPerSitePreferencesSQLiteStore::open(dir / "PerSitePreferences.db");
    KRTForYouPerSitePreferenceManager manager{store};

    // Returns whether the value was accepted, not whether the site is now banned. The lambda may
    // capture the local promise by reference because the wait ends before the function returns.
    bool ban(const std::string& url, std::int64_t value = 1) {
        std::promise<bool> done;
        auto future = done.get_future();
        manager.setPreferenceValue(value, *outside::URL::parse(url), [&](bool ok) { done.set_value(ok); });
        return waitFor(future);
    }
    std::optional<std::vector<KRTForYouLinkRecommendationPtr>> allowed(std::vector<KRTForYouLinkRecommendationPtr> input) {
        std::promise<std::optional<std::vector<KRTForYouLinkRecommendationPtr>>> done;
        auto future = done.get_future();
        manager.allowedForYouRecommendationsFromRecommendations(input, [&](auto result) { done.set_value(std::move(result)); });
        return waitFor(future);
    }
};

TEST_F(ForYouPerSitePreferenceManagerTest, ABannedSiteLosesEveryPageWithOrWithoutWWWAndHostlessPagesAlwaysGo) {
    auto a = page("https://a.example/one");
    auto aWWW = page("http://www.a.example/two");
    auto b = page("https://b.example/");
    auto hostless = page("about:blank");
    // The pointers are compared, so the manager has to hand back the same objects it was given.
    // The hostless page is dropped even though nothing is banned yet.
    EXPECT_EQ(*allowed({hostless, b}), (std::vector{b}));

    // Banning the www form over https also covers the bare host, the http scheme and other paths.
    ASSERT_TRUE(ban("https://www.a.example/anything"));
    EXPECT_EQ(*allowed({a, b, aWWW, hostless}), (std::vector{b}));
}

TEST_F(ForYouPerSitePreferenceManagerTest, OnlyTheTwoValuesOfThePreferenceAreStored) {
    EXPECT_FALSE(ban("https://a.example/", 2));
    EXPECT_FALSE(ban("about:blank"));
    // The value 2 was refused above, so 0 is the only value stored for this site when the list is
    // filtered.
    EXPECT_TRUE(ban("https://a.example/", 0));
    // Any stored value marks the site, whatever it is.
    EXPECT_TRUE(allowed({page("https://a.example/")})->empty());
}

TEST(ForYouPerSitePreferenceManagerWithoutStoreTest, AnswersNoListWhenThereIsNoStore) {
    KRTForYouPerSitePreferenceManager manager(nullptr);
    // The outer optional tells whether the handler ran, the inner one whether it received a list.
    // Nothing is waited for, so the answer must come before the call returns.
    std::optional<std::optional<std::vector<KRTForYouLinkRecommendationPtr>>> answer;
    manager.allowedForYouRecommendationsFromRecommendations({page("https://a.example/")}, [&](auto result) { answer = std::move(result); });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}
