/*
 * Checks the completion icon, the cell's view model and the text styling the cell draws. Most
 * tests write to a model or icon and read the derived values back; those about drawing put the
 * view through an inspector and look at the resulting elements. The graphic icons flag and the
 * preferred body font size are set through global calls, so tests that change them put the
 * defaults back. Observer tests record what a field reads at the moment a notice arrives, which
 * tells a notice sent before the write from one sent after it.
 */
#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/PreferredFont.h"
#include "Panemoor/CompletionList/KRTCompletionListCellView.h"
#include "Panemoor/CompletionList/KRTCompletionListIcon.h"
#include "Panemoor/CompletionList/Tests/Helpers/KRTCompletionListTestItems.h"
#include "Outside/Velloway/Search/KRTResultRanker.h"

namespace {

using Item = KRTCompletionListItem;
using Content = Item::CompletionContent;
using Size = KRTCompletionListIconViewImageSize;

// Sets the graphic icons flag for the test and restores the defaults after it.
struct GraphicIcons {
    // The flag has to be in place before the icon or model under test is made, so tests declare
    // this guard first and keep it in scope.
    explicit GraphicIcons(bool on) { KRTResultRanker::setSearchParameters(std::make_shared<const KRTTrialSearchParameters>("test", on)); }
    ~GraphicIcons() { KRTResultRanker::setSearchParameters(nullptr); }
};

// Takes a whole content, unlike the shared search item helper, so a test can also set the
// subtitles.
Item searchRow(Content content, KRTRichSearchSuggestionPtr rich = nullptr) { return Item::SearchEngine{std::move(content), std::nullopt, rich, false}; }

// A weight that isn't a number reads as -1, which matches no weight expected here; a string
// without a font attribute throws at the lookup.
double weightOf(const outside::AttributedString& string, std::size_t index) {
    const auto& font = string.attributesAtIndex(index).at(std::string(kKRTCompletionFontAttribute));
    return font.find("weight")->asDouble().value_or(-1);
}

// Looks only at whether a foreground colour is set, not at which one.
bool secondaryAt(const outside::AttributedString& string, std::size_t index) {
    return string.attributesAtIndex(index).contains(kKRTCompletionForegroundColorAttribute);
}

// A length between two sizes is refused, not rounded: 26 is medium and 28 is large, but 27 gives
// no size.
TEST(KRTCompletionListIcon, ImageSizesComeOnlyFromTheirLengths) {
    EXPECT_EQ(Size::fromRawValue(26), Size::medium);
    EXPECT_EQ(Size::fromRawValue(27), std::nullopt);
    EXPECT_EQ(Size::rawValue(Size::large), 28);
}

TEST(KRTCompletionListIcon, TheGraphicIconsFlagPicksTheSizeClassAtCreation) {
    struct Case {
        bool graphic;
        Size::Value symbol, favicon;
    };
    for (auto c : {Case{true, Size::large, Size::medium}, Case{false, Size::small, Size::small}}) {
        // The guard lives for one pass of the loop, so each case creates its icons under its own
        // flag and the default returns before the next.
        GraphicIcons flag(c.graphic);
        auto source = std::make_shared<outside::Observable<bool>>(false);
        EXPECT_EQ(KRTCompletionListIcon::make("star", source)->imageSize(), c.symbol);
        EXPECT_EQ(KRTCompletionListIcon::make(outside::ui::BitmapImage{}, source)->imageSize(), c.favicon);
    }
}

TEST(KRTCompletionListIcon, HighlightFollowsItsSourceFromTheStart) {
    auto source = std::make_shared<outside::Observable<bool>>(true);
    auto icon = KRTCompletionListIcon::make("star", source);
    EXPECT_TRUE(icon->isHighlighted().get());
    source->set(false);
    EXPECT_FALSE(icon->isHighlighted().get());
    // A direct write must not cut the icon off from its source. The source is false here, so
    // setting it true and then false makes two real changes; an icon that had stopped following
    // would still read true at the end.
    icon->isHighlighted().set(true);
    source->set(true);
    source->set(false);
    EXPECT_FALSE(icon->isHighlighted().get());
}

TEST(KRTCompletionListIcon, TheGraphicStyleSizesTileAndSymbolFromTheShorterSide) {
    struct Case {
        bool graphic;
        bool highlighted;
        double fontSize;
        outside::ui::Color::Kind colour;
    };
    // The sides are 40 and 28, so 28 is the one that counts. Without the graphic style the symbol
    // takes all of it; with the style it shrinks to 15 to sit inside the tile, and highlighting
    // changes its colour but not its size.
    for (auto c : {Case{true, false, 15, outside::ui::Color::Kind::secondary}, Case{true, true, 15, outside::ui::Color::Kind::primary},
                   Case{false, false, 28, outside::ui::Color::Kind::primary}}) {
        GraphicIcons flag(c.graphic);
        outside::ui::Inspector ui(KRTCompletionListIconView::symbolLayers("star", c.highlighted, 3, 40, 28));
        auto symbol = ui.root().byKind(outside::ui::Kind::image);
        ASSERT_TRUE(symbol);
        EXPECT_EQ(symbol.symbol(), "star");
        EXPECT_DOUBLE_EQ(symbol->font()->size, c.fontSize);
        EXPECT_EQ(symbol->foreground()->kind, c.colour);
        auto tile = ui.byId("completionIconTile");
        EXPECT_EQ(tile.exists(), c.graphic);
        // The plain style has no tile, so there is nothing further to inspect.
        if (!c.graphic) continue;
        // What the renderer draws: a fill of the tertiary system fill, rounded 7 by 7, continuous.
        EXPECT_EQ(tile.style("fill"), outside::ui::AnyTag(outside::ui::Color::tertiarySystemFill()));
        EXPECT_EQ(tile.style("cornerSize"), outside::ui::AnyTag(std::pair{7.0, 7.0}));
        EXPECT_EQ(tile.style("continuousCorners"), outside::ui::AnyTag(true));
    }
}

TEST(KRTCompletionListIcon, AHostingControllerStartsUnhighlightedWithItsName) {
    auto controller = KRTCompletionListIconHostingController::initWithSymbolName("clock");
    EXPECT_EQ(controller->symbolName(), "clock");
    EXPECT_FALSE(controller->isHighlighted());
    EXPECT_EQ(controller->symbolOffset(), 0);
    // With no symbol name the view falls back to the globe. The inspector is made after the name
    // is cleared, so it reads the view in that state.
    controller->setSymbolName(std::nullopt);
    outside::ui::Inspector ui(controller->view());
    EXPECT_EQ(ui.root().byKind(outside::ui::Kind::image).symbol(), "globe");
}

// Counts will-change notices and records what a field read when each came.
template <typename Read>
struct WillChange {
    // The callback captures this object's address, so a recorder must stay where it was made and
    // must not be copied or moved.
    WillChange(outside::Subject<void>& signal, Read read)
        : subscription(signal.subscribe([this, read] { seen.push_back(read()); })) {}
    // Declared before the subscription so that it exists before the first notice can arrive and is
    // destroyed after the subscription.
    std::vector<decltype(std::declval<Read>()())> seen;
    outside::Subscription subscription;
};

// Every write is announced before it is stored and then published, an equal one too.
TEST(KRTCompletionListIcon, ObserversHearOfEachWriteBeforeIt) {
    auto source = std::make_shared<outside::Observable<bool>>(false);
    auto icon = KRTCompletionListIcon::make("star", source);
    WillChange names(icon->objectWillChange(), [&] { return icon->symbolName().get(); });
    std::vector<std::optional<std::string>> published;
    auto publisher = icon->symbolName().observe([&](const auto&, const auto& now) { published.push_back(now); });
    icon->symbolName().set("clock");
    icon->symbolName().set("clock");
    // The first notice still reads "star", since "clock" isn't stored yet. The second reads
    // "clock" from the first write, which shows that the equal write was announced as well.
    EXPECT_EQ(names.seen, (std::vector<std::optional<std::string>>{"star", "clock"}));
    EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"clock", "clock"}));
    WillChange highlight(icon->objectWillChange(), [&] { return icon->isHighlighted().get(); });
    source->set(true);
    icon->symbolOffset().set(2);
    // The source's change reaches the icon as a write, announced while the highlight still reads
    // false. The offset write then sends a notice on the same signal, by which time the highlight
    // reads true.
    EXPECT_EQ(highlight.seen, (std::vector<bool>{false, true}));
}

