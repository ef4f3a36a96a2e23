// The picker in which the person chooses a generated extension's colour and symbol: a title,
// a search field, a grid of colour swatches and a scrolling grid of symbols in sections, one per
// category of the system's symbol catalogue that holds a curated symbol, then "Other" for the
// curated symbols no shown category holds. A choice is written at once through the bindings;
// the picker stays open.
//
// Main queue only.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Imaging/SymbolCatalogue.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"

// One section of the symbol grid.
struct KRTVimbleExtensionsCustomizationView::IconCategory {
    std::string id;     // the catalogue category's key, or "other"
    std::string title;  // the category's title, or "Other"
    std::vector<std::string> symbols;  // never empty
    bool operator==(const IconCategory&) const = default;
    // Fed the id, the title, the number of symbols and then each symbol, in that order.
    std::size_t hash() const;
};

template <>
struct std::hash<KRTVimbleExtensionsCustomizationView::IconCategory> {
    std::size_t operator()(const KRTVimbleExtensionsCustomizationView::IconCategory& category) const { return category.hash(); }
};

// A swatch: the colour's 36-point disc, ringed while it is the chosen colour.
struct KRTVimbleExtensionsCustomizationView::ColorCircleButton {
    Color color;
    outside::ui::Binding<Color> selectedColor;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// A symbol of the grid; the chosen one is white on a disc of the chosen colour, ringed in it.
struct KRTVimbleExtensionsCustomizationView::IconGridButton {
    std::string symbol;
    outside::ui::Binding<std::string> selectedSymbol;
    // Read only: it tints the selection.
    outside::ui::Binding<Color> selectedColor;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct KRTVimbleExtensionsCustomizationView::ColorAndIconPickerView {
    outside::ui::Binding<std::string> selectedSymbol;
    outside::ui::Binding<Color> selectedColor;
    // (`categories`, `searchQuery` and `isSearchFocused` are the view's own state.)

    static constexpr double maxHeight = 560;
    static constexpr double maxWidth = 320;
    static constexpr int columnCount = 6;
    static constexpr double gridRowSpacing = 8;
    static constexpr double colorsVerticalPadding = 8;
    static constexpr double sectionHeaderVerticalPadding = 4;
    static constexpr double halvoOSTitleTopPadding = 12;
    static constexpr double halvoOSSearchFieldVerticalPadding = 8;

    // Category keys that never become sections.
    static const std::set<std::string>& excludedSymbolCategoryKeys();
    // The sections over the system catalogue and the curated symbols, computed once per process
    // and kept (the cache of the first call).
    static const std::vector<IconCategory>& makeIconCategories();
    // The sections of `curated` over `catalogue`, in catalogue order, "Other" last when needed.
    static std::vector<IconCategory> makeIconCategories(const outside::imaging::SymbolCatalogue& catalogue, const std::vector<std::string>& curated);
    // The symbols whose name contains the query (trimmed of spaces and tabs, compared as the
    // person's language compares letters, without case or diacritics), each once, in section
    // order; none when the trimmed query is empty (the search is off).
    static std::vector<std::string> filteredSymbols(const std::vector<IconCategory>& categories, const std::string& query);
    static bool isSearching(const std::string& query);
    // The picker's frame: at most `maxWidth` by `maxHeight`, centred.
    static outside::ui::Frame bounds();

    outside::ui::Element body(outside::ui::Context& cx) const;
};
