// The members section: its rows and footer, "Add People" for an editor, the add-members sheet
// it presents (by itself once in the accelerated flow) and the collapsible section.
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXDeviceListView.h"
#include "Lockwell/GroupManagement/VXGroupMembersList.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// The members here have just a name and a handle, since these tests look at the section around the
// rows and not at menus or pictures.
class GroupMembersListTest : public ::testing::Test {
protected:
    VXGroupMember member(std::string name, std::string handle) {
        VXGroupMember m;
        m.displayName = std::move(name);
        m.handle = VXUserHandle{std::move(handle)};
        return m;
    }
    VXGroupMembersList list(bool canEdit) {
        VXGroupMembersList list;
        list.groupMembers = {member("Ada", "ada@example.com"), member("Bo", "bo@example.com")};
        list.canEdit = canEdit;
        list.footer = Text("Members see every shared account.").accessibilityIdentifier("MembersFooter");
        list.addMembers = [this](std::vector<VXUserHandle> handles) { added.push_back(std::move(handles)); };
        return list;
    }

    outside::dispatch::TestScheduler scheduler;
    // Gets one entry for each call of addMembers, holding the handles of that call, so an empty
    // vector means that nobody was added and no empty batch was reported either.
    std::vector<std::vector<VXUserHandle>> added;
};

TEST_F(GroupMembersListTest, ListsTheMembersOverItsFooterAndOffersAddingOnlyToAnEditor) {
    for (const bool canEdit : {true, false}) {
        Inspector ui(Form({Element(list(canEdit))}));
        EXPECT_TRUE(ui.byText("Ada")) << canEdit;
        EXPECT_TRUE(ui.byText("Bo")) << canEdit;
        EXPECT_TRUE(ui.byId("MembersFooter")) << canEdit;
        EXPECT_EQ(bool(ui.byId("AddPeopleButton")), canEdit);
        if (canEdit) EXPECT_TRUE(ui.byId("AddPeopleButton").style("sectionAction").get<bool>()) << "the section's action, not a member row";
        EXPECT_FALSE(ui.sheet()) << "no sheet until asked for";
    }
}

TEST_F(GroupMembersListTest, TheSheetOpensFromAddPeopleAndStaysClosedOnceClosed) {
    Inspector ui(Form({Element(list(true))}));
    ASSERT_TRUE(ui.byId("AddPeopleButton").press());
    ASSERT_TRUE(ui.sheet().byId("AddGroupMembersSheet"));
    EXPECT_FALSE(ui.sheet().byId("AddMembersButton").isEnabled()) << "nobody chosen yet";
    // Closes the sheet from outside, as opposed to the Cancel button used further down. That the
    // second press opens it again shows that the first closing reset the state behind it.
    ASSERT_TRUE(ui.sheet().dismiss());
    ui.update();
    EXPECT_FALSE(ui.sheet());

    ASSERT_TRUE(ui.byId("AddPeopleButton").press());
    ASSERT_TRUE(ui.sheet().byId("CancelAddMembersButton").press());
    ui.update();
    EXPECT_FALSE(ui.sheet());
    EXPECT_TRUE(added.empty());
}

// Asked for above the list, the sheet opens by itself once; left unset, it never does.
TEST_F(GroupMembersListTest, TheAcceleratedFlowOpensTheSheetByItselfOnlyTheFirstTime) {
    for (const bool accelerated : {true, false}) {
        // The flag is read from the environment, so it has to be in place when the inspector is
        // made. Left unset, it reads as false.
        EnvironmentValues environment;
        if (accelerated) setShouldShowAcceleratedAddMembersFlow(environment, true);
        EXPECT_EQ(shouldShowAcceleratedAddMembersFlow(environment), accelerated);
        Inspector ui(Form({Element(list(true))}), environment);
        EXPECT_EQ(bool(ui.sheet().byId("AddGroupMembersSheet")), accelerated);
        if (!accelerated) continue;
        ASSERT_TRUE(ui.sheet().dismiss());
        // The flag is still set in the environment during this redraw. The sheet would come back
        // here if the flag alone decided whether it is shown.
        ui.update();
        EXPECT_FALSE(ui.sheet()) << "closing leaves it closed";
    }
}

TEST(CollapsibleSection, ItsHeaderShowsAndHidesTheContent) {
    // The section starts expanded, so the first press hides the row and the second brings it back.
    Inspector ui(Form({Element(VXCollapsibleSection{"Upgraded", Text("shop.example").accessibilityIdentifier("Row")})}));
    EXPECT_TRUE(ui.byId("Row"));
    ASSERT_TRUE(ui.byId("CollapsibleSectionHeader").press());
    EXPECT_FALSE(ui.byId("Row"));
    EXPECT_TRUE(ui.byText("Upgraded"));
    ASSERT_TRUE(ui.byId("CollapsibleSectionHeader").press());
    EXPECT_TRUE(ui.byId("Row"));
    // The symbol stays the same while expanded; the downward direction comes from rotation, which
    // the next test measures.
    EXPECT_EQ(ui.byId("CollapsibleSectionChevron").symbol(), "chevron.forward");
}

TEST(CollapsibleSection, ItsChevronTurnsDownWhileExpandedTowardTheReadingDirection) {
    using outside::ui::LayoutDirection;
    // Half of pi, a quarter turn in radians.
    const double quarter = 1.5707963267948966;
    for (auto direction : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        Inspector ui(Form({Element(VXCollapsibleSection{"Upgraded", Text("row")})}), EnvironmentValues().with(env::layoutDirection, direction));
        // The forward chevron points right in left-to-right text and left in right-to-left text.
        // Turning it down therefore takes opposite signs: about 1.571 for the first and -1.571 for
        // the second.
        const double expanded = direction == LayoutDirection::rightToLeft ? -quarter : quarter;
        EXPECT_EQ(*ui.byId("CollapsibleSectionChevron").style("rotationRadians").get<double>(), expanded);
        ASSERT_TRUE(ui.byId("CollapsibleSectionHeader").press());
        EXPECT_EQ(*ui.byId("CollapsibleSectionChevron").style("rotationRadians").get<double>(), 0.0) << "collapsed: pointing forward";
    }
}

}  // namespace
