// The menu-bar extra's panel: its fixed width, its bounded height and where its subviews go.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXVorerodidMenuExtraLayout.h"

namespace menu_extra_layout_tests {

using Layout = VXVorerodidMenuExtraLayout;

// A subview of a fixed size that records the proposals it was asked under.
Layout::Subview fixed(double width, double height, std::vector<Layout::ProposedSize>* asked = nullptr) {
    return [=](const Layout::ProposedSize& proposal) {
        if (asked) asked->push_back(proposal);
        return Layout::Size{width, height};
    };
}

TEST(MenuExtraLayoutTest, ThePanelIs320WideAndItsHeightFollowsTheContentWithinItsBounds) {
    struct Case {
        std::vector<double> heights;
        double expectedHeight;
    };
    for (const Case& c : {Case{{}, 384}, Case{{100, 150}, 384}, Case{{384}, 384}, Case{{200, 250}, 450}, Case{{538}, 538},
                          Case{{300, 400}, 538}}) {
        std::vector<Layout::Subview> subviews;
        for (double h : c.heights) subviews.push_back(fixed(100, h));
        EXPECT_EQ(Layout{}.sizeThatFits({1000, 50}, subviews), (Layout::Size{320, c.expectedHeight})) << c.expectedHeight;
    }
}

TEST(MenuExtraLayoutTest, SubviewsAreMeasuredAt320WideWithNoHeightForTheSizeAndWithTheBoundsHeightForPlacing) {
    std::vector<Layout::ProposedSize> asked;
    const std::vector<Layout::Subview> subviews{fixed(100, 40, &asked)};
    Layout{}.sizeThatFits({}, subviews);
    const auto placements = Layout{}.placeSubviews({{0, 0}, {320, 400}}, {}, subviews);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (Layout::ProposedSize{320, std::nullopt}));
    EXPECT_EQ(asked[1], (Layout::ProposedSize{320, 400}));
    EXPECT_EQ(placements[0].proposal, (Layout::ProposedSize{320, 400}));
}

TEST(MenuExtraLayoutTest, SubviewsStackFromTheTopCentredWhenNarrowerAndRunPastTheBottomWhenTall) {
    const std::vector<Layout::Subview> subviews{fixed(200, 100), fixed(400, 150), fixed(320, 450)};
    const auto placements = Layout{}.placeSubviews({{50, 70}, {320, 538}}, {}, subviews);
    ASSERT_EQ(placements.size(), 3u);
    EXPECT_EQ(placements[0].position, (Layout::Point{60, 0})) << "the bounds' origin is not added";
    EXPECT_EQ(placements[1].position, (Layout::Point{0, 100})) << "a wider subview starts at the leading edge";
    EXPECT_EQ(placements[2].position, (Layout::Point{0, 250}));
}

}  // namespace menu_extra_layout_tests
