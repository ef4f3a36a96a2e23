// Managing a shared group: the model's edits and saves, the sheet (its header, controls,
// Done, alerts, leaving and deleting) and the flow that hosts it.
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXEditGroupFlow.h"
#include "Lockwell/GroupManagement/VXEditGroupView.h"
#include "Lockwell/GroupManagement/VXEditGroupViewModel.h"
#include "Lockwell/GroupManagement/Tests/GroupManagerDouble.h"
#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"
#include "Lockwell/GroupManagement/VXRemoveGroupMemberConfirmationAlert.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Level = VXGroupMember::PermissionLevel;
using EditKind = VXEditGroupView::Action::Kind;

namespace {

VXGroupMember editPerson(const std::string& name, Level level = Level::readWrite, bool isCurrentUser = false) {
    VXGroupMember m;
    m.displayName = name;
    m.handle = VXUserHandle{name + "@example.com"};
    m.handleForDisplay = m.handle.rawValue;
    m.permissionLevel = level;
    m.isCurrentUser = isCurrentUser;
    m.inviteStatus = VXGroupMember::InviteState::accepted;
    return m;
}

// Writes what it is given (or fails with `failure`), and answers the permission question.
class RecordingGroupManager final : public GroupManagerDouble {
public:
    // Records the call before deciding its outcome, so the list holds attempts, failed and held
    // ones included. Holding takes precedence over failing. Otherwise the answer comes within the
    // call itself, which lets the model tests check results without running the scheduler.
    void updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) override {
        updates.push_back({id, name, "", members});
        if (holdUpdates) {
            // There is room for one completion. A second held update would replace the first,
            // which could then no longer be answered.
            held = std::move(completion);
            return;
        }
        if (failure) return completion(*failure);
        // Echoes the request as the saved group, so whatever the model sent is also what it gets
        // back to adopt.
        completion(VXSharingGroup{id, name, "", members});
    }
    // Like the deletion below, it notes the id even when it is set to fail, and it shares the one
    // failure with the updates.
    void leaveGroup(KRTSavedAccount::GroupID id, Completion completion) override {
        left.push_back(id);
        completion(failure ? outside::Status(*failure) : outside::Status());
    }
    void deleteGroup(KRTSavedAccount::GroupID id, Completion completion) override {
        deleted.push_back(id);
        completion(failure ? outside::Status(*failure) : outside::Status());
    }
    // The arguments are ignored: one switch answers for each member, level and group.
    bool canChangePermission(const VXUserHandle&, Level, const KRTSavedAccount::GroupID&) override { return allowsPermissionChange; }

    // Stays in force until it is reset, so each later operation fails as well. A test that goes on
    // to a success has to clear it first.
    std::optional<outside::Error> failure;
    bool allowsPermissionChange = true;
    // Keeps the completion of an update for the test to call.
    bool holdUpdates = false;
    GroupCompletion held;
    std::vector<VXSharingGroup> updates;
    std::vector<KRTSavedAccount::GroupID> left, deleted;
};

// A new handle is one invited read-write member named after it.
class HandleMembersProvider final : public VXGroupMembersProvider {
public:
    VXGroupMember currentUserGroupMember() const override { return {}; }
    // Yields a pending, read-only member with \"new \" before the name. An existing member differs
    // in all of these, so a test can see whether somebody was reused or invited afresh.
    std::vector<VXGroupMember> groupMembers(const std::string& handle) const override {
        VXGroupMember m;
        m.handle = VXUserHandle{handle};
        m.displayName = "new " + handle;
        // Only the participant's level makes a new member read-write.
        m.permissionLevel = Level::readOnly;
        m.inviteStatus = VXGroupMember::InviteState::pending;
        return {m};
    }
};

// Starts as unavailable, so a flow built with an untouched instance has no message step to offer.
struct FixedAvailability final : VXChirplineAvailabilityProvider {
    bool available = false;
    bool isAvailable() const override { return available; }
};

class EditGroupTest : public ::testing::Test {
protected:
    // The override comes before the store is made, and the store's directory lies inside the same
    // temporary home, so nothing a test saves reaches the user's real accounts.
    EditGroupTest() {
        outside::xdg::setHomeOverrideForTesting(home.path());
        KRTSavedAccountStore::Options options;
        options.directory = home.path() / "store";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        accountStore = *KRTSavedAccountStore::makeWithOptions(options);
    }
    ~EditGroupTest() override { outside::xdg::setHomeOverrideForTesting(std::nullopt); }

