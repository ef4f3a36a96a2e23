// How well a saved account matches a typed search text: a score (higher is better) and the
// ranges of the account's title that matched, for highlighting. A plain value type.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

struct KRTSavedAccountSearchMatch {
    int score = 0;
    // Byte ranges (offset, length) in the account's effective title.
    std::vector<std::pair<std::size_t, std::size_t>> matchingRanges;
};
