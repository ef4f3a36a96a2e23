// The selection summary: each account counted once by its kinds (a recovery key never also as
// a password), the shared and verification-code flags, PRF data asked only until found, and
// the networks split by whether a profile manages them.
#include "Keystile/RequestPanes/AccountsSelection/_HZPasswordManagerAccountsSelectionInfo.h"

#include <gtest/gtest.h>

#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace accounts_selection {

// Single bits, so one account can have several kinds; the expected selectedCredentialTypes()
// values below are sums of the same numbers.
enum Kinds { password = 1, passkey = 2, signIn = 4, recoveryKey = 8 };

KRTSavedAccountPtr selected(int kinds, bool shared = false, bool withCode = false) {
    // Shared by all tests of the process, so each account gets its own identifier. The passkey
    // credential ID holds only the low byte and would repeat after 256 accounts.
    static int serial = 0;
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "selected" + std::to_string(++serial);
    f.user = "user";
    if (kinds & password) f.password = "secret";
    if (kinds & passkey) f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{std::uint8_t(serial)});
    if (kinds & signIn) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
    if (kinds & recoveryKey) f.isDiskwardRecoveryKey = true;
    if (shared) f.sharedGroupID = KRTSavedAccount::GroupID{"group"};
    // value() makes a URL that fails to parse end the test with an exception instead of producing
    // an account without a code.
    if (withCode) f.totpGenerators.push_back(KRTTOTPGenerator::fromOTPAuthURL("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV").value());
    return KRTSavedAccount::make(std::move(f));
}

using Info = _HZPasswordManagerAccountsSelectionInfo;
const Info::PRFDataCheck noPRF = [](const KRTSavedAccountPtr&) { return false; };

