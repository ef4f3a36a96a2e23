#include <gtest/gtest.h>

#include <unordered_set>

#include "Panemoor/CompletionList/KRTCompletionListItem.h"
#include "Panemoor/CompletionList/Tests/Helpers/KRTCompletionListTestItems.h"

namespace {

using Item = KRTCompletionListItem;
using Content = Item::CompletionContent;


Item::URLCompletionMatchData addressMatch(std::string url) { return Item::URLCompletionMatchData(completionMatch(std::move(url))); }

KRTFarscopeSearchResultPtr serviceResult(std::int64_t type, std::int64_t topHit) {
    auto platform = std::make_shared<outside::desktop::search::SearchResult>();
    platform->identifier = "r1";
    platform->sectionBundleIdentifier = "web";
    platform->title.text = "Result";
    platform->resultType = type;
    platform->topHit = topHit;
    return std::make_shared<const KRTFarscopeSearchResult>(platform, "Described");
}

struct TextView final : Item::BannerView {
    std::string description() const override { return "banner-view"; }
};

TEST(KRTCompletionListItem, EveryKindHasItsIdentity) {
    const auto rich = std::make_shared<const KRTRichSearchSuggestion>(std::nullopt, "e42");
    const std::pair<Item, std::string> cases[] = {
        {Item::Action{completionContent("x"), std::nullopt, Item::ActionType::findOnPage}, "action:findOnPage"},
        {Item::Banner{std::make_shared<TextView>()}, "banner:banner-view"},
        {Item::Bookmark{completionContent("b"), addressMatch("https://b.test/")}, "bookmark:https://b.test/"},
        {Item::CalculationResult{serviceResult(0, 0)}, "calculationResult:web:r1"},
        {Item::CloudTab{completionContent("c"), addressMatch("https://c.test/")}, "cloudTab:https://c.test/"},
        {Item::History{completionContent("h"), addressMatch("")}, "history:-"},
        {Item::Ostrelle{serviceResult(3, 0)}, "ostrelle:web:r1"},
        {Item::QuickWebsiteSearch{completionContent("q")}, "quickWebsiteSearch:q"},
        {Item::ReadingList{completionContent("r"), addressMatch("https://r.test/")}, "readingList:https://r.test/"},
        {Item::SearchEngine{completionContent("plain"), "post", rich, false}, "searchEngine:title-plain:postFixTitle-post:richEntityID-e42"},
        {Item::SearchEngine{completionContent("plain"), std::nullopt, nullptr, true}, "searchEngine:title-plain:postFixTitle-:richEntityID-"},
        {Item::SearchEnginePicker{completionContent("Engine"), true}, "searchEnginePicker:title-Engine"},
        {Item::SuggestedSite{completionContent("s")}, "suggestedSite:title-s"},
        {Item::SwitchToTab{completionContent("w"), addressMatch("https://w.test/")}, "switchToTab:https://w.test/"},
    };
    for (const auto& [item, id] : cases) EXPECT_EQ(item.id(), id);
}

TEST(KRTCompletionListItem, SearchEngineRowsShowThePostFixTitleAndTheRichSubtitle) {
    const auto rich = std::make_shared<const KRTRichSearchSuggestion>("Rich", std::nullopt);
    Item item = Item::SearchEngine{completionContent("typed", "own"), "typed text", rich, false};
    EXPECT_EQ(item.title(), "typed text");
    EXPECT_EQ(item.leadingSubtitle(), "Rich");
    Item plain = Item::SearchEngine{completionContent("typed", "own"), std::nullopt, std::make_shared<const KRTRichSearchSuggestion>(std::nullopt, "e"), false};
    EXPECT_EQ(plain.title(), "typed");
    EXPECT_EQ(plain.leadingSubtitle(), "own");
}

TEST(KRTCompletionListItem, ServiceResultsShowTextsOnlyForTopHitKinds) {
    Item titled = Item::Ostrelle{serviceResult(3, 2)};
    EXPECT_EQ(titled.title(), "Result");
    EXPECT_EQ(titled.leadingSubtitle(), "Described");
    EXPECT_TRUE(titled.isTopHit());
    Item untitled = Item::Ostrelle{serviceResult(1, 0)};
    EXPECT_EQ(untitled.title(), "");
    EXPECT_EQ(untitled.leadingSubtitle(), std::nullopt);
    EXPECT_FALSE(untitled.isTopHit());
    for (const Item& bare : {Item(Item::Banner{std::make_shared<TextView>()}), Item(Item::CalculationResult{serviceResult(3, 2)})}) {
        EXPECT_EQ(bare.title(), "");
        EXPECT_EQ(bare.leadingSubtitle(), std::nullopt);
        EXPECT_EQ(bare.trailingSubtitle(), std::nullopt);
        EXPECT_EQ(bare.highlightedRanges(), std::nullopt);
        EXPECT_FALSE(bare.isTopHit());
    }
}

TEST(KRTCompletionListItem, AddressRowsCarryTheirTopHitFlag) {
    auto data = addressMatch("https://a.test/");
    EXPECT_FALSE(data.isTopHit);
    data.isTopHit = true;
    EXPECT_TRUE(Item(Item::History{completionContent("a"), data}).isTopHit());
    EXPECT_FALSE(Item(Item::QuickWebsiteSearch{completionContent("a")}).isTopHit());
}

TEST(KRTCompletionListItem, EqualityComparesEveryFieldAndObjectsByTheirOwnEquality) {
    const auto shared = addressMatch("https://a.test/");
    Item a = Item::History{completionContent("a"), shared};
    Item sameByValue = Item::History{completionContent("a"), shared};
    EXPECT_EQ(a, sameByValue);
    EXPECT_EQ(a.hash(), sameByValue.hash());
    EXPECT_NE(a, Item(Item::Bookmark{completionContent("a"), shared}));
    EXPECT_NE(a, Item(Item::History{completionContent("a", "sub"), shared}));
    EXPECT_EQ(a, Item(Item::History{completionContent("a"), addressMatch("https://a.test/")})) << "matches compare by value";
    EXPECT_EQ(a.hash(), Item(Item::History{completionContent("a"), addressMatch("https://a.test/")}).hash());
    EXPECT_NE(a, Item(Item::History{completionContent("a"), addressMatch("https://b.test/")}));
    const auto rich = [](const char* subtitle) { return std::make_shared<const KRTRichSearchSuggestion>(subtitle, std::nullopt); };
    EXPECT_EQ(Item(Item::SearchEngine{completionContent("s"), std::nullopt, rich("x"), false}), Item(Item::SearchEngine{completionContent("s"), std::nullopt, rich("x"), false}));

    Item firstAction = Item::Action{completionContent("one"), std::nullopt, Item::ActionType::clearRecentSearches};
    Item secondAction = Item::Action{completionContent("two"), std::nullopt, Item::ActionType::clearRecentSearches};
    EXPECT_EQ(firstAction.id(), secondAction.id());
    EXPECT_NE(firstAction, secondAction);

    std::unordered_set<Item> set{a, sameByValue, firstAction, secondAction};
    EXPECT_EQ(set.size(), 3u);
}

TEST(KRTCompletionListItem, HighlightedRangesAreKeptSortedAndMerged) {
    KRTHighlightedRanges ranges{{5, 7}, {0, 2}, {1, 3}, {7, 9}, {4, 4}};
    const std::set<std::pair<std::int64_t, std::int64_t>> expected{{0, 3}, {5, 9}};
    EXPECT_EQ(ranges.ranges(), expected);
    Content withRanges = completionContent("abc");
    withRanges.highlightedRanges = ranges;
    EXPECT_EQ(Item(Item::SuggestedSite{withRanges}).highlightedRanges(), ranges);
}

}  // namespace
