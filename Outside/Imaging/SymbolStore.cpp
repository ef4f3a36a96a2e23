/*
 * Finds symbols by a typed text in a list held in memory, and builds the one shared list of system
 * symbols on first use. A search cleans the text, gives each symbol the rank of its best match,
 * sorts by rank and copies the matches out. The list does not change while a search runs, which
 * lets the search keep pointers into it until the copies are made.
 */
#include "Outside/Imaging/SymbolStore.h"

#include <algorithm>

#include "Outside/Base/AsciiCase.h"

namespace outside::imaging {

namespace {

// Splits at dots and drops empty parts: "eye.slash" gives "eye" (0 to 3) and "slash" (4 to 9). An
// empty name gives no parts.
std::vector<std::string> nameParts(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        // The last part has no dot after it, so the end of the name stands in for one; `start`
        // then becomes size + 1, which ends the loop.
        if (dot == std::string_view::npos) dot = name.size();
        if (dot > start) parts.emplace_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

// substr() cuts its count to the text's length, so a text shorter than the prefix compares unequal
// and nothing is read past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// " Star\n" becomes "star". White space inside the text stays, so "read l" can still find the
// keyword "read later".
std::string trimmedLowercase(std::string_view text) {
    const char* spaces = " \t\r\n\f\v";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(spaces);
    return asciiLowercase(text.substr(first, last - first + 1));
}

}  // namespace

SymbolStore::SymbolStore(std::vector<SymbolMetadata> symbols) : symbols_(std::move(symbols)) {}

// Exact and case-sensitive, unlike a search: "Star" finds nothing in the system store. The first
// symbol of that name wins.
std::optional<SymbolKey> SymbolStore::keyForSystemName(std::string_view name) const {
    for (const auto& symbol : symbols_)
        if (symbol.name == name) return symbol.key;
    return std::nullopt;
}

// For "star" in the system store, "star" ranks 0, "star.fill" and "wand.and.stars" rank 1 by a
// part, and "house" ranks 2 by its keyword "start"; they come back in that order. A text with a
// dot can match a whole name but not a part, so "eye.sl" does not find "eye.slash".
std::vector<SymbolMetadata> SymbolStore::symbols(const SymbolMetadataQuery& query) const {
    std::vector<SymbolMetadata> found;
    if (!query.includeSystemSymbols) return found;
    const std::string text = trimmedLowercase(query.searchString);
    if (text.empty()) return found;
    // 0 the whole name, 1 a part of it, 2 a keyword; none: no match.
    std::vector<std::pair<int, const SymbolMetadata*>> ranked;
    for (const auto& symbol : symbols_) {
        // A filter that is set but empty lets no symbol through.
        if (query.keyFilter && !query.keyFilter->contains(symbol.key)) continue;
        const std::string name = asciiLowercase(symbol.name);
        std::optional<int> rank;
        // The first test that holds fixes the rank, so a symbol is listed once, at its best.
        if (name == text) rank = 0;
        else if (std::ranges::any_of(nameParts(name), [&](const std::string& part) { return startsWith(part, text); })) rank = 1;
        else if (std::ranges::any_of(symbol.keywords, [&](const std::string& k) { return startsWith(asciiLowercase(k), text); })) rank = 2;
        if (rank) ranked.emplace_back(*rank, &symbol);
    }
    // Compares the ranks alone; the sort has to be stable, or symbols of equal rank could lose
    // their list order.
    std::ranges::stable_sort(ranked, {}, &std::pair<int, const SymbolMetadata*>::first);
    for (const auto& [rank, symbol] : ranked) found.push_back(*symbol);
    return found;
}

const SymbolStore& SymbolStore::system() {
    static const SymbolStore store = [] {
        // System name and English keywords, in the library's order.
        const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
            {"star", {"favorite", "rating", "bookmark"}},
            {"star.fill", {"favorite", "rating"}},
            {"puzzlepiece.extension", {"extension", "addon", "plugin"}},
            {"bolt", {"lightning", "power", "fast", "energy"}},
            {"wand.and.stars", {"magic", "auto", "enhance"}},
            {"paintbrush", {"paint", "color", "style", "theme"}},
            {"paintpalette", {"color", "theme", "art"}},
            {"textformat.size", {"font", "text", "size", "typography"}},
            {"eye", {"view", "visible", "show", "look"}},
            {"eye.slash", {"hide", "hidden", "invisible"}},
            {"moon", {"dark", "night", "sleep"}},
            {"moon.fill", {"dark", "night"}},
            {"sun.max", {"light", "bright", "day"}},
            {"sparkles", {"magic", "new", "clean", "shine"}},
            {"bookmark", {"save", "read later"}},
            {"tag", {"label", "price"}},
            {"bell", {"notification", "alert", "reminder"}},
            {"clock", {"time", "history", "schedule"}},
            {"timer", {"time", "countdown", "stopwatch"}},
            {"magnifyingglass", {"search", "find", "zoom"}},
            {"list.bullet", {"list", "items", "menu"}},
            {"text.alignleft", {"text", "paragraph", "align"}},
            {"doc.text", {"document", "page", "file", "article"}},
            {"photo", {"image", "picture"}},
            {"play.rectangle", {"video", "media", "movie"}},
            {"music.note", {"audio", "sound", "song"}},
            {"cart", {"shopping", "buy", "store"}},
            {"creditcard", {"payment", "card", "money"}},
            {"globe", {"web", "internet", "world", "language", "translate"}},
            {"link", {"url", "chain", "hyperlink"}},
            {"hand.raised", {"stop", "block", "privacy"}},
            {"shield", {"security", "protect", "privacy", "block"}},
            {"lock", {"security", "password", "private"}},
            {"keyboard", {"typing", "shortcut", "keys"}},
            {"cursorarrow", {"pointer", "mouse", "click"}},
            {"rectangle.compress.vertical", {"collapse", "compact", "shrink"}},
            {"arrow.up.and.down", {"scroll", "sort", "resize"}},
            {"square.grid.2x2", {"grid", "layout", "apps"}},
            {"heart", {"love", "like", "favorite"}},
            {"flag", {"report", "mark", "country"}},
            {"leaf", {"nature", "eco", "green"}},
            {"flame", {"fire", "hot", "trending"}},
            {"gearshape", {"settings", "preferences", "options", "gear"}},
            {"house", {"home", "start"}},
            {"arrow.up", {"up", "top"}},
            {"arrow.down", {"down", "download"}},
            {"arrow.left", {"back", "previous"}},
            {"arrow.right", {"forward", "next"}},
            {"trash", {"delete", "remove", "bin"}},
            {"pencil", {"edit", "write"}},
        };
        std::vector<SymbolMetadata> symbols;
        // Keys count up from 1 in table order ("star" 1, "star.fill" 2), so 0, the default in
        // SymbolMetadata, belongs to no symbol here. A row put in the middle shifts the keys of
        // the rows after it, and a key kept elsewhere would then mean another symbol.
        SymbolKey key = 1;
        for (const auto& [name, keywords] : table) symbols.push_back({key++, name, keywords});
        return SymbolStore(std::move(symbols));
    }();
    return store;
}

}  // namespace outside::imaging
