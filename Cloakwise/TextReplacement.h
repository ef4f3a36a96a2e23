// One cleaned link to put into a text: the byte range of the link as written and the text that
// replaces it. A replacement list is ordered by location and its ranges do not overlap.
//
// applyOrderedReplacements works on any text type with size() and
// replace(location, length, std::string_view) (a std::string, or a text with attributes whose
// replace gives the new characters the attributes of the first replaced one), and on
// outside::AttributedString, whose replaced characters take the attributes of the first one. The list is
// applied from its last element to its first, so the ranges still to apply, which lie earlier,
// keep their positions. A range that does not lie inside the text is skipped. Plain functions;
// the caller owns the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/AttributedString.h"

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

// A plain string is rebuilt front to back in one pass: replacing in place from the end moves
// the rest of the text once per replacement, which is quadratic in their number. Ranges that
// do not lie inside the text, or that overlap one before them, are skipped.
inline void applyOrderedReplacementsInPlace(std::string& text, const TextReplacements& replacements) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& r : replacements) {
        if (r.location > text.size() || r.length > text.size() - r.location || r.location < copied) continue;
        out.append(text, copied, r.location - copied);
        out += r.text;
        copied = r.location + r.length;
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

inline void applyOrderedReplacementsInPlace(outside::AttributedString& text, const TextReplacements& replacements) {
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        if (it->location > text.length() || it->length > text.length() - it->location) continue;
        text.replaceCharacters({it->location, it->length}, it->text);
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
