/*
 * Builds the picker that sets an extension's colour and symbol through two bindings shared with
 * its buttons. The curated symbols are grouped once per process into the system catalogue's
 * categories, and `body` shows them as titled sections or, while a search is on, as one flat list
 * of matches. A click writes the offered value into a binding, and the buttons compare themselves
 * with the bindings to draw their selected state. The search text and focus are the picker's own
 * view state.
 */
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsColorAndIconPicker.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/LazyVGrid.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/WebViewHelpers/Interface/KRTIntelligencePromptField.h"
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"

namespace ui = outside::ui;
using Picker = KRTVimbleExtensionsCustomizationView::ColorAndIconPickerView;
using IconCategory = KRTVimbleExtensionsCustomizationView::IconCategory;

// Feeds the fields in a fixed order into a running seed, so the order of the symbols matters as
// well as their names. Any field that takes part in equality can be left out here, but a field
// that equality ignores must not be added, or equal categories could hash differently. The value
// is good only within one run of the process, as `std::hash` promises no more.
std::size_t IconCategory::hash() const {
    std::size_t seed = 0;
    const auto feed = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    feed(std::hash<std::string>{}(id));
    feed(std::hash<std::string>{}(title));
    feed(symbols.size());
    for (const auto& symbol : symbols) feed(std::hash<std::string>{}(symbol));
    return seed;
}

