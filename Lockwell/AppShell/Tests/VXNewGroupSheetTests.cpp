/*
 * Drives the new-group sheet of the main window from request to outcome. The fixture overrides the
 * dependencies the window looks up; each test then sets a context on a navigation model, lets the
 * scheduler run, refreshes the inspector and reads the sheet. Outcomes are read from the
 * presenting context, from the store's newlyCreatedGroup and from the device's groups behind
 * LocalSharingGroups. A press or a context change has to be settled before the sheet is read
 * again, because its effects are queued on the test scheduler.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationView.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/GroupManagement/VXCreateGroupView.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/GroupManagement/VXNewGroupOnboardingView.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Tests/Support/InstalledLocalGroupService.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Sidebar/VXAppSourceList.h"
#include "Lockwell/Tests/Support/ContactSuggestions.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::ui;
using outside::lockwell::LocalSharingGroups;

namespace {

// A main window over the groups kept in the test's private home, with the user signed in.
class NewGroupSheetTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not in the order of this list. That is why the scope
    // can use enforcer and debugSettings: they have initializers of their own and are declared
    // before it.
    NewGroupSheetTest()
        : environment(0),
          groups(VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMain>())),
          scope(environment.storesProxy()
                    .overriding(VXDependencyKeyPaths::groupsStore, groups)
                    .overriding(VXDependencyKeyPaths::tipsStore, environment.tipsStore())
                    .overriding(VXDependencyKeyPaths::appDefaults, std::shared_ptr<outside::Defaults>(
                                                                       *outside::Defaults::makeUnshared("test.newgroup", directory.path())))
                    .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)
                    .overriding(VXDependencyKeyPaths::credentialExporter, VXCredentialExporter::make())
                    .overriding(VXDependencyKeyPaths::debugSettingsManager, debugSettings)
                    .overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>())) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions expand to a return with a
        // value, which a constructor cannot contain.
        EXPECT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"001", "Ada Park", "ada@example.com"}));
        // As the app does at start: the core library's group provider answers from the device's groups.
        outside::lockwell::installSharingGroupsAsMemberDataSource();
        // Runs what the setup queued, so a test body starts from an idle scheduler.
        scheduler.runUntilIdle();
    }
    // The provider is shared by the whole process, so the source installed by the constructor is
    // taken out again before the members it may answer from are destroyed.
    ~NewGroupSheetTest() override { KRTOngoingSharingGroupProvider::sharedProvider()->setSource({}); }

    static EnvironmentValues window() { return EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional(UserInterfaceSizeClass::regular)); }
    // The order matters: queued work runs first and the tree is refreshed afterwards. The other
    // way round, the inspector would show the state from before that work.
    void settle(Inspector& ui) {
        scheduler.runUntilIdle();
        ui.update();
    }
    // Opens the flow from the menus' request and moves past the introduction.
    NodeRef openForm(Inspector& ui) {
        // Works only while the user has no groups, since it expects the introduction and presses
        // its Continue button. The returned reference may be empty, so callers assert that it
        // exists; fatal assertions are not possible in a function that returns a value.
        model->sourceListModel()->contextForPresentedNewGroupFlow.set(VXNewGroupContext::general());
        settle(ui);
        EXPECT_TRUE(ui.sheet().byType<VXNewGroupFlow>().exists());
        EXPECT_TRUE(ui.sheet().byType<VXNewGroupOnboardingView>().exists()) << "a user without groups sees the introduction";
        EXPECT_TRUE(ui.sheet().byText("Continue").press());
        settle(ui);
        return ui.sheet().byType<VXCreateGroupView>();
    }

    // Declared first, so it exists before the members that may queue work and is destroyed after
    // them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    LockwellMockEnvironment environment;
    std::shared_ptr<VXGroupsStore> groups;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>());
    std::shared_ptr<VXDebugSettingsManager> debugSettings = std::make_shared<VXDebugSettingsManager>(
        std::shared_ptr<outside::Defaults>(*outside::Defaults::makeUnshared("test.newgroup.debug", directory.path())));
    // Declared ahead of model, so the navigation model is made while the overrides are in place
    // and goes away before they end.
    VXDependencyStoreProxy::Scope scope;
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
    // The group manager's requests go to this device's groups, as in the app without a record server
    // (made last: the groups file of the test's home).
    outside::lockwell::testing::InstalledLocalGroupService groupService;
};

}  // namespace

TEST_F(NewGroupSheetTest, AGroupCreatedWithMembersIsStoredAndListedInTheSidebar) {
    Inspector ui(VXAppRootNavigationView{model}, window());
    NodeRef form = openForm(ui);
    ASSERT_TRUE(form.exists());
    EXPECT_FALSE(ui.sheet().byId("CreateGroupButton").byKind(Kind::button).isEnabled()) << "no name yet";

    ASSERT_TRUE(ui.sheet().byId("GroupNameField").type("Climbing Club"));
    // People are added from the contacts through the add-members sheet.
    lockwell::testing::addContactWhoCanJoin("Bob", "bob@example.com");
    ASSERT_TRUE(ui.sheet().byId("AddPeopleButton").press());
    settle(ui);
    ASSERT_TRUE(ui.sheet().byId("AddGroupMembersSheet").exists());
    ASSERT_TRUE(ui.sheet().byId("AddGroupMembersSuggestions").byText("Bob").press());
    settle(ui);
    ASSERT_TRUE(ui.sheet().byId("AddMembersButton").press());
    settle(ui);
    EXPECT_FALSE(ui.sheet().byId("AddGroupMembersSheet").exists()) << "the add-members sheet closes";
    EXPECT_TRUE(ui.sheet().byId("GroupMemberRow-bob@example.com").exists());
    ASSERT_TRUE(ui.sheet().byId("CreateGroupButton").byKind(Kind::button).press());
    settle(ui);

    EXPECT_FALSE(ui.sheet()) << "the flow ends and the sheet closes";
    EXPECT_EQ(model->sourceListModel()->contextForPresentedNewGroupFlow.get(), std::nullopt);

    // Reads the device's groups directly instead of asking the window's store, so the check covers
    // what was really saved.
    auto stored = LocalSharingGroups::standard().groups();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    const VXSharingGroup& group = stored->front();
    EXPECT_EQ(group.name, "Climbing Club");
    // One person was picked but two members are stored: the creator comes first, marked as the
    // current user, and Bob follows.
    ASSERT_EQ(group.members.size(), 2u);
    EXPECT_TRUE(group.members[0].isCurrentUser);
    EXPECT_EQ(group.members[1].handle.rawValue, "bob@example.com");
    // The window shows the new group, and has taken the store's note of it.
    EXPECT_EQ(model->sourceListModel()->selectedSource.get(), VXAppSourceListModel::Source::group(group.id));
    EXPECT_EQ(groups->newlyCreatedGroup.get(), std::nullopt);

    ASSERT_EQ(groups->groups.get().size(), 1u);
    // The sidebar is inspected on its own, over the same source list model as the main window, so
    // the name found is the sidebar's and not text from elsewhere in the window.
    Inspector sidebar(VXAppSourceList{model->sourceListModel()}, window());
    EXPECT_TRUE(sidebar.byText("Climbing Club").exists());
}

// Covers both ways out in one run. The second round also shows that the first Cancel left the flow
// reusable: openForm sets the same kind of request again and still meets the introduction.
TEST_F(NewGroupSheetTest, CancellingTheIntroductionOrTheFormCreatesNothing) {
    Inspector ui(VXAppRootNavigationView{model}, window());
    model->sourceListModel()->contextForPresentedNewGroupFlow.set(VXNewGroupContext::general());
    settle(ui);
    ASSERT_TRUE(ui.sheet().byText("Cancel").press());
    settle(ui);
    EXPECT_FALSE(ui.sheet());

    ASSERT_TRUE(openForm(ui).exists());
    ASSERT_TRUE(ui.sheet().byId("GroupNameField").type("Never Made"));
    ASSERT_TRUE(ui.sheet().byId("CancelButton").byKind(Kind::button).press());
    settle(ui);
    EXPECT_FALSE(ui.sheet());
    EXPECT_EQ(model->sourceListModel()->contextForPresentedNewGroupFlow.get(), std::nullopt);
    // Checks for the file itself, not for an empty list: a cancelled flow must not write a groups
    // file at all.
    EXPECT_FALSE(std::filesystem::exists(LocalSharingGroups::defaultFile()));
    EXPECT_EQ(groups->newlyCreatedGroup.get(), std::nullopt);
}

TEST_F(NewGroupSheetTest, AFailedCreationKeepsTheFormOpenWithItsInputAndTheMessage) {
    // An output stream does not create missing directories, so the parent is made first. The
    // temporary stream closes at the end of its statement, which puts the unreadable text on disk
    // before the window exists. The introduction still appears with such a file, and the failure
    // only shows on creation.
    std::filesystem::create_directories(LocalSharingGroups::defaultFile().parent_path());
    std::ofstream(LocalSharingGroups::defaultFile()) << "not json";
    Inspector ui(VXAppRootNavigationView{model}, window());
    ASSERT_TRUE(openForm(ui).exists());
    ASSERT_TRUE(ui.sheet().byId("GroupNameField").type("Family"));
    ASSERT_TRUE(ui.sheet().byId("CreateGroupButton").byKind(Kind::button).press());
    settle(ui);

    ASSERT_TRUE(ui.sheet().byType<VXCreateGroupView>().exists()) << "the form stays";
    EXPECT_EQ(ui.sheet().byId("GroupNameField").fieldValue(), "Family");
    EXPECT_EQ(ui.alertTitle(), "Failed to create group. Please try again later.");
    EXPECT_EQ(groups->newlyCreatedGroup.get(), std::nullopt);
}

TEST_F(NewGroupSheetTest, TheFamilyRequestOpensTheFormNamedWithTheFamilyForAUserWhoHasGroups) {
    // The group has to exist, and the scheduler has to run, before the window is made: with no
    // groups the introduction would come first instead of the form.
    ASSERT_TRUE(LocalSharingGroups::standard().create("Existing", {}));
    scheduler.runUntilIdle();
    VXGroupMember bob;
    bob.handle = VXUserHandle{"bob@example.com"};
    bob.handleForDisplay = bob.displayName = "bob@example.com";
    Inspector ui(VXAppRootNavigationView{model}, window());
    // The family request has its own context on the root model, separate from the one on the
    // source list model that openForm uses.
    model->contextForPresentedNewFamilyGroupFlow.set(VXNewGroupContext::family({bob}));
    settle(ui);
    ASSERT_TRUE(ui.sheet().byType<VXCreateGroupView>().exists()) << "no introduction for a user who has a group";
    EXPECT_EQ(ui.sheet().byId("GroupNameField").fieldValue(), "Family Vorerodid");
    EXPECT_TRUE(ui.sheet().byText("bob@example.com").exists());

    // Closes the sheet itself instead of using the form's Cancel button, so clearing the request
    // has to come from the presentation.
    ASSERT_TRUE(ui.sheet().dismiss());
    settle(ui);
    EXPECT_EQ(model->contextForPresentedNewFamilyGroupFlow.get(), std::nullopt) << "closing the sheet clears the request";
}
