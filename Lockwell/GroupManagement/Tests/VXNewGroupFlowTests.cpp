#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/GroupManagement/VXCreateGroupView.h"
#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/GroupManagement/VXNewGroupSheet.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::ui;
using outside::lockwell::LocalSharingGroups;

namespace {

// The flow over the groups of a private home, the user signed in, and a real account store
// over a private secure item store (so that moves really happen or really fail).
class NewGroupFlowTest : public ::testing::Test {
protected:
    NewGroupFlowTest()
        : environment(0),
          groups(VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMain>())),
          accounts(VXAccountStore::make(savedAccountStore())),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, accounts)
                    .overriding(VXDependencyKeyPaths::groupsStore, groups)
                    .overriding(VXDependencyKeyPaths::debugSettingsManager,
                                std::make_shared<VXDebugSettingsManager>(std::shared_ptr<outside::Defaults>(
                                    *outside::Defaults::makeUnshared("test.newgroupflow", directory.path()))))
                    .overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>())) {
        EXPECT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"001", "Ada Park", "ada@example.com"}));
        scheduler.runUntilIdle();
    }

    std::shared_ptr<KRTSavedAccountStore> savedAccountStore() {
        KRTSavedAccountStore::Options options;
        options.directory = directory.path() / "store";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        return *KRTSavedAccountStore::makeWithOptions(options);
    }
    void settle(Inspector& ui) {
        scheduler.runUntilIdle();
        ui.update();
    }
    // Names the group on the form and creates it.
    void create(Inspector& ui, const std::string& name) {
        ASSERT_TRUE(ui.byText("Continue").press());
        settle(ui);
        ASSERT_TRUE(ui.byId("GroupNameField").type(name));
        ASSERT_TRUE(ui.byId("CreateGroupButton").press());
        settle(ui);
        settle(ui);  // the form reports the group as it redraws; the move then runs
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    LockwellMockEnvironment environment;
    std::shared_ptr<VXGroupsStore> groups;
    std::shared_ptr<VXAccountStore> accounts;
    VXDependencyStoreProxy::Scope scope;
};

}  // namespace

TEST_F(NewGroupFlowTest, DevicesThatCannotReceiveSharedItemsAreShownBeforeTheEnd) {
    std::filesystem::create_directories(VXDeviceProvider::devicesFile().parent_path());
    std::ofstream(VXDeviceProvider::devicesFile())
        << R"({"devices": [{"displayName": "Laptop", "modelCode": "Laptop3,1", "operatingSystemName": "halvoOS", "operatingSystemVersion": "14.2", "lastUpdated": ")"
        << outside::Date::now().iso8601()
        << R"("}, {"displayName": "Old Phone", "modelCode": "Phone9,1", "operatingSystemName": "brisOS", "operatingSystemVersion": "9.3", "lastUpdated": ")"
        << outside::Date::now().iso8601() << R"("}]})";
    Inspector ui(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::showAccountsPicker(), VXNewGroupContext::general()});
    create(ui, "Club");

    ASSERT_TRUE(ui.byId("DeviceListView").exists());
    EXPECT_TRUE(ui.byId("SharingUnavailableSection").byText("Old Phone").exists());
    EXPECT_TRUE(ui.byId("SharingAvailableSection").byText("Laptop").exists());
    EXPECT_EQ(ui.dismissRequests(), 0);
    ASSERT_TRUE(ui.byId("ContinueButton").press());
    settle(ui);
    EXPECT_EQ(ui.dismissRequests(), 1);
    ASSERT_EQ(groups->groups.get().size(), 1u);
    EXPECT_EQ(groups->newlyCreatedGroup.get(), (VXNewlyCreatedGroup{groups->groups.get()[0].id, std::nullopt}));
}

TEST_F(NewGroupFlowTest, TheGivenAccountMovesIntoTheNewGroupOrTheFailureIsShown) {
    KRTSavedAccountPtr record;
    accounts->savedAccountStore()->saveUser("ada", "correct horse", "mail.example.com", std::string("Mailbox"), std::nullopt, std::nullopt,
                                            std::nullopt, [&](KRTSavedAccountPtr made) { record = std::move(made); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(record);
    const VXAccount mail(record);

    {
        Inspector ui(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(mail), VXNewGroupContext::general()});
        create(ui, "Household");
        EXPECT_EQ(ui.dismissRequests(), 1);
        ASSERT_EQ(groups->groups.get().size(), 1u);
        const auto group = groups->groups.get()[0].id;
        EXPECT_EQ(groups->newlyCreatedGroup.get(), (VXNewlyCreatedGroup{group, VXAccount::generateNewID(mail, group)}));
    }

    // An account the store cannot move (one made of mock data) stays where it is.
    groups->newlyCreatedGroup.set(std::nullopt);
    const VXAccount mock{VXAccount::MockData{}};
    Inspector ui(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(mock), VXNewGroupContext::general()});
    settle(ui);
    ASSERT_TRUE(ui.byId("CreateGroupView").exists()) << "a user with a group skips the introduction";
    ASSERT_TRUE(ui.byId("GroupNameField").type("Second"));
    ASSERT_TRUE(ui.byId("CreateGroupButton").press());
    settle(ui);
    settle(ui);
    EXPECT_EQ(ui.alertTitle(), "Unable to Move");
    EXPECT_EQ(ui.dismissRequests(), 0);
    ASSERT_TRUE(groups->newlyCreatedGroup.get());
    EXPECT_EQ(groups->newlyCreatedGroup.get()->movedAccountID, std::nullopt) << "the group exists; no account moved";
    ASSERT_TRUE(ui.alert().byText("OK").press());
    settle(ui);
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(NewGroupFlowTest, TheNewGroupSheetOfASharedAccountTellsItsPresentationAndClearsTheAccountWhenClosed) {
    std::optional<VXAccount> moving = VXAccount(VXAccount::MockData{});
    std::vector<bool> told;
    Binding<std::optional<VXAccount>> binding([&] { return moving; }, [&](std::optional<VXAccount> a) { moving = std::move(a); });
    Inspector ui(newGroupSheet(Text("Share"), binding, [&](bool shown) { told.push_back(shown); }));
    settle(ui);
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byType<VXNewGroupFlow>());
    const VXNewGroupFlow flow = newGroupSheetContent(*moving);
    EXPECT_FALSE(flow.context.isFamily());
    ASSERT_TRUE(flow.moveAccountsConfiguration.account) << "never the accounts picker";
    EXPECT_EQ(flow.moveAccountsConfiguration.account->id(), moving->id());
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told.back());
    ASSERT_TRUE(ui.sheet().dismiss());
    settle(ui);
    EXPECT_FALSE(moving);
    EXPECT_EQ(told.back(), false);
}

TEST_F(NewGroupFlowTest, TheNewGroupSheetContentTakesTheStoresBoundAsItIsBuiltAndTellsEachBuild) {
    auto bound = VXGroupsStore::make(nullptr);
    auto boundAccounts = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    std::vector<bool> told;
    std::optional<VXNewGroupFlow> flow;
    {
        VXDependencyStoreProxy::Scope scope(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, bound).overriding(VXDependencyKeyPaths::accountStore, boundAccounts));
        flow = newGroupSheetContent(VXAccount(VXAccount::MockData{}), [&](bool shown) { told.push_back(shown); });
        newGroupSheetContent(VXAccount(VXAccount::MockData{}), [&](bool shown) { told.push_back(shown); });
    }
    EXPECT_EQ(flow->groupsStore, bound) << "kept after the binding ends";
    EXPECT_EQ(flow->accountStore, boundAccounts);
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
}
