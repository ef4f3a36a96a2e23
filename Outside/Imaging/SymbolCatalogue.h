// The system symbol library's catalogue: its categories in their own order, each with a key and
// a title, and the symbols of one category in the catalogue's order. Our own catalogue over the
// symbols this library draws (SymbolImages.h); a symbol may be in several categories, and every
// symbol is in "all".
//
// Immutable; any thread.
#pragma once

#include <string>
#include <vector>

namespace outside::imaging {

struct SymbolCategory {
    std::string key;
    std::string title;
};

class SymbolCatalogue {
public:
    virtual ~SymbolCatalogue() = default;
    virtual std::vector<SymbolCategory> categories() const;
    // The symbols of the category with that key; none for an unknown key.
    virtual std::vector<std::string> symbols(const std::string& categoryKey) const;

    static const SymbolCatalogue& system();
};

}  // namespace outside::imaging
