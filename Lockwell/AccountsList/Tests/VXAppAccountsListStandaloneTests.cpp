// A list that no navigation model owns (the settings pane's): it follows the account store it
// is given, searches at once and follows the store's announcements itself.
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/AccountsList/VXAppAccountsList.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/UI/Inspector.h"

namespace {

using Configuration = VXAppAccountsListModel::Configuration;
using Scope = VXAccountsListModel::Configuration;
using ItemIDs = VXAppAccountsListModel::ItemIDs;

ItemIDs accountIDs(std::initializer_list<std::string> ids) {
    ItemIDs out;
    for (const auto& id : ids) out.insert(VXItem::ID::account(id));
    return out;
}

using StandaloneListTest = AccountStoreFixture;

TEST_F(StandaloneListTest, SelectsNewAndFollowsChangedAccounts) {
    // All three models are made while the store is still empty, so whatever they hold later came
    // from following the store and not from a first read.
    auto all = VXAppAccountsListModel::makeStandalone(Configuration::all(), store);
    auto team = VXAppAccountsListModel::makeStandalone(Configuration::group({"team"}), store);
    auto mine = VXAppAccountsListModel::makeStandalone(Configuration::myVorerodid(), store);

    auto pia = save("pia", "pia.example");
    // Every model selects the new account, also one whose scope does not hold it.
    EXPECT_EQ(all->selectedItemIDs.get(), accountIDs({pia.id()}));
    EXPECT_EQ(team->selectedItemIDs.get(), accountIDs({pia.id()}));
    EXPECT_EQ(mine->accounts.get().size(), 1u);
    EXPECT_TRUE(team->accounts.get().empty());

    auto quin = save("quin", "quin.example");
    // Saving quin has just moved the selection of the models to quin. The two are set apart here:
    // all holds the account about to change, team holds one that stays as it is, so one change can
    // show both outcomes.
    all->selectedItemIDs.set(accountIDs({pia.id()}));
    team->selectedItemIDs.set(accountIDs({quin.id()}));
    auto change = std::make_shared<KRTSavedAccountChangeRequest>();
    change->setSavedAccount(store->account(pia.id())->savedAccount());
    change->user = "pia2";
    store->changeSavedAccount(change);
    run();
    // A new user name gives the account a new ID. A selection that kept the old ID would point at
    // nothing, so the model has to exchange pia's old ID for the new one and still hold exactly
    // one entry.
    ASSERT_EQ(all->selectedItemIDs.get().size(), 1u);
    auto renamed = *all->selectedItemIDs.get().begin()->accountID();
    EXPECT_NE(renamed, pia.id());
    EXPECT_EQ(store->account(renamed)->userName(), "pia2");
    EXPECT_EQ(team->selectedItemIDs.get(), accountIDs({quin.id()})) << "an unselected change leaves others alone";

    // A group list fills once the group has accounts.
    std::optional<outside::Status> moved;
    store->moveAccount(*store->account(quin.id()), KRTSavedAccount::GroupID{"team"}, false, [&](auto s) { moved = s; });
    run();
    // Two questions in one: whether the completion was called at all, and whether the status it
    // brought is a success.
    ASSERT_TRUE(moved && *moved);
    // Two accounts were saved in the personal scope and one was moved: team goes from 0 to 1 and
    // mine from 2 to 1.
    EXPECT_EQ(team->accounts.get().size(), 1u);
    EXPECT_EQ(mine->accounts.get().size(), 1u);

    // No run() may be put between this write and the checks, or a search that waits for the queue
    // would pass as well. The text matches the renamed account and not quin, which leaves one
    // listed item and therefore a single listed ID.
    all->searchText.set("pia");
    ASSERT_EQ(all->listedItems.get().size(), 1u) << "listed at once, without a turn of the main queue";
    EXPECT_EQ(all->singleListedAccountID(), renamed);
    // The space must not be trimmed away: an empty text would list both accounts again, whereas a
    // search for a space matches neither.
    all->searchText.set(" ");
    EXPECT_TRUE(all->listedItems.get().empty()) << "a text of spaces still searches";
}

// Brings nothing but the scheduler, because these tests take their store from the mock environment
// or go without one.
struct StandaloneMockListTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(StandaloneMockListTest, FollowsScopeSearchAndSelection) {
    // With 3 as its argument the environment's store holds 12 accounts, the figure that the later
    // counts build on: 12 listed under the search, 13 once one more is appended.
    LockwellMockEnvironment env(3);
    auto store = env.accountStore();
    auto all = VXAppAccountsListModel::makeStandalone(Configuration::all(), store);
    auto foo = VXAppAccountsListModel::makeStandalone(Configuration::group({"foo"}), store);
    auto empty = VXAppAccountsListModel::makeStandalone(Configuration::group({"none"}), store);
    EXPECT_EQ(all->accounts.get().size(), 12u);
    EXPECT_EQ(foo->accounts.get().size(), 0u) << "the mock store fills `accounts` only";
    EXPECT_TRUE(empty->listedItems.get().empty());

