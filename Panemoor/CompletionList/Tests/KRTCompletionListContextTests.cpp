#include <gtest/gtest.h>

#include <unordered_map>

#include "Panemoor/CompletionList/KRTCompletionListContext.h"

namespace {

using Types = KRTFetchingSuggestionTypes;

KRTTrialSearchParametersPtr parameters(const std::string& experiment) {
    return std::make_shared<const KRTTrialSearchParameters>(experiment, false);
}

TEST(KRTCompletionListContext, ContextsThatDifferOnlyInProfileAreUnequalButShareAHash) {
    const auto shared = parameters("a");
    KRTCompletionListContext first(shared, "one", Types::history);
    KRTCompletionListContext second(shared, "two", Types::history);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.hash(), second.hash());
}

TEST(KRTCompletionListContext, DistinctButEqualParameterObjectsMakeEqualContexts) {
    KRTCompletionListContext first(parameters("a"), "p", Types::recentSearches);
    KRTCompletionListContext second(parameters("a"), "p", Types::recentSearches);
    EXPECT_EQ(first, second);
    std::unordered_map<KRTCompletionListContext, int> byContext{{first, 1}};
    EXPECT_EQ(byContext.count(second), 1u);
    EXPECT_NE(first, KRTCompletionListContext(parameters("b"), "p", Types::recentSearches));
    EXPECT_NE(first, KRTCompletionListContext(parameters("a"), "p", Types::history));
}

TEST(KRTCompletionListContext, NullSearchParametersStandForTheDefaults) {
    KRTCompletionListContext bare(nullptr, "p", Types::recentSearches);
    KRTCompletionListContext defaults(std::make_shared<const KRTTrialSearchParameters>(), "p", Types::recentSearches);
    ASSERT_TRUE(bare.searchParameters());
    EXPECT_EQ(bare, defaults);
    EXPECT_EQ(bare.hash(), defaults.hash());
}

TEST(KRTCompletionListContext, NamedUnionsHaveTheirRawValuesAndLeaveOutTheOtherKinds) {
    struct Case {
        Types set;
        std::int64_t raw;
        std::vector<Types> absent;
    };
    const Case cases[] = {
        {Types::tabs, 0x60, {Types::history}},
        {Types::historyDatabaseSuggestions, 0x1C, {Types::localTabs}},
        {Types::urlCompletionMatches, 0x7C, {Types::tip}},
        {Types::defaultCompletionList, 0x7AFE,
         {Types::searchEngineProviders, Types::recentSearches, Types::offlineSearchEngineSuggestions, Types::findOnPage, Types::clearRecentSearches}},
        {Types::offlineSuggestions, 0x947C,
         {Types::tip, Types::asTypedSearchEngineSuggestion, Types::networkedSearchEngineSuggestions, Types::ostrelle,
          Types::quickWebsiteSearchSuggestions, Types::suggestedSites}},
        {Types::recentSearchesView, 0x10101,
         {Types::history, Types::bookmarks, Types::readingListItems, Types::cloudTabs, Types::localTabs}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set.rawValue, c.raw);
        for (auto member : c.absent) EXPECT_FALSE(c.set.contains(member)) << std::hex << c.raw << " holds " << member.rawValue;
    }
    EXPECT_EQ(Types::clearRecentSearches.rawValue, 1 << 16);
}

TEST(KRTCompletionListContext, OptionSetAlgebraWorksOnMembers) {
    Types set{Types::history, Types::bookmarks};
    EXPECT_TRUE(set.contains(Types::history));
    set.insert(Types::recentSearches);
    set.remove(Types::history);
    EXPECT_EQ(set.rawValue, 0x108);
    EXPECT_EQ(set.intersection(Types::recentSearchesView), Types::recentSearches);
    EXPECT_EQ(KRTCompletionListSuggestionFetcherConstants::maxBookmarksAndHistoryItemsToGenerate, 19);
}

}  // namespace
