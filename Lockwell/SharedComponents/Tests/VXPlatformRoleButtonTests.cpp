// The shared small pieces: the role button's label and role, dimming while the window is
// inactive, privacy-sensitive content drawn unchanged, and the onboarding action's default.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

namespace {

using namespace outside::ui;

// Gives the opacity set nearest to the node, on itself or an ancestor, without multiplying nested
// ones. Nullopt means none is set up to the root, which differs from an explicit 1.0.
std::optional<double> opacityOf(const NodeRef& node) {
    for (const Node* n = &node.node(); n; n = n->parent)
        if (const Modifier* m = n->modifier(ModKind::opacity)) return m->as<double>();
    return std::nullopt;
}

TEST(PlatformRoleButton, ShowsItsTitleVerbatimWithItsRoleAndRunsItsAction) {
    const std::optional<ButtonRole> roles[] = {std::nullopt, ButtonRole::cancel, ButtonRole::destructive};
    for (const auto& role : roles) {
        // The counter and the view are made anew for each role, so a count of 1 means this button
        // ran its action exactly once.
        int pressed = 0;
        Inspector ui(Element(VXPlatformRoleButton{"Delete “Work”…", role, [&] { ++pressed; }}));
        auto button = ui.byKind(Kind::button);
        ASSERT_TRUE(button.exists()) << ui.dump();
        EXPECT_EQ(button.text(), "Delete “Work”…");
        ASSERT_NE(button.node().control(), nullptr);
        // A missing role reaches the control as ButtonRole::none, not as an absent value.
        EXPECT_EQ(button.node().control()->role, role.value_or(ButtonRole::none));
        ASSERT_TRUE(button.press());
        EXPECT_EQ(pressed, 1);
    }
}

TEST(PlatformRoleButton, DimsWhileTheWindowIsInactiveAndDrawsSensitiveContentUnchanged) {
    // Each pass builds its own tree, so these are three separate renders and not one view changing
    // state.
    for (bool active : {true, false, true}) {
        Inspector ui(Element(VXDimsWhenInactiveModifier{Text(std::string("Tip")).accessibilityIdentifier("tip")}),
                     EnvironmentValues().with(env::appearsActive, active));
        auto tip = ui.byId("tip");
        ASSERT_TRUE(tip.exists());
        // The opacity is present even for an active window, as 1.0: a modifier that set nothing
        // there would give nullopt and fail.
        EXPECT_EQ(opacityOf(tip), active ? 1.0 : 0.5);
        EXPECT_TRUE(tip.isEnabled());
    }
    for (bool demo : {false, true})
        for (bool sensitive : {false, true}) {
            Inspector ui(Element(VXPrivacySensitive{demo, sensitive, Text(std::string("hunter2")).accessibilityIdentifier("secret")}));
            auto secret = ui.byId("secret");
            ASSERT_TRUE(secret.exists());
            EXPECT_EQ(secret.text(), "hunter2");
            // All four combinations of the two flags leave the text readable and add neither an
            // opacity nor a privacy style.
            EXPECT_FALSE(opacityOf(secret));
            EXPECT_TRUE(secret.style("privacySensitive").empty());
        }
    // Outside the onboarding flow the next action does nothing.
    EXPECT_NO_THROW(EnvironmentValues().get(onboardingNextBlock)());
}

}  // namespace