    // The selection is made before the search text is set, so that the check after it can tell a
    // selection that survived from one that was never there.
    const auto selected = accountIDs({store->accounts.get()[0].id()});
    all->selectedItemIDs.set(selected);
    all->searchText.set("x");
    EXPECT_EQ(all->selectedItemIDs.get(), selected) << "a search of the list model keeps the selection";
    EXPECT_EQ(all->listedItems.get().size(), 12u) << "the mock store's filter keeps everything";

    // The list follows the append without the scheduler being run, 12 + 1 = 13. With 13 accounts
    // listed there is no single one, so singleListedAccountID() has no value.
    env.accountStore()->appendAccount(LockwellMockEnvironment::makeMockAccount(99, "new.example", std::nullopt));
    EXPECT_EQ(all->accounts.get().size(), 13u);
    EXPECT_FALSE(all->singleListedAccountID());
}

// Whether an accounts list model can be made of a scope of type C.
template <class C>
constexpr bool makesAccountsListOf = requires(C c, std::shared_ptr<VXAccountStore> s) { VXAccountsListModel::make(c, s); };
// This positive check gives the negative one after it its meaning: if make() changed so that the
// expression failed for every type, the second assertion alone would go on passing.
static_assert(makesAccountsListOf<Scope>);
static_assert(!makesAccountsListOf<Configuration>, "a list of networks or passkeys is no accounts list");

TEST_F(StandaloneListTest, AccountsListModelByItsOwnNames) {
    const std::hash<Scope> hash;
    // Equal scopes have to give equal hashes, or a hashed container would miss its own keys. For
    // unequal scopes only inequality is checked and not their hashes, since different values may
    // share a hash.
    EXPECT_EQ(hash(Scope::group({"team"})), hash(Scope::group({"team"})));
    EXPECT_NE(Scope::group({"team"}), Scope::group({"other"}));
    EXPECT_NE(Scope::all(), Scope::myVorerodid());
    EXPECT_NE(Scope::all(), Scope::group({"team"}));
    struct Case {
        Scope scope;
        Configuration mirrored;
    };
    for (const auto& c : {Case{Scope::all(), Configuration::all()}, Case{Scope::myVorerodid(), Configuration::myVorerodid()},
                          Case{Scope::group({"team"}), Configuration::group({"team"})}}) {
        auto made = VXAccountsListModel::make(c.scope, store);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->configuration(), c.scope);
        // The qualified call reaches the base class's configuration(), which the derived one
        // hides. Both describe the same scope in their own type, and the pairs in the table keep
        // the two in step.
        EXPECT_EQ(made->VXAppAccountsListModel::configuration(), c.mirrored);
    }
    auto list = VXAccountsListModel::make(Scope::all(), store);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->deleteItemsAlertConfiguration.get().empty());
    EXPECT_FALSE(list->singlePrimaryListAccountID()) << "an empty primary list";

    auto pia = save("pia", "pia.example");
    auto quin = save("quin", "quin.example");
    EXPECT_EQ(ids(list->primaryListAccounts.get()), ids(store->accounts.get()));
    EXPECT_EQ(list->selectedAccountIDs.get(), std::set<std::string>{quin.id()}) << "the account added last is selected";
    EXPECT_FALSE(list->singlePrimaryListAccountID()) << "two accounts";

    list->selectedAccountIDs.set({pia.id()});
    // The account IDs and the item IDs are two views of one selection: a write to the first has to
    // show up in the second, wrapped as item IDs.
    EXPECT_EQ(list->selectedItemIDs.get(), accountIDs({pia.id()}));
    list->setSearchText("quin");
    EXPECT_TRUE(list->selectedAccountIDs.get().empty());
    EXPECT_EQ(ids(list->primaryListAccounts.get()), std::vector<std::string>{quin.id()});
    // The ID is there only when the primary list holds exactly one account: it had no value with 0
    // accounts and with 2, and has one now that the search leaves quin alone.
    EXPECT_EQ(list->singlePrimaryListAccountID(), quin.id());
    list->searchText.set("");
    // Asking for an update by hand has to be harmless after the text has already been cleared: the
    // list goes from quin alone back to both accounts, 1 to 2, and gains no duplicates.
    list->updatePrimaryListAccounts();
    EXPECT_EQ(list->primaryListAccounts.get().size(), 2u);

    // The app state's main list is one of these, of every account.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store));
    // Made while the override above is in force, so the state finds this test's store and its main
    // list starts with the two accounts saved earlier.
    auto state = VXPasswordManagerState::make();
    std::shared_ptr<VXAccountsListModel> main = state->mainAccountsListModel();
    ASSERT_NE(main, nullptr);
    // The second call has to return the same model. A new one per call would lose the selection
    // and the search text that another user of the state had set.
    EXPECT_EQ(main, state->mainAccountsListModel());
    EXPECT_EQ(main->configuration(), Scope::all());
    EXPECT_EQ(main->primaryListAccounts.get().size(), 2u);
}

