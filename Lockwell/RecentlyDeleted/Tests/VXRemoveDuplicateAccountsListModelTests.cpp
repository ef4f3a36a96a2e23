/*
 * Checks the model, and the sheet over it, that offer to delete personal accounts which a shared
 * group already holds. Accounts are saved through the fixture's store and its scheduler is run;
 * then a model is made for the group and takes its list and its selection from the store. From
 * there the two go separate ways: setting the search text makes the list again, while the
 * selection changes only by the person's choice. Removal acts on accounts that are both listed and
 * selected, so many tests change one and check the other.
 */
#include <gtest/gtest.h>

#include "Lockwell/RecentlyDeleted/Tests/RecentlyDeletedFixture.h"
#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsList.h"
#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsListModel.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

namespace {

using Model = VXRemoveDuplicateAccountsListModel;

// An account counts as held by this group when it is saved with the identifier "family"; the name
// is only for display.
const VXSharingGroup kFamily{KRTSavedAccount::GroupID{"family"}, "Family", ""};

class RemoveDuplicatesTest : public RecentlyDeletedFixture {
protected:
    // Saves one account as the app would, by a request, and returns the stored result. Without a
    // group the account is personal, and only such accounts can turn up as duplicates.
    VXAccount save(const std::string& site, const std::string& user, const std::string& password,
                   std::optional<std::string> group = std::nullopt) {
        const VXSaveAccountRequest request{.username = user,
                                           .password = password,
                                           .userTypedWebsite = site,
                                           .groupID = group ? std::optional(KRTSavedAccount::GroupID{*group}) : std::nullopt};
        std::optional<VXAccount> account;
        store->saveAccount(request, [&](std::optional<VXAccount> a) { account = std::move(a); });
        // The completion writes to a local variable by reference, so it has to run before this
        // function returns.
        scheduler.runUntilIdle();
        EXPECT_TRUE(account) << site << " " << user;
        return *account;
    }

