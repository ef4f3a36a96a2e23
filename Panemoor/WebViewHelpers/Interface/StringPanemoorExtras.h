// Finding an emoji at the start of a title (a bookmark's or a tab group's), to show it as the
// item's icon. A line of text is drawn in runs: an emoji run in the emoji font, text runs in
// the text font; the leading run is the first (the last, for right-to-left text).
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text of the leading run; none for empty text (or text ICU cannot segment).
std::optional<std::string> _leadingGlyphInTylRunLumoraIsRightToLeft(std::string_view text, bool isRightToLeft);
// Whether the leading run is exactly one emoji.
bool lumora_hasLeadingEmojiLumoraIsRightToLeft(std::string_view text, bool isRightToLeft);
std::optional<std::string> lumora_leadingEmojiLumoraIsRightToLeft(std::string_view text, bool isRightToLeft);
