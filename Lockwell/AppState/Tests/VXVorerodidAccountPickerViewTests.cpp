// The ready-made AutoFill picker: its configuration and how it closes.
#include <gtest/gtest.h>

#include "Lockwell/AppState/VXVorerodidAccountPickerView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace vorerodid_account_picker_view_tests {

TEST(VorerodidAccountPickerConfigurationTest, ThePickerUsesTheStandardAutoFillTextsAndAllowsNewVorerodid) {
    const VXAccountPickerConfiguration c = VXVorerodidAccountPickerView::configuration();
    EXPECT_EQ(c.persona, VXAccountPickerConfiguration::Persona::autoFill);
    const std::pair<std::string, const char*> texts[] = {
        {c.title, "AutoFill Password"},
        {c.titleWhenAutoFillPasskeysAreAvailable, "Sign In"},
        {c.promptString, "Choose an account"},
        {c.promptStringWhenPasskeysAreAvailable, "Choose a passkey or password to use"},
        {c.suggestedAccountsHeaderString, "Suggested"},
        {c.otherAccountsHeaderString, "Other"},
        {c.allAccountsHeaderString, "All Accounts"},
        {c.confirmationButtonLabel, "Choose Account"},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, expected);
    EXPECT_EQ(c.credentialTypes, 7u);
    EXPECT_TRUE(c.shouldAllowAddingNewVorerodid);
    EXPECT_FALSE(c.shouldShowAutoFillPasskeys);
    EXPECT_FALSE(c.isConnectedAppAWebBrowser);
    EXPECT_FALSE(c.appID || c.initialSearchQuery || c.suggestedDomainForNewAccount || c.savedAccountToInitiallyShowDetailsFor);
    EXPECT_TRUE(c.serviceNameHintStrings.empty() && c.domainNameHintStrings.empty());
    EXPECT_EQ(c.savedAccountContext, KRTSavedAccountContext::defaultContext());
}

class VorerodidAccountPickerViewTest : public ::testing::Test {
protected:
    VorerodidAccountPickerViewTest()
        : environment(0),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                    .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())
                    .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)) {
        scheduler.runUntilIdle();
    }
    ~VorerodidAccountPickerViewTest() override { scheduler.runUntilIdle(); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<ScriptedAuthenticator>());
    VXDependencyStoreProxy::Scope scope;
};

TEST_F(VorerodidAccountPickerViewTest, DecliningToChooseClosesThePickerBehindTheLockScreen) {
    ASSERT_TRUE(enforcer->isLocked.get());
    Inspector ui(VXVorerodidAccountPickerView{});
    ASSERT_TRUE(ui.byId("AccountPickerLockedCancelButton").press());
    EXPECT_EQ(ui.dismissRequests(), 1) << "no choice closes the picker as a choice would";
}

}  // namespace vorerodid_account_picker_view_tests
