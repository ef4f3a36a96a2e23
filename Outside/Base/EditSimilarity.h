// How alike two sequences are: 1 less their edit distance (insertions, deletions and
// substitutions of one element, each costing 1) over the length of the longer one. 1 for
// equal sequences (two empty ones among them), 0 when no element lines up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace outside {

template <typename T>
double editSimilarity(std::span<const T> a, std::span<const T> b) {
    if (a.empty() && b.empty()) return 1;
    // The distance one row at a time.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return 1.0 - static_cast<double>(row[b.size()]) / static_cast<double>(std::max(a.size(), b.size()));
}

}  // namespace outside
