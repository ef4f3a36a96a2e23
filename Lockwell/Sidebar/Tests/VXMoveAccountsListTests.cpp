// The move-accounts sheet and its model over a real account store: what is listed and in
// which sections, which accounts may be chosen, the confirmations before a move, and the move.
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressDialog.h"
#include "Outside/Dispatch/Queue.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Lockwell/Sidebar/VXMoveAccountsListModel.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace move_accounts_list_tests {

// Ids and names differ on purpose to the checks: the sheet's row ids contain the name
// ("MoveAccountRow Home …"), while its section ids contain the group id ("MoveAccountsSection
// group home-group").
const VXSharingGroup kWork{{"work-group"}, "Work", ""};
const VXSharingGroup kHome{{"home-group"}, "Home", ""};

// Puts the fixture's account store and a groups store with Work and Home into a dependency scope,
// where the models and sheets made by the tests find them. Store and model work is queued, so a
// test calls run() before it looks at the results.
class MoveAccountsListTest : public AccountStoreFixture {
protected:
    void SetUp() override {
        // The base fixture comes first because the scope below hands out its store.
        AccountStoreFixture::SetUp();
        groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
        groups->groups.set({kWork, kHome});
        scope.emplace(VXDependencyStoreProxy()
                          .overriding(VXDependencyKeyPaths::accountStore, store)
                          .overriding(VXDependencyKeyPaths::groupsStore, groups));
    }
    void TearDown() override {
        // Takes things down in the reverse order of SetUp: the scope goes first, so nothing can
        // look up a store that is being dismantled.
        scope.reset();
        groups.reset();
        AccountStoreFixture::TearDown();
    }
    // Saves a personal account and, with a group, moves it there.
    VXAccount account(const std::string& user, const std::string& site, const std::optional<VXSharingGroup>& group = std::nullopt) {
        VXAccount saved = save(user, site);
        if (!group) return saved;
        store->moveAccounts({saved}, group, nullptr);
        // The move is only queued by the call above; without this run the search below would still
        // find the account ungrouped.
        run();
        // Moving an account changes its id, so the copy from before the move is stale. The account
        // is read again from the store, matched by title and group.
        for (const auto& a : store->accounts.get())
            if (a.effectiveTitle() == site && a.groupID() == std::optional(group->id)) return a;
        // A helper that returns a value cannot use a fatal assertion, so it records the failure
        // and hands back the account as it was before the move.
        ADD_FAILURE() << site << " did not move";
        return saved;
    }
    // Flattens each section into one string, its group's name or "mine" followed by its titles, so
    // that one comparison covers the sections, their order and their accounts. Home with one
    // account gives "Home cat.example".
    static std::vector<std::string> sectionNames(const VXMoveAccountsListModel& model) {
        std::vector<std::string> out;
        for (const auto& listed : model.listedSections.get()) {
            std::string name = listed.section.group ? listed.section.group->name : "mine";
            for (const auto& a : listed.accounts) name += " " + a.effectiveTitle();
            out.push_back(name);
        }
        return out;
    }
    // Reads the account store, not a model, so it shows where accounts really are after a move.
    // Personal accounts have no group id and are never matched.
    std::vector<std::string> titlesIn(const KRTSavedAccount::GroupID& id) {
        std::vector<std::string> out;
        for (const auto& a : store->accounts.get())
            if (a.groupID() == std::optional(id)) out.push_back(a.effectiveTitle());
        return out;
    }

    std::shared_ptr<VXGroupsStore> groups;
    std::optional<VXDependencyStoreProxy::Scope> scope;
};

