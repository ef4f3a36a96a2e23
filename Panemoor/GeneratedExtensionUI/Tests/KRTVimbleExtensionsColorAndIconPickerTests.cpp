/*
 * Checks the icon picker on two levels: the functions that group, search and hash symbols, and the
 * views built from them. The functions get small made-up catalogues and sections, so the expected
 * results can be worked out by hand; a further test runs the grouping on the system catalogue. The
 * views are built in a ui::Inspector, whose node tree is searched for strokes, grids, frames and
 * buttons. Selections live in variables of the tests, which the views read and write through
 * bindings, so those variables must outlive the inspector.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/LazyVGrid.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsColorAndIconPicker.h"

namespace icon_picker_tests {

using Categories = KRTVimbleExtensionsCustomizationView::ColorAndIconPickerView;
using IconCategory = KRTVimbleExtensionsCustomizationView::IconCategory;
using Sections = std::vector<IconCategory>;

// A catalogue of the test's own: categories in order, each with its symbols.
struct MadeCatalogue : outside::imaging::SymbolCatalogue {
    // A vector of pairs and not a map, because the order of the categories is part of what is
    // tested.
    std::vector<std::pair<std::string, std::vector<std::string>>> table;
    std::vector<outside::imaging::SymbolCategory> categories() const override {
        std::vector<outside::imaging::SymbolCategory> result;
        // The title differs from the key, so an expected section shows that its title came from
        // the catalogue.
        for (const auto& [key, symbols] : table) result.push_back({key, "Title " + key});
        return result;
    }
    std::vector<std::string> symbols(const std::string& key) const override {
        for (const auto& [k, symbols] : table)
            if (k == key) return symbols;
        // An unknown key gives an empty list, not an error.
        return {};
    }
};

TEST(IconCategories, SectionsFollowTheCatalogueWithTheRestOfTheCuratedSymbolsUnderOtherLast) {
    MadeCatalogue catalogue;
    catalogue.table = {{"all", {"star", "bolt", "leaf", "moon"}},
                       {"weather", {"moon", "bolt", "cloud"}},
                       {"empty", {"cloud"}},
                       {"shapes", {"star", "bolt"}},
                       {"whatsnew", {"leaf"}}};
    // In "weather", cloud is not curated and drops out, leaving moon and bolt in the category's
    // order. "empty" then has nothing left and gets no section. Bolt may stand in both "weather"
    // and "shapes". "all" and "whatsnew" make no sections, so leaf, listed only there, joins
    // pencil, which no category lists, under "Other" in curated order.
    const auto sections = Categories::makeIconCategories(catalogue, {"star", "bolt", "leaf", "moon", "pencil"});
    const Sections expected{{"weather", "Title weather", {"moon", "bolt"}},
                            {"shapes", "Title shapes", {"star", "bolt"}},
                            {"other", "Other", {"leaf", "pencil"}}};
    EXPECT_EQ(sections, expected);

    // Every curated symbol shown: no "Other"; no catalogue: "Other" alone; nothing curated: nothing.
    EXPECT_EQ(Categories::makeIconCategories(catalogue, {"moon", "star"}).size(), 2u);
    MadeCatalogue none;
    EXPECT_EQ(Categories::makeIconCategories(none, {"star", "bolt"}), (Sections{{"other", "Other", {"star", "bolt"}}}));
    EXPECT_TRUE(Categories::makeIconCategories(catalogue, {}).empty());
}

TEST(IconCategories, SearchFindsEachSymbolOnceInSectionOrderWithoutCaseOrDiacritics) {
    // With "STAR", section a gives star.fill and section b adds star; the second star.fill is
    // skipped because it was already found. The query "  s\t" is trimmed to "s" and also finds
    // sparkles. A blank query finds nothing, not everything.
    const Sections sections{{"a", "A", {"star.fill", "bolt"}}, {"b", "B", {"star", "star.fill", "sparkles"}}};
    struct Case {
        std::string query;
        std::vector<std::string> found;
    } cases[] = {{"STAR", {"star.fill", "star"}}, {"  s\t", {"star.fill", "star", "sparkles"}}, {"   ", {}}, {"cloud", {}},
                 {"STÁR", {"star.fill", "star"}}, {"spärk", {"sparkles"}}};
    for (const auto& c : cases) EXPECT_EQ(Categories::filteredSymbols(sections, c.query), c.found) << "'" << c.query << "'";
    // Here the accent is in the symbol's name, so both sides of the comparison must lose their
    // diacritics: plain "CAFE" finds café.fill, and "café" finds cafeteria.
    const Sections accented{{"a", "A", {"café.fill", "cafeteria", "cup"}}};
    for (const char* query : {"CAFE", "café", "Café"})
        EXPECT_EQ(Categories::filteredSymbols(accented, query), (std::vector<std::string>{"café.fill", "cafeteria"})) << query;
    EXPECT_FALSE(Categories::isSearching(" \t "));
    EXPECT_TRUE(Categories::isSearching(" star "));
}

TEST(IconCategories, EqualSectionsHashAlikeAndTheSymbolsOrderAndTheirSplitCount) {
    const IconCategory weather{"weather", "Weather", {"moon", "cloud"}};
    const std::hash<IconCategory> hash;
    EXPECT_EQ(hash(weather), hash(IconCategory{"weather", "Weather", {"moon", "cloud"}}));
    // Each entry is a near miss of weather. "mooncloud" joins the same letters into one symbol,
    // and "weatherWeather" with an empty title moves the border between id and title, so a hash of
    // the joined text alone would not tell them apart. Equal sections must hash alike by the rules
    // of std::hash; different hashes for unequal ones are an extra demand made for these values.
    const IconCategory others[] = {
        {"weather", "Weather", {"cloud", "moon"}},
        {"weather", "Weather", {"mooncloud"}},
        {"weather", "Weather", {"moon"}},
        {"weather", "Other", {"moon", "cloud"}},
        {"other", "Weather", {"moon", "cloud"}},
        {"weatherWeather", "", {"moon", "cloud"}},
    };
    for (const auto& other : others) EXPECT_NE(hash(weather), hash(other)) << other.id << " " << other.title << " " << other.symbols.size();
}

TEST(IconCategories, TheSystemCatalogueGivesEveryCuratedSymbolASection) {
    // A symbol may stand in several sections, so the final check asks only that it was seen, not
    // how often.
    std::map<std::string, int> seen;
    for (const auto& section : Categories::makeIconCategories()) {
        EXPECT_FALSE(section.symbols.empty()) << section.id;
        EXPECT_FALSE(Categories::excludedSymbolCategoryKeys().count(section.id)) << section.id;
        for (const auto& symbol : section.symbols) ++seen[symbol];
    }
    for (const auto& symbol : KRTVimbleExtension::curatedSymbols()) EXPECT_TRUE(seen.count(symbol)) << symbol;
}

// The strokes of the drawn layers of a button (its leaves that stroke a border, overlays
// included), with their widths.
std::vector<std::pair<outside::ui::Color, double>> strokesOf(const outside::ui::NodeRef& node) {
    std::vector<std::pair<outside::ui::Color, double>> strokes;
    auto children = node.children();
    for (const auto& layer : node.slot(outside::ui::Slot::overlay)) children.push_back(layer);
    if (children.empty())
        if (const auto* stroke = node.style("strokeBorder").get<outside::ui::Color>()) {
            // A stroke without a width is recorded as 0, which then fails the comparison with 2
            // instead of going unnoticed.
            const auto* width = node.style("strokeWidth").get<double>();
            strokes.emplace_back(*stroke, width ? *width : 0);
        }
    for (const auto& child : children)
        for (auto& stroke : strokesOf(child)) strokes.push_back(stroke);
    return strokes;
}

// A swatch or a symbol is ringed by a 2-point stroke in the chosen colour while it is the chosen
// one; the ring is clear otherwise. A click chooses it.
TEST(ColorAndIconPicker, TheChosenSwatchAndSymbolAreRingedByAStrokeInTheChosenColour) {
    namespace ui = outside::ui;
    using View = KRTVimbleExtensionsCustomizationView;
    using C = View::Color;
    struct Case {
        bool symbolButton;
        std::string selectedSymbol;
        C selectedColor;
        ui::Color ring;
    };
    // The button under test is the red swatch or the "star" symbol; the cases change only what is
    // selected. The symbol's ring takes the selected colour, so "star" chosen with teal is ringed
    // in teal.
    const std::vector<Case> cases{
        {false, "star", C::red, View::displayColor(C::red)},
        {false, "star", C::green, ui::Color::clear()},
        {true, "star", C::teal, View::displayColor(C::teal)},
        {true, "bolt", C::teal, ui::Color::clear()},
    };
    for (const auto& c : cases) {
        // The cases are const, so a click writes to these copies, which the bindings capture by
        // reference.
        std::string symbol = c.selectedSymbol;
        C color = c.selectedColor;
        ui::Binding<std::string> symbolBinding([&] { return symbol; }, [&](std::string v) { symbol = std::move(v); });
        ui::Binding<C> colorBinding([&] { return color; }, [&](C v) { color = v; });
        // Builds a new view on each call, so the second inspector reads the selection as the click
        // left it.
        auto button = [&] {
            return c.symbolButton ? ui::Element(View::IconGridButton{"star", symbolBinding, colorBinding}) : ui::Element(View::ColorCircleButton{C::red, colorBinding});
        };
        ui::Inspector inspector(button());
        // There is exactly one stroke in both states: an unchosen button keeps its 2-point ring in
        // the clear colour and does not lose it.
        EXPECT_EQ(strokesOf(inspector.root()), (std::vector<std::pair<ui::Color, double>>{{c.ring, 2}})) << c.symbolButton << " " << c.selectedSymbol;
        ASSERT_TRUE(inspector.root().byKind(ui::Kind::button).press());
        if (c.symbolButton) EXPECT_EQ(symbol, "star");
        else EXPECT_EQ(color, C::red);
        ui::Inspector after(button());
        // In the second case the click changes green to red, so the swatch's ring goes from clear
        // to red. A symbol button leaves the colour alone and is ringed in the one already
        // selected.
        EXPECT_EQ(strokesOf(after.root()).at(0).first, View::displayColor(c.symbolButton ? c.selectedColor : C::red)) << "ringed once chosen";
    }
}

// A picker over a chosen symbol and colour of the test's own.
struct PickerOfItsOwn {
    std::string symbol = "star";
    KRTVimbleExtensionsCustomizationView::Color color = KRTVimbleExtensionsCustomizationView::Color::red;
    // The bindings capture this object's address, so it must neither move nor go away before the
    // view. The tests declare it ahead of the inspector, which is therefore destroyed first.
    KRTVimbleExtensionsCustomizationView::ColorAndIconPickerView view() {
        return {outside::ui::Binding<std::string>([this] { return symbol; }, [this](std::string v) { symbol = std::move(v); }),
                outside::ui::Binding<KRTVimbleExtensionsCustomizationView::Color>([this] { return color; },
                                                                                  [this](KRTVimbleExtensionsCustomizationView::Color v) { color = v; })};
    }
};

// The swatches, in the order of the colours, and the symbols, a section per category, stand in
// grids of six flexible columns at least 10 points wide, which the renderer lays out as the
// platform does (a 60-point button centred in its column, drawn whole).
TEST(ColorAndIconPicker, SwatchesAndSymbolSectionsStandInGridsOfSixFlexibleColumns) {
    namespace ui = outside::ui;
    PickerOfItsOwn picker;
    ui::Inspector inspector(picker.view());
    const auto grids = inspector.root().allByKind(ui::Kind::grid);
    ASSERT_EQ(grids.size(), 2u);
    // Ten is the smallest width of a column. The infinite maximum checked below lets the six
    // columns grow with the room available.
    const std::vector<ui::GridItem> columns(6, ui::GridItem::flexible(10));
    for (const auto& grid : grids) {
        const auto* items = grid.style(ui::lazyVGridColumnsStyle).get<std::vector<ui::GridItem>>();
        ASSERT_TRUE(items);
        EXPECT_EQ(*items, columns);
        EXPECT_EQ(items->front().maximum, ui::Frame::infinity);
    }
    // Swatches are recognised by their accessibility labels, so this comparison checks the labels
    // as well as the order.
    std::vector<std::string> swatches;
    for (const auto& button : grids[0].allByKind(ui::Kind::button)) swatches.push_back(button.accessibilityLabel());
    std::vector<std::string> expected;
    for (auto c : KRTVimbleExtension::allCases()) expected.push_back(KRTVimbleExtension::localizedAccessibilityLabel(c));
    EXPECT_EQ(swatches, expected);
    EXPECT_EQ(grids[1].allByKind(ui::Kind::section).size(), Categories::makeIconCategories().size());
}

// The picker is at most 320 by 560 points and centred in the room it gets, never a fixed size.
TEST(ColorAndIconPicker, ThePickerIsAtMostItsLargestSizeAndCentred) {
    namespace ui = outside::ui;
    PickerOfItsOwn picker;
    ui::Inspector inspector(picker.view());
    const auto frame = inspector.byId("VimbleExtensionColorAndIconPicker")->frame();
    ASSERT_TRUE(frame);
    // With no fixed, minimum or ideal size set, the maximums below are the only limits and the
    // picker can shrink in a smaller space.
    EXPECT_FALSE(frame->width || frame->height || frame->minWidth || frame->minHeight || frame->idealWidth || frame->idealHeight);
    EXPECT_EQ(frame->maxWidth, 320);
    EXPECT_EQ(frame->maxHeight, 560);
    EXPECT_EQ(frame->alignment, ui::Alignment::center());
}

// The symbol grid builds the buttons of the rows in view only, as a window's scrolling area
// shows them; each symbol button takes clicks in the circle of its frame.
TEST(ColorAndIconPicker, OnlyTheSymbolButtonsInViewAreBuiltAndEachTakesClicksInItsCircle) {
    namespace ui = outside::ui;
    PickerOfItsOwn picker;
    // The inspector starts on an empty text so that the limit of two visible rows is set before
    // the picker becomes the root and is built.
    ui::Inspector inspector(ui::Text(""));
    inspector.graph().setDefaultVisibleListRows(2);
    inspector.graph().setRoot(picker.view());
    inspector.update();
    const auto grids = inspector.root().allByKind(ui::Kind::grid);
    ASSERT_EQ(grids.size(), 2u);
    EXPECT_EQ(grids[0].allByKind(ui::Kind::button).size(), KRTVimbleExtension::allCases().size()) << "the swatches are all in view";
    // A symbol listed in two sections counts twice, as it is offered in each.
    std::size_t offered = 0;
    for (const auto& section : Categories::makeIconCategories()) offered += section.symbols.size();
    // The limit allows for the two visible rows and a margin on both sides. With fewer rows in the
    // catalogue, the bounds on the number of buttons below would show nothing about rows being
    // left out.
    ASSERT_GT(grids[1].node().listRowCount(), 2 + 2 * ui::ViewGraph::listRowMargin) << "the catalogue fills more rows than are built";
    const auto built = grids[1].allByKind(ui::Kind::button);
    EXPECT_GT(built.size(), 0u);
    // The grid stands at its top, so only the margin below the visible rows is added: at most six
    // buttons in each of 2 plus listRowMargin rows.
    EXPECT_LE(built.size(), 6 * (2 + ui::ViewGraph::listRowMargin)) << "symbol buttons out of view were built";
    EXPECT_LT(built.size(), offered);
    for (const auto& button : built) {
        const auto* shape = button.style("contentShape").get<std::string>();
        ASSERT_TRUE(shape);
        EXPECT_EQ(*shape, "circle");
    }
    EXPECT_TRUE(inspector.byId("VimbleExtensionIcon " + Categories::makeIconCategories().back().symbols.back()).exists())
        << "a symbol further down is built when scrolled to";
}

}  // namespace icon_picker_tests
