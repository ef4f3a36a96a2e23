// Where the user-perceived characters of UTF-8 text begin, as byte offsets, with the text's end
// last ({0} for empty text); none when the text cannot be segmented.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

std::optional<std::vector<std::size_t>> lumora_graphemeBoundaries(std::string_view text);