namespace {

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone has no first character to keep. Without this return, `substr` would be
    // given `npos` as its start and throw.
    if (first == std::string::npos) return {};
    // For two spaces, "star fill" and a tab, the first kept index is 2 and the last is 10, so 10 -
    // 2 + 1 = 9 characters remain. Inner spaces stay, and so do line breaks at the ends.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

const std::set<std::string>& Picker::excludedSymbolCategoryKeys() {
    static const std::set<std::string> excluded{"all", "multicolor", "variablecolor", "whatsnew"};
    return excluded;
}

// Keeps the catalogue's order for categories and for the symbols within them, dropping symbols
// that are not curated. A symbol may appear in several categories. With a, b and c curated, and
// the catalogue holding "all" (a, b, c), x (a, b) and y (b), the result is x (a, b), y (b) and
// Other (c).
std::vector<IconCategory> Picker::makeIconCategories(const outside::imaging::SymbolCatalogue& catalogue, const std::vector<std::string>& curated) {
    const std::set<std::string> curatedSet(curated.begin(), curated.end());
    std::set<std::string> used;
    std::vector<IconCategory> result;
    for (const auto& category : catalogue.categories()) {
        // Skipped before `used` is filled, so a curated symbol found only in an excluded category
        // still reaches Other and can be picked.
        if (excludedSymbolCategoryKeys().count(category.key)) continue;
        std::vector<std::string> kept;
        for (const auto& symbol : catalogue.symbols(category.key))
            if (curatedSet.count(symbol)) kept.push_back(symbol);
        if (kept.empty()) continue;
        // Must come before the next line, which moves `kept` away.
        used.insert(kept.begin(), kept.end());
        result.push_back({category.key, category.title, std::move(kept)});
    }
    std::vector<std::string> others;
    // The leftovers follow the order of the curated list, as no catalogue category gives them one.
    for (const auto& symbol : curated)
        if (!used.count(symbol)) others.push_back(symbol);
    static const std::string other = KRTLookUpLocalizedString("Other");
    if (!others.empty()) result.push_back({"other", other, std::move(others)});
    return result;
}

const std::vector<IconCategory>& Picker::makeIconCategories() {
    // Built on the first call and kept for the process, so the reference stays valid and later
    // pickers do not walk the catalogue again. Titles keep the language they had at that first
    // call.
    static const std::vector<IconCategory> symbolCategoriesCache =
        makeIconCategories(outside::imaging::SymbolCatalogue::system(), KRTVimbleExtension::curatedSymbols());
    return symbolCategoriesCache;
}

// A query of only spaces or tabs does not count as a search, so the sections stay on screen while
// a person has typed nothing else.
bool Picker::isSearching(const std::string& query) { return !trimmedOfSpacesAndTabs(query).empty(); }

// Matches against symbol names, not category titles, and returns them in the order of their first
// appearance. An empty needle gives no symbols rather than all of them, so `body` asks
// `isSearching` first.
std::vector<std::string> Picker::filteredSymbols(const std::vector<IconCategory>& categories, const std::string& query) {
    const std::string needle = trimmedOfSpacesAndTabs(query);
    std::vector<std::string> result;
    if (needle.empty()) return result;
    // Letters as the person's language compares them, ignoring case and diacritics.
    const LumoraLocalizedContainment containment(needle, true);
    // A symbol listed in two categories must come out once here, since the flat list uses the
    // symbol as the cell's identity.
    std::set<std::string> seen;
    for (const auto& category : categories)
        for (const auto& symbol : category.symbols)
            if (!seen.count(symbol) && containment.isFound(symbol)) {
                seen.insert(symbol);
                result.push_back(symbol);
            }
    return result;
}

namespace {

// A filled circle `diameter` points across (drawn by a layer of its own: an empty view is none).
ui::Element disc(double diameter, ui::Color color) { return ui::ZStack({}).frame(diameter, diameter).style("circleFill", color); }

// A ring 44 points across, stroked 2 points wide inside its bounds; clear when not shown.
ui::Element selectionRing(std::optional<ui::Color> color) {
    // The ring is present even when clear, so selecting a button changes its paint and not its
    // layout.
    return ui::ZStack({})
        .frame(44, 44)
        .style("circleFill", ui::Color::clear())
        .style("strokeBorder", color.value_or(ui::Color::clear()))
        .style("strokeWidth", 2.0);
}

// A button over drawn layers: the toolkit draws a button's own label as its text and symbol
// only, so the shapes stand behind a plain button that holds the symbol (or nothing).
// The button and its layers are `side` points across, padded by 8 on every side; a round
// button takes only the clicks inside the circle of its frame.
ui::Element overLayers(std::vector<ui::Element> layers, ui::Element button, double side = 44, bool round = false) {
    // The frame is set before the content shape, so the circle is that of the `side` by `side`
    // area and not of the smaller label.
    button = button.buttonStyle("plain").frame(side, side);
    if (round) button = button.style("contentShape", std::string("circle"));
    // Added last so that the button lies above the shapes and receives the clicks. With the
    // padding, a side of 44 takes 44 + 2 * 8 = 60 points, and a side of 36 takes 52.
    layers.push_back(std::move(button));
    return ui::ZStack(std::move(layers)).frame(side, side).padding(8);
}

// `columns` flexible columns, each at least 10 points wide.
ui::Element grid(std::vector<ui::Element> content, int columns, std::optional<double> spacing) {
    // The round brackets select the constructor that repeats one item `columns` times. The count
    // must not be negative, because the cast to an unsigned size would make it enormous.
    return ui::LazyVGrid(std::vector<ui::GridItem>(std::size_t(columns), ui::GridItem::flexible(10)), std::move(content), spacing);
}

}  // namespace

ui::Element KRTVimbleExtensionsCustomizationView::ColorCircleButton::body(ui::Context&) const {
    const auto display = displayColor(color);
    const bool isSelected = selectedColor.get() == color;
    // The binding and the colour are copied for the click handler, which runs after this call has
    // returned and so must not refer to its locals or to this view.
    auto selected = selectedColor;
    auto offered = color;
    // The swatch is as large as its disc; the ring over it reaches 4 points beyond it.
    return overLayers({disc(36, display).overlay(ui::ZStack({selectionRing(isSelected ? std::optional(display) : std::nullopt)}).padding(-4))},
                      ui::Button(ui::EmptyView(), [selected, offered] { selected.set(offered); })
                          .accessibilityLabel(KRTVimbleExtension::localizedAccessibilityLabel(color)),
                      36);
}

ui::Element KRTVimbleExtensionsCustomizationView::IconGridButton::body(ui::Context&) const {
    const bool isSelected = selectedSymbol.get() == symbol;
    // Taken from the colour binding, so the selected symbol's ring and disc follow the colour
    // chosen in the swatches above.
    const auto display = displayColor(selectedColor.get());
    auto selected = selectedSymbol;
    auto offered = symbol;
    // An unselected symbol keeps both layers in clear, leaving just the secondary-coloured symbol
    // visible in a cell of the same size.
    return overLayers({selectionRing(isSelected ? std::optional(display) : std::nullopt), disc(36, isSelected ? display : ui::Color::clear())},
                      // The symbol in the body font at the medium text size, whatever the person's setting.
                      // Looked up among all the system's symbols, internal ones too.
                      ui::Button(ui::Image(symbol)
                                     .style("includesInternalSymbols", true)
                                     .font(ui::Font{ui::Font::Style::body})
                                     .foregroundStyle(isSelected ? ui::Color{ui::Color::Kind::white} : ui::Color::secondary())
                                     .frame(36, 36)
                                     .environment(ui::env::dynamicTypeSize, ui::DynamicTypeSize::medium),
                                 [selected, offered] { selected.set(offered); })
                          .accessibilityIdentifier("VimbleExtensionIcon " + symbol),
                      44, true);
}

ui::Frame Picker::bounds() {
    ui::Frame frame;
    frame.maxWidth = maxWidth;
    frame.maxHeight = maxHeight;
    return frame.aligned(ui::Alignment::center());
}

ui::Element Picker::body(ui::Context& cx) const {
    // The categories are handed over as a function, not a value. Even when it runs again for
    // another picker, it copies the process-wide list rather than rebuilding it.
    auto categoriesState = cx.lazyState<std::vector<IconCategory>>("categories", [] { return makeIconCategories(); });
    auto query = cx.state<std::string>("searchQuery", std::string());
    auto focused = cx.state<bool>("isSearchFocused", false);
    const auto categories = categoriesState.get();
    static const std::string title = KRTLookUpLocalizedString("Choose Icon");
    static const std::string search = KRTLookUpLocalizedString("Search");

    KRTIntelligencePromptField<bool> field;
    field.placeholder = search;
    field.text = query.binding();
    field.focus = focused.binding();
    field.focusValue = true;
    field.unfocusedValue = false;
    field.isGlass = true;
    field.showClearTextButton = true;
    field.collapsesWhenUnfocused = true;
    field.leadingSystemImage = "magnifyingglass";
    field.showsUnfocusedBorder = true;
    // Submitting has nothing left to do, because the list below is worked out from the query's
    // current text each time `body` runs.
    field.onSubmit = [] {};

    std::vector<ui::Element> swatches;
    for (auto color : KRTVimbleExtension::allCases())
        swatches.push_back(ui::Element(ColorCircleButton{color, selectedColor}).id(std::string(KRTVimbleExtension::rawValue(color))));

    // Capturing `this` is fine as the lambda is used only within this call; each button gets its
    // own copies of the bindings. The identity is the symbol's name, so a cell is matched by
    // symbol and not by position as the search narrows.
    auto symbolButton = [this](const std::string& symbol) { return ui::Element(IconGridButton{symbol, selectedSymbol, selectedColor}).id(symbol); };
    std::vector<ui::Element> symbols;
    if (isSearching(query.get())) {
        // Matches are bare cells without section headers. When nothing matches, the grid is simply
        // empty.
        for (const auto& symbol : filteredSymbols(categories, query.get())) symbols.push_back(symbolButton(symbol));
    } else {
        for (const auto& category : categories) {
            std::vector<ui::Element> cells;
            for (const auto& symbol : category.symbols) cells.push_back(symbolButton(symbol));
            // Each section carries the category's key as its identity, not its localized title.
            // The spacer after the title pushes it to the leading edge of the header.
            symbols.push_back(ui::Section(std::move(cells),
                                          ui::HStack({ui::Text(category.title).font(ui::Font{ui::Font::Style::subheadline, ui::Font::Weight::semibold})
                                                          .foregroundStyle(ui::Color::secondary()),
                                                      ui::Spacer()})
                                              .padding(ui::EdgeInsets{sectionHeaderVerticalPadding, 10, sectionHeaderVerticalPadding, 10}))
                                  .id(category.id));
        }
    }
    // The stack's own spacing is 0, so the gaps between parts come from the paddings alone. Only
    // the symbols sit in the scroll view, which keeps the title, search field and swatches in
    // place. Both grids use the same column count and side padding, so their columns line up.
    return ui::VStack({ui::Text(title).font(ui::Font{ui::Font::Style::headline}).padding(ui::EdgeInsets{halvoOSTitleTopPadding, 0, 0, 0}),
                       ui::Element(field).padding(ui::EdgeInsets{halvoOSSearchFieldVerticalPadding, 10, halvoOSSearchFieldVerticalPadding, 10}),
                       ui::Divider().padding(ui::EdgeInsets{colorsVerticalPadding, 0, colorsVerticalPadding, 0}),
                       // The colour grid keeps the default row spacing.
                       grid(std::move(swatches), columnCount, std::nullopt).padding(ui::EdgeInsets{0, 10, 0, 10}),
                       ui::Divider().padding(ui::EdgeInsets{colorsVerticalPadding, 0, colorsVerticalPadding, 0}),
                       ui::ScrollView(grid(std::move(symbols), columnCount, gridRowSpacing).padding(ui::EdgeInsets{0, 10, 0, 10})).style("showsIndicators", false)},
                      0)
        // At most this large, centred in the room it gets.
        .frame(bounds())
        .accessibilityIdentifier("VimbleExtensionColorAndIconPicker");
}