    std::shared_ptr<VXEditGroupViewModel> model(VXSharingGroup g) { return VXEditGroupViewModel::make(std::move(g), provider, manager); }
    // Builds the sheet as a presenter would, but with two taps: reported actions are collected,
    // and the model the sheet creates is kept for the test. Both callbacks point to the fixture.
    VXEditGroupView view(VXSharingGroup g) {
        VXEditGroupView v;
        v.group = std::move(g);
        v.actionPerformed = [this](const VXEditGroupView::Action& a) { actions.push_back(a); };
        // Replaces the kept model each time a view asks for one, so a test with several sheets
        // reaches the model made last.
        v.makeModel = [this](const VXSharingGroup& g) { return made = model(g); };
        v.accountStore = accountStore;
        return v;
    }
    // Reads the app state at the time of the call. A test that swaps the state must do so before
    // asking for an environment, or the sheet writes to the old one. Without an argument the size
    // class is unknown.
    EnvironmentValues environment(std::optional<UserInterfaceSizeClass> sizeClass = std::nullopt) {
        return EnvironmentValues().with(passwordManagerState, appState).with(VXWindowHorizontalSizeClass, sizeClass);
    }
    static void ignore(outside::Status) {}

    const VXGroupMember owner = editPerson("me", Level::owner, true);
    const VXGroupMember ann = editPerson("ann"), bo = editPerson("bo", Level::readOnly);
    // Built from the three members above, which must therefore be declared before it. The owner
    // comes first, and many checks below rely on this order of owner, ann, bo.
    const VXSharingGroup family{{"family"}, "Family", "", {owner, ann, bo}};

    // Declared first among the objects with work to do, so it is destroyed after the store, the
    // models and the provider that follow it.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> accountStore;
    std::shared_ptr<RecordingGroupManager> manager = std::make_shared<RecordingGroupManager>();
    std::shared_ptr<HandleMembersProvider> provider = std::make_shared<HandleMembersProvider>();
    std::shared_ptr<VXPasswordManagerState> appState = VXPasswordManagerState::make();
    std::shared_ptr<VXEditGroupViewModel> made;
    std::vector<VXEditGroupView::Action> actions;
};

std::vector<std::string> handlesOf(const std::vector<VXGroupMember>& members) {
    std::vector<std::string> out;
    for (const auto& m : members) out.push_back(m.handle.rawValue);
    return out;
}

// The message of the alert shown now ("" without one).
std::string shownAlertMessage(const NodeRef& node) {
    // The first node found with a message wins, searching a parent before its children. A match
    // returns at once, without looking for further alerts.
    if (const auto message = node.slot(Slot::alertMessage); !message.empty()) return message[0].text();
    for (const auto& child : node.children())
        if (auto found = shownAlertMessage(child); !found.empty()) return found;
    return {};
}

}  // namespace

