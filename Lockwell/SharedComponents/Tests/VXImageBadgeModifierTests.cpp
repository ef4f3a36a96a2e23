/*
 * Checks where a badge sits on a view and the hole cut around it. The frame arithmetic is tested
 * first on plain numbers, without a view tree. The later tests apply the modifier to an icon and
 * compare the hole found in the tree with what holeFrame returns, so they rely on the first test
 * for the numbers themselves.
 */
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/ImageBadgeHole.h"

using namespace outside::ui;

namespace image_badge_tests {

TEST(ImageBadgeTest, BadgeAndHoleFollowTheViewsSizeAndShareOneCentre) {
    // The badge starts in the bottom right corner and is then shifted by dx and dy times its own
    // side. For the 40 by 40 row, the side is 0.6 × 40 = 24, the corner position is 40 - 24 = 16,
    // and the shift is 0.3 × 24 = 7.2, which gives 23.2. The hole's side is 24 × 1.12 = 26.88.
    struct Case {
        double width, height, dx, dy, size;
        VXImageBadgeSquare badge;
        double holeSide;
    };
    const Case cases[] = {
        {40, 40, 0.3, 0.3, 0.6, {23.2, 23.2, 24}, 26.88},
        {37, 50, 0.3, 0.3, 0.6, {21.6, 34.6, 22}, 24.64},  // 0.6 × 37 = 22.2, rounded down
        {30, 30, -0.1, 0.1, 0.4, {16.8, 19.2, 12}, 13.44},
    };
    // The third row has a negative dx, which moves the badge left of the corner position: 30 - 12
    // - 1.2 = 16.8, while y goes down to 19.2.
    for (const auto& c : cases) {
        VXImageBadgeModifier badge{true, {c.dx, c.dy}, c.size, 1.12, VXImageBadgeMaskShape::circle(), outside::ui::Image("person.2.fill")};
        const auto b = badge.badgeFrame(c.width, c.height);
        EXPECT_DOUBLE_EQ(b.side, c.badge.side) << c.width << "x" << c.height;
        EXPECT_NEAR(b.x, c.badge.x, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(b.y, c.badge.y, 1e-9) << c.width << "x" << c.height;
        const auto h = badge.holeFrame(c.width, c.height);
        EXPECT_NEAR(h.side, c.holeSide, 1e-9);
        // Comparing centres checks the hole's position without listing it in the table. In the
        // first row both centres are at 23.2 + 12 = 35.2, so the hole starts at 21.76.
        EXPECT_NEAR(h.x + h.side / 2, b.x + b.side / 2, 1e-9) << "concentric";
        EXPECT_NEAR(h.y + h.side / 2, b.y + b.side / 2, 1e-9) << "concentric";
    }
    VXImageBadgeModifier exact{true, {0, 0}, 0.5, 1.0, VXImageBadgeMaskShape::roundedRectangle(4, 4), outside::ui::Image("star")};
    // Both squares have side 20 and start at 20, 20, and they are compared exactly, without a
    // tolerance.
    EXPECT_EQ(exact.holeFrame(40, 40), exact.badgeFrame(40, 40)) << "a multiplier of 1 leaves no gap";
}

TEST(ImageBadgeTest, AnInvisibleBadgeLeavesTheViewUnchanged) {
    const Element icon = outside::ui::Image("key.fill").accessibilityIdentifier("Icon");
    for (bool visible : {true, false}) {
        VXImageBadgeModifier badge{visible, {0.3, 0.3}, 0.6, 1.12, VXImageBadgeMaskShape::circle(), outside::ui::Image("person.2.fill")};
        Inspector ui(badge.apply(icon));
        EXPECT_TRUE(ui.byId("Icon").exists());
        // The masked wrapper disappears along with the badge, so a hidden badge leaves no hole
        // behind.
        EXPECT_EQ(ui.byId("ImageBadgeMaskedView").exists(), visible) << visible;
        EXPECT_EQ(ui.byId("ImageBadge").exists(), visible) << visible;
    }
}

TEST(ImageBadgeTest, TheHoleIsCutOutOfTheViewInItsShape) {
    struct Case {
        const char* name;
        VXImageBadgeMaskShape shape;
        bool circle;
        double cornerWidth, cornerHeight;
    };
    const Case cases[] = {
        {"circle", VXImageBadgeMaskShape::circle(), true, 0, 0},
        {"rounded rectangle", VXImageBadgeMaskShape::roundedRectangle(4, 3), false, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VXImageBadgeModifier badge{true, {0.3, 0.3}, 0.6, 1.12, c.shape, outside::ui::Image("person.2.fill")};
        Inspector ui(badge.apply(outside::ui::Image("key.fill").accessibilityIdentifier("Icon")));
        NodeRef masked = ui.byId("ImageBadgeMaskedView");
        ASSERT_TRUE(masked.byId("Icon").exists()) << "the view itself is what is cut";
        EXPECT_FALSE(masked.byId("ImageBadge").exists()) << "the badge lies over the cut view, whole";
        EXPECT_EQ(masked.reverseMask().size(), 1u) << "the hole is the view's reverse mask";
        // The hole is resolved at two sizes from the same tree, so it must depend on the size
        // given and not on one fixed when the modifier was applied. At 37 by 50 its side is 24.64
        // and it starts at 20.28, 33.28.
        for (const auto& [width, height] : {std::pair{40.0, 40.0}, std::pair{37.0, 50.0}}) {
            const ImageBadgeHole hole = imageBadgeHole(ui, "", width, height);
            const VXImageBadgeSquare expected = badge.holeFrame(width, height);
            ASSERT_TRUE(hole.exists);
            EXPECT_EQ(hole.circle, c.circle);
            EXPECT_NEAR(hole.x, expected.x, 1e-9);
            EXPECT_NEAR(hole.y, expected.y, 1e-9);
            EXPECT_NEAR(hole.width, expected.side, 1e-9);
            EXPECT_NEAR(hole.height, expected.side, 1e-9);
            // Corners of 4 and 3 are expected both for a hole of 26.88 and for one of 24.64, so
            // the multiplier must not be applied to them.
            EXPECT_EQ(hole.cornerWidth, c.cornerWidth) << "corners keep their size whatever the hole's side";
            EXPECT_EQ(hole.cornerHeight, c.cornerHeight);
        }
    }
}

}  // namespace image_badge_tests