// The destination's own section is left out as well: moving to Work lists the personal accounts
// and Home, while moving to My Vorerodid lists Work and Home.
TEST_F(MoveAccountsListTest, ListsMovableAccountsWithMyVorerodidFirstAndGroupsInTheStoresOrderLeavingEmptySectionsOut) {
    account("ann", "ann.example");
    account("ben", "ben.example", kWork);
    account("cat", "cat.example", kHome);
    struct Case {
        std::optional<VXSharingGroup> destination;
        std::vector<std::string> sections;
    };
    for (const auto& c : {Case{kWork, {"mine ann.example", "Home cat.example"}}, Case{std::nullopt, {"Work ben.example", "Home cat.example"}}}) {
        SCOPED_TRACE(c.destination ? c.destination->name : "My Vorerodid");
        auto model = VXMoveAccountsListModel::make(c.destination);
        run();
        EXPECT_TRUE(model->hasLoaded.get());
        EXPECT_EQ(sectionNames(*model), c.sections);
        // Accounts already in the destination are not only unlisted but also refused by canSelect.
        // For My Vorerodid the destination id is nullopt, which equals the group id of a personal
        // account.
        for (const auto& a : store->accounts.get())
            if (a.groupID() == (c.destination ? std::optional(c.destination->id) : std::nullopt))
                EXPECT_FALSE(model->canSelect(a)) << a.effectiveTitle() << " is already there";
    }
}

TEST_F(MoveAccountsListTest, TheSearchNarrowsTheListingAndClearingItListsEverythingAgain) {
    account("ann", "ann.example");
    account("ben", "ben.example", kHome);
    auto model = VXMoveAccountsListModel::make(kWork);
    run();
    // The search runs off the main queue; a newer text cancels the one under way.
    model->searchText.set("ben");
    run();
    EXPECT_EQ(sectionNames(*model), std::vector<std::string>{"Home ben.example"});
    // Both texts are set with no run between them, so the search for ann is still pending when it
    // is replaced. Had its result been published last, ann.example would be listed.
    model->searchText.set("ann");
    model->searchText.set("nothing-like-it");
    run();
    EXPECT_TRUE(model->listedSections.get().empty()) << "the superseded search for ann publishes nothing";
    model->searchText.set("");
    // There is no run() before this check: clearing the text has to restore the full listing
    // synchronously, unlike a search.
    EXPECT_EQ(sectionNames(*model), (std::vector<std::string>{"mine ann.example", "Home ben.example"})) << "a cleared search lists at once";
}

TEST_F(MoveAccountsListTest, OneReloadOfTheStoreListsOnceAndNothingBeforeTheModelsQueueHasAnswered) {
    account("ann", "ann.example");
    auto model = VXMoveAccountsListModel::make(kWork);
    EXPECT_FALSE(model->hasLoaded.get()) << "the store's answers are worked out off the main queue";
    run();
    ASSERT_TRUE(model->hasLoaded.get());
    int listings = 0;
    // Observation starts after the first load, so that listing is not counted. The handle is kept
    // in a variable so that it lasts through the save.
    auto counting = model->listedSections.observe([&](const auto&, const auto&) { ++listings; });
    save("ben", "ben.example");  // one reload sets several of the store's lists
    // A second listing here would mean that the model rebuilds once for each store list that
    // changes instead of once for the reload.
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(sectionNames(*model), std::vector<std::string>{"mine ann.example ben.example"});
}

