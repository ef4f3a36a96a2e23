// The row with a trailing detail button.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace detail_button_link_tests {

// Separate counters for the label and the button show which of the two handled each click.
TEST(DetailButtonLinkTest, TheInfoButtonAloneRunsTheDetailActionAndIsNamedShowDetail) {
    int details = 0, labelTaps = 0;
    // Both handlers capture the counters by reference, so the counters are declared before the
    // view and outlive it.
    Inspector ui(VXDetailButtonLink{Text("Ann").onTapGesture([&] { ++labelTaps; }), [&] { ++details; }});
    NodeRef button = ui.byId("DetailButtonLinkButton");
    ASSERT_TRUE(button.exists());
    EXPECT_EQ(button.text(), "Show Detail") << "the title names the button";
    EXPECT_EQ(button.symbol(), "info.circle");
    EXPECT_EQ(button.style("labelStyle"), AnyTag(std::string("iconOnly")));
    EXPECT_EQ(button.style("imageScale"), AnyTag(std::string("large")));
    EXPECT_EQ(button.style("buttonStyle"), AnyTag(std::string("borderless")));
    // The spacer keeps at least 2 between label and button, however long the label is.
    EXPECT_EQ(ui.byKind(Kind::spacer).style("minLength"), AnyTag(2.0));

    // The label is tapped before the button is pressed, so a detail count of 0 proves that the tap
    // did not reach the detail action.
    ASSERT_TRUE(ui.byText("Ann").tap());
    EXPECT_EQ(details, 0) << "a click on the label is the label's";
    EXPECT_EQ(labelTaps, 1);
    ASSERT_TRUE(button.press());
    EXPECT_EQ(details, 1);
}

}  // namespace detail_button_link_tests