// A host's icon that keeps its symbol name in a field of its own.
class FixedSymbolIcon : public KRTCompletionListIcon {
public:
    static std::shared_ptr<FixedSymbolIcon> make() { return std::shared_ptr<FixedSymbolIcon>(new FixedSymbolIcon()); }
    KRTCompletionListPublished<std::optional<std::string>>& symbolName() override { return fixed_; }

private:
    // Built on the base's change signal, so writes to this field are announced like those to the
    // fields it stands beside. The base is constructed first, so the signal exists by then.
    KRTCompletionListPublished<std::optional<std::string>> fixed_{objectWillChange(), "bolt"};
};

TEST(KRTCompletionListIcon, ASubclassCanReplaceAField) {
    // Held as the base type, so the new field is reached only through the virtual accessor, both
    // by the view and by the write below.
    std::shared_ptr<KRTCompletionListIcon> icon = FixedSymbolIcon::make();
    outside::ui::Inspector ui(icon->view());
    EXPECT_EQ(ui.root().byKind(outside::ui::Kind::image).symbol(), "bolt");
    icon->symbolName().set("star");
    ui.update();
    EXPECT_EQ(ui.root().byKind(outside::ui::Kind::image).symbol(), "star");
}

TEST(KRTCompletionListCellViewModel, ObserversHearOfEachWriteBeforeIt) {
    KRTCompletionListCellViewModel model;
    WillChange hidden(model.objectWillChange(), [&] { return model.shouldHideSubtitle.get(); });
    std::vector<bool> published;
    auto publisher = model.shouldHideSubtitle.observe([&](bool, bool now) { published.push_back(now); });
    model.shouldHideSubtitle.set(true);
    model.shouldHideSubtitle.set(true);
    model.isHighlighted->set(false);
    model.subtitlePriority.set(KRTCompletionListCellViewSubtitlePriority::trailing);
    // Four writes give four notices, as the three fields share one signal. Only the first comes
    // before the hidden flag is stored and reads false; the highlight and priority writes leave
    // the flag at true. The field's own observer hears just its two writes.
    EXPECT_EQ(hidden.seen, (std::vector<bool>{false, true, true, true})) << "equal writes are announced too";
    EXPECT_EQ(published, (std::vector<bool>{true, true}));
    WillChange item(model.objectWillChange(), [&] { return model.completionItem().has_value(); });
    model.setCompletionItem(searchRow(completionContent("cats")));
    ASSERT_FALSE(item.seen.empty());
    // Only the first notice is checked, which leaves open how many notices a single item write
    // brings.
    EXPECT_FALSE(item.seen.front()) << "told before the item is stored";
}

