/*
 * Checks when a details view on screen keeps its model: a new root view for an equal account must
 * leave the same model and its unfinished edits in place, while another account must bring a new
 * model.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/ShownDetailsModel.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXAccount mock(std::string user) {
    VXAccount::MockData data;
    data.user = std::move(user);
    data.password = "pw";
    data.userVisibleDomain = data.highLevelDomain = "shop.example";
    return VXAccount(std::move(data));
}

TEST(AccountDetailsView, AnEqualAccountKeepsTheModelAndItsEditsAndAnotherStartsOver) {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope(environment.storesProxy());
    const VXAccount first = mock("ann");
    Inspector ui(Element(VXAccountDetailsView{first}));
    auto model = lockwell::testing::shownDetailsModel(ui);
    ASSERT_TRUE(model);
    // This edit lives only in the model, so finding it after the root is replaced shows that the
    // model's state was not reset.
    model->titleInputString.set("Half typed");

    ui.graph().setRoot(Element(VXAccountDetailsView{first}));
    ui.update();
    EXPECT_EQ(lockwell::testing::shownDetailsModel(ui), model);
    EXPECT_EQ(model->titleInputString.get(), "Half typed");

    ui.graph().setRoot(Element(VXAccountDetailsView{mock("bob")}));
    ui.update();
    // Null would also compare unequal to the old model, so a model must be present before the
    // inequality means anything.
    ASSERT_TRUE(lockwell::testing::shownDetailsModel(ui));
    EXPECT_NE(lockwell::testing::shownDetailsModel(ui), model) << "a different account gets a fresh model";
}

}  // namespace
