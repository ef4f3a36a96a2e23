#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

struct CombinedAccountDetailsViewTest : DetailColumnTest {
    VXAccount alice = makeAccount(TestAccount("alice").withPassword("hunter2").withNotes("note"));
};

TEST_F(CombinedAccountDetailsViewTest, EditModeShowsFieldsBoundToTheEditValues) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector ui(VXCombinedAccountDetailsView{model});
    EXPECT_FALSE(ui.byId("TitleField").exists());
    EXPECT_TRUE(ui.byId("DoneButton").exists());  // a sheet by default

    ASSERT_TRUE(ui.byId("EditButton").press());
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_TRUE(ui.byId("PasswordField").exists());
    ASSERT_TRUE(ui.byId("UserNameField").byKind(Kind::textField).type("alice2"));
    EXPECT_EQ(model->usernameInputString.get(), "alice2");
    EXPECT_FALSE(ui.byId("DoneButton").exists());

    // Cancelling with changes asks first; keeping on editing keeps the changes.
    ASSERT_TRUE(ui.byId("CancelButton").press());
    EXPECT_EQ(ui.alertTitle(), "Do you want to save your changes for “" + alice.effectiveTitle() + "”?");
    ASSERT_TRUE(ui.byText("Continue Editing").press());
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_FALSE(ui.alert().exists());
    ASSERT_TRUE(ui.byId("CancelButton").press());
    ASSERT_TRUE(ui.byText("Don’t Save").press());
    EXPECT_FALSE(model->isEditing.get());
    EXPECT_EQ(model->usernameInputString.get(), "alice");  // the edits are dropped
    EXPECT_TRUE(ui.byId("UserNameField").byText("alice").exists());
}

TEST_F(CombinedAccountDetailsViewTest, NoEditingWhereTheListForbidsIt) {
    auto deleted = VXAccountDetailsContext::recentlyDeleted(VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all()));
    struct Case {
        const char* name;
        Element view;
    };
    auto model = VXCombinedAccountDetailsModel::make(alice);
    const std::vector<Case> cases = {
        {"editing disabled", Element(VXCombinedAccountDetailsView{model}).environment(VXAccountDetailsEditingDisabledEnvironmentKey, true)},
        {"recently deleted list", Element(VXCombinedAccountDetailsView{model}).environment(VXAccountDetailsContextEnvironmentKey, deleted)},
        {"account in recently deleted",
         Element(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("gone").deleted()))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(c.view);
        EXPECT_TRUE(ui.byId("CombinedAccountDetailsView").exists());
        EXPECT_FALSE(ui.byId("EditButton").exists());
    }
}

}  // namespace
