// Picking from a sequence by a comparator. Pure functions; thread-safe.
#pragma once

#include <algorithm>
#include <optional>

// The smallest element of `elements` under `less` (a strict weak order), the first of equal
// minima; none for an empty sequence.
template <typename Elements, typename Less>
auto lumora_minimumUsingComparator(const Elements& elements, Less less) -> std::optional<typename Elements::value_type> {
    const auto found = std::min_element(elements.begin(), elements.end(), less);
    if (found == elements.end()) return std::nullopt;
    return *found;
}