TEST_F(StandaloneListTest, AnyNewSearchTextClearsTheAccountsListSelection) {
    auto list = VXAccountsListModel::make(Scope::all(), store);
    ASSERT_NE(list, nullptr);
    auto pia = save("pia", "pia.example");
    auto quin = save("quin", "quin.example");
    struct Write {
        const char* how;
        const char* before;
        std::function<void()> write;
    };
    // The last three rows write "quin" over "quin". If the text dropped equal values, nothing
    // would be announced and the old selection would survive, so they show that the write itself
    // clears the selection and not just a change of text.
    const Write writes[] = {
        {"through setSearchText", "", [&] { list->setSearchText("quin"); }},
        {"straight to the text, as a search field's binding does", "", [&] { list->searchText.set("quin"); }},
        {"setSearchText with the same text again", "quin", [&] { list->setSearchText("quin"); }},
        {"straight to the text with the same text again", "quin", [&] { list->searchText.set("quin"); }},
        {"through the text's binding with the same text again", "quin", [&] { list->searchText.binding().set("quin"); }},
    };
    for (const auto& w : writes) {
        // The text goes first because writing it clears the selection. In the other order pia
        // would be deselected before the write under test, and the ASSERT below would stop the
        // case.
        list->searchText.set(w.before);
        list->selectedAccountIDs.set({pia.id()});
        ASSERT_EQ(list->selectedAccountIDs.get(), std::set<std::string>{pia.id()}) << w.how;
        w.write();
        EXPECT_TRUE(list->selectedAccountIDs.get().empty()) << w.how;
        // The same listing is expected from all five ways of writing: pia was selected, the search
        // finds quin alone, and so the cleared selection does not refer to anything hidden.
        EXPECT_EQ(ids(list->primaryListAccounts.get()), std::vector<std::string>{quin.id()}) << w.how;
    }
}

TEST_F(StandaloneListTest, TheSelectedAccountIDsArePublishedWhicheverWayTheSelectionChanges) {
    auto list = VXAccountsListModel::make(Scope::all(), store);
    ASSERT_NE(list, nullptr);
    std::vector<std::set<std::string>> published;
    // The observer hears changes from here on and not the current value: the empty selection the
    // list starts with does not appear in what is compared below.
    auto sub = list->selectedAccountIDs.observe([&](const auto&, const std::set<std::string>& now) { published.push_back(now); });
    auto pia = save("pia", "pia.example");
    auto quin = save("quin", "quin.example");
    // Two saves give exactly two entries. The selection passes from pia to quin in one step, so
    // neither an empty set nor a set of both may be published in between.
    EXPECT_EQ(published, (std::vector<std::set<std::string>>{{pia.id()}, {quin.id()}})) << "each account the store adds";

    list->selectedItemIDs.set(accountIDs({pia.id(), quin.id()}));
    EXPECT_EQ(published.back(), (std::set<std::string>{pia.id(), quin.id()})) << "the list's own selection";
    list->selectedAccountIDs.set({quin.id()});
    EXPECT_EQ(list->selectedItemIDs.get(), accountIDs({quin.id()})) << "and back";
    // The count is taken just before an equal selection is written. Unlike the search text, where
    // writing the same value again has an effect, the selection compares first and stays silent.
    const auto count = published.size();
    list->selectedAccountIDs.set({quin.id()});
    EXPECT_EQ(published.size(), count) << "an equal selection is not announced again";

}

