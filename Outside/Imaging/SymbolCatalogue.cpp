/*
 * Answers which categories exist and which symbols each one holds from a single fixed table, built
 * on first use and shared by every call. Both queries walk the table in its written order, so its
 * layout is the order callers see, and they copy keys, titles and names into strings of their own.
 * The "all" row lists no symbols itself: its answer is gathered from the other rows.
 */
#include "Outside/Imaging/SymbolCatalogue.h"

#include <string_view>

namespace outside::imaging {
namespace {

// The views point at string literals, which last as long as the program; an entry made from a
// temporary string would dangle.
struct CatalogueEntry {
    std::string_view key;
    std::string_view title;
    std::vector<std::string_view> symbols;
};

const std::vector<CatalogueEntry>& catalogueEntries() {
    static const std::vector<CatalogueEntry> entries = {
        {"whatsnew", "What’s New", {"sparkle.magnifyingglass", "network.badge.shield.half.filled", "face.scan"}},
        {"all", "All", {}},
        {"communication", "Communication", {"bell", "globe", "link", "hand.raised"}},
        {"weather", "Weather", {"sun.max", "moon", "moon.fill", "bolt", "flame", "sparkles"}},
        {"objects", "Objects & Tools", {"paintbrush", "paintpalette", "bookmark", "tag", "cart", "creditcard", "keyboard", "trash", "pencil", "gearshape",
                                        "magnifyingglass", "wand.and.stars", "puzzlepiece.extension", "puzzlepiece.extension.fill"}},
        {"privacy", "Privacy & Security", {"lock", "lock.fill", "shield", "eye", "eye.slash", "fingerprint", "face.scan"}},
        {"media", "Media", {"photo", "play.rectangle", "music.note"}},
        {"textformatting", "Text Formatting", {"textformat.size", "text.alignleft", "list.bullet", "doc.text"}},
        {"time", "Time", {"clock", "timer"}},
        {"arrows", "Arrows", {"arrow.up", "arrow.down", "arrow.left", "arrow.right", "arrow.up.and.down", "rectangle.compress.vertical", "cursorarrow"}},
        {"nature", "Nature", {"leaf", "flame", "sun.max"}},
        {"shapes", "Shapes", {"star", "star.fill", "heart", "flag", "square.grid.2x2", "house"}},
    };
    return entries;
}

}  // namespace

std::vector<SymbolCategory> SymbolCatalogue::categories() const {
    std::vector<SymbolCategory> result;
    for (const auto& entry : catalogueEntries()) result.push_back({std::string(entry.key), std::string(entry.title)});
    return result;
}

std::vector<std::string> SymbolCatalogue::symbols(const std::string& categoryKey) const {
    std::vector<std::string> result;
    for (const auto& entry : catalogueEntries()) {
        // Tested before the row's own key, so that "all" takes in each row in turn, its own empty
        // one adding nothing. Any other key takes in only the row that carries it: "time" gives
        // "clock" and "timer".
        if (categoryKey == "all") {
            for (const auto& symbol : entry.symbols) result.emplace_back(symbol);
        } else if (entry.key == categoryKey) {
            for (const auto& symbol : entry.symbols) result.emplace_back(symbol);
        }
    }
    return result;
}

const SymbolCatalogue& SymbolCatalogue::system() {
    static const SymbolCatalogue catalogue;
    return catalogue;
}

}  // namespace outside::imaging
