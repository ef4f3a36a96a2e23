/*
 * Tests the equal-width row first as plain arithmetic on sizes and gaps, then through the layout
 * interface with subviews that record what they are asked and given. Every cell takes the greatest
 * width and the greatest height among the children, and the row is as wide as all cells plus the
 * gaps between them. Children are centred in their cells, counted from the leading edge. At the
 * end a view is built to see that its stack carries this layout.
 */
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXEqualWidthHStack.h"
#include "Outside/UI/Inspector.h"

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
    // For widths 50 and 120 with a gap of 8, the cell is 120 wide and the row 120 + 8 + 120 = 248.
    // The centres lie at 60 and 120 + 8 + 60 = 188, halfway down the height of 30. Cells start
    // from zero, so a child of -5 by -5 gives an empty row.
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
    // The third argument is the height of the bounds: 100 moves both centres to 50, while the row
    // still reports its own height of 30.
    const auto layout = Stack::layout({{50, 20}, {120, 30}}, {8}, 100);
    EXPECT_EQ(layout.centres, (std::vector<Stack::Point>{{60, 50}, {188, 50}})) << "whatever the bounds' height, children sit at its middle";
    EXPECT_EQ(layout.size, (Stack::Size{248, 30})) << "the size does not follow the bounds";
}

// A subview of a fixed ideal size that records where it was placed.
struct FixedSubview final : outside::ui::LayoutSubview {
    outside::ui::LayoutSize ideal;
    double gapToNext = 0;
    std::vector<outside::ui::ProposedViewSize> asked;
    // Empty until place is called, which lets a test tell a subview that was never placed from one
    // placed at zero.
    std::optional<outside::ui::LayoutPoint> position;
    std::optional<outside::ui::UnitPoint> anchor;
    std::optional<outside::ui::ProposedViewSize> proposal;

    FixedSubview(double w, double h, double gap = 0) : ideal{w, h}, gapToNext(gap) {}
    outside::ui::LayoutSize sizeThatFits(const outside::ui::ProposedViewSize& p) const override {
        // The interface makes measuring const, so the log is written through a cast. That is
        // defined only because the tests create these subviews as non-const objects.
        const_cast<FixedSubview*>(this)->asked.push_back(p);
        return ideal;
    }
    double spacing(const outside::ui::LayoutSubview&, outside::ui::Axis axis) const override {
        // The gap is the same whatever the neighbour is, and exists only along the row.
        return axis == outside::ui::Axis::horizontal ? gapToNext : 0;
    }
    void place(outside::ui::LayoutPoint at, outside::ui::UnitPoint a, const outside::ui::ProposedViewSize& p) override {
        position = at;
        anchor = a;
        proposal = p;
    }
};

TEST(EqualWidthHStackTest, AsALayoutItMeasuresIdealSizesAndGapsAndPlacesEachCentredInItsCell) {
    using namespace outside::ui;
    const VXEqualWidthHStack stack;
    EXPECT_EQ(stack.stackOrientation(), Axis::horizontal);
    EXPECT_EQ(stack.sizeThatFits(ProposedViewSize::unspecified(), {}), (LayoutSize{0, 0})) << "no subviews";

    FixedSubview first(50, 20, 8), second(120, 30);
    const LayoutSubviews subviews{&first, &second};
    for (const ProposedViewSize& proposal : {ProposedViewSize::unspecified(), ProposedViewSize{0.0, 0.0}, ProposedViewSize{1000.0, std::nullopt}})
        EXPECT_EQ(stack.sizeThatFits(proposal, subviews), (LayoutSize{248, 30})) << "whatever is proposed";
    for (const auto& asked : first.asked) EXPECT_EQ(asked, ProposedViewSize::unspecified()) << "each subview is asked for its ideal size";

    // The bounds start at (7, 3). The first centre is 7 + 60 = 67 across and 3 + 50 = 53 down, the
    // second 7 + 120 + 8 + 60 = 195. The row fills 248 of the 400 points.
    stack.placeSubviews(LayoutRect{7, 3, 400, 100}, ProposedViewSize{400.0, 100.0}, subviews);
    ASSERT_TRUE(first.position && second.position);
    EXPECT_EQ(*first.position, (LayoutPoint{67, 53}));
    EXPECT_EQ(*second.position, (LayoutPoint{195, 53})) << "from the bounds' left edge, the extra room left after the last";
    EXPECT_EQ(*first.anchor, UnitPoint::center());
    // Both are offered the shared cell, not their own ideal size, so the child of 50 by 20 can
    // grow to 120 by 30.
    EXPECT_EQ(*first.proposal, (ProposedViewSize{120.0, 30.0}));
    EXPECT_EQ(*second.proposal, (ProposedViewSize{120.0, 30.0}));

    FixedSubview only(80, 20);
    // The child is 80 wide in bounds of 30; its centre stays at half the cell, 40, and is not
    // pulled back to 15.
    stack.placeSubviews(LayoutRect{0, 0, 30, 20}, ProposedViewSize{30.0, 20.0}, {&only});
    EXPECT_EQ(*only.position, (LayoutPoint{40, 10})) << "a narrower bounds lets the row run past its right edge";

    // The view is a stack its renderer arranges with this layout.
    outside::ui::Inspector ui(VXEqualWidthHStack::view({outside::ui::Button("OK", [] {}), outside::ui::Button("Cancel", [] {})}));
    const auto* hint = ui.byKind(outside::ui::Kind::hstack).style("customLayout").get<outside::ui::CustomLayout>();
    ASSERT_TRUE(hint);
    EXPECT_TRUE(std::dynamic_pointer_cast<const VXEqualWidthHStack>(hint->layout));
}

}  // namespace equal_width_stack_tests
