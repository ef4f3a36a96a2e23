// The close button and the platter text.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXPlatterViewText.h"
#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"
#include "Lockwell/SharedComponents/VXXButton.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

// Pressing through the inspector must run the action exactly once. The label is what accessibility
// announces, while the picture is only the symbol.
TEST(XButtonTest, PressRunsTheActionAndAnnouncesItsLabel) {
    // Captured by reference, so it must outlive the inspector that holds the button.
    int pressed = 0;
    Inspector ui(VXXButton{"Dismiss", [&] { ++pressed; }});
    NodeRef button = ui.byKind(Kind::button);
    ASSERT_TRUE(button);
    EXPECT_EQ(button.accessibilityLabel(), "Dismiss");
    EXPECT_EQ(button.symbol(), "xmark");
    EXPECT_EQ(button.style("buttonStyle"), AnyTag(std::string("borderless")));
    EXPECT_EQ(button.style("accessibilitySortPriority"), AnyTag(-1.0));
    ASSERT_TRUE(button.press());
    EXPECT_EQ(pressed, 1);
}

// The background needs both conditions, hovering and enabled.
TEST(XButtonTest, HoverBackgroundOnlyWhileHoveringAnEnabledButton) {
    struct Case {
        const char* name;
        bool disabled;
        bool hovering;
        bool background;
    };
    const Case cases[] = {
        {"not hovered", false, false, false},
        {"hovered", false, true, true},
        {"hovered but disabled", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(Element(VXXButton{"Dismiss", [] {}}).disabled(c.disabled));
        // The hover has to be taken even by the disabled button, so the missing background comes
        // from the disabled state and not from an event that never arrived.
        ASSERT_TRUE(ui.byKind(Kind::button).hover(c.hovering));
        EXPECT_EQ(static_cast<bool>(ui.byId(VXShowBackgroundHoverEffectViewModifier::backgroundIdentifier)), c.background);
    }
    // Leaving takes the background away again.
    Inspector ui(VXXButton{"Dismiss", [] {}});
    // Both events go to the same inspector, because the hover state has to carry over from the
    // first to the second.
    ASSERT_TRUE(ui.byKind(Kind::button).hover(true));
    ASSERT_TRUE(ui.byKind(Kind::button).hover(false));
    EXPECT_FALSE(ui.byId(VXShowBackgroundHoverEffectViewModifier::backgroundIdentifier));
}

TEST(PlatterViewTextTest, VerbatimWrappingLeadingAlignedText) {
    // A string that looks like a localisation key is still shown as it stands.
    const std::string long_(200, 'x');
    // The long text has no space to break at and must still be found whole, with no line limit
    // set.
    for (const std::string& text : {std::string("Open Tallykeep (Settings tip)"), long_}) {
        Inspector ui(VXPlatterViewText{text});
        NodeRef shown = ui.byText(text);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown.lineLimit());
        EXPECT_EQ(shown->foreground(), Color::secondary());
        ASSERT_TRUE(shown->font());
        EXPECT_EQ(shown->font()->style, Font::Style::subheadline);
        ASSERT_TRUE(shown->frame());
        // An unbounded width lets the text fill the platter; the leading alignment then keeps a
        // short text at the edge instead of the centre.
        EXPECT_EQ(shown->frame()->maxWidth, Frame::infinity);
        EXPECT_EQ(shown->frame()->alignment.horizontal, HorizontalAlignment::leading);
    }
}
