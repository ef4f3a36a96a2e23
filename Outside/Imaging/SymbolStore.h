// The system's symbol library as a searchable store: every symbol has a system name ("star",
// "wand.and.stars"), a key of its own, and metadata (search keywords, in English). A query
// matches by search text and may be narrowed to a set of keys; the answer is ordered best
// first (the whole name, then a part of the name, then a keyword; equal matches in the store's
// own order).
//
// Matching lower-cases the search text and trims white space at its ends; a text with nothing
// left matches nothing. A name part or keyword matches when it begins with the text.
//
// Immutable; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace outside::imaging {

using SymbolKey = std::uint32_t;

struct SymbolMetadata {
    SymbolKey key = 0;
    std::string name;
    std::vector<std::string> keywords;
    bool operator==(const SymbolMetadata&) const = default;
};

struct SymbolMetadataQuery {
    std::string searchString;
    bool includeSystemSymbols = true;
    // The store holds English keywords only, so localized variants add nothing.
    bool includeLocalizedVariants = false;
    // When set, only symbols whose key is in it.
    std::optional<std::set<SymbolKey>> keyFilter;
};

class SymbolStore {
public:
    // The symbols of the system library.
    static const SymbolStore& system();

    explicit SymbolStore(std::vector<SymbolMetadata> symbols);

    std::optional<SymbolKey> keyForSystemName(std::string_view name) const;
    std::vector<SymbolMetadata> symbols(const SymbolMetadataQuery& query) const;

private:
    std::vector<SymbolMetadata> symbols_;
};

}  // namespace outside::imaging