TEST(KRTCompletionListCellViewModel, ANewModelShowsNothing) {
    // The flag is on to show that a model without an item still starts with the small size; the
    // larger one comes with an item.
    GraphicIcons flag(true);
    KRTCompletionListCellViewModel model;
    EXPECT_EQ(model.title().length(), 0u);
    EXPECT_EQ(model.leadingSubtitle(), std::nullopt);
    EXPECT_FALSE(model.shouldShowSubtitleRow());
    EXPECT_EQ(model.imageSize.get(), Size::small);
    EXPECT_EQ(model.icon.get(), nullptr);
}

TEST(KRTCompletionListCellViewModel, TheSecondLineDependsOnTheKindOfRow) {
    const auto rich = std::make_shared<const KRTRichSearchSuggestion>("rich", std::nullopt);
    // A history row has a second line even without subtitles, while a quick website search has
    // none even with one. A search row needs a trailing subtitle that isn't empty: empty texts
    // don't count, and a rich suggestion alone doesn't bring the line.
    const std::pair<Item, bool> cases[] = {
        {completionHistoryItem(completionContent("a")), true},
        {searchRow(completionContent("a", "", "")), false},
        {searchRow(completionContent("a"), rich), false},
        {searchRow(completionContent("a", std::nullopt, "t")), true},
        {Item::QuickWebsiteSearch{completionContent("a", "sub")}, false},
    };
    for (const auto& [item, twoLines] : cases) {
        KRTCompletionListCellViewModel model;
        model.setCompletionItem(item);
        EXPECT_EQ(model.shouldShowSubtitleRow(), twoLines) << item.id();
    }
    KRTCompletionListCellViewModel model;
    model.setCompletionItem(searchRow(completionContent("a"), rich));
    // The rich suggestion's text still serves as the leading subtitle, though this row shows no
    // second line.
    EXPECT_EQ(model.leadingSubtitle()->string(), "rich");
}

