// The two lists in the main window's content column: shown for their sources, with their
// selection reaching the detail column.
#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationView.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsView.h"
#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedAccountsView.h"
#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsList.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;

namespace {

using Source = VXAppSourceListModel::Source;

class ContentColumnListsTest : public SecurityListFixture {
protected:
    ContentColumnListsTest()
        : scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))
                    .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())
                    .overriding(VXDependencyKeyPaths::wifiStore, environment.itemStoreManager()->wifiStore())
                    .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
                    .overriding(VXDependencyKeyPaths::tipsStore, environment.tipsStore())
                    .overriding(VXDependencyKeyPaths::appDefaults, defaults)
                    .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>()))
                    .overriding(VXDependencyKeyPaths::credentialExporter, VXCredentialExporter::make())
                    .overriding(VXDependencyKeyPaths::notificationManager, std::shared_ptr<VXNotificationManager>())
                    .overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>())) {}

    std::set<std::string> detailIDs() {
        auto detail = model->detailState.get().as<VXMultipleAccountsDetailsModel>();
        return detail ? detail->accountIDs() : std::set<std::string>{};
    }

    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope;
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
};

TEST_F(ContentColumnListsTest, RecentlyDeletedAndSecurityShowTheirListsAndTheirSelectionReachesTheDetail) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "gone";
    f.user = "gone-user";
    f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
    VXAccount gone(KRTSavedAccount::make(std::move(f)));
    store->recentlyDeletedAccounts.set({gone});
    store->recentlyDeletedAccountsInPersonalVaultring.set({gone});
    store->hasLoadedAccounts.set(true);
    auto weakOne = warned("weak-user", KRTPasswordWarningIssueTypeWeak);
    publish({weakOne});

    Inspector ui(VXAppRootNavigationView{model}, EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional(UserInterfaceSizeClass::regular)));
    model->sourceListModel()->selectedSource.set(Source::recentlyDeleted());
    ui.update();
    auto column = ui.byId("AccountListView");
    EXPECT_TRUE(column.byType<VXAppRecentlyDeletedAccountsView>().exists());
    EXPECT_FALSE(column.byText("Not Available").exists());
    ASSERT_TRUE(column.byText("gone-user").select());
    EXPECT_EQ(detailIDs(), std::set<std::string>{gone.id()});
    EXPECT_TRUE(ui.byType<VXMultipleAccountsDetailsView>().exists());

    // Emptying the list shown in the window does not close the window.
    store->recentlyDeletedAccounts.set({});
    store->recentlyDeletedAccountsInPersonalVaultring.set({});
    ui.update();
    EXPECT_EQ(ui.dismissRequests(), 0);

    model->sourceListModel()->selectedSource.set(Source::securityRecommendations());
    ui.update();
    column = ui.byId("SecurityRecommendationsView");
    ASSERT_TRUE(column.exists());
    EXPECT_TRUE(column.byType<VXAppSecurityRecommendationsList>().exists());
    ASSERT_TRUE(column.byText("Weak password").select());
    EXPECT_EQ(detailIDs(), std::set<std::string>{weakOne.id()});
    scheduler.runUntilIdle();
}

// "Hide" on a finding closes its details once the list no longer shows it: the window, and with
// it the app, stays.
TEST_F(ContentColumnListsTest, HidingAFindingClosesItsDetailsAndNotTheWindow) {
    store->hasLoadedAccounts.set(true);
    auto weakOne = warned("weak-user", KRTPasswordWarningIssueTypeWeak);
    publish({weakOne});
    Inspector ui(VXAppRootNavigationView{model}, EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional(UserInterfaceSizeClass::regular)));
    model->sourceListModel()->selectedSource.set(Source::securityRecommendations());
    ui.update();
    ASSERT_TRUE(ui.byId("SecurityRecommendationsView").byText("Weak password").select());
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return ui.update(), ui.byId("SecurityRecommendationPlatterHide").exists(); },
                                           std::chrono::seconds(20))) << ui.dump();
    ASSERT_TRUE(ui.byId("SecurityRecommendationPlatterHide").press());
    // The details close once the hide is saved; the window must not.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return detailIDs().empty() || ui.dismissRequests() > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(store->hidden, std::vector<std::string>{weakOne.id()});
    EXPECT_EQ(ui.dismissRequests(), 0) << "the window was closed";
    EXPECT_TRUE(detailIDs().empty()) << "the details of the hidden finding stay";
    scheduler.runUntilIdle();
}

}  // namespace
