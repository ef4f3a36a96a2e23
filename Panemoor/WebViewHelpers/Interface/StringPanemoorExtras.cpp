#include "Panemoor/WebViewHelpers/Interface/StringPanemoorExtras.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

#include "Panemoor/WebViewHelpers/Interface/_Graphemes.h"

namespace {

// Whether a user-perceived character is drawn as an emoji: a code point shown as emoji by
// default, one asked for in emoji style (U+FE0F), a keycap, or a flag's regional indicators.
bool isEmojiCharacter(std::string_view cluster) {
    std::vector<UChar32> points;
    for (std::int32_t i = 0, n = static_cast<std::int32_t>(cluster.size()); i < n;) {
        UChar32 c;
        U8_NEXT(cluster.data(), i, n, c);
        if (c < 0) return false;
        points.push_back(c);
    }
    if (points.empty()) return false;
    UChar32 first = points.front();
    if (first >= 0x1F1E6 && first <= 0x1F1FF) return true;
    if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) return true;
    if (!u_hasBinaryProperty(first, UCHAR_EMOJI)) return false;
    for (UChar32 c : points)
        if (c == 0xFE0F || c == 0x20E3) return true;
    return false;
}

struct Run {
    std::size_t from, to;
    std::size_t characters;
    bool emoji;
};

std::optional<Run> leadingRun(std::string_view text, bool isRightToLeft) {
    auto boundaries = lumora_graphemeBoundaries(text);
    if (!boundaries || boundaries->size() < 2) return std::nullopt;
    std::vector<Run> runs;
    for (std::size_t i = 0; i + 1 < boundaries->size(); ++i) {
        std::size_t from = (*boundaries)[i], to = (*boundaries)[i + 1];
        bool emoji = isEmojiCharacter(text.substr(from, to - from));
        if (!runs.empty() && runs.back().emoji == emoji) {
            runs.back().to = to;
            ++runs.back().characters;
        } else {
            runs.push_back({from, to, 1, emoji});
        }
    }
    return isRightToLeft ? runs.back() : runs.front();
}

}  // namespace

std::optional<std::string> _leadingGlyphInTylRunLumoraIsRightToLeft(std::string_view text, bool isRightToLeft) {
    auto run = leadingRun(text, isRightToLeft);
    if (!run) return std::nullopt;
    return std::string(text.substr(run->from, run->to - run->from));
}

bool lumora_hasLeadingEmojiLumoraIsRightToLeft(std::string_view text, bool isRightToLeft) {
    auto run = leadingRun(text, isRightToLeft);
    return run && run->emoji && run->characters == 1;
}

std::optional<std::string> lumora_leadingEmojiLumoraIsRightToLeft(std::string_view text, bool isRightToLeft) {
    if (!lumora_hasLeadingEmojiLumoraIsRightToLeft(text, isRightToLeft)) return std::nullopt;
    return _leadingGlyphInTylRunLumoraIsRightToLeft(text, isRightToLeft);
}

std::string lumora_stringWithFont(const std::string& string, const outside::imaging::FontMetrics& font, double width, int lineBreakMode) {
    if (font.widthOfText(string) <= width) return string;
    static const std::string kEllipsis = "\u2026";
    auto boundaries = lumora_graphemeBoundaries(string);
    if (!boundaries || boundaries->size() < 2) return kEllipsis;
    const std::vector<std::size_t>& b = *boundaries;
    std::size_t characters = b.size() - 1;
    // The string less the characters [head, characters - tail) with the ellipsis in their place.
    auto truncated = [&](std::size_t head, std::size_t tail) {
        return string.substr(0, b[head]) + kEllipsis + string.substr(b[characters - tail]);
    };
    auto fits = [&](std::size_t head, std::size_t tail) { return font.widthOfText(truncated(head, tail)) <= width; };
    std::size_t head = 0, tail = 0;
    // Keep whole characters from the kept end(s) while the result still fits; in the middle,
    // from the front and the back in turn.
    for (bool grew = true; grew && head + tail < characters;) {
        grew = false;
        bool takeHead = lineBreakMode == KRTLineBreakByTruncatingHead ? false
                        : lineBreakMode == KRTLineBreakByTruncatingMiddle ? head <= tail
                                                                          : true;
        for (int attempt = 0; attempt < (lineBreakMode == KRTLineBreakByTruncatingMiddle ? 2 : 1) && !grew; ++attempt) {
            bool front = attempt == 0 ? takeHead : !takeHead;
            if (front ? fits(head + 1, tail) : fits(head, tail + 1)) {
                (front ? head : tail) += 1;
                grew = true;
            }
        }
    }
    return truncated(head, tail);
}
