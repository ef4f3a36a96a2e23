// Fitting a string into a width, and finding an emoji at the start of a title (a bookmark's or
// a tab group's), to show it as the item's icon. A line of text is drawn in runs: an emoji run in the emoji font, text runs in
// the text font; the leading run is the first (the last, for right-to-left text).
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Imaging/FontMetrics.h"

// Line break modes that truncate: at the start, in the middle; every other mode truncates at
// the end.
inline constexpr int KRTLineBreakByTruncatingHead = 3;
inline constexpr int KRTLineBreakByTruncatingMiddle = 5;

// The string itself when it fits `width` set in `font` on one line; otherwise the string with
// one run of whole characters replaced by "…" (at the start, in the middle or at the end by the
// mode) so that it fits; "…" alone when not even one character fits beside it.
std::string lumora_stringWithFont(const std::string& string, const outside::imaging::FontMetrics& font, double width, int lineBreakMode);

// The text of the leading run; none for empty text (or text ICU cannot segment).
std::optional<std::string> _leadingGlyphInTylRunLumoraIsRightToLeft(std::string_view text, bool isRightToLeft);
// Whether the leading run is exactly one emoji.
bool lumora_hasLeadingEmojiLumoraIsRightToLeft(std::string_view text, bool isRightToLeft);
std::optional<std::string> lumora_leadingEmojiLumoraIsRightToLeft(std::string_view text, bool isRightToLeft);