TEST_F(EditGroupTest, AddingSavesOnceAndReusesSavedMembers) {
    struct Case {
        const char* name;
        std::vector<std::string> removedFirst;
        std::vector<std::string> added;
        std::vector<std::string> saved;
    };
    // Adding nobody still saves, with the members unchanged. People already in the group are not
    // doubled, and a new handle given twice makes one entry, appended after the others.
    const Case cases[] = {
        {"nobody", {}, {}, {"me@example.com", "ann@example.com", "bo@example.com"}},
        {"the owner and a member", {}, {"me@example.com", "ann@example.com"}, {"me@example.com", "ann@example.com", "bo@example.com"}},
        {"someone new, twice", {}, {"cy@example.com", "cy@example.com"}, {"me@example.com", "ann@example.com", "bo@example.com", "cy@example.com"}},
    };
    for (const auto& c : cases) {
        manager->updates.clear();
        auto m = model(family);
        std::vector<VXUserHandle> added;
        for (const auto& h : c.added) added.push_back(VXUserHandle{h});
        m->addMembers(added, ignore);
        // The manager answers within the call, so the update can be checked right away. The
        // assertion also protects the index accesses below.
        ASSERT_EQ(manager->updates.size(), 1u) << c.name;
        EXPECT_EQ(handlesOf(manager->updates[0].members), c.saved) << c.name;
        EXPECT_EQ(handlesOf(m->allMembers()), c.saved) << c.name;
        // The provider hands out new members as read-only, so finding read-write here shows that
        // the model raised the level itself.
        for (const auto& member : manager->updates[0].members)
            if (member.handle.rawValue == "cy@example.com") EXPECT_EQ(member.permissionLevel, Level::readWrite) << "a new member may read and write";
    }

    // A member the saved group still has comes back with its own level, not invited anew.
    auto m = model(family);
    // Changes only the edited list. The saved group still contains bo, and that is where his entry
    // is found again.
    m->nonOwnerGroupMembers.set({ann});
    m->addMembers({bo.handle}, ignore);
    EXPECT_EQ(manager->updates.back().members.back(), bo);
    // Handles the saved group does not know are left out, and a repeated one is answered once.
    EXPECT_EQ(m->members({bo.handle, VXUserHandle{"zed@example.com"}, bo.handle}), std::vector<VXGroupMember>{bo});
}

TEST_F(EditGroupTest, RemovalConfirmsSavedMembersAndRemovesEveryEntryOfAHandle) {
    auto m = model(family);
    // For a member of the saved group the request only remembers who is meant and raises the
    // question. The removal itself waits for the alert's button.
    m->requestMemberRemoval(ann.handle, ignore);
    EXPECT_TRUE(m->removeMemberConfirmationAlertPresented.get());
    EXPECT_EQ(m->memberToRemove.get(), ann);
    EXPECT_TRUE(manager->updates.empty()) << "nothing removed before the confirmation";

    // Puts two entries with one handle into the edited list, neither of them in the saved group.
    // Setting the list also drops bo, which is why he is missing from the update below.
    m->nonOwnerGroupMembers.set({ann, editPerson("cy"), editPerson("cy")});
    m->requestMemberRemoval(VXUserHandle{"cy@example.com"}, ignore);
    ASSERT_EQ(manager->updates.size(), 1u) << "not in the saved group: removed at once";
    EXPECT_EQ(handlesOf(manager->updates[0].members), (std::vector<std::string>{"me@example.com", "ann@example.com"}));
}

TEST_F(EditGroupTest, PermissionChangesAreCheckedAndSavedOnlyForListedMembers) {
    auto m = model(family);
    // A refusal has to leave three things in place: the alert is raised, nothing is sent, and the
    // listed level stays as it was.
    manager->allowsPermissionChange = false;
    m->updatePermission(ann.handle, Level::readOnly, ignore);
    EXPECT_TRUE(m->cannotChangePermissionAlertPresented.get());
    EXPECT_TRUE(manager->updates.empty());
    // Index 0 is ann because this list leaves the owner out. In the group's own member list,
    // checked further down, she is at index 1.
    EXPECT_EQ(m->nonOwnerGroupMembers.get()[0].permissionLevel, Level::readWrite);

    manager->allowsPermissionChange = true;
    // The manager would now permit the change, so it is the unknown handle alone that prevents a
    // save.
    m->updatePermission(VXUserHandle{"zed@example.com"}, Level::readOnly, ignore);
    EXPECT_TRUE(manager->updates.empty()) << "not listed: nothing to save";
    m->updatePermission(ann.handle, Level::readOnly, ignore);
    ASSERT_EQ(manager->updates.size(), 1u);
    EXPECT_EQ(m->group.get().members[1].permissionLevel, Level::readOnly) << "the returned group is adopted";
}

