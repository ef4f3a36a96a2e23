#include <gtest/gtest.h>

#include <string>

#include "LumoraBookmarksSync/Support/ArrayGrouping.h"

TEST(ArrayGrouping, GroupsAreFullButTheLastAndKeepTheOrder) {
    using Groups = std::vector<std::vector<int>>;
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