TEST(KRTCompletionListCellViewModel, TitleWeightsFollowTheSecondLineAndHighlights) {
    KRTCompletionListCellViewModel model;
    model.setCompletionItem(completionHistoryItem(completionContent("abcdef")));
    // Without highlights, the title is heavier while a second line shows, 0.2, and drops to 0.0
    // once the subtitle is hidden.
    EXPECT_DOUBLE_EQ(weightOf(model.title(), 0), 0.2);
    model.shouldHideSubtitle.set(true);
    EXPECT_DOUBLE_EQ(weightOf(model.title(), 0), 0.0);
    model.shouldHideSubtitle.set(false);

    Content highlighted = completionContent("abcdef");
    // The second number is an exclusive end, not a length: {1, 3} makes characters 1 and 2
    // secondary and leaves 3 alone. The title's weight is 0.0 although the row has a second line.
    highlighted.highlightedRanges = KRTHighlightedRanges{{1, 3}};
    model.setCompletionItem(completionHistoryItem(highlighted));
    const auto title = model.title();
    EXPECT_DOUBLE_EQ(weightOf(title, 0), 0.0);
    EXPECT_FALSE(secondaryAt(title, 0));
    EXPECT_TRUE(secondaryAt(title, 1));
    EXPECT_TRUE(secondaryAt(title, 2));
    EXPECT_FALSE(secondaryAt(title, 3));

    // An empty set of ranges differs from an absent one: no character turns secondary, yet the
    // weight is 0.0 and not the 0.2 of a title without ranges.
    highlighted.highlightedRanges = KRTHighlightedRanges{};
    model.setCompletionItem(completionHistoryItem(highlighted));
    EXPECT_DOUBLE_EQ(weightOf(model.title(), 0), 0.0);
    EXPECT_FALSE(secondaryAt(model.title(), 1));
}

TEST(KRTCompletionListCellViewModel, SubtitlesAreSecondaryCaptionsAndEmptyOnesAreNone) {
    KRTCompletionListCellViewModel model;
    // The leading text is empty but present and must read as none, while the trailing one beside
    // it is kept.
    model.setCompletionItem(completionHistoryItem(completionContent("a", "", "trail")));
    EXPECT_EQ(model.leadingSubtitle(), std::nullopt);
    const auto trailing = model.trailingSubtitle();
    ASSERT_TRUE(trailing);
    EXPECT_DOUBLE_EQ(weightOf(*trailing, 0), 0.1);
    EXPECT_TRUE(secondaryAt(*trailing, 0));
}