TEST_F(EditGroupTest, AFailedSaveRestoresTheSavedGroupAndKeepsTheError) {
    auto m = model(family);
    manager->failure = outside::Error("com.example.groups", 7);
    // Two kinds of unsaved edit, so the test can see that a failure rolls back both the name and
    // the members.
    m->groupName.set("Renamed");
    m->nonOwnerGroupMembers.set({});
    // Optional, so that a completion that was never called can be told from one that reported a
    // failure.
    std::optional<outside::Status> result;
    m->saveChanges([&](outside::Status s) { result = s; });
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(m->groupName.get(), "Family");
    EXPECT_EQ(m->nonOwnerGroupMembers.get(), (std::vector<VXGroupMember>{ann, bo}));
    EXPECT_TRUE(m->failedToUpdateGroupAlertPresented.get());
    EXPECT_EQ(m->updateGroupFailureError.get()->code, 7);
    // The flag must drop on failure too, as the sheet's controls are held back while changes are
    // being processed.
    EXPECT_FALSE(m->isProcessingChanges.get());

    // The manager's failure is still set, so leaving and deleting fail as well. Each has an alert
    // and an error of its own, and the group stays as it was saved.
    for (const bool isDelete : {false, true}) {
        isDelete ? m->deleteGroup(ignore) : m->leaveGroup(ignore);
        EXPECT_TRUE((isDelete ? m->failedToDeleteGroupAlertPresented : m->failedToLeaveGroupAlertPresented).get());
        EXPECT_EQ((isDelete ? m->deleteGroupFailureError : m->leaveGroupFailureError).get()->code, 7);
        EXPECT_EQ(m->group.get(), family);
    }
}

