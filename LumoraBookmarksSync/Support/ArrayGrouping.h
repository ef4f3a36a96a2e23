// Cuts a list into consecutive groups of at most `maxCount` elements, in order: a new group
// starts with the first element and whenever the current one is full, so every group but the
// last is full. An empty list gives no groups; a maximum of 0 gives one group per element.
// The engines use it to split record lists into pieces one request may carry.
//
// lumora_splitArrayUsingCondition splits a list in two, each in the list's order: the elements
// that meet the condition, then those that do not.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <typename T>
std::vector<std::vector<T>> lumora_arrayByGroupingIntoArraysWithMaxCount(const std::vector<T>& elements, std::size_t maxCount) {
    std::vector<std::vector<T>> groups;
    for (const auto& element : elements) {
        if (groups.empty() || groups.back().size() >= maxCount) {
            groups.emplace_back();
            groups.back().reserve(maxCount);
        }
        groups.back().push_back(element);
    }
    return groups;
}

template <typename T, typename Condition>
std::pair<std::vector<T>, std::vector<T>> lumora_splitArrayUsingCondition(const std::vector<T>& elements, Condition condition) {
    std::pair<std::vector<T>, std::vector<T>> parts;
    for (const auto& element : elements) (condition(element) ? parts.first : parts.second).push_back(element);
    return parts;
}
