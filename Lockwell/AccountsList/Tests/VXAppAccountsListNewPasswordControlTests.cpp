/*
 * Presses the new-password control through an Inspector and checks what reaches the list model: an
 * action handed to performAction, or a flag raised on the model. The fixture's list() points each
 * model it makes at one shared actions vector, so a test that builds several models has to empty
 * the vector between them. The list of every item gets a plain button, while the other scopes
 * tried get a menu whose first entry reports the same action.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AccountsList/VXAppAccountsListNewPasswordControl.h"
#include "Lockwell/MultiSelection/VXNewPasswordButton.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Configuration = VXAppAccountsListModel::Configuration;

struct NewPasswordControlTest : ::testing::Test {
    // The control for a list of that configuration, with the actions the list model reports.
    std::shared_ptr<VXAppAccountsListModel> list(Configuration configuration) {
        // The control reads only the configuration: a list over no store serves.
        auto model = VXAppAccountsListModel::makeStandalone(std::move(configuration), nullptr);
        model->performAction = [this](const VXAppAccountsListModel::Action& action) { actions.push_back(action); };
        return model;
    }
    std::vector<std::string> menuItemIDs(Inspector& ui) {
        std::vector<std::string> ids;
        // Each child of the menu wraps its button, so the identifier is read one level down; the
        // result keeps the menu's order, which the comparison depends on.
        for (const NodeRef& item : ui.byId("AddVorerodidMenu").children()) ids.push_back(item.byKind(Kind::button).identifier());
        return ids;
    }

    std::vector<VXAppAccountsListModel::Action> actions;
    outside::dispatch::TestScheduler scheduler;
};

const VXAppAccountsListModel::Action addAccountSheetAction{VXAppAccountsListModel::Action::ShowAddAccountSheet{}};

TEST_F(NewPasswordControlTest, TheListOfEveryItemHasAPlainButtonWithItsTooltip) {
    Inspector ui(VXAppAccountsListNewPasswordControl{list(Configuration::all())});
    EXPECT_FALSE(ui.byId("AddVorerodidMenu").exists());
    const auto button = ui.byId("NewPasswordButton");
    EXPECT_EQ(button.help(), "New Password");
    ASSERT_TRUE(button.press());
    EXPECT_EQ(actions, std::vector{addAccountSheetAction});
}

TEST_F(NewPasswordControlTest, OtherListsOfferAMenuAndOnlyAGroupsListOffersMovingAccountsIntoIt) {
    struct Case {
        const char* name;
        Configuration configuration;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"my vorerodid", Configuration::myVorerodid(), {"NewPasswordButton"}},
        {"a group", Configuration::group(KRTSavedAccount::GroupID{"group-1"}), {"NewPasswordButton", "MoveVorerodidToGroupButton"}},
    };
    for (const auto& c : cases) {
        // Both cases report into the same vector: without this the group case would find two
        // actions where one is expected.
        actions.clear();
        auto model = list(c.configuration);
        Inspector ui(VXAppAccountsListNewPasswordControl{model});
        EXPECT_EQ(ui.byId("AddVorerodidMenu").help(), "Add Vorerodid") << c.name;
        EXPECT_EQ(menuItemIDs(ui), c.items) << c.name;
        ASSERT_TRUE(ui.byId("AddVorerodidMenu").children().at(0).byKind(Kind::button).press()) << c.name;
        EXPECT_EQ(actions, std::vector{addAccountSheetAction}) << c.name;
        EXPECT_FALSE(model->isMoveAccountsSheetPresented.get()) << c.name;
    }
}

TEST_F(NewPasswordControlTest, MovingAccountsRaisesTheSheetOnceEvenWhenItIsAlreadyUp) {
    auto model = list(Configuration::group(KRTSavedAccount::GroupID{"group-1"}));
    int changes = 0;
    // Counts announced changes, not presses. The first press takes the flag from false to true,
    // the second finds it true already and must announce nothing, so two presses give 1.
    auto watch = model->isMoveAccountsSheetPresented.observe([&](const bool&, const bool&) { ++changes; });
    Inspector ui(VXAppAccountsListNewPasswordControl{model});
    ASSERT_TRUE(ui.byId("MoveVorerodidToGroupButton").press());
    ASSERT_TRUE(ui.byId("MoveVorerodidToGroupButton").press());
    EXPECT_TRUE(model->isMoveAccountsSheetPresented.get());
    EXPECT_EQ(changes, 1);
}

TEST(NewPasswordButtonTest, WithoutAnActionTheButtonIsDisabled) {
    // The empty braces are an empty action. The button has to refuse the press, which press()
    // reports as false, rather than call a function that is not there.
    Inspector ui(VXNewPasswordButton{false, {}});
    const auto button = ui.byId("NewPasswordButton");
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(button.press());
    EXPECT_EQ(button.help(), "");
}

}  // namespace