// The selection is a map from the id an account would have after the move to the id it has now.
// Two accounts with the same user and site in different places share the first id, so only one of
// them can be chosen at a time.
TEST_F(MoveAccountsListTest, AccountsThatWouldBecomeOneInTheDestinationExcludeEachOther) {
    const VXAccount home = account("ann", "ann.example", kHome);
    const VXAccount mine = account("ann", "ann.example");
    auto model = VXMoveAccountsListModel::make(kWork);
    run();
    // The rest of the test relies on this collision: without it the two accounts would be
    // independent of each other.
    ASSERT_EQ(model->identifierAfterMove(mine), model->identifierAfterMove(home));
    ASSERT_TRUE(model->canSelect(mine));
    (*model)[{mine}].set(true);
    EXPECT_TRUE(model->isSelected(mine));
    EXPECT_FALSE(model->canSelect(mine)) << "a selected account is not selectable again";
    EXPECT_FALSE(model->canSelect(home));
    EXPECT_FALSE(model->isSelected(home)) << "the shared key holds the first one only";
    (*model)[{home}].set(true);
    // The key is shared, so the value tells which account holds it. It must still be the personal
    // one after the attempt to select the other.
    EXPECT_EQ(model->selectedAccountsNewIDToOldID.get().begin()->second, mine.id()) << "a refused write changes nothing";
    // The two accounts have the same key, so deselecting must also compare the current id;
    // removing by key alone would drop the personal account.
    model->deselect(home);
    EXPECT_TRUE(model->isSelected(mine)) << "deselecting an unselected account changes nothing";
    auto flag = (*model)[{mine}];
    flag.set(!flag.get());  // as a tap on the row
    EXPECT_FALSE(model->isSelected(mine));
    // Once the holder is deselected the shared key is free again, and the other account becomes
    // available.
    EXPECT_TRUE(model->canSelect(home));
}

TEST_F(MoveAccountsListTest, AnAccountTheStoreNoLongerHoldsLeavesTheSelection) {
    const VXAccount ann = account("ann", "ann.example");
    const VXAccount ben = account("ben", "ben.example");
    auto model = VXMoveAccountsListModel::make(kWork);
    run();
    (*model)[{ann}].set(true);
    (*model)[{ben}].set(true);
    // This move goes straight to the store, past the model, and to a group other than the model's
    // destination, so the model learns of it only through the store's change.
    store->moveAccounts({ann}, kHome, nullptr);
    run();
    EXPECT_EQ(ids(model->selectedAccounts()), std::vector<std::string>{ben.id()}) << "ann's id changed with its group";
    // The map itself must shrink too. A leftover entry would keep blocking any account that maps
    // to the same new id.
    EXPECT_EQ(model->selectedAccountsNewIDToOldID.get().size(), 1u);
}

TEST_F(MoveAccountsListTest, MovingPersonalAccountsAsksNothingAndMovesThemIntoTheGroup) {
    const VXAccount ann = account("ann", "ann.example");
    auto model = VXMoveAccountsListModel::make(kWork);
    run();
    (*model)[{ann}].set(true);
    // True means that the move was started without a question; false means that an alert has been
    // raised and nothing was started.
    EXPECT_TRUE(model->moveOrRequestConfirmation());
    run();
    EXPECT_EQ(titlesIn(kWork.id), std::vector<std::string>{"ann.example"});
    EXPECT_FALSE(model->isPresentingMoveSharedAccountsAlert.get());
    EXPECT_FALSE(model->isPresentingReusedPasswordAlert.get());
    EXPECT_FALSE(model->isPresentingMoveAccountsFailureAlert.get()) << "a move that took every account raises nothing";
}

// Both kinds of destination count as taking the account out of Home, so the question does not
// depend on whether the target is another group or My Vorerodid.
TEST_F(MoveAccountsListTest, TakingAnAccountOutOfASharedGroupAsksFirstAndMovesNothingUntilConfirmed) {
    const VXAccount ben = account("ben", "ben.example", kHome);
    for (const auto& destination : {std::optional(kWork), std::optional<VXSharingGroup>()}) {
        SCOPED_TRACE(destination ? destination->name : "My Vorerodid");
        auto model = VXMoveAccountsListModel::make(destination);
        run();
        (*model)[{ben}].set(true);
        EXPECT_FALSE(model->moveOrRequestConfirmation());
        EXPECT_TRUE(model->isPresentingMoveSharedAccountsAlert.get());
        // An assertion rather than an expectation, because the next line dereferences the
        // configuration.
        ASSERT_TRUE(model->moveSharedAccountsAlertConfiguration.get());
        EXPECT_FALSE(model->moveSharedAccountsAlertConfiguration.get()->title.empty());
        // Gives any move that was wrongly queued the chance to happen before the group is checked.
        // As nothing moves, ben is still valid for the second pass.
        run();
        EXPECT_EQ(titlesIn(kHome.id), std::vector<std::string>{"ben.example"});
    }
}

