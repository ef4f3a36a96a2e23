#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsColorAndIconPicker.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/WebViewHelpers/Interface/KRTIntelligencePromptField.h"

namespace ui = outside::ui;

namespace KRTVimbleExtensionsIconCategories {
namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool isExcludedKey(const std::string& key) {
    static const std::set<std::string> excluded{"all", "multicolor", "variablecolor", "whatsnew"};
    return excluded.count(key) > 0;
}

std::vector<KRTVimbleExtensionsIconCategory> make(const outside::imaging::SymbolCatalogue& catalogue, const std::vector<std::string>& curated) {
    const std::set<std::string> curatedSet(curated.begin(), curated.end());
    std::set<std::string> used;
    std::vector<KRTVimbleExtensionsIconCategory> result;
    for (const auto& category : catalogue.categories()) {
        if (isExcludedKey(category.key)) continue;
        std::vector<std::string> kept;
        for (const auto& symbol : catalogue.symbols(category.key))
            if (curatedSet.count(symbol)) kept.push_back(symbol);
        if (kept.empty()) continue;
        used.insert(kept.begin(), kept.end());
        result.push_back({category.key, category.title, std::move(kept)});
    }
    std::vector<std::string> others;
    for (const auto& symbol : curated)
        if (!used.count(symbol)) others.push_back(symbol);
    if (!others.empty()) result.push_back({"other", KRTLookUpLocalizedString("Other"), std::move(others)});
    return result;
}

const std::vector<KRTVimbleExtensionsIconCategory>& shared() {
    static const std::vector<KRTVimbleExtensionsIconCategory> categories =
        make(outside::imaging::SymbolCatalogue::system(), KRTVimbleExtension::curatedSymbols());
    return categories;
}

bool isSearching(const std::string& query) { return !trimmedOfSpacesAndTabs(query).empty(); }

std::vector<std::string> filteredSymbols(const std::vector<KRTVimbleExtensionsIconCategory>& categories, const std::string& query) {
    const std::string needle = lowercased(trimmedOfSpacesAndTabs(query));
    std::vector<std::string> result;
    if (needle.empty()) return result;
    std::set<std::string> seen;
    for (const auto& category : categories)
        for (const auto& symbol : category.symbols)
            if (!seen.count(symbol) && lowercased(symbol).find(needle) != std::string::npos) {
                seen.insert(symbol);
                result.push_back(symbol);
            }
    return result;
}

}  // namespace KRTVimbleExtensionsIconCategories

namespace {

using PickerColor = KRTVimbleExtension::Color;

ui::Element colorCircleButton(PickerColor color, const ui::Binding<PickerColor>& selected) {
    const auto display = KRTVimbleExtensionsCustomizationView::displayColor(color);
    const bool isSelected = selected.get() == color;
    return ui::Button(ui::ZStack({ui::EmptyView().frame(44, 44).style("circleFill", isSelected ? display : ui::Color::clear()),
                                  ui::EmptyView().frame(36, 36).style("circleFill", display)}),
                      [selected, color] { selected.set(color); })
        .buttonStyle("plain")
        .padding(8)
        .accessibilityLabel(KRTVimbleExtension::localizedAccessibilityLabel(color))
        .id(std::string(KRTVimbleExtension::rawValue(color)));
}

ui::Element iconGridButton(const std::string& symbol, const ui::Binding<std::string>& selectedSymbol, PickerColor tint) {
    const bool isSelected = selectedSymbol.get() == symbol;
    const auto display = KRTVimbleExtensionsCustomizationView::displayColor(tint);
    return ui::Button(ui::ZStack({ui::EmptyView().frame(36, 36).style("circleFill", isSelected ? display : ui::Color::clear()),
                                  ui::Image(symbol).foregroundStyle(isSelected ? ui::Color{ui::Color::Kind::white} : ui::Color::secondary()).frame(36, 36)})
                          .frame(44, 44),
                      [selectedSymbol, symbol] { selectedSymbol.set(symbol); })
        .buttonStyle("plain")
        .padding(8)
        .accessibilityIdentifier("VimbleExtensionIcon " + symbol)
        .id(symbol);
}

// Rows of `columns` cells.
ui::Element grid(std::vector<ui::Element> cells, int columns) {
    std::vector<ui::Element> rows;
    for (std::size_t at = 0; at < cells.size(); at += columns) {
        std::vector<ui::Element> row(cells.begin() + at, cells.begin() + std::min(cells.size(), at + columns));
        rows.push_back(ui::HStack(std::move(row), 0));
    }
    return ui::VStack(std::move(rows), 8);
}

}  // namespace

ui::Element KRTVimbleExtensionsColorAndIconPickerView::body(ui::Context& cx) const {
    auto query = cx.state<std::string>("searchQuery", std::string());
    auto focused = cx.state<bool>("isSearchFocused", false);
    const auto& categories = KRTVimbleExtensionsIconCategories::shared();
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
    field.onSubmit = [] {};

    std::vector<ui::Element> swatches;
    for (auto color : KRTVimbleExtension::allColors()) swatches.push_back(colorCircleButton(color, selectedColor));

    std::vector<ui::Element> symbols;
    const auto tint = selectedColor.get();
    if (KRTVimbleExtensionsIconCategories::isSearching(query.get())) {
        std::vector<ui::Element> cells;
        for (const auto& symbol : KRTVimbleExtensionsIconCategories::filteredSymbols(categories, query.get()))
            cells.push_back(iconGridButton(symbol, selectedSymbol, tint));
        symbols.push_back(grid(std::move(cells), columnCount));
    } else {
        for (const auto& category : categories) {
            std::vector<ui::Element> cells;
            for (const auto& symbol : category.symbols) cells.push_back(iconGridButton(symbol, selectedSymbol, tint));
            symbols.push_back(ui::Section({grid(std::move(cells), columnCount)},
                                          ui::HStack({ui::Text(category.title).font(ui::Font{ui::Font::Style::subheadline, ui::Font::Weight::semibold})
                                                          .foregroundStyle(ui::Color::secondary()),
                                                      ui::Spacer()})
                                              .padding(ui::EdgeInsets{4, 10, 4, 10}))
                                  .id(category.id));
        }
    }
    return ui::VStack({ui::Text(title).font(ui::Font{ui::Font::Style::headline}).padding(ui::EdgeInsets{12, 0, 0, 0}),
                       ui::Element(field).padding(ui::EdgeInsets{8, 10, 8, 10}),
                       ui::Divider().padding(ui::EdgeInsets{8, 0, 8, 0}),
                       grid(std::move(swatches), columnCount).padding(ui::EdgeInsets{0, 10, 0, 10}),
                       ui::Divider().padding(ui::EdgeInsets{8, 0, 8, 0}),
                       ui::ScrollView(ui::VStack(std::move(symbols), 8).padding(ui::EdgeInsets{0, 10, 0, 10})).style("showsIndicators", false)},
                      0)
        .frame(ui::Frame::widths(std::nullopt, std::nullopt, maxWidth))
        .accessibilityIdentifier("VimbleExtensionColorAndIconPicker");
}
