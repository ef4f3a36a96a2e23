// Character places in a text, for the search matches' ranges: the matches mark user-perceived
// characters (grapheme clusters), the search itself works on bytes.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

// The half-open range [lower, upper) of the characters that bytes [offset, offset + length)
// of `text` touch: a byte range that begins or ends inside a character takes the whole
// character. Each byte counts as its own character when the text cannot be segmented.
std::pair<std::size_t, std::size_t> KRTCharacterRangeOfBytes(std::string_view text, std::size_t offset, std::size_t length);