TEST(KRTCompletionListCellViewModel, SearchRowsGetANewMagnifyingGlassOnEveryWrite) {
    GraphicIcons flag(true);
    KRTCompletionListCellViewModel model;
    model.setCompletionItem(searchRow(completionContent("a")));
    auto first = model.icon.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->symbolName().get(), "magnifyingglass");
    EXPECT_EQ(model.imageSize.get(), Size::large);
    model.isHighlighted->set(true);
    EXPECT_TRUE(first->isHighlighted().get());

    // A direct write lasts until the row's highlight is next written, whatever its value.
    first->isHighlighted().set(false);
    // The model's highlight is already true, so this is an equal write; it must still be passed on
    // to the icon, which was set to false directly.
    model.isHighlighted->set(true);
    EXPECT_TRUE(first->isHighlighted().get());

    model.setCompletionItem(completionHistoryItem(completionContent("b")));
    // A history item doesn't touch the icon, so the magnifying glass of the earlier search row
    // stays in place.
    EXPECT_EQ(model.icon.get(), first);
    model.setCompletionItem(searchRow(completionContent("a")));
    // The content equals that of the first search row, yet the icon is a new object. The test
    // still holds the first one, so its address can't have been reused and comparing pointers is
    // enough.
    EXPECT_NE(model.icon.get(), first);
}

// Reads the font of the first character, so the string must not be empty.
double pointSizeOf(const outside::AttributedString& string) {
    const auto& font = string.attributesAtIndex(0).at(std::string(kKRTCompletionFontAttribute));
    return font.find("pointSize")->asDouble().value_or(-1);
}

// Texts take the desktop's preferred body and caption sizes at each read, so they follow the
// person's text size; the row draws their weights as given, between the steps.
TEST(KRTCompletionListCellViewModel, TextsFollowThePreferredFontsAndKeepTheirWeights) {
    KRTCompletionListCellViewModel model;
    model.setCompletionItem(completionHistoryItem(completionContent("title", "lead", "trail")));
    struct Case {
        double body;
        double title, subtitle;
    };
    // Captions scale with the body size: 13 gives 10, and 26 gives 20. Zero brings back the
    // default, and it comes after 26 so that a size left over from the previous case would show.
    // The same model serves all cases without a new item, so the sizes have to be worked out at
    // each read.
    for (auto c : {Case{13, 13, 10}, Case{26, 26, 20}, Case{0, 13, 10}}) {
        outside::ui::setPreferredBodyFontPointSize(c.body);
        EXPECT_DOUBLE_EQ(pointSizeOf(model.title()), c.title) << c.body;
        EXPECT_DOUBLE_EQ(pointSizeOf(*model.leadingSubtitle()), c.subtitle) << c.body;
        EXPECT_DOUBLE_EQ(pointSizeOf(*model.trailingSubtitle()), c.subtitle) << c.body;
        outside::ui::Inspector row(KRTCompletionListCellView::subtitleRow(model, outside::ui::DynamicTypeSize::large));
        const auto texts = row.root().allByKind(outside::ui::Kind::text);
        // Leading subtitle, separator and trailing subtitle, in that order, which makes index 1
        // the separator.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1].text(), " \u2022 ");
        EXPECT_DOUBLE_EQ(texts[1]->font()->size, c.subtitle) << "the separator is a caption too";
    }
    outside::ui::setPreferredBodyFontPointSize(0);

    // These are the weights the model gives a title above a second line and a subtitle. Each has
    // to reach the drawn font as a continuous weight with its exact value.
    for (double weight : {0.2, 0.1}) {
        outside::AttributedString text("w", {{std::string(kKRTCompletionFontAttribute), outside::Value::Dictionary{{"pointSize", 13.0}, {"weight", weight}}}});
        outside::ui::Inspector drawn(KRTCompletionListCellView::styledText(text));
        const auto font = drawn.root().byKind(outside::ui::Kind::text)->font();
        ASSERT_TRUE(font && font->continuousWeight);
        EXPECT_DOUBLE_EQ(*font->continuousWeight, weight);
    }
}

}  // namespace
