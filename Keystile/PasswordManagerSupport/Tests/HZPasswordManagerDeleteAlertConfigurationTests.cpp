#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {

enum Kind { password = 1, passkey = 2, both = 3, signIn = 4, recoveryKey = 8 };

KRTSavedAccountPtr account(int kind, bool shared = false, bool recentlyDeleted = false, bool withCode = false) {
    static int serial = 0;
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "a" + std::to_string(++serial);
    f.user = "user";
    if (kind & password) f.password = "secret";
    if (kind & passkey) f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data{1, 2, 3}};
    if (kind & signIn) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
    if (kind & recoveryKey) f.isDiskwardRecoveryKey = true;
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
        {"two passwords", {account(password), account(password)}, "Are you sure you want to delete these vorerodid?", "Delete 2 Vorerodid", false},
        {"one password", {account(password)}, "Are you sure you want to delete this password?", "Delete Password", false},
        {"shared passkeys", {account(passkey, true), account(passkey, true)}, "Are you sure you want to delete these shared passkeys?",
         "Delete 2 Shared Passkeys", false},
        {"password and passkey", {account(both)}, "Are you sure you want to delete this passkey and password?", "Delete", false},
        {"recently deleted", {account(password, false, true), account(password)},
         "Are you sure you want to permanently delete these vorerodid?", "Delete 2 Vorerodid", true},
        {"sign-in accounts", {account(signIn), account(signIn)}, "Sign in with Zantic accounts must be deleted individually.", std::nullopt, false},
        {"recovery keys and sign-in", {account(recoveryKey), account(signIn)},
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
    auto soft = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({account(password), account(password, false, false, true)});
    ASSERT_TRUE(soft->subtitle());
    EXPECT_EQ(*soft->subtitle(),
              "Before deleting these 2 vorerodid, visit the associated websites to turn off verification codes. Otherwise, you may no longer "
              "be able to sign in.\n\nThese 2 vorerodid will be moved to Recently Deleted. After 30 days, they will be permanently deleted.");

    auto mixed = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({account(password), account(signIn)});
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
    EXPECT_TRUE(C::isPermanentlyDeletingSavedAccounts({account(signIn)}));
    EXPECT_FALSE(C::isPermanentlyDeletingSavedAccounts({account(signIn), account(signIn)}));
    EXPECT_FALSE(C::isPermanentlyDeletingSavedAccounts({account(signIn), account(password), account(password, false, true)}));
    EXPECT_TRUE(C::isPermanentlyDeletingSavedAccounts({account(recoveryKey), account(passkey, false, true)}));
}

}  // namespace
