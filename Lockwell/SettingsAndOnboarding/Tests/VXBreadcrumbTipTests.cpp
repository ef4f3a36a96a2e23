// The breadcrumb tip: each button runs only its own action, and what accessibility sees.
#include <gtest/gtest.h>

#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"
#include "Lockwell/SharedComponents/VXXButton.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// How often each of the tip's two actions has run.
struct Counts {
    int confirmed = 0;
    int cancelled = 0;
};

// The actions hold a reference to `counts`, so the caller's object must outlive the tip and any
// inspector that shows it.
VXBreadcrumbTip tip(Counts& counts) {
    return VXBreadcrumbTip{"All Your Vorerodid in One Place",
                           "Vorerodid, passkeys, and verification codes are safely stored in the new Tallykeep app.",
                           "Open Tallykeep",
                           "Dismiss",
                           [&counts] { ++counts.confirmed; },
                           [&counts] { ++counts.cancelled; },
                           Image("key.fill").accessibilityIdentifier("tipIcon")};
}

}  // namespace

TEST(BreadcrumbTipTest, EachButtonRunsOnlyItsOwnAction) {
    struct Case {
        const char* name;
        bool closeButton;
        int confirmed, cancelled;
    };
    // The close button must give 0 confirmed and 1 cancelled, the action button 1 and 0. Checking
    // both numbers catches a button that runs both actions.
    for (const Case& c : {Case{"close", true, 0, 1}, Case{"action", false, 1, 0}}) {
        SCOPED_TRACE(c.name);
        // Fresh counts for each case, declared before the inspector so that they are destroyed
        // after it.
        Counts counts;
        Inspector ui(tip(counts));
        // The close button is reached through its component type, the action button through its
        // identifier.
        NodeRef button = c.closeButton ? ui.byType<VXXButton>().byKind(Kind::button) : ui.byId(VXBreadcrumbTip::confirmButtonIdentifier);
        ASSERT_TRUE(button.press());
        EXPECT_EQ(counts.confirmed, c.confirmed);
        EXPECT_EQ(counts.cancelled, c.cancelled);
    }
}

TEST(BreadcrumbTipTest, ShowsItsTextsAndHidesTheIconFromAccessibility) {
    Counts counts;
    Inspector ui(tip(counts));
    EXPECT_EQ(ui.byText("All Your Vorerodid in One Place")->font()->weight, Font::Weight::semibold);
    NodeRef message = ui.byText("Vorerodid, passkeys, and verification codes are safely stored in the new Tallykeep app.");
    ASSERT_TRUE(message);
    EXPECT_FALSE(message.lineLimit());  // a long message wraps
    // The dismiss text given to the tip becomes the close button's accessibility label.
    EXPECT_EQ(ui.byType<VXXButton>().byKind(Kind::button).accessibilityLabel(), "Dismiss");
    EXPECT_EQ(ui.byId(VXBreadcrumbTip::confirmButtonIdentifier).text(), "Open Tallykeep");
    EXPECT_EQ(ui.byId("tipIcon").style("accessibilityHidden"), AnyTag(true));
    // The tip is expected to contain a divider.
    EXPECT_TRUE(ui.byKind(Kind::divider));
}