TEST_F(MoveAccountsListTest, AReusedPersonalPasswordIsFlaggedAndWarnedOfBeforeTheSharedAccountsConfirmation) {
    save("ann", "ann.example", "Shared-Secret-41");
    save("ann", "annex.example", "Shared-Secret-41");
    const VXAccount ben = account("ben", "ben.example", kHome);
    // Reuse is worked out by this reload, so it has to finish before the model is asked which
    // accounts reuse a password.
    store->reloadSecurityRecommendations();
    run();
    auto model = VXMoveAccountsListModel::make(kWork);
    run();
    std::vector<std::string> flagged;
    for (const auto& a : model->accountsThatReuseAPasswordFromMyVorerodid()) flagged.push_back(a.effectiveTitle());
    // Sorted so that the comparison does not depend on the order in which the model returns the
    // accounts.
    std::ranges::sort(flagged);
    ASSERT_EQ(flagged, (std::vector<std::string>{"ann.example", "annex.example"}));
    (*model)[{ben}].set(true);
    (*model)[{*model->accountsThatReuseAPasswordFromMyVorerodid().begin()}].set(true);
    // Two accounts are selected, but ben does not reuse a personal password, so only one is
    // counted.
    EXPECT_EQ(model->countSelectedReusing(), 1);
    // This selection calls for both questions: one account reuses a password and ben leaves a
    // shared group. Only the first may be raised now, as two alerts at once would compete for the
    // same sheet.
    EXPECT_FALSE(model->moveOrRequestConfirmation());
    EXPECT_TRUE(model->isPresentingReusedPasswordAlert.get());
    EXPECT_FALSE(model->isPresentingMoveSharedAccountsAlert.get());

    // A new sheet has its own model with nothing selected, so the symbols on its rows come from
    // the reuse alone and not from a choice.
    Inspector ui(VXMoveAccountsList{kWork, VXMoveAccountsList::Context::default_, [] {}});
    run();
    ui.update();
    for (const auto* row : {"MoveAccountRow Not Shared ann.example", "MoveAccountRow Not Shared annex.example"}) {
        const auto symbol = ui.byId(row).byId("MoveAccountsReusedPassword");
        ASSERT_TRUE(symbol.exists()) << row;
        EXPECT_EQ(symbol.help(), "This password has been reused on other websites.");
        ASSERT_TRUE(symbol.node().foreground()) << row;
        EXPECT_EQ(*symbol.node().foreground(), Color::yellow()) << "the system yellow, which follows the appearance";
    }
    EXPECT_FALSE(ui.byId("MoveAccountRow Home ben.example").byId("MoveAccountsReusedPassword").exists());

    // Into My Vorerodid the destination's accounts are the personal ones, which hold each
    // reused password: nothing is flagged.
    auto intoMine = VXMoveAccountsListModel::make(std::nullopt);
    run();
    EXPECT_TRUE(intoMine->accountsThatReuseAPasswordFromMyVorerodid().empty());
}

// Calls the completion handler directly, so no move has to be made to fail: nullopt stands for
// success, and any failure value raises the alert.
TEST_F(MoveAccountsListTest, AFailedMoveRaisesTheFailureAlert) {
    auto model = VXMoveAccountsListModel::make(kWork);
    model->moveDidFinish(std::nullopt);
    EXPECT_FALSE(model->isPresentingMoveAccountsFailureAlert.get());
    model->moveDidFinish(VXAccountStore::MoveAccountsFailure{});
    EXPECT_TRUE(model->isPresentingMoveAccountsFailureAlert.get());
}

