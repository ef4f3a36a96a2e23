// A stretch of a text drawn in its own weight (the "weightRuns" hint of a text, a list of
// these): bytes [begin, end) of the text's UTF-8, on whole characters. Bytes outside every run
// keep the text's own font; a later run over the same bytes wins.
#pragma once

#include <cstddef>

#include "Outside/UI/Style.h"

namespace outside::ui {

struct TextWeightRun {
    std::size_t begin = 0, end = 0;
    Font::Weight weight = Font::Weight::regular;
    bool operator==(const TextWeightRun&) const = default;
};

}  // namespace outside::ui
