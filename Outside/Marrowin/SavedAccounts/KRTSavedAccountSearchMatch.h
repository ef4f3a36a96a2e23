// How well a saved account, or one text shown for it, matches a typed search text: a score
// (higher is better) and the ranges of the text that matched, for highlighting. A plain value
// type.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

struct KRTSavedAccountSearchMatch {
    int score = 0;
    // Half-open ranges [lower, upper) of user-perceived characters (grapheme clusters, not
    // bytes) of the matched text: the account's effective title for a search of the account,
    // the given text for a match of one text.
    std::vector<std::pair<std::size_t, std::size_t>> matchingRanges;
};
