// The shared-account badge over an account's icon.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

// Runs once without a colour, where the fill falls back to grey and no darkening layer exists, and
// once with a blue that must stay as the fill while a separate layer darkens it.
TEST(SharedAccountBadgeTest, DarkGreyAloneAndAColourOfItsOwnIsDarkenedUnderTheWhiteSymbol) {
    for (const std::optional<Color>& colour : {std::optional<Color>(), std::optional<Color>(Color::rgb(0x30a0ff))}) {
        SCOPED_TRACE(colour.has_value());
        Inspector ui(VXSharedAccountBadge{colour, 20});
        NodeRef badge = ui.byId("SharedAccountBadge");
        const Color* fill = badge.style("circleFill").get<Color>();
        ASSERT_TRUE(fill);
        EXPECT_EQ(*fill, colour.value_or(Color::rgb(0x555555)));
        NodeRef darkening = ui.byId("SharedAccountBadgeDarkening");
        EXPECT_EQ(darkening.exists(), colour.has_value());
        // The darkening node is empty for the badge without a colour, so its styles may be read
        // only inside this branch.
        if (darkening) {
            // The last byte is the alpha: 0x40 is 64, and 64 / 255 is about 0.25.
            EXPECT_EQ(*darkening.style("circleFill").get<Color>(), Color::custom(0x00000040)) << "black at 25%";
            EXPECT_EQ(darkening.style("blendMode"), AnyTag(std::string("plusDarker")));
        }
        EXPECT_EQ(badge.style("animation"), AnyTag(std::string("linear(duration:0.15)")));
        NodeRef symbol = ui.byId("SharedAccountBadgeSymbol");
        EXPECT_EQ(symbol.symbol(), "person.2.fill");
        EXPECT_EQ(symbol->foreground(), Color::rgb(0xffffff));
        const auto* scale = symbol.style("scaleEffect").get<ScaleEffect>();
        ASSERT_TRUE(scale);
        EXPECT_DOUBLE_EQ(scale->x, 0.7);
        EXPECT_DOUBLE_EQ(scale->y, 0.7);
    }
}

TEST(SharedAccountBadgeTest, ConfigurationsDifferWhenOnlyOneHasASizeMultiplier) {
    const VXSharedAccountBadge::Configuration plain{true, std::nullopt, std::nullopt, std::nullopt};
    auto sized = plain;
    // The two now differ only in an absent against a present optional, so a comparison that
    // skipped this member would call them equal.
    sized.sizeMultiplier = 0.4;
    EXPECT_NE(plain, sized);
    EXPECT_EQ(sized, (VXSharedAccountBadge::Configuration{true, std::nullopt, 0.4, std::nullopt}));
}