TEST_F(MoveAccountsListTest, TheSheetsWordsFollowTheDestinationTheSearchAndWhatIsChosen) {
    // Empty states: before loading nothing, then "No Vorerodid", and "No Results" for a search.
    {
        Inspector ui(VXMoveAccountsList{std::nullopt, VXMoveAccountsList::Context::default_, [] {}});
        // Checked before run(), while the list is empty only because nothing has arrived yet.
        // Showing the empty state here would wrongly claim that there are no accounts.
        EXPECT_FALSE(ui.byId("MoveAccountsEmpty").exists()) << "not loaded yet";
        run();
        ui.update();
        EXPECT_TRUE(ui.byText("Choose the vorerodid and passkeys to move to My Vorerodid.").exists());
        EXPECT_EQ(ui.byId("MoveAccountsEmpty").text(), "No Vorerodid");
    }
    account("ann", "ann.example", kHome);
    save("dan", "dan.example", "Shared-Secret-41");
    save("dan", "danish.example", "Shared-Secret-41");
    store->reloadSecurityRecommendations();
    run();
    {
        Inspector ui(VXMoveAccountsList{std::nullopt, VXMoveAccountsList::Context::default_, [] {}});
        run();
        ui.update();
        // The store now holds accounts, so the empty list comes from the search alone, which is
        // what selects "No Results" over "No Vorerodid".
        ASSERT_TRUE(ui.byId("VXSearchField").type("zzz"));
        run();
        ui.update();
        EXPECT_EQ(ui.byId("MoveAccountsEmpty").text(), "No Results");
    }
    // The reused-password warning is singular only for one chosen account that reuses.
    struct Case {
        std::vector<std::string> rows;
        const char* title;
        const char* message;
    };
    const char* singular = "You are reusing this password on other websites. Sharing this password might allow other members of this group "
                           "to sign into accounts you don’t intend to share.";
    const char* plural = "You have selected vorerodid you are reusing across different websites. Sharing these vorerodid might allow "
                         "other members of this group to sign into accounts you don’t intend to share.";
    // The second row separates the two possible counts: ann does not reuse a password, so one
    // account reuses but two are chosen, and the wording is plural. Singular needs both counts to
    // be one.
    for (const Case& c : {Case{{"MoveAccountRow Not Shared dan.example"}, "Reused Password Warning", singular},
                          Case{{"MoveAccountRow Not Shared dan.example", "MoveAccountRow Home ann.example"}, "Reused Vorerodid Warning", plural},
                          Case{{"MoveAccountRow Not Shared dan.example", "MoveAccountRow Not Shared danish.example"}, "Reused Vorerodid Warning",
                               plural}}) {
        // Each case gets a new sheet, so no choice carries over. Pressing Move only raises the
        // alert here, so the accounts are still in place for the next case.
        Inspector ui(VXMoveAccountsList{kWork, VXMoveAccountsList::Context::default_, [] {}});
        run();
        ui.update();
        for (const auto& row : c.rows) ASSERT_TRUE(ui.byId(row).tap()) << row;
        ui.update();
        ASSERT_TRUE(ui.byId("MoveAccountsMove").press());
        ui.update();
        ASSERT_TRUE(ui.alert().exists()) << c.rows.size();
        EXPECT_EQ(ui.alertTitle(), c.title) << c.rows.size();
        EXPECT_TRUE(ui.byText(c.message).exists()) << c.rows.size();
    }
}

