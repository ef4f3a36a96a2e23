#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXEqualWidthHStack.h"

namespace equal_width_stack_tests {

using Stack = VXEqualWidthHStack;

TEST(EqualWidthHStackTest, EveryChildGetsTheWidestCellAndTheRowAddsTheGaps) {
    struct Case {
        const char* name;
        std::vector<Stack::Size> ideal;
        std::vector<double> gaps;
        Stack::Size size;
        std::vector<Stack::Point> centres;  // in bounds of the row's own height
    };
    const Case cases[] = {
        {"no children", {}, {}, {0, 0}, {}},
        {"one child", {{80, 20}}, {}, {80, 20}, {{40, 10}}},
        {"two children and a gap of 8", {{50, 20}, {120, 30}}, {8}, {248, 30}, {{60, 15}, {188, 15}}},
        {"negative sizes never lower the cell", {{-5, -5}}, {}, {0, 0}, {{0, 0}}},
    };
    for (const auto& c : cases) {
        const auto layout = Stack::layout(c.ideal, c.gaps, c.size.height);
        EXPECT_EQ(layout.size, c.size) << c.name;
        EXPECT_EQ(layout.centres, c.centres) << c.name;
    }
    EXPECT_EQ(Stack::cellSize({{50, 20}, {120, 30}}), (Stack::Size{120, 30})) << "both are proposed the widest and tallest";
}

TEST(EqualWidthHStackTest, PlacementStartsAtTheLeadingEdgeAndCentresVertically) {
    const auto layout = Stack::layout({{50, 20}, {120, 30}}, {8}, 100);
    EXPECT_EQ(layout.centres, (std::vector<Stack::Point>{{60, 50}, {188, 50}})) << "whatever the bounds' height, children sit at its middle";
    EXPECT_EQ(layout.size, (Stack::Size{248, 30})) << "the size does not follow the bounds";
}

}  // namespace equal_width_stack_tests
