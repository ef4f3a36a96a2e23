// Dropping accounts on a shared group's row in the sidebar: the confirmation, the move into
// the saved-account store, and the failure alert.
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Sidebar/VXAppSourceList.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace sidebar_move_tests {

using Source = VXAppSourceListModel::Source;
// Drives the sidebar from a drop to the saved result: dropping accounts on the "Work" row fills
// the model's moveAccountsConfirmation, an alert shows it, the alert's button starts the move, and
// run() lets the store finish it. View, model and stores meet through a dependency scope that must
// be open before the model is made. Tests that set the model's state directly call ui->update()
// before they look at the view. Results are read from the model, the alert and the store's account
// list. The failure alert is tested apart, by setting moveAccountsFailure by hand.
const KRTSavedAccount::GroupID kWork{"work-group"};

class SidebarMoveTest : public AccountStoreFixture {
protected:
    void SetUp() override {
        AccountStoreFixture::SetUp();
        groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
        groups->groups.set({{kWork, "Work", ""}});
        // The model's make() takes no stores, so these overrides have to be in place before it is
        // called; otherwise the model would not work on the fixture's store and the mock groups.
        scope.emplace(VXDependencyStoreProxy()
                          .overriding(VXDependencyKeyPaths::accountStore, store)
                          .overriding(VXDependencyKeyPaths::groupsStore, groups));
        model = VXAppSourceListModel::make();
        ui.emplace(VXAppSourceList{model});
    }
    // Undoes SetUp in reverse: the view goes before its model, the model before the scope and the
    // groups, and the base fixture, which owns the account store, comes last.
    void TearDown() override {
        ui.reset();
        model.reset();
        scope.reset();
        groups.reset();
        AccountStoreFixture::TearDown();
    }

    // The payload is made from the account's id alone, as in a real drag. The result tells whether
    // the row took the drop, not whether an account will move.
    bool dropOnWork(const std::vector<VXAccount>& accounts) {
        std::vector<AnyTag> payloads;
        for (const auto& account : accounts) payloads.emplace_back(VXDraggableAccount{account.id()}.transferItem());
        return ui->byText("Work").drop(payloads);
    }
    // Reads the store instead of the view, so a move counts once it has reached the accounts list.
    // The titles come in the store's order.
    std::vector<std::string> idsInWork() {
        std::vector<std::string> out;
        for (const auto& account : store->accounts.get())
            if (account.groupID() == std::optional(kWork)) out.push_back(account.effectiveTitle());
        return out;
    }

    std::shared_ptr<VXGroupsStore> groups;
    std::optional<VXDependencyStoreProxy::Scope> scope;
    std::shared_ptr<VXAppSourceListModel> model;
    std::optional<Inspector> ui;
};

TEST_F(SidebarMoveTest, DroppingAnAccountOnAGroupRowMovesItIntoTheGroupInTheStore) {
    const VXAccount ann = save("ann", "ann.example");
    ASSERT_TRUE(dropOnWork({ann}));
    // The drop itself moves nothing. It leaves a pending confirmation that holds the destination
    // and the accounts.
    ASSERT_TRUE(model->moveAccountsConfirmation.get());
    EXPECT_EQ(model->moveAccountsConfirmation.get()->destinationGroup.id, kWork);
    ASSERT_TRUE(ui->alert().exists());
    EXPECT_NE(ui->alertTitle().find("Work"), std::string::npos) << "the confirmation names the group: " << ui->alertTitle();

    ASSERT_TRUE(ui->byText("Move To Group").press());
    EXPECT_FALSE(model->moveAccountsConfirmation.get()) << "the confirmation closes before the move has run";
    run();
    ui->update();
    EXPECT_EQ(idsInWork(), std::vector<std::string>{"ann.example"});
    EXPECT_FALSE(model->moveAccountsFailure.get());
    EXPECT_FALSE(ui->alert().exists()) << "no alert follows a move that took every account";
}

TEST_F(SidebarMoveTest, OnlyAccountsFromOutsideTheGroupAreOfferedAndCancelMovesNothing) {
    const VXAccount ann = save("ann", "ann.example");
    const VXAccount ben = save("ben", "ben.example");
    const VXAccount cat = save("cat", "cat.example");
    // Puts ben into the group directly through the store, so that the sidebar has no part in the
    // starting state.
    store->moveAccounts({ben}, VXSharingGroup{kWork, "Work", ""}, nullptr);
    run();
    ui->update();
    const auto movedBen = store->accounts.get();
    // The test needs the account as the store lists it after the move, with its group. The old ben
    // is just a starting value, and the assertion after the loop catches a search that found
    // nothing.
    VXAccount benInWork = ben;
    for (const auto& account : movedBen)
        if (account.effectiveTitle() == "ben.example") benInWork = account;
    ASSERT_EQ(benInWork.groupID(), std::optional(kWork));

    EXPECT_TRUE(dropOnWork({benInWork})) << "a drop that keeps nothing is still taken";
    EXPECT_FALSE(model->moveAccountsConfirmation.get()) << "nothing to ask when every account is in the group already";

    // Of cat, ben and ann, ben is left out because he is in the group already. The accounts were
    // saved as ann, ben, cat, so getting cat before ann shows that neither the saved nor the
    // alphabetical order is used.
    ASSERT_TRUE(dropOnWork({cat, benInWork, ann}));
    ASSERT_TRUE(model->moveAccountsConfirmation.get());
    std::vector<std::string> offered;
    // The local keeps the confirmation alive for the whole loop over its accounts.
    const auto pending = model->moveAccountsConfirmation.get();
    for (const auto& account : pending->accountsToMove) offered.push_back(account.effectiveTitle());
    EXPECT_EQ(offered, (std::vector<std::string>{"cat.example", "ann.example"})) << "in dropped order";

    ASSERT_TRUE(ui->byText("Cancel").press());
    // Gives a move started by mistake the chance to reach the store before the check that ben is
    // still alone in the group.
    run();
    EXPECT_FALSE(model->moveAccountsConfirmation.get());
    EXPECT_EQ(idsInWork(), std::vector<std::string>{"ben.example"});
}

TEST_F(SidebarMoveTest, GroupRowsTakeNoDropsWhileTheSecurityRecommendationsAreShown) {
    const VXAccount ann = save("ann", "ann.example");
    model->selectedSource.set(Source::securityRecommendations());
    // The row has to be rebuilt for the new selection before the drop. It then refuses the drop
    // outright, unlike a drop with nothing to move, which is taken and returns true.
    ui->update();
    EXPECT_FALSE(dropOnWork({ann}));
    EXPECT_FALSE(model->moveAccountsConfirmation.get());
}

TEST_F(SidebarMoveTest, AFailedMoveIsReportedOnceAndNamesNoGroupWhenItHasNoName) {
    const VXAccount ann = save("ann", "ann.example");
    struct Case {
        std::optional<std::string> groupName;
        const char* message;
    };
    // Without a group name the sentence ends after the account, with no empty quotes or dangling
    // "to".
    for (const auto& c : {Case{"Work", "Tallykeep was unable to move your account for “ann.example” to “Work”."},
                          Case{std::nullopt, "Tallykeep was unable to move your account for “ann.example”."}}) {
        VXMoveAccountsListModel::MoveAccountsFailure failure;
        failure.failedAccounts = {ann};
        failure.destinationGroupName = c.groupName;
        model->moveAccountsFailure.set(failure);
        ui->update();
        ASSERT_TRUE(ui->alert().exists());
        EXPECT_EQ(ui->alertTitle(), "Unable to Move");
        EXPECT_TRUE(ui->byText(c.message).exists()) << c.message;
        // Clearing the failure also gives the next case a start without an alert, so its alert
        // must come from its own failure.
        model->moveAccountsFailure.set(std::nullopt);
        ui->update();
        EXPECT_FALSE(ui->alert().exists()) << "clearing the failure closes the alert";
    }
}

}  // namespace sidebar_move_tests