// Two groups are called Home, and another bears the title of the personal section. Grouping by
// name would merge them, so section ids are built from the kind of section and the group's id.
TEST_F(MoveAccountsListTest, SectionsAreKeptApartByGroupNotByName) {
    const VXSharingGroup twin{{"twin-group"}, "Home", ""};
    const VXSharingGroup named{{"named-group"}, VXSharingGroup::notSharedTitle(), ""};
    groups->groups.set({kWork, kHome, twin, named});
    account("ann", "ann.example", kHome);
    account("ben", "ben.example", twin);
    account("cat", "cat.example", named);
    account("dan", "dan.example");
    Inspector ui(VXMoveAccountsList{kWork, VXMoveAccountsList::Context::default_, [] {}});
    run();
    ui.update();
    for (const auto* id : {"MoveAccountsSection myVorerodid", "MoveAccountsSection group home-group", "MoveAccountsSection group twin-group",
                           "MoveAccountsSection group named-group"}) {
        ASSERT_TRUE(ui.byId(id).exists()) << id;
        EXPECT_EQ(ui.byId(id).style("scrollContentBackground"), AnyTag(std::string("visible"))) << id;
    }
    // Both sections show the title "Home", so the account is looked for in each by id: it belongs
    // to the twin and must not appear in the other.
    EXPECT_TRUE(ui.byId("MoveAccountsSection group twin-group").byText("ben.example").exists());
    EXPECT_FALSE(ui.byId("MoveAccountsSection group home-group").byText("ben.example").exists());
}

// The same user and site exist both in Home and as a personal account, which lets the sheet show
// how choosing one row disables the other.
TEST_F(MoveAccountsListTest, TheSheetListsRowsCountsTheChoiceAndMovesOnMove) {
    account("ann", "ann.example", kHome);
    account("ann", "ann.example");
    account("cat", "cat.example");
    int finished = 0;
    Inspector ui(VXMoveAccountsList{kWork, VXMoveAccountsList::Context::default_, [&] { ++finished; }});
    run();
    ui.update();
    EXPECT_TRUE(ui.byText("Choose the vorerodid and passkeys to move to the group “Work”.").exists());
    EXPECT_TRUE(ui.byText("Not Shared").exists());
    EXPECT_TRUE(ui.byText("Home").exists());
    // The site alone would not identify a row, since ann.example is listed twice; the section's
    // title in the id tells the two apart.
    const std::string mine = "MoveAccountRow Not Shared ann.example", cat = "MoveAccountRow Not Shared cat.example",
                      theirs = "MoveAccountRow Home ann.example";
    ASSERT_TRUE(ui.byId(cat).exists());
    EXPECT_FALSE(ui.byId("MoveAccountsMove").isEnabled()) << "nothing chosen yet";
    EXPECT_EQ(ui.byId("MoveAccountsSelectedCount").text(), "0 Selected");

    ASSERT_TRUE(ui.byId(mine).tap());
    ui.update();
    EXPECT_EQ(ui.byId("MoveAccountsSelectedCount").text(), "1 Selected");
    EXPECT_FALSE(ui.byId(theirs).isEnabled()) << "the group's copy of ann would become the same account";
    // The tap must be refused as well; a row that merely looks disabled could still change the
    // selection.
    EXPECT_FALSE(ui.byId(theirs).tap());
    EXPECT_TRUE(ui.byId(cat).isEnabled());
    EXPECT_TRUE(ui.byId(mine).isEnabled()) << "a selected row can always be deselected";

    ASSERT_TRUE(ui.byId("MoveAccountsMove").press());
    // Counted before run(): the sheet finishes as soon as the move has started and does not wait
    // for the accounts to arrive.
    EXPECT_EQ(finished, 1);
    run();
    EXPECT_EQ(titlesIn(kWork.id), std::vector<std::string>{"ann.example"});
    ASSERT_TRUE(ui.byText("Cancel").press());
    // The callback only counts and does not take the sheet away, so Cancel can still be pressed
    // here. It reports through the same callback, which brings the count to 2.
    EXPECT_EQ(finished, 2);
}

