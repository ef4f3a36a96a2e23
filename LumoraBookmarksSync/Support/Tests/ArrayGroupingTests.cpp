/*
 * Checks two vector helpers against tables of inputs: one cuts a vector into consecutive groups of
 * limited size, the other parts it in two by a condition, and both must keep the elements' order.
 */
#include <gtest/gtest.h>

#include <string>

#include "LumoraBookmarksSync/Support/ArrayGrouping.h"

TEST(ArrayGrouping, GroupsAreFullButTheLastAndKeepTheOrder) {
    using Groups = std::vector<std::vector<int>>;
    // A maximum of 0 is expected to act as 1 instead of failing, and empty input gives no groups
    // at all, not one empty group.
    const struct {
        const char* name;
        std::vector<int> elements;
        std::size_t maxCount;
        Groups groups;
    } cases[] = {
        {"seven by three", {1, 2, 3, 4, 5, 6, 7}, 3, {{1, 2, 3}, {4, 5, 6}, {7}}},
        {"six by three", {1, 2, 3, 4, 5, 6}, 3, {{1, 2, 3}, {4, 5, 6}}},
        {"fewer than the maximum", {1, 2}, 100, {{1, 2}}},
        {"one by one", {1, 2, 3}, 1, {{1}, {2}, {3}}},
        {"a maximum of 0", {1, 2, 3}, 0, {{1}, {2}, {3}}},
        {"nothing", {}, 3, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_arrayByGroupingIntoArraysWithMaxCount(c.elements, c.maxCount), c.groups) << c.name;
}

TEST(ArrayGrouping, ASplitKeepsTheOrderOfEachPart) {
    using Parts = std::pair<std::vector<int>, std::vector<int>>;
    const auto even = [](int n) { return n % 2 == 0; };
    const struct {
        const char* name;
        std::vector<int> elements;
        // The elements that meet the condition come first in the pair.
        Parts parts;
    } cases[] = {
        {"mixed", {5, 2, 3, 8, 4, 1}, {{2, 8, 4}, {5, 3, 1}}},
        {"all meet it", {4, 2}, {{4, 2}, {}}},
        {"none meets it", {3, 1}, {{}, {3, 1}}},
        {"nothing", {}, {{}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_splitArrayUsingCondition(c.elements, even), c.parts) << c.name;
}
