#include <gtest/gtest.h>

#include "Lockwell/AppInfrastructure/VXDependency.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsView.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXAccount account(const std::string& user) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = user;
    fields.user = user;
    fields.password = "pw-" + user;
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

struct MultipleAccountsDetailsViewTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<VXAccountStore> store = environment.accountStore();
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store)};
    VXAccount alice = account("alice"), bob = account("bob");

    void load(std::vector<VXAccount> accounts) {
        store->accounts.set(std::move(accounts));
        store->hasLoadedAccounts.set(true);
    }
};

TEST_F(MultipleAccountsDetailsViewTest, ShowsTheStateOfItsModel) {
    load({alice, bob});
    auto model = VXMultipleAccountsDetailsModel::make(std::set<std::string>{}, VXAccountDetailsContext::standard(), std::nullopt);
    Inspector empty(VXMultipleAccountsDetailsView{model, store});
    EXPECT_TRUE(empty.byId("EmptyStateDetailView").exists());

    Inspector single(VXMultipleAccountsDetailsView{VXMultipleAccountsDetailsModel::make(alice.id(), VXAccountDetailsContext::standard()), store});
    EXPECT_TRUE(single.byText("alice").exists());

    Inspector several(VXMultipleAccountsDetailsView{
        VXMultipleAccountsDetailsModel::make({alice.id(), bob.id()}, VXAccountDetailsContext::standard(), std::nullopt), store});
    EXPECT_TRUE(several.byId("DeleteButton").exists());
}

}  // namespace