TEST_F(StandaloneListTest, AListGivenNoStoreLooksTheAccountStoreUpAtEachUse) {
    std::shared_ptr<VXAccountsListModel> list;
    {
        // The override ends with this block, so the store can be looked up while the model is
        // being made and not through this scope afterwards.
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store));
        list = VXAccountsListModel::make(Scope::all());
    }
    ASSERT_NE(list, nullptr);
    // No override is in force at this moment, yet the account still arrives, because following the
    // store was set up during creation and does not need a new lookup.
    auto pia = save("pia", "pia.example");
    EXPECT_EQ(ids(list->primaryListAccounts.get()), std::vector<std::string>{pia.id()}) << "the scope followed since creation";
    EXPECT_EQ(list->selectedAccountIDs.get(), std::set<std::string>{pia.id()}) << "and the store's announcements";
    {
        // This override holds a null store. A search looks the store up at the moment the text is
        // written, so it comes back empty even though the list has been following a real store all
        // along.
        VXDependencyStoreProxy::Scope scope(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>()));
        list->searchText.set("pia");
        EXPECT_TRUE(list->primaryListAccounts.get().empty()) << "no store to search with at this moment";
    }
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store));
    // The same text is written a second time on purpose. The write searches again, the lookup now
    // finds the store, and the empty result of the previous search gives way to pia.
    list->searchText.set("pia");
    EXPECT_EQ(ids(list->primaryListAccounts.get()), std::vector<std::string>{pia.id()});
}

TEST_F(StandaloneListTest, ThePrimaryListIsPublishedAsItFollowsTheStoreAndTheSearch) {
    auto list = VXAccountsListModel::make(Scope::myVorerodid(), store);
    ASSERT_NE(list, nullptr);
    std::vector<std::size_t> published;
    // Records sizes instead of accounts, which is enough to tell a gain from a loss and also shows
    // an announcement made twice for one change.
    auto sub = list->primaryListAccounts.observe([&](const auto&, const std::vector<VXAccount>& now) { published.push_back(now.size()); });
    auto pia = save("pia", "pia.example");
    save("quin", "quin.example");
    // One announcement for each saved account, with the list growing from 1 to 2; a repeated or
    // batched announcement would change this sequence.
    EXPECT_EQ(published, (std::vector<std::size_t>{1, 2})) << "each account the scope gains";
    list->searchText.set("quin");
    EXPECT_EQ(published.back(), 1u);
    EXPECT_EQ(list->singlePrimaryListAccountID(), ids(list->primaryListAccounts.get()).front());
    list->searchText.set("   ");
    EXPECT_TRUE(list->primaryListAccounts.get().empty()) << "a text of spaces is searched for";
    EXPECT_FALSE(list->singlePrimaryListAccountID());
    // Clearing the text is enough to bring both accounts back; no call to
    // updatePrimaryListAccounts() is needed.
    list->searchText.set("");
    EXPECT_EQ(list->primaryListAccounts.get().size(), 2u);

    // An account that leaves the scope leaves the primary list.
    std::optional<outside::Status> moved;
    store->moveAccount(*store->account(pia.id()), KRTSavedAccount::GroupID{"team"}, false, [&](auto s) { moved = s; });
    run();
    ASSERT_TRUE(moved && *moved);
    // pia now belongs to the group and drops out of the personal scope, 2 - 1 = 1. With quin left
    // alone the single ID has a value again.
    EXPECT_EQ(list->primaryListAccounts.get().size(), 1u);
    EXPECT_EQ(list->singlePrimaryListAccountID(), list->primaryListAccounts.get().front().id());
}