TEST_F(MoveAccountsListTest, MoveThatNeedsConfirmationLeavesTheSheetOpenAndContinueMoves) {
    // Continue with the account store there moves and finishes at once; without one nothing can
    // move, which is the move's failure on the sheet, and the sheet stays for its alert.
    for (const bool hasStore : {true, false}) {
        SCOPED_TRACE(hasStore ? "with the account store" : "without it");
        // The first pass leaves ben.example in My Vorerodid. The second uses another site, so its
        // account does not collide with that one when saved.
        const VXAccount ben = account("ben", hasStore ? "ben.example" : "bert.example", kHome);
        const std::string row = "MoveAccountRow Home " + ben.effectiveTitle();
        int finished = 0;
        // In the onboarding context the button that leaves without moving reads "Not Now".
        Inspector ui(VXMoveAccountsList{std::nullopt, VXMoveAccountsList::Context::onboarding, [&] { ++finished; }});
        run();
        ui.update();
        EXPECT_TRUE(ui.byText("Not Now").exists());
        ASSERT_TRUE(ui.byId(row).tap());
        ui.update();
        ASSERT_TRUE(ui.byId("MoveAccountsMove").press());
        ui.update();
        // The move is waiting for an answer, so the sheet must not report that it is done, or it
        // would close along with its alert.
        EXPECT_EQ(finished, 0);
        ASSERT_TRUE(ui.alert().exists());
        {
            // Covers only the press of Continue, which shows that the store is looked up at that
            // moment and not when the sheet was made. The scope ends with the block, so the later
            // checks see the usual stores again.
            std::optional<VXDependencyStoreProxy::Scope> storeless;
            if (!hasStore)
                storeless.emplace(VXDependencyStoreProxy()
                                      .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>{})
                                      .overriding(VXDependencyKeyPaths::groupsStore, groups));
            ASSERT_TRUE(ui.byText("Continue").press());
            ui.update();
        }
        EXPECT_EQ(finished, hasStore ? 1 : 0) << "done at once, before the move ends, only when it could start";
        run();
        if (hasStore) {
            EXPECT_TRUE(titlesIn(kHome.id).empty()) << "ben went back to My Vorerodid";
        } else {
            EXPECT_EQ(finished, 0) << "nothing moved, so the sheet is not done";
            ui.update();
            // The failure alert has taken the place of the confirmation on the same sheet, which
            // is why the sheet has to stay open.
            EXPECT_EQ(ui.alertTitle(), "Unable to Move");
            EXPECT_EQ(titlesIn(kHome.id), std::vector<std::string>{ben.effectiveTitle()});
        }
    }
}

