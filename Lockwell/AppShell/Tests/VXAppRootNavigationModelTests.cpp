/*
 * Checks how a source picked in the sidebar decides the list shown, how that list's selection
 * decides the detail beside it, and how unsaved edits hold both kinds of change back. The tests
 * set observable values on the sidebar, the lists and the root model, then read the resulting
 * content and detail. They run on a mock environment with three accounts and on a test scheduler
 * that keeps deferred work queued until runUntilIdle. That is why several tests assert twice:
 * right after a change for its immediate effects, and again once the queue has run.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXMultipleItemsDetailsModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/RecentlyDeleted/VXMultipleWiFiDetailsModel.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using Source = VXAppSourceListModel::Source;
using GroupID = KRTSavedAccount::GroupID;

// Derives the identifiers and the title from the user name, so each name must be used once:
// "alice" gives "unique-alice" and "persistent-alice". The password is the same for every account
// and differs from the "changed" that editShownAccount types, which makes that edit a real one.
// Without a group argument the account belongs to no shared group.
VXAccount savedAccount(const std::string& user, std::optional<GroupID> group = std::nullopt) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-" + user;
    fields.persistentIdentifier = "persistent-" + user;
    fields.user = user;
    fields.password = "correct horse";
    fields.customTitle = "Title " + user;
    fields.sharedGroupID = std::move(group);
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// The order of the members matters, because C++ initializes them as declared and destroys them in
// reverse. The model comes last, so it is made with the scheduler, the environment and the
// dependency overrides in place, and it is gone before any of them.
class RootNavigationTest : public ::testing::Test {
protected:
    // The body runs after every member is initialized, so the model already exists when the
    // accounts arrive and sees them as a change of the store. The loaded flag is set second, so
    // the accounts are there by the time it turns true.
    RootNavigationTest()
        : environment(1),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                    .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())) {
        store()->accounts.set({alice, bob, carol});
        store()->hasLoadedAccounts.set(true);
    }

    std::shared_ptr<VXAccountStore> store() const { return environment.accountStore(); }
    VXAppSourceListModel& sidebar() { return *model->sourceListModel(); }
    // Gives the shown content only when it is an accounts list. Tests that dereference the result
    // directly must first select a source that shows one, such as allVorerodid, passkeys, wifi or
    // a group.
    std::shared_ptr<VXAppAccountsListModel> shownList() const { return model->contentState.get().as<VXAppAccountsListModel>(); }
    // Reads the detail afresh on each call, so a test sees what is shown after its latest change.
    // Keep a copy of detailState instead when the point is that the detail stayed the same.
    std::shared_ptr<VXMultipleAccountsDetailsModel> accountsDetail() const {
        return model->detailState.get().as<VXMultipleAccountsDetailsModel>();
    }
    // Starts editing the one account shown in the detail column and changes its password.
    std::shared_ptr<VXCombinedAccountDetailsModel> editShownAccount() {
        // Requires exactly one selected account: with none or several, single() has nothing to
        // dereference here.
        auto editor = accountsDetail()->state().single()->state.get().combined();
        // This is a toggle, so the helper expects an editor that is not yet editing. Editing
        // starts before the password is set, which leaves the editor with an uncommitted change.
        editor->toggleEditing();
        editor->passwordInputString.set("changed");
        return editor;
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment;
    // Stands before the model so that the mock stores are already the ones in force when the model
    // is made.
    VXDependencyStoreProxy::Scope scope;
    const GroupID family{"family"};
    const GroupID work{"work"};
    VXAccount alice = savedAccount("alice");
    VXAccount bob = savedAccount("bob");
    // The only account in a shared group. Its initializer reads family, which therefore has to be
    // declared above it.
    VXAccount carol = savedAccount("carol", family);
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
};

TEST_F(RootNavigationTest, StartsEmptyAndSelectingASourceShowsItsListWithAnEmptyDetail) {
    EXPECT_TRUE(model->contentState.get().isEmpty());
    EXPECT_TRUE(model->detailState.get().isEmpty());

    sidebar().selectedSource.set(Source::allVorerodid());
    ASSERT_EQ(shownList(), model->allViewModel());
    ASSERT_TRUE(accountsDetail());
    // With a source chosen, the detail is an accounts model holding no accounts, which is not the
    // same as the empty detail seen before any choice.
    EXPECT_TRUE(accountsDetail()->accountIDs().empty());
    EXPECT_EQ(accountsDetail()->context(), VXAccountDetailsContext::standard());

    sidebar().selectedSource.set(Source::wifi());
    EXPECT_EQ(shownList(), model->wifiViewModel());
    EXPECT_TRUE(model->detailState.get().as<VXMultipleWiFiDetailsModel>());

    // Clearing the source returns both columns to the state they had at the start.
    sidebar().selectedSource.set(std::nullopt);
    EXPECT_TRUE(model->contentState.get().isEmpty());
    EXPECT_TRUE(model->detailState.get().isEmpty());
}

TEST_F(RootNavigationTest, ListModelsAreMadeOnceAndTheirSelectionIsResetOnReturn) {
    sidebar().selectedSource.set(Source::allVorerodid());
    auto all = shownList();
    // Gives the list a selection, so that finding it empty after the round trip shows a reset and
    // not merely an untouched default.
    all->selectedItemIDs.set({VXItem::ID::account(alice.id())});
    sidebar().selectedSource.set(Source::passkeys());
    sidebar().selectedSource.set(Source::allVorerodid());
    // Compares pointers: coming back to a source yields the same list model, not an equal new one.
    EXPECT_EQ(shownList(), all);
    EXPECT_TRUE(all->selectedItemIDs.get().empty());

    sidebar().selectedSource.set(Source::group(family));
    auto familyList = shownList();
    sidebar().selectedSource.set(Source::group(work));
    sidebar().selectedSource.set(Source::group(family));
    EXPECT_EQ(shownList(), familyList);
    // Family, work and family again make three selections but two entries, since the second visit
    // to family reuses the first one's list.
    EXPECT_EQ(model->groupViewModels.get().size(), 2u);
    // The group is known to the detail even while nothing is selected.
    EXPECT_EQ(accountsDetail()->groupID(), family);
}

TEST_F(RootNavigationTest, ContentComparesByIdentityAndAnEqualAssignmentDoesNotNotify) {
    sidebar().selectedSource.set(Source::allVorerodid());
    int notified = 0;
    auto subscription = model->contentState.observe([&](const auto&, const auto&) { ++notified; });
    // Wraps the list that is already shown in a new Content value. The two compare equal because
    // they hold the same model, so the observer stays silent.
    model->contentState.set(VXAppRootNavigationModel::Content{model->allViewModel()});
    EXPECT_EQ(notified, 0);
    model->contentState.set(VXAppRootNavigationModel::Content{model->passkeysViewModel()});
    EXPECT_EQ(notified, 1);
}

TEST_F(RootNavigationTest, ListSelectionChoosesTheDetail) {
    sidebar().selectedSource.set(Source::allVorerodid());
    // The selection's size and kinds pick the detail: two accounts give the multiple state, one
    // gives the single state, and an account together with a network gives a different model for
    // mixed items.
    shownList()->selectedItemIDs.set({VXItem::ID::account(alice.id()), VXItem::ID::account(bob.id())});
    ASSERT_TRUE(accountsDetail());
    EXPECT_EQ(accountsDetail()->accountIDs(), (std::set<std::string>{alice.id(), bob.id()}));
    // The allVorerodid source stands for no single group, so the detail has none either.
    EXPECT_FALSE(accountsDetail()->groupID());
    ASSERT_TRUE(accountsDetail()->state().multiple());

    shownList()->selectedItemIDs.set({VXItem::ID::account(alice.id())});
    ASSERT_TRUE(accountsDetail()->state().single());

    const VXWiFiNetwork::ID network{"home"};
    shownList()->selectedItemIDs.set({VXItem::ID::account(alice.id()), VXItem::ID::wifi(network)});
    auto mixed = model->detailState.get().as<VXMultipleItemsDetailsModel>();
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->context(), VXItemDetailsContext::accountsList);

    sidebar().selectedSource.set(Source::group(family));
    shownList()->selectedItemIDs.set({VXItem::ID::account(carol.id())});
    EXPECT_EQ(accountsDetail()->groupID(), family);

    sidebar().selectedSource.set(Source::passkeys());
    shownList()->selectedItemIDs.set({VXItem::ID::account(alice.id())});
    // Emptying the selection goes back to an empty detail that keeps the context of the source
    // shown, here passkeys.
    shownList()->selectedItemIDs.set({});
    EXPECT_EQ(accountsDetail()->context(), VXAccountDetailsContext::passkeys());
}

TEST_F(RootNavigationTest, AListThatIsNotShownNeverChangesTheDetail) {
    sidebar().selectedSource.set(Source::passkeys());
    // The list outlives its time on screen, so its selection can still change while wifi is shown.
    // Such a late change must not replace the wifi detail.
    auto passkeys = shownList();
    sidebar().selectedSource.set(Source::wifi());
    const auto detail = model->detailState.get();
    passkeys->selectedItemIDs.set({VXItem::ID::account(alice.id())});
    EXPECT_EQ(model->detailState.get(), detail);
}

TEST_F(RootNavigationTest, PopToRootDependsOnTheLayout) {
    for (bool compact : {true, false}) {
        // Chosen anew in each round, because the compact round ends with no source and shownList
        // would then have no list to act on.
        sidebar().selectedSource.set(Source::passkeys());
        model->isCompact.set(compact);
        shownList()->performAction({VXAppAccountsListModel::Action::PopToRoot{}});
        if (compact) {
            EXPECT_FALSE(sidebar().selectedSource.get());
            EXPECT_TRUE(model->contentState.get().isEmpty());
        } else {
            // Outside the compact layout, popping to the root falls back to a source instead of
            // leaving the columns empty.
            EXPECT_EQ(sidebar().selectedSource.get(), Source::allVorerodid());
        }
    }
}

TEST_F(RootNavigationTest, UnsavedEditsHoldBackAListSelectionUntilTheUserAnswers) {
    sidebar().selectedSource.set(Source::allVorerodid());
    auto list = shownList();
    list->selectedItemIDs.set({VXItem::ID::account(alice.id())});
    auto editor = editShownAccount();
    // Taken before the attempted change, to show that the very same detail survives it.
    const auto detail = model->detailState.get();

    // The change is undone at once: the list reads alice again before set returns to the test.
    // Only the question to the user is deferred, which is why the alert reason is still unset
    // until the scheduler runs.
    list->selectedItemIDs.set({VXItem::ID::account(bob.id())});
    EXPECT_EQ(list->selectedItemIDs.get(), VXAppAccountsListModel::ItemIDs{VXItem::ID::account(alice.id())});
    EXPECT_EQ(model->detailState.get(), detail);
    EXPECT_FALSE(model->didShowUncommittedChangesAlert.get());
    EXPECT_FALSE(editor->uncommittedChangesAlertReason.get());  // asked after the restore
    scheduler.runUntilIdle();
    ASSERT_TRUE(editor->uncommittedChangesAlertReason.get());

    // Discarding replays the change that was held back. It takes effect within this call, so bob
    // is selected and shown without another run of the scheduler.
    editor->answerUncommittedChangesAlert(VXCombinedAccountDetailsModel::UncommittedChangesAnswer::discard);
    EXPECT_EQ(list->selectedItemIDs.get(), VXAppAccountsListModel::ItemIDs{VXItem::ID::account(bob.id())});
    ASSERT_TRUE(accountsDetail());
    EXPECT_EQ(accountsDetail()->accountIDs(), std::set<std::string>{bob.id()});
}

TEST_F(RootNavigationTest, KeepingEditingDropsTheHeldBackChange) {
    sidebar().selectedSource.set(Source::allVorerodid());
    shownList()->selectedItemIDs.set({VXItem::ID::account(alice.id())});
    auto editor = editShownAccount();

    // A change of source is held back just like a change of selection, and the content stays on
    // the old list too.
    sidebar().selectedSource.set(Source::passkeys());
    EXPECT_EQ(sidebar().selectedSource.get(), Source::allVorerodid());  // snapped back
    EXPECT_EQ(shownList(), model->allViewModel());
    scheduler.runUntilIdle();
    editor->answerUncommittedChangesAlert(VXCombinedAccountDetailsModel::UncommittedChangesAnswer::keepEditing);
    EXPECT_EQ(sidebar().selectedSource.get(), Source::allVorerodid());

    // After keepEditing the editor still has its unsaved password, so the same move is stopped and
    // asked about a second time. This time the answer lets it through.
    sidebar().selectedSource.set(Source::passkeys());
    scheduler.runUntilIdle();
    editor->answerUncommittedChangesAlert(VXCombinedAccountDetailsModel::UncommittedChangesAnswer::discard);
    EXPECT_EQ(sidebar().selectedSource.get(), Source::passkeys());
    EXPECT_EQ(shownList(), model->passkeysViewModel());
}

TEST_F(RootNavigationTest, DeselectingTheOnlyVerificationCodeIsNotHeldBack) {
    sidebar().selectedSource.set(Source::verificationCodes());
    auto codes = model->verificationCodesViewModel();
    // The fixture fills only the general account list, so the test itself adds alice to the
    // accounts with codes before selecting her.
    store()->accountsWithTOTPGenerators.set({alice});
    codes->selectedAccountID.set(alice.id());
    auto single = accountsDetail()->state().single();
    ASSERT_TRUE(single);
    editShownAccount();
    // Going from one code to none passes straight through in spite of the unsaved password: the
    // detail is empty at once, with no question and no scheduler run. Moving to a different code
    // is held back, as UnsavedEditsHoldBackAMoveToAnotherCode shows.
    codes->selectedAccountID.set(std::nullopt);
    EXPECT_TRUE(accountsDetail()->accountIDs().empty());
}

TEST_F(RootNavigationTest, OtherListsChooseTheirOwnDetailContext) {
    sidebar().selectedSource.set(Source::securityRecommendations());
    auto recommendations = model->securityRecommendationsViewModel();
    // This list, like the recently deleted one, selects by plain account ID strings and not by
    // VXItem::ID.
    recommendations->selectedAccountIDs.set({alice.id()});
    // The expected context is built from the list model itself, so the detail is tied to that
    // particular list.
    EXPECT_EQ(accountsDetail()->context(), VXAccountDetailsContext::securityRecommendations(recommendations));
    EXPECT_EQ(accountsDetail()->accountIDs(), std::set<std::string>{alice.id()});

    sidebar().selectedSource.set(Source::recentlyDeleted());
    auto deleted = model->recentlyDeletedViewModel();
    deleted->selectedAccountIDs.set({bob.id()});
    EXPECT_EQ(accountsDetail()->context(), VXAccountDetailsContext::recentlyDeleted(deleted));
    EXPECT_EQ(accountsDetail()->accountIDs(), std::set<std::string>{bob.id()});

    sidebar().selectedSource.set(Source::verificationCodes());
    model->verificationCodesViewModel()->selectedAccountID.set(carol.id());
    EXPECT_EQ(accountsDetail()->context(), VXAccountDetailsContext::verificationCodes());
    // Carol belongs to family, yet the detail has no group: it follows the source shown, not the
    // account's own membership.
    EXPECT_FALSE(accountsDetail()->groupID());

    // The recommendations list, no longer shown, cannot change the detail.
    const auto detail = model->detailState.get();
    recommendations->selectedAccountIDs.set({bob.id()});
    EXPECT_EQ(model->detailState.get(), detail);
}

TEST_F(RootNavigationTest, UnsavedEditsHoldBackAMoveToAnotherCode) {
    store()->accountsWithTOTPGenerators.set({alice, bob});
    sidebar().selectedSource.set(Source::verificationCodes());
    auto codes = model->verificationCodesViewModel();
    codes->selectedAccountID.set(alice.id());
    auto editor = editShownAccount();
    codes->selectedAccountID.set(bob.id());
    // Already back on alice before the scheduler runs, as with the accounts lists.
    EXPECT_EQ(codes->selectedAccountID.get(), alice.id());
    EXPECT_FALSE(model->didShowUncommittedChangesAlert.get());
    scheduler.runUntilIdle();
    editor->answerUncommittedChangesAlert(VXCombinedAccountDetailsModel::UncommittedChangesAnswer::discard);
    EXPECT_EQ(codes->selectedAccountID.get(), bob.id());
    EXPECT_EQ(accountsDetail()->accountIDs(), std::set<std::string>{bob.id()});
}

TEST_F(RootNavigationTest, InvitationsHandOverTheAcceptedGroup) {
    // An invitation source carries a group, which is passed on to the invitations list as the one
    // to present.
    sidebar().selectedSource.set(Source::invitation(family));
    auto invitations = model->invitationsViewModel();
    EXPECT_EQ(invitations->groupIDForInvitationToPresent.get(), family);
    EXPECT_TRUE(model->detailState.get().isEmpty());

    // Must be set before the action. Accepting selects the group's source, and on the way there
    // the ID moves from the root model to the group's list, leaving the root value empty.
    model->groupIDForRecentlyAcceptedInvitation.set(family);
    invitations->actionPerformed({VXGroupInvitationsListModel::Action::Accepted{family}});
    EXPECT_EQ(sidebar().selectedSource.get(), Source::group(family));
    EXPECT_EQ(shownList()->groupIDForInvitationAcceptanceFlow.get(), family);
    EXPECT_FALSE(model->groupIDForRecentlyAcceptedInvitation.get());

    // A pending ID is handed over only to its own group. Showing family while work is pending
    // leaves work in place for later.
    model->groupIDForRecentlyAcceptedInvitation.set(work);
    sidebar().selectedSource.set(Source::group(family));
    sidebar().selectedSource.set(Source::invitations());
    // The plain invitations source names no group, so nothing remains to present from the earlier
    // family invitation.
    EXPECT_FALSE(invitations->groupIDForInvitationToPresent.get());
    EXPECT_EQ(model->groupIDForRecentlyAcceptedInvitation.get(), work);

    // Set before the action, since this case covers a split view that is not expanded: once the
    // last invitation is gone, no source stays selected.
    sidebar().isInExpandedSplitView.set(false);
    invitations->actionPerformed({VXGroupInvitationsListModel::Action::RemovedAllInvitations{}});
    EXPECT_FALSE(sidebar().selectedSource.get());
}

TEST_F(RootNavigationTest, ShowAccountSelectsItsSourceThenTheAccount) {
    sidebar().selectedSource.set(Source::allVorerodid());
    // Alice has no group, so her source is allVorerodid, which is already selected. Her selection
    // in the list still waits for the scheduler.
    model->showAccount(alice);
    EXPECT_EQ(sidebar().selectedSource.get(), Source::allVorerodid());
    EXPECT_TRUE(shownList()->selectedItemIDs.get().empty());  // after the current call chain
    scheduler.runUntilIdle();
    EXPECT_EQ(shownList()->selectedItemIDs.get(), VXAppAccountsListModel::ItemIDs{VXItem::ID::account(alice.id())});

    sidebar().selectedSource.set(Source::passkeys());
    model->showAccount(carol);
    // The source changes at once to carol's group, even though passkeys was showing. The list is
    // then also told to scroll to her.
    EXPECT_EQ(sidebar().selectedSource.get(), Source::group(family));
    scheduler.runUntilIdle();
    EXPECT_EQ(shownList()->itemIDToScrollTo.get(), VXItem::ID::account(carol.id()));
}

TEST_F(RootNavigationTest, SearchedItemIsShownInAllVorerodid) {
    sidebar().selectedSource.set(Source::group(family));
    // Bob is not in family, so the result could not be shown in the group's list. Picking it
    // switches the content and fills the detail without a scheduler run.
    sidebar().searchModel.get()->selectedItemIDs.set({VXItem::ID::account(bob.id())});
    EXPECT_EQ(shownList(), model->allViewModel());
    ASSERT_TRUE(accountsDetail());
    EXPECT_EQ(accountsDetail()->accountIDs(), std::set<std::string>{bob.id()});
}

TEST_F(RootNavigationTest, AddAccountSheetProposesTheShownGroupAndShowsTheSavedAccount) {
    sidebar().selectedSource.set(Source::group(family));
    model->presentAddAccountSheet("");
    auto sheet = model->addAccountSheetModel.get();
    ASSERT_TRUE(sheet);
    // The group of the source shown becomes the proposed group of the new account.
    EXPECT_EQ(sheet->value->configuration().groupID, family);
    // A sheet is already open, so this second request leaves it as it is.
    model->presentAddAccountSheet("example.com");
    EXPECT_EQ(model->addAccountSheetModel.get(), sheet);

    // Reporting success starts a wait for the new account, which ends only when an ID arrives that
    // the store can resolve.
    sheet->value->completion(true);
    EXPECT_TRUE(model->expectingNewAccount.get());
    // No account in the store has this ID, so the wait goes on. Carol's ID below does match one,
    // which ends the wait and queues her selection.
    store()->newAccountPublisher().send("not there yet");
    EXPECT_TRUE(model->expectingNewAccount.get());
    store()->newAccountPublisher().send(carol.id());
    EXPECT_FALSE(model->expectingNewAccount.get());
    scheduler.runUntilIdle();
    EXPECT_EQ(shownList()->selectedItemIDs.get(), VXAppAccountsListModel::ItemIDs{VXItem::ID::account(carol.id())});
}

TEST_F(RootNavigationTest, NewGroupsAreSelectedAndTheMovedAccountShown) {
    auto groups = environment.groupsStore();
    // With no moved account to wait for, the new group is selected and the store's value is
    // cleared right away.
    groups->newlyCreatedGroup.set(VXNewlyCreatedGroup{work, std::nullopt});
    EXPECT_EQ(sidebar().selectedSource.get(), Source::group(work));
    EXPECT_FALSE(groups->newlyCreatedGroup.get());

    // Here an account is to follow. The group is selected at once, but the value stays until an
    // update for that account arrives.
    groups->newlyCreatedGroup.set(VXNewlyCreatedGroup{family, carol.id()});
    EXPECT_EQ(sidebar().selectedSource.get(), Source::group(family));
    ASSERT_TRUE(groups->newlyCreatedGroup.get());
    // The second account of the update is carol, the one being waited for. That sets the scroll
    // target and clears the value, both without running the scheduler.
    store()->accountUpdatedPublisher().send(VXAccountUpdate{alice, carol});
    EXPECT_EQ(shownList()->itemIDToScrollTo.get(), VXItem::ID::account(carol.id()));
    EXPECT_FALSE(groups->newlyCreatedGroup.get());
}

TEST_F(RootNavigationTest, StagedItemIsShownWithItsSourceAndExpiresOtherwise) {
    VXWiFiNetwork home;
    home.id = {"home"};
    const VXItem network{home};
    sidebar().selectedSource.set(Source::allVorerodid());
    // Staging alone does not leave the current source. The item waits until wifi, the source where
    // a network belongs, is selected.
    model->setItemToShowAfterSelectingSource(network);
    EXPECT_TRUE(model->itemToShowAfterSelectingSource.get());
    sidebar().selectedSource.set(Source::wifi());
    // The staged item is taken as soon as the source changes, while the selection in the list
    // follows only when the scheduler runs.
    EXPECT_FALSE(model->itemToShowAfterSelectingSource.get());
    scheduler.runUntilIdle();
    EXPECT_EQ(shownList()->selectedItemIDs.get(), VXAppAccountsListModel::ItemIDs{network.id()});

    // An account can also be staged for a list that selects by ID string, and it then ends up in
    // selectedAccountIDs.
    model->setItemToShowAfterSelectingSource(VXItem{alice});
    sidebar().selectedSource.set(Source::securityRecommendations());
    scheduler.runUntilIdle();
    EXPECT_EQ(model->securityRecommendationsViewModel()->selectedAccountIDs.get(), std::set<std::string>{alice.id()});
    EXPECT_FALSE(model->itemToShowAfterSelectingSource.get());

    // Staged for a source the user never opens: gone once another source is shown.
    model->setItemToShowAfterSelectingSource(VXItem{alice});
    sidebar().selectedSource.set(Source::passkeys());
    EXPECT_FALSE(model->itemToShowAfterSelectingSource.get());
}

TEST_F(RootNavigationTest, ExportErrorRaisesTheDialogFlagOnce) {
    int raised = 0;
    auto subscription = model->showExportErrorDialog.observe([&](bool, bool) { ++raised; });
    model->setExportError(outside::Error("test", 1));
    // A different error while the flag is already true. The flag does not change again, so its
    // observer counts one call for two errors.
    model->setExportError(outside::Error("test", 2));
    EXPECT_TRUE(model->showExportErrorDialog.get());
    EXPECT_EQ(raised, 1);
}

// The closures, the sheet's model, the export error and the group lists announce every assignment, equal
// values and none over none included; the pending item only a real change, though each
// assignment of one rebuilds the content.
TEST_F(RootNavigationTest, EachFieldAnnouncesAssignmentsByItsOwnRule) {
    // Declared before the subscriptions, whose callbacks hold references to these counters, so the
    // counters are destroyed after them.
    int sheets = 0, errors = 0, groupLists = 0, pending = 0, details = 0;
    outside::Subscription subscriptions[] = {
        model->addAccountSheetModel.observeChanges([&] { ++sheets; }), model->exportError.observeChanges([&] { ++errors; }),
        model->groupViewModels.observeChanges([&] { ++groupLists; }),
        model->itemToShowAfterSelectingSource.observeChanges([&] { ++pending; }), model->detailState.observeChanges([&] { ++details; })};

    int closures = 0;
    auto closureSub = model->showOnboarding.observeChanges([&] { ++closures; });
    model->showOnboarding.set(nullptr);
    model->showOnboarding.set(nullptr);
    EXPECT_EQ(closures, 2) << "a closure, having no equality, announces every assignment";

    // First of three assignments: none over none, then the sheet being presented, then the same
    // sheet again. All three count.
    model->addAccountSheetModel.set(std::nullopt);
    model->presentAddAccountSheet("");
    model->addAccountSheetModel.set(model->addAccountSheetModel.get());
    EXPECT_EQ(sheets, 3);

    // Counted the same way: none over none, an error, then an equal error make three.
    model->setExportError(std::nullopt);
    model->setExportError(outside::Error("test", 1));
    model->setExportError(outside::Error("test", 1));
    EXPECT_EQ(errors, 3);
    EXPECT_TRUE(model->exportError.get());

    // Family, allVorerodid and family again add one entry to the group lists, so they are assigned
    // once. Work below adds the second.
    sidebar().selectedSource.set(Source::group(family));
    sidebar().selectedSource.set(Source::allVorerodid());
    sidebar().selectedSource.set(Source::group(family));
    EXPECT_EQ(groupLists, 1) << "one assignment for the one new entry";
    sidebar().selectedSource.set(Source::group(work));
    EXPECT_EQ(groupLists, 2);

    sidebar().selectedSource.set(Source::allVorerodid());
    // The source changes above replaced the detail too, so the count starts over to measure the
    // staged item alone.
    details = 0;
    model->setItemToShowAfterSelectingSource(VXItem{alice});
    model->setItemToShowAfterSelectingSource(VXItem{alice});
    EXPECT_EQ(pending, 1) << "an equal item is stored without a notification";
    EXPECT_EQ(details, 2) << "but each assignment rebuilds the content shown";
    // Going from alice to none is a real change, so pending rises to 2, while the detail is left
    // alone and its count stays at 2.
    model->setItemToShowAfterSelectingSource(std::nullopt);
    EXPECT_EQ(pending, 2);
    EXPECT_EQ(details, 2) << "none has no further effect";
}

}  // namespace