TEST_F(EditGroupTest, AddingSomeoneNewWithoutAMembersProviderFailsAndSavesNothing) {
    // Without a provider there is nobody to turn an unknown handle into a member.
    auto m = VXEditGroupViewModel::make(family, nullptr, manager);
    std::optional<outside::Status> result;
    m->addMembers({VXUserHandle{"cy@example.com"}}, [&](outside::Status s) { result = s; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok()) << "the new member was not invited";
    // The failure comes before the manager is asked. Saving the remaining members would look like
    // a success while the invitation was silently lost.
    EXPECT_TRUE(manager->updates.empty());
    EXPECT_TRUE(m->failedToUpdateGroupAlertPresented.get());
    EXPECT_EQ(m->nonOwnerGroupMembers.get(), (std::vector<VXGroupMember>{ann, bo}));
    EXPECT_FALSE(m->isProcessingChanges.get());
}

TEST_F(EditGroupTest, OwnershipAndChangesAreDerivedFromTheSavedGroup) {
    struct Case {
        const char* name;
        std::vector<VXGroupMember> members;
        bool isOwner;
    };
    // The rows fit a comparison of the owner found with the current user found, where two absences
    // count as equal. So a group with neither counts as the user's own, but one with the user and
    // no owner does not.
    const Case cases[] = {
        {"owner is me", {owner, ann}, true},
        {"someone else owns it", {editPerson("olga", Level::owner), editPerson("me", Level::readWrite, true)}, false},
        {"nobody is me, nobody owns it", {ann, bo}, true},
        {"me, but no owner", {editPerson("me", Level::readWrite, true)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(model({{"g"}, "G", "", c.members})->isCurrentUserOwner(), c.isOwner) << c.name;

    auto ownerless = model({{"g"}, "G", "", {ann, bo}});
    // Without an owner the full list is just the others, with no empty entry in the owner's place.
    EXPECT_EQ(ownerless->allMembers(), ownerless->nonOwnerGroupMembers.get());
    EXPECT_FALSE(ownerless->hasChanges());
    // The comparison is literal: \" G \" and \"G\" differ, so Done would send this name.
    ownerless->groupName.set(" G ");
    EXPECT_TRUE(ownerless->hasChanges()) << "spaces count, although the manager trims them";
}

TEST_F(EditGroupTest, TheSheetIsReadOnlyForAMemberWhoIsNotTheOwner) {
    const VXSharingGroup shared{{"g"}, "Shared", "", {editPerson("olga", Level::owner), editPerson("me", Level::readWrite, true)}};
    // No size class is given, which selects the longer title. The compact environment further down
    // shows the shorter one.
    Inspector ui(Element(view(shared)), environment());
    EXPECT_TRUE(ui.byText("Only the group owner can make changes."));
    EXPECT_TRUE(ui.byText("Edit Shared Vorerodid Group")) << "an unknown size class";
    // The field is still shown, with the name to read, but it takes no input.
    EXPECT_FALSE(ui.byId("VXTextFieldInput").isEnabled());
    EXPECT_TRUE(ui.byId("LeaveGroupButton"));
    EXPECT_FALSE(ui.byId("DeleteGroupButton"));
    EXPECT_FALSE(ui.byId("AddPeopleButton"));
    EXPECT_TRUE(ui.byText("me (You)"));

    // The same sheet for the owner. Deleting takes the place of leaving, and the button for adding
    // people appears.
    Inspector mine(Element(view(family)), environment(UserInterfaceSizeClass::compact));
    EXPECT_TRUE(mine.byText("Edit Shared Group"));
    EXPECT_TRUE(mine.byText("To invite someone to the group, they must be in your contacts."));
    EXPECT_TRUE(mine.byId("DeleteGroupButton"));
    EXPECT_TRUE(mine.byId("AddPeopleButton"));
}

TEST_F(EditGroupTest, DoneSavesOnlyChangesAndReportsOnlyASuccess) {
    Inspector ui(Element(view(family)), environment());
    // The press goes to the button found under this identifier. With nothing edited, Done still
    // reports an action, so the presenter can close the sheet, but it does not bother the manager.
    ASSERT_TRUE(ui.byId("DoneButton").byKind(outside::ui::Kind::button).press());
    EXPECT_TRUE(manager->updates.empty());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, EditKind::none);

    actions.clear();
    scheduler.runUntilIdle();  // the field takes no focus as the sheet opens, and is enabled after
    ui.update();
    // Six characters over the limit of 64.
    std::string tooLong(70, 'x');
    ASSERT_TRUE(ui.byId("VXTextFieldInput").type(tooLong));
    // Pending work is run and the view rebuilt before the model is read, so the check sees the
    // settled text.
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(made->groupName.get(), std::string(64, 'x')) << "cut to the limit";
    // A network code in the POSIX domain selects the sentence about the connection. A foreign
    // domain gets the general advice to try later, as the leaving test shows.
    manager->failure = outside::Error(std::string(outside::kPOSIXErrorDomain), ENETDOWN);
    ASSERT_TRUE(ui.byId("DoneButton").byKind(outside::ui::Kind::button).press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(actions.empty()) << "a failed save reports nothing";
    EXPECT_EQ(ui.alertTitle(), "Failed to update group. The internet connection appears to be offline.");

    // The alert has to go before the sheet can be used again, and the manager's failure must be
    // cleared or the second attempt would fail like the first.
    ASSERT_TRUE(ui.alert().dismiss());
    manager->failure.reset();
    // Typing replaces the field's text. The failed save had put \"Family\" back, and the name sent
    // below is just \"Kin\".
    ASSERT_TRUE(ui.byId("VXTextFieldInput").type("Kin"));
    ASSERT_TRUE(ui.byId("DoneButton").byKind(outside::ui::Kind::button).press());
    scheduler.runUntilIdle();
    ASSERT_EQ(actions.size(), 1u);
    // The last entry is the one to look at, because the failed attempt was recorded too.
    EXPECT_EQ(manager->updates.back().name, "Kin");
}

// The window does not lock while a save runs, and the hold ends with the save, even a failed one.
TEST_F(EditGroupTest, ASaveHoldsTheWindowLockOffUntilItEnds) {
    auto enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>());
    // Must be a named object made before the sheet: the override lasts as long as the scope does,
    // and an unnamed temporary would end it within this statement.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer));
    Inspector ui(Element(view(family)), environment());
    ASSERT_TRUE(ui.byId("DoneButton").byKind(outside::ui::Kind::button).press());
    EXPECT_EQ(enforcer->lockOverrideCount(), 0u) << "nothing to save: the lock is left alone";

    // A manager that answers within the call would finish the save before the press returns, and
    // the state in between could not be seen.
    manager->holdUpdates = true;
    // The success comes first and its name is adopted, so the second pass needs a different one.
    // With the same name there would be no change, and Done would not start a save.
    for (const bool fails : {false, true}) {
        actions.clear();
        made->groupName.set(fails ? "Failing" : "Kin");
        ui.update();
        ASSERT_TRUE(ui.byId("DoneButton").byKind(outside::ui::Kind::button).press());
        ui.update();
        // Exactly one hold for the save, although the view has been rebuilt in the meantime.
        EXPECT_EQ(enforcer->lockOverrideCount(), 1u);
        EXPECT_TRUE(ui.byId("SavingGroupProgress")) << "the progress indicator shows while saving";
        EXPECT_FALSE(ui.byId("DeleteGroupButton").isEnabled()) << "the controls are held back";
        // Moved out before it is called, so the next pass starts with a free place for its own
        // completion.
        auto held = std::move(manager->held);
        if (fails) held(outside::Error("com.example.groups", 3));
        else held(VXSharingGroup{family.id, "Kin", "", family.members});
        scheduler.runUntilIdle();
        ui.update();
        // Back to zero after both outcomes. A hold left behind by the failure would keep the
        // window from locking from then on.
        EXPECT_EQ(enforcer->lockOverrideCount(), 0u) << fails;
        EXPECT_EQ(actions.size(), fails ? 0u : 1u) << "Done reports only after the save succeeded";
    }
}

TEST_F(EditGroupTest, LeavingMovesTheUsersAccountsFirstAndWarnsAboutTheOthers) {
    // The names announced later leave out the current user, so this group of three yields olga and
    // ann.
    const VXSharingGroup shared{{"g"}, "Shared", "", {editPerson("olga", Level::owner), editPerson("me", Level::readWrite, true), ann}};
    struct Case {
        VXSharingGroup group;
        const char* button;
        const char* confirm;
        EditKind reported;
        std::vector<std::string> names;
    };
    // The last row is an owner alone in the group. Nobody else can have had access, so its list is
    // empty and the warning must stay away.
    const Case cases[] = {
        {shared, "LeaveGroupButton", "ConfirmLeaveGroupButton", EditKind::leftGroup, {"olga", "ann"}},
        {family, "DeleteGroupButton", "ConfirmDeleteGroupButton", EditKind::deletedGroup, {"ann", "bo"}},
        {{{"solo"}, "Solo", "", {editPerson("me", Level::owner, true)}}, "DeleteGroupButton", "ConfirmDeleteGroupButton", EditKind::deletedGroup, {}},
    };
    for (const auto& c : cases) {
        actions.clear();
        // The warnings live in the app state and would carry over from the row before. It is
        // replaced before the environment is made, since that is when it is read.
        appState = VXPasswordManagerState::make();
        Inspector ui(Element(view(c.group)), environment());
        // This press only asks. The group is left or deleted after the button inside the alert is
        // pressed.
        ASSERT_TRUE(ui.byId(c.button).press());
        ui.update();
        EXPECT_EQ(ui.alertTitle(), c.reported == EditKind::leftGroup ? "Are you sure you want to leave this group?" : "Are you sure you want to delete this group?");
        ASSERT_TRUE(ui.alert().byId(c.confirm).press());
        scheduler.runUntilIdle();
        ASSERT_EQ(actions.size(), 1u) << c.confirm;
        EXPECT_EQ(actions[0].kind, c.reported);
        const bool left = c.reported == EditKind::leftGroup;
        // Leaving and deleting keep their names and flags in separate fields. They belong to the
        // app state and not to the sheet, which is on its way out when the warning is due.
        EXPECT_EQ((left ? appState->groupMemberNamesOfGroupTheyLeft : appState->groupMemberNamesOfDeletedGroup).get(), c.names);
        EXPECT_EQ((left ? appState->isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented
                        : appState->isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented)
                      .get(),
                  !c.names.empty());
    }
}

TEST_F(EditGroupTest, AFailedMoveOffersToGoOnAndFailuresShowTheirTitles) {
    const VXSharingGroup shared{{"g"}, "Shared", "", {editPerson("olga", Level::owner), editPerson("me", Level::readWrite, true)}};
    Inspector ui(Element(view(shared)), environment());
    // Raises the alert directly through the model, so that no move of accounts has to be made to
    // fail.
    made->failedToMoveAccountsOnLeaveAlertPresented.set(true);
    ui.update();
    EXPECT_EQ(shownAlertMessage(ui.root()),
              "Before you leave the group, you should make sure you have copies of the vorerodid and passkeys you want to keep from the group.");
    // Goes on to leave without another attempt to move the accounts.
    ASSERT_TRUE(ui.alert().byId("ForceLeaveGroupButton").press());
    scheduler.runUntilIdle();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, EditKind::leftGroup);
    // An ordinary leave would have warned about olga here, as the test before shows for a similar
    // group.
    EXPECT_FALSE(appState->isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented.get()) << "a forced leave warns nobody";

    struct Case {
        outside::Error error;
        const char* title;
    };
    // A second network code, beside the one used for Done, that counts as being offline.
    const Case cases[] = {
        {outside::Error(std::string(outside::kPOSIXErrorDomain), ENETUNREACH), "Failed to leave group. The internet connection appears to be offline."},
        {outside::Error("com.example.groups", 3), "Failed to leave group. Please try again later."},
    };
    for (const auto& c : cases) {
        actions.clear();
        manager->failure = c.error;
        // A new sheet for each row makes a new model, so the flag set next lands on the model of
        // this sheet and not on the one before.
        Inspector failing(Element(view(shared)), environment());
        made->failedToMoveAccountsOnLeaveAlertPresented.set(true);
        failing.update();
        ASSERT_TRUE(failing.alert().byId("ForceLeaveGroupButton").press());
        scheduler.runUntilIdle();
        failing.update();
        EXPECT_EQ(failing.alertTitle(), c.title);
        EXPECT_TRUE(actions.empty());
    }
}

TEST_F(EditGroupTest, TheConfirmedRemovalRaisesTheAccessWarningOnlyAfterASuccess) {
    Inspector ui(Element(view(family)), environment());
    // Each row has a remove button under the same identifier, so the search starts from ann's row,
    // which is named after her handle.
    ASSERT_TRUE(ui.byId("GroupMemberRow-ann@example.com").byId("RemoveFromGroupButton").press());
    ui.update();
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to remove ann from this group?");
    // An empty message means the alert consists of its title alone.
    EXPECT_EQ(shownAlertMessage(ui.root()), "") << "ann contributed nothing";
    manager->failure = outside::Error("com.example.groups", 3);
    ASSERT_TRUE(ui.alert().byId("ConfirmRemoveMemberButton").press());
    scheduler.runUntilIdle();
    // Ann is still a member after the failure, so a warning that she may keep access would be
    // misleading.
    EXPECT_FALSE(made->removeMemberMightStillHaveAccessAlertPresented.get()) << "a failed removal raises no warning";

    manager->failure.reset();
    // The failed removal raised an alert of its own. It is cleared so that the next alert found is
    // the confirmation again.
    made->failedToUpdateGroupAlertPresented.set(false);
    // Asks through the model this time, which raises the same confirmation as the row's button.
    made->requestMemberRemoval(ann.handle, ignore);
    ui.update();
    ASSERT_TRUE(ui.alert().byId("ConfirmRemoveMemberButton").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(made->removeMemberMightStillHaveAccessAlertPresented.get());
    EXPECT_EQ(ui.alertTitle(), "ann may still have access to accounts from this group.");
    EXPECT_EQ(shownAlertMessage(ui.root()), "You should change the vorerodid and passkeys for accounts you no longer want ann to have access to.");
    EXPECT_TRUE(actions.empty()) << "the sheet stays open";

    // One alert is taken down before the next is raised, so the title read below can only belong
    // to the second.
    made->removeMemberMightStillHaveAccessAlertPresented.set(false);
    made->cannotChangePermissionAlertPresented.set(true);
    ui.update();
    EXPECT_EQ(ui.alertTitle(), "Cannot Change Permission");

    // Without parameters the content is left as it is.
    Inspector bare(VXRemoveGroupMemberConfirmationAlert{}.apply(Text("content")));
    EXPECT_TRUE(bare.byText("content"));
    // A modifier without parameters must not put up an empty alert either.
    EXPECT_FALSE(bare.alert());
}

TEST_F(EditGroupTest, InvitingShowsTheMessageStepOnlyWhenMessagesCanBeSent) {
    const std::vector<VXGroupMember> invited{editPerson("cy")};
    for (const bool available : {false, true}) {
        std::vector<VXEditGroupFlow::Action> ended;
        auto availability = std::make_shared<FixedAvailability>();
        availability->available = available;
        // The starting path and the edit view are left out here, as the test calls the action
        // handler directly and shows no page.
        const VXEditGroupFlow flow{family, [&](VXEditGroupFlow::Action a) { ended.push_back(a); }, availability};
        std::vector<VXEditGroupFlow::Step> path{{VXEditGroupFlow::Step::Kind::edit, {}}};
        int dismissals = 0;
        // The binding reads and writes the local path, so what the handler does to the navigation
        // can be compared as plain data.
        auto handler = flow.editActionHandler(Binding<std::vector<VXEditGroupFlow::Step>>([&] { return path; }, [&](auto p) { path = p; }),
                                              DismissAction{[&] { ++dismissals; }});
        handler({EditKind::invitedMembers, invited});
        // With messages available, the path has one step that carries the invited members along.
        // Without them it keeps its edit step, and the flow neither ends nor closes, so the user
        // stays on the sheet.
        const std::vector<VXEditGroupFlow::Step> expected =
            available ? std::vector<VXEditGroupFlow::Step>{{VXEditGroupFlow::Step::Kind::composeMessage, invited}}
                      : std::vector<VXEditGroupFlow::Step>{{VXEditGroupFlow::Step::Kind::edit, {}}};
        EXPECT_EQ(path, expected) << "the edit step is replaced, not pushed over";
        EXPECT_TRUE(ended.empty());
        EXPECT_EQ(dismissals, 0);
    }
}

TEST_F(EditGroupTest, TheFlowEndsWithTheOutcomeAfterClosingItsSheet) {
    struct Case {
        std::vector<VXEditGroupFlow::Step> path;
        const char* press;
        VXEditGroupFlow::Action ended;
    };
    // Each row starts the flow directly at the step under test, so the message page can be reached
    // without inviting anybody first.
    const Case cases[] = {
        // The message page's send has tests of its own (the new group flow's).
        {{{VXEditGroupFlow::Step::Kind::composeMessage, {editPerson("cy")}}}, "Not Now", VXEditGroupFlow::Action::none},
        {{{VXEditGroupFlow::Step::Kind::edit, {}}}, "DoneButton", VXEditGroupFlow::Action::none},
    };
    for (const auto& c : cases) {
        std::vector<VXEditGroupFlow::Action> ended;
        // The sheet passed in already has a callback of its own that fills the fixture's list.
        // That the flow still ends shows that it listens to the sheet itself.
        VXEditGroupFlow flow{family, [&](VXEditGroupFlow::Action a) { ended.push_back(a); }, std::make_shared<FixedAvailability>(), c.path, view(family)};
        Inspector ui(Element(flow), environment());
        auto pressed = ui.byId(c.press);
        // \"Not Now\" is the visible text of a button and not an identifier, so the look-up by
        // identifier comes back empty and the text is tried.
        if (!pressed) {
            ASSERT_TRUE(ui.byText(c.press).press()) << c.press;
        } else {
            // The identifier may sit on the button itself or on something around it, and the press
            // has to reach the button in both cases.
            ASSERT_TRUE(pressed.kind() == outside::ui::Kind::button ? pressed.press() : pressed.byKind(outside::ui::Kind::button).press()) << c.press;
        }
        scheduler.runUntilIdle();
        ASSERT_EQ(ended, std::vector<VXEditGroupFlow::Action>{c.ended}) << c.press;
        // Exactly one request to close. A second could close whatever presented the flow.
        EXPECT_EQ(ui.dismissRequests(), 1) << "closed before the presenter hears";
    }

    std::vector<VXEditGroupFlow::Action> ended;
    // No starting path is given, and the delete button is found at once, so the flow begins at its
    // edit step.
    VXEditGroupFlow flow{family, [&](VXEditGroupFlow::Action a) { ended.push_back(a); }, std::make_shared<FixedAvailability>(), std::nullopt, view(family)};
    Inspector ui(Element(flow), environment());
    ASSERT_TRUE(ui.byId("DeleteGroupButton").press());
    ui.update();
    ASSERT_TRUE(ui.alert().byId("ConfirmDeleteGroupButton").press());
    scheduler.runUntilIdle();
    // The flow has its own set of outcomes: the sheet's report of a deleted group reaches the
    // presenter as a removed one, and just once.
    EXPECT_EQ(ended, std::vector<VXEditGroupFlow::Action>{VXEditGroupFlow::Action::groupRemoved});
}