// Runs every count and flag over each selection, so a change to one kind also shows its effect on
// the others.
TEST(AccountsSelectionInfo, CountsAndTypesOfASelection) {
    struct Case {
        // The rows below are filled by position, so a new field has to be added at the same place
        // in each of them.
        const char* name;
        std::vector<int> kinds;
        std::int64_t types;
        std::uint64_t vorerodid, passkeys, signIns, recoveryKeys;
        bool onlySignIn, singleSignIn, onlyRecoveryKeys, singleRecoveryKey, onlyRecoveryKeysAndSignIn;
    };
    // The types column combines the kinds present: 12 is recovery key 8 plus sign-in 4, and 3 is
    // password 1 plus passkey 2. In the last row one account adds to both numberOfVorerodid() and
    // numberOfPasskeys(), giving 2 and 1 from two accounts. The combined recovery key and sign-in
    // flag needs both kinds: it is false for either alone.
    const std::vector<Case> cases = {
        {"empty", {}, 0, 0, 0, 0, 0, false, false, false, false, false},
        {"password and recovery key in one", {password | recoveryKey}, 8, 0, 0, 0, 1, false, false, true, true, false},
        {"two sign-in accounts", {signIn, signIn}, 4, 0, 0, 2, 0, true, false, false, false, false},
        {"one sign-in account", {signIn}, 4, 0, 0, 1, 0, true, true, false, false, false},
        {"recovery key and sign-in account", {recoveryKey, signIn}, 12, 0, 0, 1, 1, false, false, false, false, true},
        {"password with passkey, and a password", {password | passkey, password}, 3, 2, 1, 0, 0, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since every row runs the same checks.
        SCOPED_TRACE(c.name);
        std::vector<KRTSavedAccountPtr> accounts;
        for (int kinds : c.kinds) accounts.push_back(selected(kinds));
        Info info(accounts, {}, noPRF);
        EXPECT_EQ(info.selectedCredentialTypes(), c.types);
        EXPECT_EQ(info.numberOfVorerodid(), c.vorerodid);
        EXPECT_EQ(info.numberOfPasskeys(), c.passkeys);
        EXPECT_EQ(info.numberOfSignInWithZanticAccounts(), c.signIns);
        EXPECT_EQ(info.numberOfDiskwardRecoveryKeys(), c.recoveryKeys);
        EXPECT_EQ(info.hasOnlySignInWithZanticAccounts(), c.onlySignIn);
        EXPECT_EQ(info.isSelectedAccountSingleSignInWithZantic(), c.singleSignIn);
        EXPECT_EQ(info.hasOnlyDiskwardRecoveryKeys(), c.onlyRecoveryKeys);
        EXPECT_EQ(info.isSelectedAccountSingleDiskwardRecoveryKey(), c.singleRecoveryKey);
        EXPECT_EQ(info.hasOnlyDiskwardRecoveryKeysAndSignInWithZanticAccounts(), c.onlyRecoveryKeysAndSignIn);
        // The selection is handed back in the order given, including accounts that fall under
        // several kinds.
        EXPECT_EQ(info.accounts(), accounts);
    }
}

TEST(AccountsSelectionInfo, SharedCodesAndPRFFlags) {
    Info empty(std::vector<KRTSavedAccountPtr>{});
    // True for no accounts at all, unlike the "only" flags for sign-in accounts and recovery keys,
    // which are false for an empty selection. Callers that need at least one shared account must
    // also ask hasSharedAccounts().
    EXPECT_TRUE(empty.hasOnlySharedAccounts());
    EXPECT_FALSE(empty.hasSharedAccounts());
    EXPECT_FALSE(empty.hasWiFiNetworks());

    // One shared account with a code is enough for both "has" flags, while the unshared one beside
    // it makes the "only" flag false.
    Info mixed({selected(password, true, true), selected(password)}, {}, noPRF);
    EXPECT_TRUE(mixed.hasSharedAccounts());
    EXPECT_FALSE(mixed.hasOnlySharedAccounts());
    EXPECT_TRUE(mixed.hasAccountsWithVerificationCodes());
    Info allShared({selected(password, true), selected(passkey, true)}, {}, noPRF);
    EXPECT_TRUE(allShared.hasOnlySharedAccounts());
    EXPECT_FALSE(allShared.hasAccountsWithVerificationCodes());

    // PRF data is asked of passkey accounts only, and no more once found.
    int asked = 0;
    // Kept in a variable so the check can recognize this account among the others.
    auto withPRF = selected(passkey);
    // The order of accounts makes the count telling: the password account comes first and must be
    // skipped, the second answers yes, and the two passkey accounts after it must not be asked.
    // Asking the password account too would give 2, and going on after the match would give 3.
    Info prf({selected(password), withPRF, selected(passkey), selected(passkey | password)}, {}, [&](const KRTSavedAccountPtr& account) {
        ++asked;
        return account == withPRF;
    });
    EXPECT_TRUE(prf.hasPasskeysWithPRFData());
    EXPECT_EQ(asked, 1);
    // Having a passkey is not enough; the flag follows the check's answer.
    EXPECT_FALSE(Info({selected(passkey)}, {}, noPRF).hasPasskeysWithPRFData());
}

TEST(AccountsSelectionInfo, NetworksAreSplitByTheirProfileInOrder) {
    // The managed network stands between the other two, so the test shows that taking it out
    // leaves "home" before "cafe".
    Info info({}, {{"home", false}, {"office", true}, {"cafe", false}}, noPRF);
    // ASSERT rather than EXPECT, because the indexing below would read past the end of a shorter
    // list.
    ASSERT_EQ(info.wiFiNetworksToForget().size(), 2u);
    EXPECT_EQ(info.wiFiNetworksToForget()[0].ssid(), "home");
    EXPECT_EQ(info.wiFiNetworksToForget()[1].ssid(), "cafe");
    ASSERT_EQ(info.managedWiFiNetworks().size(), 1u);
    EXPECT_EQ(info.managedWiFiNetworks()[0].ssid(), "office");
    EXPECT_TRUE(info.hasWiFiNetworks());
    // A selection with nothing but managed networks still counts as having networks, although none
    // of them is to be forgotten.
    EXPECT_TRUE(Info({}, {{"office", true}}, noPRF).hasWiFiNetworks());
}

TEST(AccountsSelectionInfo, TheStoreFindsNoPRFDataForAPasskeyItDoesNotKeep) {
    // Asks the process's shared store rather than a stub. The accounts are built on the spot and
    // not added to it, so the answer must be no, both for an unknown passkey and for an account
    // without one.
    EXPECT_FALSE(KRTSavedAccountStore::sharedStore()->savedAccountHasPasskeyPRFData(selected(passkey)));
    EXPECT_FALSE(KRTSavedAccountStore::sharedStore()->savedAccountHasPasskeyPRFData(selected(password)));
}

}  // namespace accounts_selection
