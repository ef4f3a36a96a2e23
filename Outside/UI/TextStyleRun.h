// A stretch of a text drawn slanted, in the monospaced face or struck through (the "styleRuns"
// hint of a text, a list of these): bytes [begin, end) of the text's UTF-8, on whole
// characters. Where runs overlap, each adds its own styles.
#pragma once

#include <cstddef>

namespace outside::ui {

struct TextStyleRun {
    std::size_t begin = 0, end = 0;
    bool italic = false;
    bool monospaced = false;
    bool strikethrough = false;
    bool operator==(const TextStyleRun&) const = default;
};

}  // namespace outside::ui