    // Turns selected identifiers into user names, so that a test can state its expectation
    // readably. The set drops the order, and at() needs every selected identifier to be known to
    // the store still.
    std::set<std::string> selectedUsers(const Model& model) {
        std::set<std::string> out;
        for (const auto& id : model.selectedAccounts.get()) out.insert(store->accountsByID().at(id).userName().value_or(""));
        return out;
    }
};

TEST_F(RemoveDuplicatesTest, PersonalAccountsTheGroupHoldsWithTheSameSiteUserAndPasswordAreListedAllSelected) {
    // The group's side comes first: three accounts in the group under test and one in another
    // group. The personal accounts in the table are then measured against these.
    save("shop.example", "ann", "Horse-1-Battery", "family");
    save("mail.example", "bea", "Horse-2-Battery", "family");
    save("bank.example", "cid", "Horse-3-Battery", "other");
    save("news.example", "dot", "Horse-4-Battery", "family");
    struct Case {
        const char* site;
        const char* user;
        const char* password;
        bool duplicate;
    };
    const Case cases[] = {
        {"shop.example", "ann", "Horse-1-Battery", true},
        {"mail.example", "bea", "Horse-2-Battery", true},
        {"shop.example", "ann2", "Horse-1-Battery", false},   // another user
        {"news.example", "dot", "Changed-4-Battery", false},  // another password
        {"else.example", "ann", "Horse-1-Battery", false},    // another site
        {"bank.example", "cid", "Horse-3-Battery", false},    // held by another group
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        save(c.site, c.user, c.password);
        if (c.duplicate) expected.insert(c.user);
    }
    // The list is taken while the model is made, so the saves must come before this line. The
    // model gets the group alone and finds the store through the fixture's set-up.
    auto model = Model::make(kFamily);
    // The titles decide the order, not the users: mail.example (bea) comes before shop.example
    // (ann).
    EXPECT_EQ(users(model->duplicateAccounts.get()), (std::vector<std::string>{"bea", "ann"})) << "in the store's order, by title";
    EXPECT_EQ(selectedUsers(*model), expected);
    for (const auto& account : model->duplicateAccounts.get()) EXPECT_FALSE(account.groupID()) << "only personal accounts are offered";
}

TEST_F(RemoveDuplicatesTest, TheListIsMadeOnceAndOnlyTheSearchTextListsAgain) {
    save("shop.example", "ann", "Horse-1-Battery", "family");
    save("mail.example", "bea", "Horse-2-Battery", "family");
    save("shop.example", "ann", "Horse-1-Battery");
    auto bea = save("mail.example", "bea", "Horse-2-Battery");
    auto model = Model::make(kFamily);
    ASSERT_EQ(users(model->duplicateAccounts.get()), (std::vector<std::string>{"bea", "ann"}));
    // This is a copy, so the later comparisons are with the selection as it was when the model was
    // made.
    const auto chosen = model->selectedAccounts.get();

    // Later changes of the store are not followed, and the choice is the person's alone.
    store->deleteAccounts({bea}, nullptr);
    // Both copies of dot are saved after the model was made, so this pair is a duplicate that the
    // model has not yet seen.
    save("news.example", "dot", "Horse-4-Battery", "family");
    save("news.example", "dot", "Horse-4-Battery");
    scheduler.runUntilIdle();
    EXPECT_EQ(users(model->duplicateAccounts.get()), (std::vector<std::string>{"bea", "ann"}));
    EXPECT_EQ(model->selectedAccounts.get(), chosen);

    // Setting the search text asks the store again, also for the same text; the selection
    // keeps what is no longer listed and does not take what is new.
    model->searchText.set("");
    // bea has gone with the deleted personal copy and dot has come in; news.example sorts before
    // shop.example.
    EXPECT_EQ(users(model->duplicateAccounts.get()), (std::vector<std::string>{"dot", "ann"}));
    EXPECT_EQ(model->selectedAccounts.get(), chosen);
    EXPECT_TRUE(model->selectedAccounts.get().contains(bea.id()));
}

TEST_F(RemoveDuplicatesTest, WithNoAccountInTheStoreTheListStaysEmptyUntilTheSearchTextIsSet) {
    save("shop.example", "ann", "Horse-1-Battery", "family");
    save("shop.example", "ann", "Horse-1-Battery");
    store->accounts.set({});  // the saved-account store has them, the account store none yet
    // The selection is filled from the first list only. That list is empty here, so nothing is
    // selected even after the accounts turn up below.
    auto model = Model::make(kFamily);
    EXPECT_TRUE(model->duplicateAccounts.get().empty());
    EXPECT_TRUE(model->selectedAccounts.get().empty());
    model->searchText.set("");
    EXPECT_EQ(users(model->duplicateAccounts.get()), std::vector<std::string>{"ann"});
    EXPECT_TRUE(model->selectedAccounts.get().empty()) << "listing again chooses nothing";
}

TEST_F(RemoveDuplicatesTest, SearchNarrowsTheListWhileHiddenDuplicatesStaySelected) {
    for (const char* user : {"ann", "bea"}) {
        save(std::string(user) + ".example", user, "Horse-Battery", "family");
        save(std::string(user) + ".example", user, "Horse-Battery");
    }
    auto model = Model::make(kFamily);
    model->searchText.set("bea");
    EXPECT_EQ(users(model->duplicateAccounts.get()), std::vector<std::string>{"bea"});
    // ann is hidden by the search but still selected; the search must not undo a choice.
    EXPECT_EQ(selectedUsers(*model), (std::set<std::string>{"ann", "bea"}));
    model->searchText.set("");
    EXPECT_EQ(users(model->duplicateAccounts.get()), (std::vector<std::string>{"ann", "bea"}));
}

TEST_F(RemoveDuplicatesTest, RemovingDeletesOnlyTheSelectedListedAccountsIntoRecentlyDeleted) {
    for (const char* user : {"ann", "bea", "cid"}) {
        save(std::string(user) + ".example", user, "Horse-Battery", "family");
        save(std::string(user) + ".example", user, "Horse-Battery");
    }
    auto model = Model::make(kFamily);
    // The titles sort as ann, bea, cid, so index 1 is bea. The binding writes through to the
    // model's selection, as the check of the selected users below shows.
    auto beaChosen = model->isSelected(model->duplicateAccounts.get()[1]);
    ASSERT_TRUE(beaChosen.get());
    beaChosen.set(false);  // bea left out
    EXPECT_FALSE(beaChosen.get());
    EXPECT_EQ(selectedUsers(*model), (std::set<std::string>{"ann", "cid"}));
    model->searchText.set("ann");                                 // cid hidden: not removed
    bool done = false;
    // Selected are ann and cid and listed is ann alone, so only ann is in both and is deleted.
    model->removeSelectedAccounts([&] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(users(store->recentlyDeletedAccounts.get()), std::vector<std::string>{"ann"});
    EXPECT_EQ(users(model->duplicateAccounts.get()), std::vector<std::string>{"ann"}) << "the list is not made again";
    model->searchText.set("");
    // bea is listed although it was left out, since the list does not depend on the selection. ann
    // is missing because its personal copy is now deleted.
    EXPECT_EQ(users(model->duplicateAccounts.get()), (std::vector<std::string>{"bea", "cid"}));
    EXPECT_EQ(model->selectedAccounts.get().size(), 2u) << "the removed account stays chosen";
}

// The store is not empty here, but the group holds no account for the personal one to match.
TEST_F(RemoveDuplicatesTest, AGroupWithoutDuplicatesListsNothingAndSelectsNothing) {
    save("shop.example", "ann", "Horse-1-Battery");
    auto model = Model::make(kFamily);
    EXPECT_TRUE(model->duplicateAccounts.get().empty());
    EXPECT_TRUE(model->selectedAccounts.get().empty());
}

TEST_F(RemoveDuplicatesTest, TheSheetCountsTheChosenRowsAndDeletesThemAfterHandingBack) {
    for (const char* user : {"ann", "bea", "cid"}) {
        save(std::string(user) + ".example", user, "Horse-Battery", "family");
        save(std::string(user) + ".example", user, "Horse-Battery");
    }
    int handedBack = 0;
    outside::ui::Inspector ui(VXRemoveDuplicateAccountsList{kFamily, [&] { ++handedBack; }});
    // The rows are looked up anew for each use, because a tap changes the tree. Other horizontal
    // stacks are sorted out by their identifier.
    auto rows = [&] {
        std::vector<outside::ui::NodeRef> out;
        for (const auto& row : ui.root().allByKind(outside::ui::Kind::hstack))
            if (row.identifier() == "DuplicateAccountRow") out.push_back(row);
        return out;
    };
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(ui.byId("RemoveDuplicatesDelete").text(), "Delete 3 Duplicates");
    EXPECT_EQ(ui.byId("RemoveDuplicatesSelectedCount").text(), "3 Selected");
    EXPECT_NE(ui.byText("Remove Duplicate Vorerodid").kind(), outside::ui::Kind::empty);

    // Three rows start selected. Tapping ann and bea leaves one, which also brings the button's
    // singular wording to light.
    ASSERT_TRUE(rows()[0].tap());  // a tap anywhere on the row leaves ann out
    ASSERT_TRUE(rows()[1].tap());
    EXPECT_EQ(ui.byId("RemoveDuplicatesDelete").text(), "Delete 1 Duplicate");

    ASSERT_TRUE(rows()[0].byKind(outside::ui::Kind::toggle).toggle());  // its toggle flips it too
    EXPECT_EQ(ui.byId("RemoveDuplicatesDelete").text(), "Delete 2 Duplicates");
    // The toggle brought ann back, and this tap takes it out again, so cid alone is selected when
    // the button is pressed.
    ASSERT_TRUE(rows()[0].tap());
    EXPECT_EQ(ui.byId("RemoveDuplicatesDelete").text(), "Delete 1 Duplicate");

    ASSERT_TRUE(ui.byId("RemoveDuplicatesDelete").press());
    // The sheet's callback runs during the press, while the deletion waits for the scheduler. That
    // is why the deleted list is still empty on the next line and filled after the run.
    EXPECT_EQ(handedBack, 1) << "handed back before the deletions have run";
    EXPECT_TRUE(store->recentlyDeletedAccounts.get().empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(users(store->recentlyDeletedAccounts.get()), std::vector<std::string>{"cid"});

    ASSERT_TRUE(ui.byId("RemoveDuplicatesNotNow").press());
    // Declining calls the same callback as deleting, so the count goes from 1 to 2.
    EXPECT_EQ(handedBack, 2);
}

}  // namespace
