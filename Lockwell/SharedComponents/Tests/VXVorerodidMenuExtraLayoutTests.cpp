// The menu-bar extra's panel: its fixed width, its bounded height and where its subviews go.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Lockwell/SharedComponents/VXVorerodidMenuExtraLayout.h"

namespace menu_extra_layout_tests {

using namespace outside::ui;
using Layout = VXVorerodidMenuExtraLayout;

// A subview of a fixed size that records the proposals it was asked under and where it went.
struct FixedSubview : LayoutSubview {
    FixedSubview(double width, double height) : size{width, height} {}
    // The proposal is only recorded; the answer stays the same, so the expected numbers depend on
    // the layout alone.
    LayoutSize sizeThatFits(const ProposedViewSize& proposal) const override {
        asked.push_back(proposal);
        return size;
    }
    // A spacing other than zero, so a layout that added it would miss the positions expected
    // below.
    double spacing(const LayoutSubview&, Axis) const override { return 8; }
    void place(LayoutPoint at, UnitPoint anchor, const ProposedViewSize& proposal) override {
        position = at;
        placedAnchor = anchor;
        placedProposal = proposal;
    }

    LayoutSize size;
    // In call order. Mutable because measuring is const.
    mutable std::vector<ProposedViewSize> asked;
    LayoutPoint position;
    UnitPoint placedAnchor;
    ProposedViewSize placedProposal;
};

// Owns the subviews and lends plain pointers to them in the form the layout takes. The pointers
// stay good while this object lives, because each subview has its own allocation.
struct Subviews {
    explicit Subviews(const std::vector<LayoutSize>& sizes) {
        for (const auto& s : sizes) owned.push_back(std::make_unique<FixedSubview>(s.width, s.height));
        for (const auto& s : owned) views.push_back(s.get());
    }
    std::vector<std::unique_ptr<FixedSubview>> owned;
    LayoutSubviews views;
};

// The height is the sum of the subviews' heights held between 384 and 538: 100 + 150 = 250 is
// raised to 384, 200 + 250 = 450 stays, and 300 + 400 = 700 is cut to 538. The proposal of 1000 by
// 50 affects neither dimension.
TEST(MenuExtraLayoutTest, ThePanelIs320WideAndItsHeightFollowsTheContentWithinItsBounds) {
    struct Case {
        std::vector<double> heights;
        double expectedHeight;
    };
    for (const Case& c : {Case{{}, 384}, Case{{100, 150}, 384}, Case{{384}, 384}, Case{{200, 250}, 450}, Case{{538}, 538},
                          Case{{300, 400}, 538}}) {
        std::vector<LayoutSize> sizes;
        for (double h : c.heights) sizes.push_back({100, h});
        Subviews subviews(sizes);
        EXPECT_EQ(Layout{}.sizeThatFits({1000, 50}, subviews.views), (LayoutSize{320, c.expectedHeight})) << c.expectedHeight;
    }
    EXPECT_EQ(Layout::layoutMinHeight, 384);
    EXPECT_EQ(Layout::layoutMaxHeight, 538);
}

// The size is asked for first and the placing done second, so the first recorded proposal belongs
// to sizing and the second to placing.
TEST(MenuExtraLayoutTest, SubviewsAreMeasuredAt320WideWithNoHeightForTheSizeAndWithTheBoundsHeightForPlacing) {
    Subviews subviews({{100, 40}});
    Layout{}.sizeThatFits({}, subviews.views);
    Layout{}.placeSubviews({0, 0, 320, 400}, {}, subviews.views);
    const auto& subview = *subviews.owned[0];
    ASSERT_EQ(subview.asked.size(), 2u);
    EXPECT_EQ(subview.asked[0], (ProposedViewSize{320, std::nullopt}));
    EXPECT_EQ(subview.asked[1], (ProposedViewSize{320, 400}));
    EXPECT_EQ(subview.placedProposal, (ProposedViewSize{320, 400}));
}

// A subview 200 wide starts at (320 - 200) / 2 = 60. One 400 wide would start at -40 and is held
// at 0. Each top is the sum of the heights above, 0, 100 and 250, with no spacing; the last ends
// at 700, past the 538 of the bounds, and is not shortened.
TEST(MenuExtraLayoutTest, SubviewsStackFromTheTopCentredWhenNarrowerAndRunPastTheBottomWhenTall) {
    Subviews subviews({{200, 100}, {400, 150}, {320, 450}});
    Layout{}.placeSubviews({50, 70, 320, 538}, {}, subviews.views);
    EXPECT_EQ(subviews.owned[0]->position, (LayoutPoint{60, 0})) << "the bounds' origin is not added";
    EXPECT_EQ(subviews.owned[1]->position, (LayoutPoint{0, 100})) << "a wider subview starts at the leading edge";
    EXPECT_EQ(subviews.owned[2]->position, (LayoutPoint{0, 250}));
    for (const auto& subview : subviews.owned) EXPECT_EQ(subview->placedAnchor, (UnitPoint{0, 0})) << "placed by the top-leading corner";
}

// Only the size and the placement are the layout's own: every other requirement (its stacking
// axis included) is the view layer's default, as for a layout that says nothing of them.
TEST(MenuExtraLayoutTest, EveryOtherRequirementKeepsTheViewLayersDefault) {
    // Overrides just the two functions it has to, so whatever else it answers is the base class's
    // default.
    struct Bare final : outside::ui::Layout {
        LayoutSize sizeThatFits(const ProposedViewSize&, const LayoutSubviews&) const override { return {}; }
        void placeSubviews(const LayoutRect&, const ProposedViewSize&, const LayoutSubviews&) const override {}
    };
    // Compared with the default itself rather than a fixed value, so the test still holds if the
    // default changes.
    EXPECT_EQ(Layout{}.stackOrientation(), Bare{}.stackOrientation());
}

}  // namespace menu_extra_layout_tests
