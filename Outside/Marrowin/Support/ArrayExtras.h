// Picking from a sequence by a comparator, and typed reads of a property-list array. Pure
// functions; thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "Outside/Base/Value.h"

// The smallest element of `elements` under `less` (a strict weak order), the first of equal
// minima; none for an empty sequence.
template <typename Elements, typename Less>
auto lumora_minimumUsingComparator(const Elements& elements, Less less) -> std::optional<typename Elements::value_type> {
    const auto found = std::min_element(elements.begin(), elements.end(), less);
    if (found == elements.end()) return std::nullopt;
    return *found;
}

// The element at `index` when it is a number (an integer or a real; a Boolean is not one);
// none when it is anything else or the index is past the end.
inline std::optional<outside::Value> lumora_numberAtIndex(const outside::Value::Array& array, std::size_t index) {
    if (index >= array.size() || !array[index].isNumber()) return std::nullopt;
    return array[index];
}
