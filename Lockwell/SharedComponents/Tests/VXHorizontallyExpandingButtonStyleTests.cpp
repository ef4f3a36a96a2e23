#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXHorizontallyExpandingButtonStyle.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace expanding_button_tests {

TEST(HorizontallyExpandingButtonStyleTest, TheButtonKeepsItsRoleAndActionAndItsLabelFillsTheWidth) {
    int presses = 0;
    Inspector ui(VXHorizontallyExpandingButtonStyle{}.makeBody(Text("Delete").accessibilityIdentifier("Label"), [&] { ++presses; },
                                                               ButtonRole::destructive));
    auto button = ui.byKind(Kind::button);
    ASSERT_TRUE(button.press());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(button->control()->role, ButtonRole::destructive);
    const Frame& frame = ui.byId("Label")->modifier(ModKind::frame)->as<Frame>();
    EXPECT_EQ(frame.maxWidth, Frame::infinity);
    EXPECT_EQ(frame.alignment, Alignment::center());
}

}  // namespace expanding_button_tests