// Shows the accounts list model its environment gives it.
struct ListModelProbe {
    // Shared with the test because body() is const and the view is passed on by value: whichever
    // copy is evaluated, its entry lands in the vector the test reads.
    std::shared_ptr<std::vector<std::shared_ptr<VXAccountsListModel>>> seen;
    outside::ui::Element body(outside::ui::Context& cx) const {
        // Adds one entry per evaluation, a null model included. The size therefore counts
        // evaluations, and back() is the model seen most recently.
        seen->push_back(cx.environment(VXAccountsListModelEnvironmentKey));
        return outside::ui::Text("list");
    }
};

// Keeps the scope outside the view, so that the test can change it while the view is being shown.
struct ScopeHolder {
    outside::Observable<Scope> configuration{Scope::all()};
};

struct ScopedListView {
    std::shared_ptr<ScopeHolder> holder;
    std::shared_ptr<std::vector<std::shared_ptr<VXAccountsListModel>>> seen;
    outside::ui::Element body(outside::ui::Context& cx) const {
        // Observing the value ties this body to it: after a set(), the next update evaluates the
        // body again and hands the wrapper the new configuration. A plain read would leave the
        // wrapper with the first one and the test without a subject.
        auto configuration = outside::ui::observe(cx, holder->configuration);
        return outside::ui::Element(_VXAccountsListModelView{configuration, outside::ui::Element(ListModelProbe{seen})});
    }
};

TEST_F(StandaloneListTest, TheWrapperViewKeepsTheModelOfItsFirstConfiguration) {
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store));
    auto holder = std::make_shared<ScopeHolder>();
    auto seen = std::make_shared<std::vector<std::shared_ptr<VXAccountsListModel>>>();
    outside::ui::Inspector ui(outside::ui::Element(ScopedListView{holder, seen}));
    ASSERT_FALSE(seen->empty());
    const auto first = seen->back();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->configuration(), Scope::all());
    holder->configuration.set(Scope::group({"team"}));
    ui.update();
    // At least two entries are required before the comparison: with a single evaluation back()
    // would still be the first entry, and comparing it with itself would prove nothing.
    ASSERT_GE(seen->size(), 2u) << "the content was evaluated again";
    EXPECT_EQ(seen->back(), first);
    // The group scope was handed to the wrapper and is ignored. Code that needs a list for another
    // scope cannot get one by changing the configuration of a wrapper already on screen.
    EXPECT_EQ(seen->back()->configuration(), Scope::all());
}

TEST_F(StandaloneListTest, ThePrimaryListKeepsTheStoresOrder) {
    auto list = VXAccountsListModel::make(Scope::all(), store);
    ASSERT_NE(list, nullptr);
    // Listed the other way round, the listing is unlike the store's order.
    save("ann", "site10.example");
    save("ann", "site9.example");
    save("ann", "site11.example");
    list->sortOrder.set(VXSortOrder::reverse);
    // The expected order is read from the store and not spelled out, so the test does not depend
    // on how the store sorts site9, site10 and site11.
    const auto inStore = ids(store->accounts.get());
    std::vector<std::string> byTitle;
    for (const auto& item : list->listedItems.get()) byTitle.push_back(item.account()->id());
    ASSERT_NE(inStore, byTitle) << "the fixture needs a store order unlike the title order";
    EXPECT_EQ(ids(list->primaryListAccounts.get()), inStore);
    list->setSearchText("example");
    // With a search text the order to match is the one the store's own filter returns, still not
    // that of the titles.
    EXPECT_EQ(ids(list->primaryListAccounts.get()), ids(store->filter(store->accounts.get(), "example")));
}

TEST_F(StandaloneListTest, AccountRowsDragTheirAccounts) {
    auto list = VXAppAccountsListModel::makeStandalone(Configuration::all(), store);
    auto una = save("una", "una.example");
    outside::ui::Inspector ui(VXAppAccountsList{list});
    auto row = ui.root().byType<VXAccountRow>();
    ASSERT_TRUE(row);
    const auto* drag = row->modifier(outside::ui::ModKind::draggable);
    ASSERT_NE(drag, nullptr);
    // The payload is compared in its type-erased form with one built from the account's ID alone,
    // so the row may not add anything to it or drag another account.
    EXPECT_EQ(drag->as<outside::ui::AnyTag>(), outside::ui::AnyTag(VXDraggableAccount{una.id()}.transferItem()));
}

