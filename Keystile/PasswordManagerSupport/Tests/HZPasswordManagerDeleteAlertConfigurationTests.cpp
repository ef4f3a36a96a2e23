#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {

enum Kind { withPassword = 1, withPasskey = 2, withBoth = 3, withSignIn = 4, withRecoveryKey = 8 };

KRTSavedAccountPtr account(int kind, bool shared = false, bool recentlyDeleted = false, bool withCode = false) {
    static int serial = 0;
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "a" + std::to_string(++serial);
    f.user = "user";
    if (kind & withPassword) f.password = "secret";
    if (kind & withPasskey) f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data{1, 2, 3}};
    if (kind & withSignIn) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
    if (kind & withRecoveryKey) f.isDiskwardRecoveryKey = true;
    if (shared) f.sharedGroupID = KRTSavedAccount::GroupID{"group"};
    if (recentlyDeleted) f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
    if (withCode) f.totpGenerators.push_back(KRTTOTPGenerator::fromOTPAuthURL("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP").value());
    return KRTSavedAccount::make(std::move(f));
}

TEST(HZPasswordManagerDeleteAlertConfiguration, WordsASelectionByItsKindsAndCounts) {
    struct Case {
        const char* name;
        std::vector<KRTSavedAccountPtr> accounts;
        std::string title;
        std::optional<std::string> button;
        bool permanent;
    };
    const std::vector<Case> cases = {
        {"two passwords", {account(withPassword), account(withPassword)}, "Are you sure you want to delete these vorerodid?", "Delete 2 Vorerodid", false},
        {"one password", {account(withPassword)}, "Are you sure you want to delete this password?", "Delete Password", false},
        {"shared passkeys", {account(withPasskey, true), account(withPasskey, true)}, "Are you sure you want to delete these shared passkeys?",
         "Delete 2 Shared Passkeys", false},
        {"password and passkey", {account(withBoth)}, "Are you sure you want to delete this passkey and password?", "Delete", false},
        {"recently deleted", {account(withPassword, false, true), account(withPassword)},
         "Are you sure you want to permanently delete these vorerodid?", "Delete 2 Vorerodid", true},
        {"sign-in accounts", {account(withSignIn), account(withSignIn)}, "Sign in with Zantic accounts must be deleted individually.", std::nullopt, false},
        {"recovery keys and sign-in", {account(withRecoveryKey), account(withSignIn)},
         "Recovery Key and Sign in with Zantic items must be deleted individually.", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts(c.accounts);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->title(), c.title);
        EXPECT_EQ(config->buttonTitle(), c.button);
        EXPECT_EQ(config->isPermanentlyRemovingFromRecentlyDeleted(), c.permanent);
        EXPECT_EQ(config->hasIrreversibleConsequences(), c.permanent);
        EXPECT_EQ(config->cancelButtonTitle(), "Cancel");
    }
}

TEST(HZPasswordManagerDeleteAlertConfiguration, ExplainsWhereTheAccountsGo) {
    auto soft = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({account(withPassword), account(withPassword, false, false, true)});
    ASSERT_TRUE(soft->subtitle());
    EXPECT_EQ(*soft->subtitle(),
              "Before deleting these 2 vorerodid, visit the associated websites to turn off verification codes. Otherwise, you may no longer "
              "be able to sign in.\n\nThese 2 vorerodid will be moved to Recently Deleted. After 30 days, they will be permanently deleted.");

    auto mixed = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({account(withPassword), account(withSignIn)});
    EXPECT_NE(mixed->subtitle()->find("The selected Sign in with Zantic account will not be deleted."), std::string::npos);

    auto networks = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({}, {{"Home", false}, {"Office", true}});
    EXPECT_EQ(networks->buttonTitle(), "Forget");
    EXPECT_TRUE(networks->hasIrreversibleConsequences());
    auto managedOnly = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({}, {{"Office", true}});
    EXPECT_EQ(managedOnly->buttonTitle(), std::nullopt);
}

TEST(HZPasswordManagerDeleteAlertConfiguration, PermanenceFollowsTheFirstCredential) {
    using C = _HZPasswordManagerDeleteAlertConfiguration;
    EXPECT_FALSE(C::isPermanentlyDeletingSavedAccounts({}));
    EXPECT_TRUE(C::isPermanentlyDeletingSavedAccounts({account(withSignIn)}));
    EXPECT_FALSE(C::isPermanentlyDeletingSavedAccounts({account(withSignIn), account(withSignIn)}));
    EXPECT_FALSE(C::isPermanentlyDeletingSavedAccounts({account(withSignIn), account(withPassword), account(withPassword, false, true)}));
    EXPECT_TRUE(C::isPermanentlyDeletingSavedAccounts({account(withRecoveryKey), account(withPasskey, false, true)}));
}

}  // namespace
