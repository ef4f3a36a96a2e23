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
#include <string>
#include <vector>

#include "Outside/Imaging/SymbolCatalogue.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"

// One section of the symbol grid.
struct KRTVimbleExtensionsIconCategory {
    std::string id;     // the catalogue category's key, or "other"
    std::string title;  // the category's title, or "Other"
    std::vector<std::string> symbols;  // never empty
    bool operator==(const KRTVimbleExtensionsIconCategory&) const = default;
    // Fed the id, the title, the number of symbols and then each symbol, in that order.
    std::size_t hash() const;
};

template <>
struct std::hash<KRTVimbleExtensionsIconCategory> {
    std::size_t operator()(const KRTVimbleExtensionsIconCategory& category) const { return category.hash(); }
};

namespace KRTVimbleExtensionsIconCategories {

// Category keys that never become sections.
bool isExcludedKey(const std::string& key);
// The sections of `curated` over `catalogue`, in catalogue order, "Other" last when needed.
std::vector<KRTVimbleExtensionsIconCategory> make(const outside::imaging::SymbolCatalogue& catalogue, const std::vector<std::string>& curated);
// The sections over the system catalogue and the curated symbols, computed once per process.
const std::vector<KRTVimbleExtensionsIconCategory>& shared();
// The symbols whose name contains the query (trimmed of spaces and tabs, compared as the
// person's language compares letters, without case or diacritics), each once, in section
// order; none when the trimmed query is empty (the search is off).
std::vector<std::string> filteredSymbols(const std::vector<KRTVimbleExtensionsIconCategory>& categories, const std::string& query);
bool isSearching(const std::string& query);

}  // namespace KRTVimbleExtensionsIconCategories

struct KRTVimbleExtensionsColorAndIconPickerView {
    outside::ui::Binding<std::string> selectedSymbol;
    outside::ui::Binding<KRTVimbleExtension::Color> selectedColor;

    static constexpr double maxHeight = 560;
    static constexpr double maxWidth = 320;
    static constexpr int columnCount = 6;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