// The Delete key asks to confirm deleting the selected items, in every list, while the list
// has the focus; it does nothing without a selection, while the focus is outside the list, or
// while a text field (the window's search field) has the focus: the key edits the text there.
TEST_F(StandaloneListTest, DeleteAsksToConfirmDeletingTheSelectionButNotWhileTyping) {
    const outside::ui::KeyboardShortcut deleteKey{"delete", outside::ui::EventModifiers::none};
    auto una = save("una", "una.example");
    auto vic = save("vic", "vic.example");
    enum class Focus { list, search, none };
    struct Case {
        const char* name;
        ItemIDs selection;
        Focus focus;
        bool asks;
    };
    const Case cases[] = {
        {"selection", accountIDs({una.id()}), Focus::list, true},
        {"two selected", accountIDs({una.id(), vic.id()}), Focus::list, true},
        {"nothing selected", {}, Focus::list, false},
        {"only an item that is not listed", accountIDs({"not-listed"}), Focus::list, false},
        {"typing in a text field", accountIDs({una.id()}), Focus::search, false},
        {"nothing has the focus", accountIDs({una.id()}), Focus::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, because a confirmation left pending by an earlier case would
        // make a later "does not ask" case fail.
        auto list = VXAppAccountsListModel::makeStandalone(Configuration::all(), store);
        auto typed = std::make_shared<std::string>();
        // Both closures hold the shared string, so it lives as long as the binding the text field
        // keeps.
        const outside::ui::Binding<std::string> text([typed] { return *typed; }, [typed](std::string v) { *typed = std::move(v); });
        outside::ui::Inspector ui(outside::ui::VStack({outside::ui::TextField("Search", text).accessibilityIdentifier("Typing"),
                                                       outside::ui::Element(VXAppAccountsList{list})}));
        list->selectedItemIDs.set(c.selection);
        // The update lets the view take in the selection before the focus is set and the key is
        // sent. For Focus::none neither branch below runs and the key arrives with nothing
        // focused.
        ui.update();
        if (c.focus == Focus::search) ASSERT_TRUE(ui.byId("Typing").byKind(outside::ui::Kind::textField).focus());
        if (c.focus == Focus::list) ASSERT_TRUE(ui.byKind(outside::ui::Kind::list).focus());
        ui.shortcut(deleteKey);
        const auto pending = list->deleteItemsAlertConfiguration.get();
        // An ASSERT, because the at() further down needs the entry to be there in the cases that
        // ask.
        ASSERT_EQ(pending.contains(VXConfirmationDialogPlacement::list), c.asks);
        EXPECT_FALSE(pending.contains(VXConfirmationDialogPlacement::toolbar)) << "the command asks at the list";
        if (!c.asks) continue;
        const auto& asked = pending.at(VXConfirmationDialogPlacement::list);
        // The question carries the listed items for the selected IDs, so for two selected accounts
        // the user confirms both at once.
        EXPECT_EQ(asked.items, list->listedItemsWithIDs(c.selection));
        EXPECT_TRUE(ui.confirmationDialog() || ui.alert()) << "the confirmation is shown";
    }
    // The export list asks like any other.
    auto exported = VXAppAccountsListModel::makeStandalone(Configuration::exportList(), store);
    exported->selectedItemIDs.set(accountIDs({una.id()}));
    outside::ui::Inspector ui(VXAppAccountsList{exported});
    ASSERT_TRUE(ui.byKind(outside::ui::Kind::list).focus());
    // Here the result of the shortcut is checked as well: the key has to be taken by the list, not
    // merely leave a confirmation behind.
    EXPECT_TRUE(ui.shortcut(deleteKey));
    EXPECT_TRUE(exported->deleteItemsAlertConfiguration.get().contains(VXConfirmationDialogPlacement::list));
}

TEST_F(StandaloneMockListTest, WithoutAStoreStaysEmpty) {
    auto list = VXAppAccountsListModel::makeStandalone(Configuration::all(), nullptr);
    // Writing a text starts a search, which must cope with having no store: the list stays empty,
    // and with 0 items there is no single listed account either.
    list->searchText.set("x");
    EXPECT_TRUE(list->listedItems.get().empty());
    EXPECT_FALSE(list->singleListedAccountID());
}

}  // namespace
