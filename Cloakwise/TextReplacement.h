// One cleaned link to put into a text: the byte range of the link as written and the text that
// replaces it. A replacement list is ordered by location and its ranges do not overlap.
//
// applyOrderedReplacements works on any text type with size() and
// replace(location, length, std::string_view) (a std::string, or a text with attributes whose
// replace gives the new characters the attributes of the first replaced one). The list is
// applied from its last element to its first, so the ranges still to apply, which lie earlier,
// keep their positions. A range that does not lie inside the text is skipped. Plain functions;
// the caller owns the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Cloakwise {

struct TextReplacement {
    std::size_t location = 0;
    std::size_t length = 0;
    std::string text;

    friend bool operator==(const TextReplacement&, const TextReplacement&) = default;
};

using TextReplacements = std::vector<TextReplacement>;

template <typename Text>
void applyOrderedReplacementsInPlace(Text& text, const TextReplacements& replacements) {
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        if (it->location > text.size() || it->length > text.size() - it->location) continue;
        text.replace(it->location, it->length, std::string_view(it->text));
    }
}

// A changed copy; with an empty list, the text itself.
template <typename Text>
Text applyOrderedReplacements(const Text& text, TextReplacements replacements) {
    if (replacements.empty()) return text;
    Text copy = text;
    applyOrderedReplacementsInPlace(copy, replacements);
    return copy;
}

}  // namespace Cloakwise
