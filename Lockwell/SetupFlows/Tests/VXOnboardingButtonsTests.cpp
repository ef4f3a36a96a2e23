// The onboarding buttons: Return presses only the primary one, both fill their container.
#include <gtest/gtest.h>

#include "Lockwell/SetupFlows/VXOnboardingButtons.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

TEST(OnboardingButtons, ReturnPressesOnlyThePrimaryButtonAndBothFillTheWidth) {
    int primary = 0, secondary = 0;
    // The secondary button comes first in the stack, so a Return key that simply went to the first
    // button would be noticed.
    Inspector ui(VStack({Element(VXOnboardingSecondaryButton{"Not Now", [&] { ++secondary; }}),
                         Element(VXOnboardingPrimaryButton{"Continue", [&] { ++primary; }})}));
    // Only tells that something took the shortcut. The two counters show which button it was, and
    // that it acted once.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(secondary, 0);
    ASSERT_TRUE(ui.byText("Not Now"));
    EXPECT_EQ(ui.byText("Not Now")->font()->weight, Font::Weight::semibold);
    auto buttons = ui.root().allByKind(Kind::button);
    ASSERT_EQ(buttons.size(), 2u);
    for (const NodeRef& button : buttons) {
        SCOPED_TRACE(button.text());
        EXPECT_EQ(button.style("controlSize"), AnyTag(std::string("large")));
        // The frame is looked for on the label's text, because it is the label that stretches and
        // makes the button wide.
        auto frame = button.byKind(Kind::text)->frame();
        ASSERT_TRUE(frame) << "the label stretches across the width";
        EXPECT_EQ(frame->maxWidth, Frame::infinity);
    }
}
