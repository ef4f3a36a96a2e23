#include <gtest/gtest.h>

#include <unordered_set>

#include "Panemoor/CompletionList/KRTCompletionListItem.h"

namespace {

using Item = KRTCompletionListItem;
using Content = Item::CompletionContent;

Content rowContent(std::string title, std::optional<std::string> leading = std::nullopt) {
    return Content{std::move(title), std::move(leading), std::nullopt, std::nullopt, std::nullopt};
}

Item::URLCompletionMatchData addressMatch(std::optional<std::string> url) {
    return Item::URLCompletionMatchData(std::make_shared<const KRTURLCompletionMatch>(std::move(url), "t"));
}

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
        {Item::Action{rowContent("x"), std::nullopt, Item::ActionType::findOnPage}, "action:findOnPage"},
        {Item::Banner{std::make_shared<TextView>()}, "banner:banner-view"},
        {Item::Bookmark{rowContent("b"), addressMatch("https://b.test/")}, "bookmark:https://b.test/"},
        {Item::CalculationResult{serviceResult(0, 0)}, "calculationResult:web:r1"},
        {Item::CloudTab{rowContent("c"), addressMatch("https://c.test/")}, "cloudTab:https://c.test/"},
        {Item::History{rowContent("h"), addressMatch(std::nullopt)}, "history:-"},
        {Item::Ostrelle{serviceResult(3, 0)}, "ostrelle:web:r1"},
        {Item::QuickWebsiteSearch{rowContent("q")}, "quickWebsiteSearch:q"},
        {Item::ReadingList{rowContent("r"), addressMatch("https://r.test/")}, "readingList:https://r.test/"},
        {Item::SearchEngine{rowContent("plain"), "post", rich, false}, "searchEngine:title-plain:postFixTitle-post:richEntityID-e42"},
        {Item::SearchEngine{rowContent("plain"), std::nullopt, nullptr, true}, "searchEngine:title-plain:postFixTitle-:richEntityID-"},
        {Item::SearchEnginePicker{rowContent("Engine"), true}, "searchEnginePicker:title-Engine"},
        {Item::SuggestedSite{rowContent("s")}, "suggestedSite:title-s"},
        {Item::SwitchToTab{rowContent("w"), addressMatch("https://w.test/")}, "switchToTab:https://w.test/"},
    };
    for (const auto& [item, id] : cases) EXPECT_EQ(item.id(), id);
}

TEST(KRTCompletionListItem, SearchEngineRowsShowThePostFixTitleAndTheRichSubtitle) {
    const auto rich = std::make_shared<const KRTRichSearchSuggestion>("Rich", std::nullopt);
    Item item = Item::SearchEngine{rowContent("typed", "own"), "typed text", rich, false};
    EXPECT_EQ(item.title(), "typed text");
    EXPECT_EQ(item.leadingSubtitle(), "Rich");
    Item plain = Item::SearchEngine{rowContent("typed", "own"), std::nullopt, std::make_shared<const KRTRichSearchSuggestion>(std::nullopt, "e"), false};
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
    EXPECT_TRUE(Item(Item::History{rowContent("a"), data}).isTopHit());
    EXPECT_FALSE(Item(Item::QuickWebsiteSearch{rowContent("a")}).isTopHit());
}

TEST(KRTCompletionListItem, EqualityComparesEveryFieldAndObjectsByValue) {
    Item a = Item::History{rowContent("a"), addressMatch("https://a.test/")};
    Item sameByValue = Item::History{rowContent("a"), addressMatch("https://a.test/")};
    EXPECT_EQ(a, sameByValue);
    EXPECT_EQ(a.hash(), sameByValue.hash());
    EXPECT_NE(a, Item(Item::Bookmark{rowContent("a"), addressMatch("https://a.test/")}));
    EXPECT_NE(a, Item(Item::History{rowContent("a", "sub"), addressMatch("https://a.test/")}));

    Item firstAction = Item::Action{rowContent("one"), std::nullopt, Item::ActionType::clearRecentSearches};
    Item secondAction = Item::Action{rowContent("two"), std::nullopt, Item::ActionType::clearRecentSearches};
    EXPECT_EQ(firstAction.id(), secondAction.id());
    EXPECT_NE(firstAction, secondAction);

    std::unordered_set<Item> set{a, sameByValue, firstAction, secondAction};
    EXPECT_EQ(set.size(), 3u);
}

TEST(KRTCompletionListItem, HighlightedRangesAreKeptSortedAndMerged) {
    KRTHighlightedRanges ranges{{5, 7}, {0, 2}, {1, 3}, {7, 9}, {4, 4}};
    const std::set<std::pair<std::int64_t, std::int64_t>> expected{{0, 3}, {5, 9}};
    EXPECT_EQ(ranges.ranges(), expected);
    Content withRanges = rowContent("abc");
    withRanges.highlightedRanges = ranges;
    EXPECT_EQ(Item(Item::SuggestedSite{withRanges}).highlightedRanges(), ranges);
}

}  // namespace