TEST_F(MoveAccountsListTest, AMoveOfManyAccountsGoesOneAtATimeToItsEndAndTheDialogOffersNoCancel) {
    // Into a group, and out of one back to My Vorerodid: every account ends in the destination.
    struct Route {
        // The prefix marks the accounts of one route. A null group stands for My Vorerodid on
        // either side.
        std::string prefix;
        std::optional<VXSharingGroup> from, to;
    };
    constexpr std::size_t kCount = 40;
    for (const Route& r : {Route{"in", std::nullopt, kWork}, Route{"out", kHome, std::nullopt}}) {
        const std::string prefix = r.prefix;
        const auto from = r.from, to = r.to;
        SCOPED_TRACE(prefix);
        // Accounts of the first route stay in the store during the second, so each count is
        // limited to its own prefix: "in-7.example" is ignored while "out" is being checked.
        auto ours = [&](const VXAccount& a) { return a.effectiveTitle().starts_with(prefix + "-"); };
        auto groupOf = [](const std::optional<VXSharingGroup>& g) { return g ? std::optional(g->id) : std::nullopt; };
        for (std::size_t i = 0; i < kCount; ++i)
            store->saveAccount(request("user" + std::to_string(i), prefix + "-" + std::to_string(i) + ".example"), [](auto) {});
        // All the saves are queued first and completed together by this one run.
        run();
        std::vector<VXAccount> route;
        for (const auto& a : store->accounts.get())
            if (ours(a)) route.push_back(a);
        // Accounts are saved as personal ones, so a route that starts in a group needs this
        // preparatory move. It changes their ids, which is why the later steps read the store
        // again instead of using the old copies.
        if (from) {
            store->moveAccounts(route, from, nullptr);
            run();
        }
        auto countIn = [&](const std::optional<VXSharingGroup>& group) {
            std::size_t n = 0;
            for (const auto& a : store->accounts.get()) n += ours(a) && a.groupID() == groupOf(group);
            return n;
        };
        // Fixes the starting point: if some accounts were missing here, the totals at the end
        // would say nothing about the move.
        ASSERT_EQ(countIn(from), kCount);

        Inspector dialog(VXBulkOperationProgressDialog{store, Text(std::string("content"))});
        auto model = VXMoveAccountsListModel::make(to);
        run();
        for (const auto& a : store->accounts.get())
            if (ours(a)) (*model)[{a}].set(true);
        ASSERT_EQ(model->selectedAccounts().size(), kCount);
        // Out of a shared group the sheet asks first; its "Continue" starts the same move itself.
        if (!model->moveOrRequestConfirmation())
            (void)store->moveAccounts(model->selectedAccounts(), model->group(), [model](const auto& failure) { model->moveDidFinish(failure); });
        // Taken before run(), while the operation is still in progress. The store lets go of it at
        // the end, so this pointer is what allows the final state to be read afterwards.
        auto progress = store->inProgressBulkOperation.get();
        ASSERT_TRUE(progress);
        dialog.update();
        ASSERT_TRUE(dialog.sheet().byText("Moving…").exists());
        // Midway the sheet shows how far the run is and has no button to stop it.
        std::vector<std::size_t> steps;
        bool looked = false, offersCancel = false;
        // Delivered on the main queue, so the callback can update the dialog while the run is
        // still going on.
        auto midway = progress->accountsProcessed.observe(outside::dispatch::Queue::main(), [&](const auto&, const auto& done) {
            steps.push_back(done.size());
            // Looks at the dialog once, at the first report that reaches half: with 40 accounts
            // the reports of 1 to 19 are only recorded, and the one of 20 triggers the look.
            if (looked || done.size() < kCount / 2) return;
            looked = true;
            dialog.update();
            offersCancel = dialog.sheet().byText("Cancel").exists();
        });
        run();
        // Without this the next check would pass even if the dialog had never been looked at,
        // since offersCancel starts as false.
        ASSERT_TRUE(looked);
        EXPECT_FALSE(offersCancel);
        std::vector<std::size_t> oneByOne(kCount);
        // Expects the sizes 1, 2, 3 up to 40. Moving everything in one batch would report 40 alone
        // and fail the comparison.
        for (std::size_t i = 0; i < kCount; ++i) oneByOne[i] = i + 1;
        EXPECT_EQ(steps, oneByOne) << "the progress follows account by account";

        EXPECT_EQ(countIn(to), kCount);
        // Together with the count above this rules out copies: an account left behind in the
        // source as well would be found here.
        EXPECT_EQ(countIn(from), 0u);
        EXPECT_TRUE(progress->isComplete.get());
        EXPECT_FALSE(model->isPresentingMoveAccountsFailureAlert.get());
        // The saved-account store on disk agrees.
        KRTSavedAccountStore::Options options;
        options.directory = storeDirectory();
        // A second store opened on the same directory reads what was written, so the result does
        // not rest on the lists the first store keeps in memory.
        auto reopened = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(reopened);
        std::size_t onDisk = 0;
        for (const auto& record : (*reopened)->savedAccounts()) onDisk += ours(VXAccount(record)) && record->sharedGroupID() == groupOf(to);
        EXPECT_EQ(onDisk, kCount);

        // The dialog was last rendered midway through the run, so it has to be updated before its
        // sheet can be seen to be gone.
        dialog.update();
        EXPECT_FALSE(dialog.sheet()) << "the store withdraws the finished run";
        EXPECT_FALSE(store->inProgressBulkOperation.get());
    }
}

}  // namespace move_accounts_list_tests
