/*
 * Exercises the recent search fetcher from the outside: a fixture puts a filled store into the
 * fetcher, a recording delegate collects what arrives, and a test scheduler decides when queued
 * work runs. Each test makes a request, may change the query, the store or the fetcher while the
 * work is pending, then runs the scheduler and counts deliveries. The last two tests swap in a
 * store that answers on demand from another thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/CompletionList/KRTSearchEngineSuggestionFetcher.h"

namespace {

using Types = KRTFetchingSuggestionTypes;

// Records each delivery as its titles plus the context it was made for. The query is a plain field
// so that a test can change the typed text between a request and its delivery.
class Owner : public KRTCompletionListSuggestionFetcherDelegate {
public:
    KRTCompletionQueryPtr query = KRTCompletionQuery::initWithQueryString("");
    std::vector<std::pair<std::vector<std::string>, KRTCompletionListContext>> deliveries;

    KRTCompletionQueryPtr completionQuery() override { return query; }
    KRTFarscopeSearchSessionPtr farscopeSearchSession() override { return nullptr; }
    void fetcherDidReceiveSuggestions(KRTCompletionListSuggestionFetcher&, const std::vector<KRTCompletionListItem>& suggestions,
                                      const KRTCompletionListContext& context) override {
        std::vector<std::string> titles;
        for (const auto& item : suggestions) {
            // Each row must be of the search engine kind; matching titles alone would not show
            // that.
            EXPECT_NE(item.as<KRTCompletionListItem::SearchEngine>(), nullptr);
            titles.push_back(item.title());
        }
        deliveries.emplace_back(std::move(titles), context);
    }
};

class KRTSearchEngineSuggestionFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is injected before any request. Seven searches are more than the five expected
        // back, so the limit shows.
        fetcher->test_RecentWebSearchesController = searches;
        for (const char* s : {"one", "two", "three", "four", "five", "six", "seven"}) searches->addRecentSearch(s);
    }

    KRTCompletionListContext context(KRTFetchingSuggestionTypes types, std::string profile = "Marrowin") {
        // Each call makes its own parameters object, yet the tests expect two contexts with the
        // same profile and types to compare equal.
        return KRTCompletionListContext(std::make_shared<const KRTTrialSearchParameters>(), std::move(profile), types);
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    // Built from owner, so it must be declared after it. The fixture keeps owner alive for the
    // fetcher, whose make also takes a weak pointer.
    std::shared_ptr<KRTSearchEngineSuggestionFetcher> fetcher = KRTSearchEngineSuggestionFetcher::make(owner);
    std::shared_ptr<KRTRecentWebSearchesController> searches = std::make_shared<KRTRecentWebSearchesController>();
};

TEST_F(KRTSearchEngineSuggestionFetcherTest, TheFiveNewestSearchesArriveAsSearchEngineRows) {
    fetcher->fetchSuggestions(context(Types::recentSearchesView));
    scheduler.runUntilIdle();
    ASSERT_EQ(owner->deliveries.size(), 1u);
    // Added last means listed first; "two" and "one" fall past the limit.
    EXPECT_EQ(owner->deliveries[0].first, (std::vector<std::string>{"seven", "six", "five", "four", "three"}));
    EXPECT_EQ(owner->deliveries[0].second, context(Types::recentSearchesView));
}

TEST_F(KRTSearchEngineSuggestionFetcherTest, AnUnchangedRequestIsFetchedOnceUnlessItAsksOnlyForRecentSearches) {
    fetcher->fetchSuggestions(context(Types::recentSearchesView));
    fetcher->fetchSuggestions(context(Types::recentSearchesView));
    scheduler.runUntilIdle();
    EXPECT_EQ(owner->deliveries.size(), 1u);

    fetcher->fetchSuggestions(context(Types::recentSearches));
    fetcher->fetchSuggestions(context(Types::recentSearches));
    scheduler.runUntilIdle();
    // The second call cancelled the first one's task before it delivered.
    EXPECT_EQ(owner->deliveries.size(), 2u);
}

TEST_F(KRTSearchEngineSuggestionFetcherTest, TypedTextGetsAnEmptyListAndAStaleQueryGetsNothing) {
    owner->query = KRTCompletionQuery::initWithQueryString("pla");
    fetcher->fetchSuggestions(context(Types::recentSearchesView));
    scheduler.runUntilIdle();
    ASSERT_EQ(owner->deliveries.size(), 1u);
    // Typed text still causes one delivery, an empty one, rather than silence.
    EXPECT_TRUE(owner->deliveries[0].first.empty());

    // The other profile makes this a changed request. With the same context it could be skipped as
    // already fetched, and the stale query would go untested.
    fetcher->fetchSuggestions(context(Types::recentSearchesView, "Other"));
    owner->query = KRTCompletionQuery::initWithQueryString("plan");
    scheduler.runUntilIdle();
    EXPECT_EQ(owner->deliveries.size(), 1u);
}

TEST_F(KRTSearchEngineSuggestionFetcherTest, AProfileWithoutSearchesGetsAnEmptyList) {
    fetcher->test_RecentWebSearchesController = nullptr;
    fetcher->fetchSuggestions(context(Types::recentSearchesView, "no-such-profile"));
    scheduler.runUntilIdle();
    ASSERT_EQ(owner->deliveries.size(), 1u);
    EXPECT_TRUE(owner->deliveries[0].first.empty());
}

TEST_F(KRTSearchEngineSuggestionFetcherTest, AGoneFetcherOrDelegateDeliversNothing) {
    fetcher->fetchSuggestions(context(Types::recentSearchesView));
    fetcher.reset();
    scheduler.runUntilIdle();
    auto orphan = KRTSearchEngineSuggestionFetcher::make(std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate>());
    orphan->fetchSuggestions(context(Types::recentSearchesView));
    // The task did start, so the missing delivery is due to the expired delegate and not to a
    // fetch that never began.
    EXPECT_EQ(orphan->taskCount(), 1u);
    scheduler.runUntilIdle();
    EXPECT_TRUE(owner->deliveries.empty());
}

// A store kept elsewhere: it answers when the test says so, from a thread of its own.
class LaterSearches : public KRTRecentWebSearchesController {
public:
    using Completion = std::function<void(std::optional<std::vector<KRTRecentWebSearchEntryPtr>>)>;
    // Mutable because the overridden method that fills it is const.
    mutable std::vector<Completion> waiting;
    void recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler(
        const Completion& completion) const override {
        waiting.push_back(completion);
    }
    void answerFromAnotherThread(std::vector<std::string> searches) {
        std::vector<KRTRecentWebSearchEntryPtr> entries;
        for (auto& s : searches) entries.push_back(std::make_shared<const KRTRecentWebSearchEntry>(std::move(s)));
        // Takes the oldest completion without removing it. The join means the completion has
        // returned before the test goes on.
        std::thread([completion = waiting.at(0), entries] { completion(entries); }).join();
    }
};

TEST_F(KRTSearchEngineSuggestionFetcherTest, AStoreThatAnswersLaterFromAnotherThreadIsWaitedFor) {
    auto later = std::make_shared<LaterSearches>();
    fetcher->test_RecentWebSearchesController = later;
    fetcher->fetchSuggestions(context(Types::recentSearchesView));
    scheduler.runUntilIdle();
    ASSERT_EQ(later->waiting.size(), 1u);
    EXPECT_TRUE(owner->deliveries.empty());

    later->answerFromAnotherThread({"late", "later"});
    // The answer is in, but delivery still waits for the scheduler.
    EXPECT_TRUE(owner->deliveries.empty());
    scheduler.runUntilIdle();
    ASSERT_EQ(owner->deliveries.size(), 1u);
    EXPECT_EQ(owner->deliveries[0].first, (std::vector<std::string>{"late", "later"}));
}

TEST_F(KRTSearchEngineSuggestionFetcherTest, ALateAnswerForACancelledOrGoneFetchIsDropped) {
    auto later = std::make_shared<LaterSearches>();
    fetcher->test_RecentWebSearchesController = later;
    fetcher->fetchSuggestions(context(Types::recentSearches));
    scheduler.runUntilIdle();
    fetcher->fetchSuggestions(context(Types::recentSearches));
    scheduler.runUntilIdle();
    // Cancelling the first fetch does not take its completion back from the store, so both are
    // waiting.
    ASSERT_EQ(later->waiting.size(), 2u);
    later->answerFromAnotherThread({"cancelled"});
    fetcher.reset();
    // Moves the second fetch's completion to index 0, the one that gets answered.
    std::swap(later->waiting[0], later->waiting[1]);
    later->answerFromAnotherThread({"gone"});
    scheduler.runUntilIdle();
    EXPECT_TRUE(owner->deliveries.empty());
}

}  // namespace
