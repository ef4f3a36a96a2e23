#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

std::shared_ptr<VXCombinedAccountDetailsModel> shownModel(Inspector& ui) {
    auto node = ui.byType<VXCombinedAccountDetailsView>().shared();
    if (!node || !node->element || !node->element->view) return nullptr;
    return static_cast<const ViewBoxOf<VXCombinedAccountDetailsView>&>(*node->element->view).view().model;
}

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
    auto model = shownModel(ui);
    ASSERT_TRUE(model);
    model->titleInputString.set("Half typed");

    ui.graph().setRoot(Element(VXAccountDetailsView{first}));
    ui.update();
    EXPECT_EQ(shownModel(ui), model);
    EXPECT_EQ(model->titleInputString.get(), "Half typed");

    ui.graph().setRoot(Element(VXAccountDetailsView{mock("bob")}));
    ui.update();
    ASSERT_TRUE(shownModel(ui));
    EXPECT_NE(shownModel(ui), model) << "a different account gets a fresh model";
}

}  // namespace
