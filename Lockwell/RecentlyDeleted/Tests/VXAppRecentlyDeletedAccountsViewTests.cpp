/*
 * Builds the recently deleted accounts view, and the recover control of the detail column, inside
 * an Inspector that lets a test read the drawn nodes, press their buttons and move the selection.
 * A test fills the account store and the groups store, makes a model, hands it to the view, then
 * changes the model or a store and calls update() before it reads the tree again. Recovering,
 * deleting and opening windows go through the fixture's scheduler, so a test runs it before
 * checking their effect. The model is shared between the test and the view, which lets checks go
 * in both directions: a change of the model must show, and a press must reach the model.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/RecentlyDeleted/Tests/RecentlyDeletedFixture.h"
#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedAccountsView.h"
#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedRecoverMultipleAccountsButton.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXSupportsMultipleWindows.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/VXAccountStoreMock.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/SelectionPrimaryAction.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;

namespace {

using Source = VXRecentlyDeletedAccountsSource;
using Model = VXRecentlyDeletedAccountsViewModel;

// Sets just the size class on a fresh environment. The result can be extended with further with()
// calls, as the tests for the search field and for several windows do.
EnvironmentValues window(std::optional<UserInterfaceSizeClass> sizeClass) {
    return EnvironmentValues().with(VXWindowHorizontalSizeClass, sizeClass);
}

// The style is read through a pointer that is null when no string is found. An absent subtitle
// therefore becomes an empty text and fails the comparison instead of being dereferenced.
std::string subtitle(Inspector& ui) {
    const auto* text = ui.byKind(Kind::group).style("navigationSubtitle").get<std::string>();
    return text ? *text : std::string();
}

std::string title(Inspector& ui) { return ui.byKind(Kind::group)->navigationTitle(); }

// The row of an account: the list's child tagged with its id.
NodeRef rowOf(Inspector& ui, const VXAccount& account) {
    // Rows are looked for under every forEach node, because the accounts are spread over sections.
    // A child whose tag is not a string is passed over, and the first match ends the search.
    for (const auto& each : ui.root().allByKind(Kind::forEach))
        for (const auto& child : each.children())
            if (const auto* id = child->tag().get<std::string>(); id && *id == account.id()) return child;
    // An empty reference means the account has no row; callers ask exists() on it.
    return {};
}

// Turns a menu or a set of swipe buttons into plain texts, with "|" for a divider, so that one
// comparison of vectors checks the entries, their order and the place of the divider.
std::vector<std::string> labels(const std::vector<NodeRef>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.kind() == Kind::divider ? "|" : item.text());
    return out;
}

// Three accounts that differ in what the view may offer: ann is personal, bea is the user's own in
// group "g1", and eve is in the same group but was contributed by someone else. Each test chooses
// which of them to publish.
class RecentlyDeletedViewTest : public RecentlyDeletedFixture {
protected:
    VXAccount ann = deletedAccount({"ann"});
    VXAccount bea = deletedAccount({"bea", "g1"});
    VXAccount eve = deletedAccount({"eve", "g1", false});
};

// Goes from one personal account to two sections with the same view, so the header "Not Shared"
// has to appear when a second section joins the first.
TEST_F(RecentlyDeletedViewTest, ListsSectionsInOrderWithHeadersOnlyBesideAGroupAndCountsInTheSubtitle) {
    publish({ann});
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_EQ(title(ui), "Recently Deleted");
    EXPECT_EQ(subtitle(ui), "1 Item");
    EXPECT_EQ(ui.byId("RecentlyDeletedExplanation").text(),
              "Deleted vorerodid and passkeys are available here for 30 days before they are permanently deleted.");
    EXPECT_TRUE(rowOf(ui, ann).exists());
    EXPECT_FALSE(ui.byText("Not Shared").exists()) << "the personal list alone has no header";

    setGroups({{"g1", "Work"}});
    // Published with bea first, while the personal section is still expected on top: the order of
    // the sections does not come from the order of the accounts.
    publish({bea, ann, eve});
    ui.update();
    const auto sections = ui.root().allByKind(Kind::section);
    // Asserted, not just expected, since the indexing that follows needs both elements.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_TRUE(sections[0].byText("Not Shared").exists());
    EXPECT_TRUE(sections[0].byText("ann").exists());
    EXPECT_TRUE(sections[1].byText("Work").exists());
    EXPECT_TRUE(sections[1].byText("bea").exists());
    EXPECT_TRUE(sections[1].byText("eve").exists());

    struct Case {
        std::set<std::string> selection;
        std::string subtitle;
    };
    // The selected part appears from two accounts on. With three listed, selecting ann alone still
    // gives "3 Items", while ann and eve give "3 Items, 2 Selected".
    for (const auto& c : std::vector<Case>{{{}, "3 Items"}, {{ann.id()}, "3 Items"}, {{ann.id(), eve.id()}, "3 Items, 2 Selected"}}) {
        model->selectedAccountIDs.set(c.selection);
        ui.update();
        EXPECT_EQ(subtitle(ui), c.subtitle);
    }
    // The selection before this step is {ann, eve}. A result of bea alone shows that selecting a
    // row replaces the set and does not add to it.
    ASSERT_TRUE(ui.byText("bea").select());
    EXPECT_EQ(model->selectedAccountIDs.get(), std::set<std::string>{bea.id()}) << "the list's selection is the model's";
}

// One model serves a compact and a regular view, because the same empty source is drawn
// differently in each.
TEST_F(RecentlyDeletedViewTest, EmptyLoadingAndNothingFoundStates) {
    // Compact and nothing deleted: only the loading indicator, then the empty page.
    store->hasLoadedAccounts.set(false);
    // The loaded flag is lowered before the model is made, so the model and the first drawing both
    // begin in the loading state.
    auto model = makeModel();
    Inspector compact(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::compact));
    EXPECT_TRUE(compact.byKind(Kind::progress).exists());
    EXPECT_FALSE(compact.byKind(Kind::list).exists());
    EXPECT_EQ(subtitle(compact), "Loading…");
    // An empty list is enough to end loading. The page must tell "not loaded yet" from "loaded
    // with nothing", and the number of accounts is zero in both.
    publish({});
    compact.update();
    EXPECT_FALSE(compact.byKind(Kind::progress).exists());
    EXPECT_TRUE(compact.byText("No Deleted Vorerodid").exists());

    // A regular window keeps an empty list, without the explanation or the placeholder.
    Inspector regular(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_TRUE(regular.byKind(Kind::list).exists());
    EXPECT_FALSE(regular.byId("RecentlyDeletedExplanation").exists());
    EXPECT_FALSE(regular.byKind(Kind::contentUnavailable).exists());
    // Zero takes the plural form.
    EXPECT_EQ(subtitle(regular), "0 Items");

    // A search that finds nothing.
    publish({ann});
    // The store still holds ann here; only the search hides her. The placeholder must therefore
    // speak of results and not of an empty source, and the explanation goes away although
    // something is deleted.
    model->searchText.set("zzz");
    regular.update();
    EXPECT_EQ(title(regular), "Searching “Recently Deleted”");
    EXPECT_TRUE(regular.byText("No Results for “zzz”").exists());
    EXPECT_FALSE(regular.byId("RecentlyDeletedExplanation").exists());
}

// The static functions are given the language "en" explicitly, so the exact sentences and the
// comma in "1,000" can be compared whatever language the machine uses. The view itself is then
// checked only for the group's name.
TEST_F(RecentlyDeletedViewTest, ExplanationNamesTheGroupAndGroupsTheDigits) {
    EXPECT_EQ(VXAppRecentlyDeletedAccountsView::formattedInteger(1000, "en"), "1,000");
    EXPECT_EQ(VXAppRecentlyDeletedAccountsView::explanationText("Work", 1000, "en"),
              "Vorerodid and passkeys deleted from “Work” are available here for 1,000 days. After that time, they will be permanently deleted.");
    EXPECT_EQ(VXAppRecentlyDeletedAccountsView::explanationText(std::nullopt, 30, "en"),
              "Deleted vorerodid and passkeys are available here for 30 days before they are permanently deleted.");

    setGroups({{"g1", "Work"}});
    publish({bea});
    Inspector ui(VXAppRecentlyDeletedAccountsView{makeModel(Source::group({"g1"}))}, window(UserInterfaceSizeClass::regular));
    EXPECT_NE(ui.byId("RecentlyDeletedExplanation").text().find("“Work”"), std::string::npos);
    EXPECT_NE(ui.root().byType<VXPlatterView>().text().find("“Work”"), std::string::npos) << "on a platter";
    // The source still points at "g1", but the groups store no longer has a name for it. The open
    // view has to fall back to the general sentence and must not keep the old name.
    setGroups({});
    ui.update();
    EXPECT_EQ(ui.byId("RecentlyDeletedExplanation").text().find("“Work”"), std::string::npos) << "a removed group gets the general text";
}

// The field's text has to reach the model when the view is first built, and a later change of the
// model has to travel back to the field at the next update.
TEST_F(RecentlyDeletedViewTest, TheSearchTextIsKeptInStepWithTheWindowsFieldBothWays) {
    publish({ann, bea});
    auto model = makeModel();
    auto search = std::make_shared<VXSearchModel>();
    // Set before the view is built, because the first check is made without any update().
    search->searchText.set("ann");
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular).with(VXSearchModelEnvironmentKey, search));
    EXPECT_EQ(model->searchText.get(), "ann");
    model->searchText.set("bea");
    ui.update();
    EXPECT_EQ(search->searchText.get(), "bea") << "a text given to the list shows in the field";
    EXPECT_EQ(title(ui), "Searching “Recently Deleted”");
}

TEST_F(RecentlyDeletedViewTest, SwipeActionsAndMenusOfferWhatTheAccountAllows) {
    // Two more kinds of account beside ann and eve: sam is the user's own in a group, and sol is
    // personal but not editable.
    VXAccount shared = deletedAccount({"sam", "g1"});
    VXAccount service = deletedAccount({"sol", std::nullopt, true, true});
    setGroups({{"g1", "Work"}});
    publish({ann, shared, eve, service});
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));
    // Swipe buttons and menu entries are listed apart because they follow different rules: sol
    // keeps both swipe actions, though its menu offers neither. The divider stays when Delete is
    // left out, so eve's menu ends in "|".
    struct Case {
        const char* name;
        VXAccount account;
        std::vector<std::string> swipe, menu;
    };
    const Case cases[] = {
        {"own, personal", ann, {"Delete", "Recover"}, {"Open in New Window", "Recover", "|", "Delete"}},
        {"own, in a group", shared, {"Delete", "Recover"}, {"Open in New Window", "Recover to Group", "Recover and Stop Sharing", "|", "Delete"}},
        {"someone else's", eve, {"Recover"}, {"Open in New Window", "Recover", "|"}},
        {"not editable", service, {"Delete", "Recover"}, {"Open in New Window"}},
    };
    for (const auto& c : cases) {
        auto row = rowOf(ui, c.account);
        // A missing row ends the test here with the name of the case, before its buttons and menu
        // are read.
        ASSERT_TRUE(row.exists()) << c.name;
        EXPECT_EQ(labels(row.swipeActions()), c.swipe) << c.name;
        for (const auto& button : row.swipeActions())
            EXPECT_EQ(button.style("allowsFullSwipe"), AnyTag(false)) << c.name << ": no action is taken by a full swipe";
        EXPECT_EQ(labels(row.contextMenu()), c.menu) << c.name;
    }

    // A selected row's menu is the selection's: everyone's accounts can go back to their group,
    // but someone else's cannot be deleted.
    model->selectedAccountIDs.set({shared.id(), eve.id()});
    ui.update();
    EXPECT_EQ(labels(rowOf(ui, eve).contextMenu()),
              (std::vector<std::string>{"Open in New Windows", "Recover to Group", "Recover and Stop Sharing", "|"}));
    // With eve replaced by ann, both accounts are the user's own and Delete returns. "Recover to
    // Group" stays although ann is personal, since one group account in the selection is enough
    // for it.
    model->selectedAccountIDs.set({ann.id(), shared.id()});
    ui.update();
    EXPECT_EQ(labels(rowOf(ui, ann).contextMenu()),
              (std::vector<std::string>{"Open in New Windows", "Recover to Group", "Recover and Stop Sharing", "|", "Delete"}));
    EXPECT_EQ(labels(rowOf(ui, eve).contextMenu()), (std::vector<std::string>{"Open in New Window", "Recover", "|"}))
        << "an unselected row keeps its own";
}

// Tries the key first on a mixed selection and then on one of the user's own, with the same view
// and focus.
TEST_F(RecentlyDeletedViewTest, TheDeleteKeyAsksToDeleteOnlyASelectionThatMayGo) {
    publish({ann, eve});
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));
    const KeyboardShortcut deleteKey{"delete", EventModifiers::none};
    // The selection is judged as a whole: ann alone could be deleted, but eve beside her blocks
    // the key, and no pending question may be left in the model.
    model->selectedAccountIDs.set({ann.id(), eve.id()});
    ui.update();
    ASSERT_TRUE(ui.byKind(Kind::list).focus()) << "the key reaches the list that has the focus";
    EXPECT_FALSE(ui.shortcut(deleteKey)) << "someone else's account cannot be deleted for good";
    EXPECT_TRUE(model->deleteItemsAlertConfiguration.get().empty());
    // The focus is not requested again; it has to stay with the list across the update.
    model->selectedAccountIDs.set({ann.id()});
    ui.update();
    ASSERT_TRUE(ui.shortcut(deleteKey));
    // The pending questions are kept by placement. The key files its own under "list", and that
    // entry must exist before at() reads it.
    const auto pending = model->deleteItemsAlertConfiguration.get();
    ASSERT_TRUE(pending.contains(VXConfirmationDialogPlacement::list));
    EXPECT_EQ(pending.at(VXConfirmationDialogPlacement::list).accounts.size(), 1u);
    EXPECT_TRUE(ui.alert().exists());
}

// Opened windows add up over the whole test: 1 from a single menu, 9 more from the primary action
// makes 10, and 10 more after the confirmation makes 20. Each step relies on the total the one
// before it left.
TEST_F(RecentlyDeletedViewTest, OpensAccountsInItemWindowsAskingFirstForTenOrMore) {
    std::vector<VXAccount> accounts;
    for (int i = 0; i < 10; ++i) accounts.push_back(deletedAccount({"user" + std::to_string(i)}));
    publish(accounts);
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));
    // The expected value is JSON written out by hand, with the account's identifier nested under
    // "account". The comparison is of text, so a change in key names or spacing fails it.
    auto windowOf = [](const VXAccount& account) {
        return Inspector::WindowRequest{"itemDetails", "{\"account\":{\"id\":\"" + account.id() + "\"}}"};
    };

    // One account from its menu: its window at once.
    auto menu = rowOf(ui, accounts[0]).contextMenu();
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(menu[0].text(), "Open in New Window");
    ASSERT_TRUE(menu[0].byId("OpenInNewWindowsButton").press());
    // The condition never becomes true, so it cannot stop the scheduler before the queued opening
    // has run.
    scheduler.runUntil([] { return false; });
    EXPECT_EQ(ui.openedWindows(), std::vector<Inspector::WindowRequest>{windowOf(accounts[0])});

    // Nine selected through the primary action: nine windows without a question.
    Model::AccountIDs nine;
    // Takes accounts 0 to 8, one short of the ten at which the view begins to ask. The first of
    // them already has a window from the step above and is opened again.
    for (int i = 0; i < 9; ++i) nine.insert(accounts[static_cast<std::size_t>(i)].id());
    model->selectedAccountIDs.set(nine);
    ui.update();
    // Opening is the list's selection primary action, not a gesture of each row.
    EXPECT_FALSE(rowOf(ui, accounts[1]).tap());
    const auto* open = ui.byKind(Kind::list).style("selectionPrimaryAction").get<SelectionPrimaryAction>();
    // Checked before the call below, which dereferences it.
    ASSERT_NE(open, nullptr);
    (*open)();
    ui.update();
    EXPECT_FALSE(ui.alert().exists());
    scheduler.runUntil([] { return false; });
    // One window from the menu and nine from the selection.
    EXPECT_EQ(ui.openedWindows().size(), 10u);

    // Ten ask first; "Open" opens them all in the selection's order.
    Model::AccountIDs all;
    for (const auto& a : accounts) all.insert(a.id());
    model->selectedAccountIDs.set(all);
    ui.update();
    // The fourth account is part of the selection, so its row answers with the selection's menu
    // and the press concerns all ten accounts.
    auto selectionMenu = rowOf(ui, accounts[3]).contextMenu();
    ASSERT_EQ(selectionMenu[0].text(), "Open in New Windows");
    ASSERT_TRUE(selectionMenu[0].byId("OpenInNewWindowsButton").press());
    scheduler.runUntil([] { return false; });
    // The scheduler has run, yet the total is unchanged: the press has only raised the question
    // and queued no opening.
    EXPECT_EQ(ui.openedWindows().size(), 10u) << "nothing opens before the user confirms";
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to open 10 items?");
    ASSERT_TRUE(ui.byId("ConfirmOpeningManyWindowsOpenButton").press());
    EXPECT_FALSE(ui.alert().exists());
    scheduler.runUntil([] { return false; });
    ASSERT_EQ(ui.openedWindows().size(), 20u);
    // Walks the set itself, whose order is that of the identifiers and may differ from the order
    // in which the accounts were created.
    auto id = all.begin();
    // Entries 0 to 9 belong to the earlier steps, so the new windows start at index 10, and the
    // identifier advances together with the index.
    for (std::size_t i = 10; i < 20; ++i, ++id) EXPECT_EQ(ui.openedWindows()[i].value, "{\"account\":{\"id\":\"" + *id + "\"}}");

    // A scene that cannot open several windows has no such section.
    Inspector single(VXAppRecentlyDeletedAccountsView{model},
                     window(UserInterfaceSizeClass::regular).with(VXSupportsMultipleWindows, false));
    // The model still has all ten selected, so this is the selection's menu again. The accounts
    // are personal and the user's own, which leaves a plain Recover and Delete once the window
    // entry is gone.
    EXPECT_EQ(labels(rowOf(single, accounts[3]).contextMenu()), (std::vector<std::string>{"Recover", "|", "Delete"}));
}

TEST_F(RecentlyDeletedViewTest, RecoverAndDeleteThroughTheConfirmationChangeTheStoreAndTheEmptiedViewCloses) {
    // Saved and deleted through the store, because later steps ask the store itself whether it has
    // these accounts again.
    auto kept = saveAndDelete("kept");
    auto gone = saveAndDelete("gone");
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));
    ASSERT_EQ(ui.root().allByKind(Kind::section).size(), 1u);

    // Looks the row up anew on each call, since the list changes between the two uses. It gives
    // false when no button carries the label, which the surrounding assertion turns into a stop.
    auto swipe = [&](const VXAccount& account, const std::string& label) {
        for (const auto& button : rowOf(ui, account).swipeActions())
            if (button.text() == label) return button.press();
        return false;
    };
    ASSERT_TRUE(swipe(kept, "Recover"));
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(store->hasAccount(kept.id()));
    EXPECT_FALSE(rowOf(ui, kept).exists());
    // One deleted account is left, so the view must not ask to be closed yet.
    EXPECT_EQ(ui.dismissRequests(), 0);

    ASSERT_TRUE(swipe(gone, "Delete"));
    EXPECT_TRUE(ui.alert().exists()) << "deleting asks first";
    // The press has only raised the alert; the store changes after the confirming button is
    // pressed and the scheduler has run.
    EXPECT_FALSE(store->recentlyDeletedAccounts.get().empty());
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(store->recentlyDeletedAccounts.get().empty());
    EXPECT_FALSE(store->hasAccount(gone.id()));
    EXPECT_TRUE(model->deleteItemsAlertConfiguration.get().empty());
    EXPECT_EQ(ui.dismissRequests(), 1) << "the last deleted account went while shown";

    // A view over an already empty source does not close itself.
    Inspector empty(VXAppRecentlyDeletedAccountsView{makeModel()}, window(UserInterfaceSizeClass::regular));
    // Gives the view an update in which it could notice the empty list. Closing needs a change
    // from filled to empty, which never happens here, so the count stays at zero.
    empty.update();
    EXPECT_EQ(empty.dismissRequests(), 0);
}

// Records "Recover and Stop Sharing" and answers it as the mock does.
class StopSharingStore final : public VXAccountStoreMock {
public:
    // Callers receive the store already started: a shared pointer owns it first, then start()
    // runs, then it is returned.
    static std::shared_ptr<StopSharingStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<StopSharingStore> store(new StopSharingStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    // Notes the request, then passes it on with a completion that ignores the mock's own outcome
    // and reports every account as failed. The lambda takes its copy of the list before the list
    // is moved into the base call; in the opposite order it could capture an emptied vector.
    VXBulkOperationProgressPtr recoverAndStopSharing(std::vector<VXAccount> accounts, RecoverCompletion completion) override {
        stoppedSharing.push_back(accounts);
        auto failed = [completion, accounts](const auto&) {
            completion(accounts);  // every one fails
        };
        return VXAccountStoreMock::recoverAndStopSharing(std::move(accounts), std::move(failed));
    }
    // One entry for each call, holding the accounts of that call, so its size also tells how often
    // the store was asked.
    std::vector<std::vector<VXAccount>> stoppedSharing;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

// Follows one account through two alerts: the question before it leaves its group, then the report
// that it could not be recovered.
TEST_F(RecentlyDeletedViewTest, RecoverAndStopSharingWaitsForTheUserAndFailuresAreReported) {
    auto mock = StopSharingStore::make(saved);
    auto shared = deletedAccount({"sam", "g1"});
    mock->recentlyDeletedAccounts.set({shared});
    // The flat list and the list by group are set by hand here, so they have to be kept in
    // agreement: both name the same account.
    mock->recentlyDeletedAccountsByGroupID.set({{KRTSavedAccount::GroupID{"g1"}, {shared}}});
    mock->hasLoadedAccounts.set(true);
    setGroups({{"g1", "Work"}});
    const CachedSharingGroups cached({{"g1", "Work"}});
    // Puts the mock in place for as long as the variable lives. It needs a name, as a temporary
    // would end at once, and it comes before the model and the view.
    const auto scope = usingStore(mock);
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));

    auto menu = rowOf(ui, shared).contextMenu();
    // Entry 2 follows "Open in New Window" and "Recover to Group", the menu of the user's own
    // account in a group.
    ASSERT_EQ(labels(menu)[2], "Recover and Stop Sharing");
    ASSERT_TRUE(menu[2].press());
    EXPECT_TRUE(mock->stoppedSharing.empty()) << "nothing happens before the user confirms";
    ASSERT_EQ(ui.alertTitle(), "Do you want to recover this password?");
    const auto message = ui.root().slot(Slot::alertMessage);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(message[0].text(), "It will be removed from “Work”.");
    ASSERT_TRUE(ui.byId("RecoverAndStopSharingButton").press());
    scheduler.runUntilIdle();
    ui.update();
    ASSERT_EQ(mock->stoppedSharing.size(), 1u);
    EXPECT_EQ(mock->stoppedSharing[0], std::vector<VXAccount>{shared});
    EXPECT_FALSE(model->recoverToMyVorerodidAlertConfiguration.get());

    // The recording store has reported the account as failed, so a second alert takes the place of
    // the question that has just been answered.
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_EQ(ui.alertTitle(), "“sam.example” could not be recovered.");
    // No actions of its own (the inspector then answers with the view presenting it): the
    // toolkit's default button closes it and clears the failures.
    EXPECT_NE(ui.alert().kind(), Kind::button) << "no button of the alert's own";
    ASSERT_TRUE(ui.alert().dismiss());
    EXPECT_FALSE(model->accountsThatFailedToRecover.get());
}

// The control keeps its identifier while its kind changes: disabled without a selection, a plain
// button for a personal account, and a menu as soon as a group account gives the user two places
// to recover to.
TEST_F(RecentlyDeletedViewTest, TheDetailColumnsRecoverControlFollowsTheSelection) {
    VXAccount shared = deletedAccount({"sam", "g1"});
    setGroups({{"g1", "Work"}});
    publish({ann, shared});
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedRecoverMultipleAccountsButton{model});
    EXPECT_FALSE(ui.byId("RecoverButton").isEnabled()) << "nothing selected";
    model->selectedAccountIDs.set({ann.id()});
    ui.update();
    EXPECT_EQ(ui.byId("RecoverButton").kind(), Kind::button);
    model->selectedAccountIDs.set({ann.id(), shared.id()});
    ui.update();
    EXPECT_EQ(ui.byId("RecoverButton").kind(), Kind::menu) << "to their groups, or into the personal list";
    EXPECT_TRUE(ui.byId("RecoverButton").isEnabled());
}

// The sheet follows one field of the model in both directions: setting the account opens it, and
// dismissing it empties the field.
TEST_F(RecentlyDeletedViewTest, TheModelsPresentedAccountOpensItsDetailsKnownAsRecentlyDeleted) {
    publish({ann, bea});
    auto model = makeModel();
    Inspector ui(VXAppRecentlyDeletedAccountsView{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(ui.sheet().exists());

    model->accountForPresentedDetailsSheet.set(bea);
    ui.update();
    const auto details = ui.sheet().byType<VXAccountDetailsView>();
    ASSERT_TRUE(details.exists()) << "the details entry point shows the account";
    // The context has to carry this same model, not just say that the account is recently deleted.
    EXPECT_EQ(details->env.get(VXAccountDetailsContextEnvironmentKey), VXAccountDetailsContext::recentlyDeleted(model));
    EXPECT_TRUE(ui.sheet().byId("AccountDetailsView").exists());

    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(model->accountForPresentedDetailsSheet.get()) << "closing the sheet clears the model's account";
}

}  // namespace
