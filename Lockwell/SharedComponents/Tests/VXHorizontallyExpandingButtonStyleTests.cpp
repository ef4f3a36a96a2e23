/*
 * Checks that the style rebuilds a button around a label whose frame may grow to any width, while
 * the role and action pass through unchanged. One test calls makeBody directly with a label, an
 * action and a role. The other sets the style on a stack, so the buttons inside it reach the style
 * through the view tree, and then walks from each label up through its parents.
 */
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

TEST(HorizontallyExpandingButtonStyleTest, AppliedToAGroupEveryButtonIsRebuiltWithItsRoleActionAndAFramedLabel) {
    int deletes = 0, keeps = 0;
    Inspector ui(HStack({Button(Text("Delete").accessibilityIdentifier("DeleteLabel"), [&] { ++deletes; }, ButtonRole::destructive),
                         Button(Text("Keep").accessibilityIdentifier("KeepLabel"), [&] { ++keeps; })})
                     .buttonStyle("capsule")
                     .primitiveButtonStyle(VXHorizontallyExpandingButtonStyle{}));
    for (const char* id : {"DeleteLabel", "KeepLabel"}) {
        // Looking up the label rather than the button avoids ambiguity, because two nested buttons
        // surround each label once the style has run.
        NodeRef label = ui.byId(id);
        ASSERT_TRUE(label) << id;
        const Modifier* frame = label->modifier(ModKind::frame);
        ASSERT_TRUE(frame) << id;
        EXPECT_EQ(frame->as<Frame>().maxWidth, Frame::infinity) << id;
        // The label stands in the new button the style built, inside the styled one.
        NodeRef built(&ui.graph(), label->parent ? label->parent->self() : nullptr);
        ASSERT_EQ(built.kind(), Kind::button) << id;
        EXPECT_EQ(NodeRef(&ui.graph(), built->parent ? built->parent->self() : nullptr).kind(), Kind::button) << id;
        EXPECT_EQ(built.style("buttonStyle"), AnyTag(std::string("capsule"))) << "the new button keeps the surrounding look";
    }
    // The loop has already asserted that this label has a button as its parent, so the parent is
    // dereferenced here without a null check.
    NodeRef deleteButton(&ui.graph(), ui.byId("DeleteLabel")->parent->self());
    EXPECT_EQ(deleteButton->control()->role, ButtonRole::destructive);
    ASSERT_TRUE(deleteButton.press());
    EXPECT_EQ(deletes, 1) << "one click, one action";
    // Two separate counters show that each rebuilt button kept its own action.
    EXPECT_EQ(keeps, 0);
    ASSERT_TRUE(NodeRef(&ui.graph(), ui.byId("KeepLabel")->parent->self()).press());
    EXPECT_EQ(keeps, 1);
}

}  // namespace expanding_button_tests
