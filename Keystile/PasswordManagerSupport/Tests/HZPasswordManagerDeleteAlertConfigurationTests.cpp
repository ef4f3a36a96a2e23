/*
 * Checks the words and flags of the alert shown before something in the password manager is
 * deleted, comparing whole strings. account() builds a saved account from a bit mask and switches,
 * and Services sets the sync flags, the WLAN answer and the cached sharing group that the texts
 * depend on, so it has to be made before the configuration. Two entry points are exercised:
 * configurationForDeleting for one element of one account, and
 * configurationForDeletingSavedAccounts for a selection of accounts and networks. The translation
 * and locale tests also swap process-wide state and put it back before they compare texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// Bits tested one by one in account(), so they can be combined: withBoth is 1 | 2 = 3 and fills in
// both the password and the passkey. A further kind needs a bit not used yet, such as 16.
enum Kind { withPassword = 1, withPasskey = 2, withBoth = 3, withSignIn = 4, withRecoveryKey = 8 };

// Rarely needed properties, kept apart so that a case can set one by name, as in {.neverSave =
// true}, and leave the others at their defaults.
struct Marks {
    bool neverSave = false;
    std::optional<std::string> contributor;  // someone else contributed the account
    // Takes effect only together with the withPasskey bit; on any other kind account() ignores it.
    bool prf = false;
};

KRTSavedAccountPtr account(int kind, bool shared = false, bool recentlyDeleted = false, bool withCode = false, Marks marks = {}) {
    // Counts over the whole process, so accounts come out as "a1", "a2" and so on, and two
    // accounts in one selection never share an identifier.
    static int serial = 0;
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "a" + std::to_string(++serial);
    f.user = "user";
    if (kind & withPassword) f.password = "secret";
    if (kind & withPasskey) f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
    // A passkey brought with its PRF secrets: the saved-account store says it keeps PRF data.
    if ((kind & withPasskey) && marks.prf) f.passkeyPRFWithUV = outside::Data{4, 5, 6};
    if (kind & withSignIn) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
    if (kind & withRecoveryKey) f.isDiskwardRecoveryKey = true;
    // The same identifier as the group cached by Services; with another one the contributor's
    // handle could not be found through it.
    if (shared) f.sharedGroupID = KRTSavedAccount::GroupID{"group"};
    // One second after the epoch, far more than 30 days ago. The cases still expect such an
    // account to count as being in Recently Deleted, so the age of the date does not matter to
    // them.
    if (recentlyDeleted) f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
    if (withCode) f.totpGenerators.push_back(KRTTOTPGenerator::fromOTPAuthURL("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV").value());
    // Writes into the record created further up, so it has to come after that step and stands
    // under the same bit test.
    if (kind & withSignIn) f.signInWithZanticAccount->serviceName = "Example Notes";
    // Set on every account, which lets the cases show which name is used: code warnings say
    // “Example Shop”, while the sign-in titles say Example Notes, the service name, although this
    // title is present too.
    f.customTitle = "Example Shop";
    f.userIsNeverSaveMarker = marks.neverSave;
    f.originalContributorParticipantID = marks.contributor;
    return KRTSavedAccount::make(std::move(f));
}

// The outside services, set as a case needs them: the vaultring syncs or not (the signed-in
// user's account file), the device says WLAN or not, and the group "group" is known with the
// member "ann" in it.
class Services {
public:
    // Uses EXPECT rather than ASSERT because a failing ASSERT returns from the function, which
    // GoogleTest does not support in a constructor. The account flags and the groups are not put
    // back when the object goes; they stay until another Services overwrites them.
    explicit Services(bool sync, bool wlan = false) : wlan_("wapi", wlan) {
        // Both flags get the same value, so the tests cover sync fully on and fully off, not one
        // flag without the other.
        EXPECT_TRUE(outside::marrowin::setNimbraAccountFlag("isUsingNimbra", sync));
        EXPECT_TRUE(outside::marrowin::setNimbraAccountFlag("isVaultringSyncEnabled", sync));
        KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups(
            {{"group", "Family", {VaultringSharingParticipant{.handle = "ann@example.com", .participantID = "ann"}}}});
    }

private:
    // A member, so that the device's answer lives as long as the Services object and a nested one
    // can change it for a block.
    outside::ScopedDeviceCapability wlan_;
};

// The names the process's website names give domains.
class FixedWebsiteNames final : public KRTSavedAccountStoreWebsiteNameProvider {
public:
    explicit FixedWebsiteNames(std::map<std::string, std::string> names) : names_(std::move(names)) {}
    // The unnamed bool is ignored: a domain gets the same answer whichever way it is asked for,
    // and an unlisted domain gets nullopt.
    std::optional<std::string> knownWebsiteNameForDomain(const std::string& domain, bool) override {
        const auto found = names_.find(domain);
        // The string is wrapped explicitly because nullopt and std::string have no common type for
        // the conditional operator.
        return found == names_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

private:
    std::map<std::string, std::string> names_;
};

using Deletion = _HZPasswordManagerDeleteAlertConfiguration::Deletion;

// Each row is one call of configurationForDeleting. The rows pin rules that are easily lost when
// wording changes: a never-save marker's password has a permanent title but a subtitle that still
// speaks of Recently Deleted, and a shared code without sync has "shared" in its title while its
// subtitle leaves the other people out.
TEST(HZPasswordManagerDeleteAlertConfiguration, WordsTheDeletionOfOneElementOfAnAccountByKind) {
    struct Case {
        const char* name;
        Deletion deletion;
        KRTSavedAccountPtr account;
        // sync goes to Services and undoable to the call; prf is an expected result. Undoable
        // shows in the two unsynced code rows: with true the subtitle ends after "sign in.", with
        // false "You can’t undo this action." follows.
        bool sync, prf, undoable;
        std::string title, subtitle, button, cancel;
        bool permanent, critical;
    };
    // Starts with a space because it is joined to "This password", "This passkey" or "This
    // Recovery Key". It is a std::string so that a literal can be added in front; two plain
    // literals cannot be joined with +.
    const std::string moved = " will be moved to Recently Deleted. After 30 days, it will be permanently deleted.";
    // The accounts are made here, before the loop sets the sync state, so sync can influence only
    // the configuration and not the account it is given.
    const std::vector<Case> cases = {
        {"a never-save marker's password: permanent title, Recently Deleted subtitle", Deletion::password,
         account(withPassword, false, false, false, {.neverSave = true}), false, false, false,
         "Are you sure you want to permanently delete this password?", "This password" + moved, "Delete Password", "Cancel", true, false},
        {"a shared password in Recently Deleted, synced", Deletion::password, account(withPassword, true, true), true, false, false,
         "Are you sure you want to permanently delete this shared password?",
         "Deleting this password will remove it from Tallykeep on all your devices and the devices of the people you shared this password "
         "with.\n\nYou can’t undo this action.",
         "Delete Password", "Cancel", true, false},
        {"a password with a code warns first", Deletion::password, account(withPassword, false, false, true), false, false, false,
         "Are you sure you want to delete this password?",
         "Before deleting this password, visit “Example Shop” to turn off the associated verification code. Otherwise, you may not be able "
         "to sign in.\n\nThis password" + moved,
         "Delete Password", "Cancel", false, false},
        {"a code, not synced, undoable", Deletion::verificationCode, account(withPassword, true, false, true), false, false, true,
         "Are you sure you want to delete this shared verification code?",
         "Before deleting the verification code for “Example Shop”, be sure to turn off this security feature for this account. Otherwise, "
         "you may no longer be able to sign in.",
         "Delete Code", "Cancel", false, false},
        {"a code, not synced, not undoable", Deletion::verificationCode, account(withPassword, false, false, true), false, false, false,
         "Are you sure you want to delete this verification code?",
         "Before deleting the verification code for “Example Shop”, be sure to turn off this security feature for this account. Otherwise, "
         "you may no longer be able to sign in.\n\nYou can’t undo this action.",
         "Delete Code", "Cancel", false, false},
        {"a shared code, synced", Deletion::verificationCode, account(withPassword, true, false, true), true, false, false,
         "Are you sure you want to delete this shared verification code?",
         "Before deleting the verification code for “Example Shop”, be sure to turn off this security feature for this account. Otherwise, "
         "you and the people you’ve shared this password with may no longer be able to sign in.\n\nDeleting this verification code will "
         "remove it from Tallykeep on all of your devices using Nimbra Vaultring and the devices of the people you shared this password "
         "with. You can’t undo this action.",
         "Delete Code", "Cancel", false, false},
        {"a passkey keeping PRF data is critical", Deletion::passkey, account(withPasskey, false, false, false, {.prf = true}), false, true, false,
         "Are you sure you want to delete this passkey?",
         "This passkey is used to encrypt data. Deleting it may result in permanent loss of access to that encrypted data.\n\nThis passkey" +
             moved,
         "Delete Passkey", "Cancel", false, true},
        {"a never-save marker's passkey: the title follows Recently Deleted only", Deletion::passkey,
         account(withPasskey, false, false, false, {.neverSave = true}), true, false, false, "Are you sure you want to delete this passkey?",
         "This passkey" + moved, "Delete Passkey", "Cancel", true, false},
        {"stop using the sign-in service for one's own app", Deletion::signInWithZantic, account(withSignIn), false, false, false,
         "Stop Using Sign in with Zantic for Example Notes?", "Next time you use this app, you may be asked to create a new account.",
         "Stop Using", "Keep Using", true, false},
        {"a sign-in account someone else shared", Deletion::signInWithZantic, account(withSignIn, true, false, false, {.contributor = "ann"}),
         false, false, false, "Remove From Group?",
         "This account will no longer be shared in this group, but ann@example.com will still have access to their account.", "Remove", "Keep",
         true, false},
        {"a recovery key is always critical", Deletion::diskwardRecoveryKey, account(withRecoveryKey), false, false, false,
         "Are you sure you want to delete this Recovery Key?",
         "This Recovery Key" + moved +
             "\n\nThis action does not turn off Diskward on your Halvo. You can still view the key in System Settings on that Halvo.",
         "Delete Recovery Key", "Cancel", false, true},
        {"a recovery key someone else shared", Deletion::diskwardRecoveryKey, account(withRecoveryKey, true, false, false, {.contributor = "ann"}),
         false, false, false, "Are you sure you want to delete this shared Recovery Key?", "This Recovery Key" + moved, "Delete Recovery Key",
         "Cancel", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row and before the configuration, since a row's text may depend on
        // sync; the settings of the previous row would otherwise still hold.
        Services services(c.sync);
        // The kind is passed as a plain number, hence the cast. Numbers outside Deletion can
        // therefore reach the call, which the checks after the loop make use of.
        auto config = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(static_cast<std::uint64_t>(c.deletion), c.account,
                                                                                            c.undoable);
        // Guards the dereferences below. A failure leaves the whole test, so the later rows are
        // not run.
        ASSERT_TRUE(config);
        EXPECT_EQ(config->title(), c.title);
        EXPECT_EQ(config->subtitle(), c.subtitle);
        EXPECT_EQ(config->buttonTitle(), c.button);
        EXPECT_EQ(config->cancelButtonTitle(), c.cancel);
        EXPECT_EQ(config->isPermanentlyRemovingFromRecentlyDeleted(), c.permanent);
        EXPECT_EQ(config->hasConsequencesWithCriticalSeverity(), c.critical);
        // PRF data is expected to be reported only when the passkey itself goes: a row with prf
        // set and another deletion would expect false.
        EXPECT_EQ(config->includesPasskeyPRFData(), c.prf && c.deletion == Deletion::passkey);
    }
    // A number that selects no element gives a null configuration, not a default alert, both with
    // the undoable argument and without it.
    EXPECT_EQ(_HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(6, account(withPassword), false), nullptr);
    EXPECT_EQ(_HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(6, account(withPassword)), nullptr);
    // A string rather than a number because its digits follow the locale. It is the same 30 that
    // stands in the sentences about Recently Deleted.
    EXPECT_EQ(_HZPasswordManagerDeleteAlertConfiguration::formattedRecentlyDeletedExpirationDays(), "30");
}

// The service name is the record's own (what its sign-in service record names), whatever the
// website names say of the domain.
TEST(HZPasswordManagerDeleteAlertConfiguration, AVerificationCodeAlertNamesTheAccountByTitleThenServiceNameThenDomain) {
    // account() gives every account a custom title, which would win in each row, so these accounts
    // are built by hand. The "code-" prefix keeps their identifiers apart from the "a" ones of
    // account().
    auto withSite = [](std::optional<std::string> customTitle, std::optional<std::string> serviceName) {
        static int serial = 0;
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "code-" + std::to_string(++serial);
        f.user = "user";
        f.password = "secret";
        f.customTitle = std::move(customTitle);
        // Supplies the domain for the last fallback, and the key under which the website name
        // provider below answers.
        f.protectionSpaces = {outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""}};
        // With nullopt the account has no sign-in record at all, so the name has to come from the
        // domain.
        if (serviceName) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{.serviceName = *serviceName};
        return KRTSavedAccount::make(std::move(f));
    };
    const struct Case {
        const char* name;
        KRTSavedAccountPtr account;
        std::string shown;
    } cases[] = {
        {"the custom title first", withSite("My Shop", "Example Market"), "My Shop"},
        {"then the service name", withSite(std::nullopt, "Example Market"), "Example Market"},
        {"then the domain", withSite(std::nullopt, std::nullopt), "shop.example"},
        {"an empty service name is none", withSite(std::nullopt, ""), "shop.example"},
    };
    Services services(false);
    // A website name the process knows for the domain is not the account's service name.
    const auto store = KRTSavedAccountStore::sharedStore();
    // The provider knows "shop.example" as "Website Name", yet no row expects that text; if the
    // alert asked the provider, the rows that expect the domain would fail.
    store->setWebsiteNameProvider(std::make_shared<FixedWebsiteNames>(std::map<std::string, std::string>{{"shop.example", "Website Name"}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(
            static_cast<std::uint64_t>(Deletion::verificationCode), c.account, true);
        ASSERT_TRUE(config);
        // Says "visit the website", where the accounts of the table above get "be sure to turn off
        // this security feature for this account": these have a protection space and those have
        // none. The deletion is undoable, so no closing sentence follows.
        EXPECT_EQ(config->subtitle(), "Before deleting the verification code for “" + c.shown +
                                          "”, visit the website to turn off this security feature. Otherwise, you may no longer be able to "
                                          "sign in.");
    }
    // The store is shared by the whole process, so the provider is taken away again; otherwise the
    // tests further down would run with its names.
    store->setWebsiteNameProvider(nullptr);
}

TEST(HZPasswordManagerDeleteAlertConfiguration, NetworkSubtitlesNameTheManagedNetworksInTheDevicesWord) {
    using Network = _HZPasswordManagerDeleteAlertConfiguration::WiFiNetwork;
    // The bool in each network says whether a configuration profile installed it. The table's wlan
    // goes to Services and decides between "network" and "WLAN".
    struct Case {
        std::vector<Network> networks;
        bool wlan;
        const char* subtitle;
    };
    // Number agreement follows the networks each sentence is about, not the whole selection: Home,
    // Office and Lab are three, but only Home can be removed, so the text says "This WLAN will be
    // removed". The managed ones are listed by name only when something else can be forgotten.
    const Case cases[] = {
        {{{"Office", true}, {"Lab", true}}, false, "These networks were installed by a configuration profile and can’t be forgotten here."},
        {{{"Office", true}}, true, "This WLAN was installed by a configuration profile and can’t be forgotten here."},
        {{{"Home", false}, {"Office", true}}, false,
         "This network will be removed from your saved networks.\n\nNetworks installed by a configuration profile won’t be forgotten: Office."},
        {{{"Home", false}, {"Office", true}, {"Lab", true}}, true,
         "This WLAN will be removed from your saved WLANs.\n\nWLANs installed by a configuration profile won’t be forgotten: Office, Lab."},
    };
    for (const auto& c : cases) {
        Services services(false, c.wlan);
        EXPECT_EQ(_HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({}, c.networks)->subtitle(), c.subtitle);
    }
}

TEST(HZPasswordManagerDeleteAlertConfiguration, ALoneItemThatMustGoByItselfGetsItsOwnConfirmationUnlessNetworksGoToo) {
    using C = _HZPasswordManagerDeleteAlertConfiguration;
    Services services(false);
    // One sign-in account alone gets the same title as configurationForDeleting gives it, instead
    // of the notice that such accounts must be deleted individually.
    auto lone = C::configurationForDeletingSavedAccounts({account(withSignIn)}, {});
    EXPECT_EQ(lone->title(), "Stop Using Sign in with Zantic for Example Notes?");
    auto key = C::configurationForDeletingSavedAccounts({account(withRecoveryKey)}, {});
    EXPECT_TRUE(key->hasConsequencesWithCriticalSeverity());
    EXPECT_EQ(key->buttonTitle(), "Delete Recovery Key");

    EXPECT_EQ(C::configurationForDeletingSavedAccounts({}, {{"Home", false}, {"Shop", false}})->title(), "Forget Wi-Fi Networks?");
    // With managed networks only there is nothing to confirm, so the title states that instead of
    // asking.
    EXPECT_EQ(C::configurationForDeletingSavedAccounts({}, {{"Office", true}})->title(), "Managed Networks Can’t Be Forgotten");
    {
        // Nested over the outer Services with the same sync value, so only the WLAN answer
        // differs: the two networks that gave "Forget Wi-Fi Networks?" now give "Forget WLANs?".
        Services wlan(false, true);
        EXPECT_EQ(C::configurationForDeletingSavedAccounts({}, {{"Home", false}, {"Shop", false}})->title(), "Forget WLANs?");
    }

    // The added network turns the lone account into a mixed selection: the title speaks of items,
    // the button is a plain "Delete", and the sign-in account is left out of the deletion.
    auto withNetwork = C::configurationForDeletingSavedAccounts({account(withSignIn)}, {{"Home", false}});
    EXPECT_EQ(withNetwork->title(), "Are you sure you want to permanently delete these items?");
    EXPECT_EQ(withNetwork->buttonTitle(), "Delete");
    // Position 0 requires the sentence to open the subtitle; finding it later, or not at all,
    // fails the check.
    EXPECT_EQ(withNetwork->subtitle().find("The selected Sign in with Zantic account will not be deleted."), 0u);
}

TEST(HZPasswordManagerDeleteAlertConfiguration, ASelectionWarnsOfEncryptedDataAndSaysWhereSyncedDeletionsReach) {
    using C = _HZPasswordManagerDeleteAlertConfiguration;
    Services noSync(false);
    // Only the first of the two passkeys keeps PRF data, hence "Some of the passkeys", while the
    // count in the second paragraph covers both. Both are shared, which brings in the people they
    // were shared with.
    auto prf = C::configurationForDeletingSavedAccounts({account(withPasskey, true, false, false, {.prf = true}), account(withPasskey, true)});
    EXPECT_TRUE(prf->includesPasskeyPRFData());
    EXPECT_TRUE(prf->hasConsequencesWithCriticalSeverity());
    EXPECT_EQ(prf->subtitle(),
              "Some of the passkeys being deleted are used to encrypt data. Deleting them may result in permanent loss of access to that "
              "encrypted data for you and the people you’ve shared them with.\n\nThese 2 passkeys will be moved to Recently Deleted. After "
              "30 days, they will be permanently deleted.");

    struct Case {
        bool sync, shared;
        std::string subtitle;
    };
    // Both accounts of a row are already in Recently Deleted, so the text tells where they vanish
    // from instead of where they are moved. Sharing matters only with sync: the first row is
    // shared, yet it names just this device.
    const Case cases[] = {
        {false, true, "Deleting these 2 vorerodid will remove them from your device. You can’t undo this action."},
        {true, false, "Deleting these 2 vorerodid will remove them from Tallykeep on all your devices. You can’t undo this action."},
        {true, true,
         "Deleting these 2 vorerodid will remove them from Tallykeep on all your devices and the devices of the people you shared them with. "
         "You can’t undo this action."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle);
        // Overwrites the flags set by noSync above, so each row runs with its own sync value.
        Services services(c.sync);
        auto config = C::configurationForDeletingSavedAccounts({account(withPassword, c.shared, true), account(withPassword, c.shared, true)});
        EXPECT_EQ(config->subtitle(), c.subtitle);
    }
}

TEST(HZPasswordManagerDeleteAlertConfiguration, WordsASelectionByItsKindsAndCounts) {
    struct Case {
        const char* name;
        std::vector<KRTSavedAccountPtr> accounts;
        std::string title;
        // nullopt means that the alert offers no deleting button, as when nothing in the selection
        // can be deleted together.
        std::optional<std::string> button;
        bool permanent;
    };
    // In the "recently deleted" row only the first account is in Recently Deleted, yet the title
    // and the flag are permanent for both. An account with a password and a passkey names both in
    // the title, and its button falls back to "Delete".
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
        // For selections of accounts alone, irreversible and permanent are expected to agree, so
        // one column serves both checks.
        EXPECT_EQ(config->hasIrreversibleConsequences(), c.permanent);
        EXPECT_EQ(config->cancelButtonTitle(), "Cancel");
    }
}

TEST(HZPasswordManagerDeleteAlertConfiguration, ExplainsWhereTheAccountsGo) {
    // Only the second account has a code, but the warning still speaks of all 2 passwords. It
    // comes before the paragraph on Recently Deleted, since the codes have to be turned off first.
    auto soft = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({account(withPassword), account(withPassword, false, false, true)});
    EXPECT_EQ(soft->subtitle(),
              "Before deleting these 2 vorerodid, visit the associated websites to turn off verification codes. Otherwise, you may no longer "
              "be able to sign in.\n\nThese 2 vorerodid will be moved to Recently Deleted. After 30 days, they will be permanently deleted.");

    auto mixed = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({account(withPassword), account(withSignIn)});
    EXPECT_NE(mixed->subtitle().find("The selected Sign in with Zantic account will not be deleted."), std::string::npos);

    // One network that can be forgotten is enough for the button and for an irreversible result;
    // the managed one beside it changes neither.
    auto networks = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({}, {{"Home", false}, {"Office", true}});
    EXPECT_EQ(networks->buttonTitle(), "Forget");
    EXPECT_TRUE(networks->hasIrreversibleConsequences());
    // Nothing will be removed here, so there is no button and no irreversible consequence.
    auto managedOnly = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts({}, {{"Office", true}});
    EXPECT_EQ(managedOnly->buttonTitle(), std::nullopt);
    EXPECT_FALSE(managedOnly->hasIrreversibleConsequences());
}

TEST(HZPasswordManagerDeleteAlertConfiguration, PermanenceFollowsTheFirstCredential) {
    // Dereferences the result directly, so it relies on a configuration being returned for every
    // selection below, the empty one included.
    auto permanent = [](const std::vector<KRTSavedAccountPtr>& accounts) {
        return _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts(accounts)->isPermanentlyRemovingFromRecentlyDeleted();
    };
    EXPECT_FALSE(permanent({}));
    // A lone sign-in account gets its own confirmation, which is permanent; two of them, as in the
    // next check, cannot be deleted together, so nothing is permanent.
    EXPECT_TRUE(permanent({account(withSignIn)}));
    EXPECT_FALSE(permanent({account(withSignIn), account(withSignIn)}));
    // The sign-in account is passed over and the first password is not in Recently Deleted, so the
    // answer is false although the last account is there. In the next check the recovery key is
    // passed over and the passkey decides for true.
    EXPECT_FALSE(permanent({account(withSignIn), account(withPassword), account(withPassword, false, true)}));
    EXPECT_TRUE(permanent({account(withRecoveryKey), account(withPasskey, false, true)}));
}

}  // namespace

// A translation whose placeholders do not fit its arguments is not shown with them: the English
// sentence is, filled. A translation that fits is used.
TEST(HZPasswordManagerDeleteAlertConfiguration, AFaultyTranslationGivesWayToTheEnglishTextFilled) {
    // Kept because its resource path is needed at the end to register the real bundle again.
    const auto real = outside::Bundle::named("Keystile");
    ASSERT_TRUE(real) << real.error().debugDescription();
    outside::testing::TemporaryDirectory dir;
    const auto bundle = dir.path() / "Keystile";
    // The folders have to exist first, as ofstream does not create them.
    std::filesystem::create_directories(bundle / "Resources" / "de.lproj");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the bundle is registered. The first translation has two placeholders for one argument
    // and does not fit; the second has one and does.
    std::ofstream(bundle / "Resources" / "de.lproj" / "Localizable.json")
        << R"json({"This password will be moved to Recently Deleted. After %@ days, it will be permanently deleted.": "Nach %@ Tagen (%@) weg.",
                   "This passkey will be moved to Recently Deleted. After %@ days, it will be permanently deleted.": "Nach %@ Tagen weg."})json";
    ASSERT_TRUE(outside::Bundle::registerNamed("Keystile", bundle).ok());
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    Services services(false);
    const auto password = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(
        static_cast<std::uint64_t>(Deletion::password), account(withPassword), true);
    const auto passkey = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(
        static_cast<std::uint64_t>(Deletion::passkey), account(withPasskey), true);
    // Both swaps are undone before the texts are compared, since a failing ASSERT leaves the test
    // at once and would carry the German bundle into later tests.
    outside::Bundle::setPreferredLanguages(std::nullopt);
    ASSERT_TRUE(outside::Bundle::registerNamed("Keystile", real->resourcePath().parent_path()).ok());
    ASSERT_TRUE(password && passkey);
    EXPECT_EQ(password->subtitle(), "This password will be moved to Recently Deleted. After 30 days, it will be permanently deleted.");
    // Read after the languages were reset and still German: the text is settled when the
    // configuration is made, not when it is asked for.
    EXPECT_EQ(passkey->subtitle(), "Nach 30 Tagen weg.");
}

// A sign-in account whose record names no app is named by its title.
TEST(HZPasswordManagerDeleteAlertConfiguration, StoppingASignInWithoutTheAppsNameNamesTheAccount) {
    Services services(false);
    // Runs once without any sign-in record and once with a record that has no service name; both
    // have to fall back to the custom title. account() cannot build either, as it gives its
    // sign-in records a service name.
    for (const bool withRecord : {false, true}) {
        SCOPED_TRACE(withRecord);
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = withRecord ? "sign-in-unnamed" : "sign-in-without-record";
        f.user = "user";
        f.customTitle = "Example Notes";
        if (withRecord) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
        const auto config = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(
            static_cast<std::uint64_t>(Deletion::signInWithZantic), KRTSavedAccount::make(std::move(f)), true);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->title(), "Stop Using Sign in with Zantic for Example Notes?");
    }
}

// The days in Recently Deleted and the counts are written with the digits of the user's locale.
TEST(HZPasswordManagerDeleteAlertConfiguration, TheDaysAndCountsAreWrittenAsTheLocaleWritesNumbers) {
    const char* old = std::getenv("LC_ALL");
    // Copied at once because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LC_ALL", "fa_IR.UTF-8", 1);
    Services services(false);
    // All three results are made while the Persian locale is set; what is compared further down
    // was worded here.
    const auto days = _HZPasswordManagerDeleteAlertConfiguration::formattedRecentlyDeletedExpirationDays();
    const auto one = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(
        static_cast<std::uint64_t>(Deletion::password), account(withPassword), true);
    const auto two = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts(
        {account(withPassword), account(withPassword, false, false, true)});
    // Restored before the first ASSERT, so a failure cannot leave the locale behind. A variable
    // that was not set is removed, not set to some value.
    if (saved) ::setenv("LC_ALL", saved->c_str(), 1);
    else ::unsetenv("LC_ALL");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(days, "۳۰");
    // Only the digits change, 30 becoming ۳۰; the sentence stays English because LC_ALL does not
    // choose the translation here.
    EXPECT_EQ(one->subtitle(), "This password will be moved to Recently Deleted. After ۳۰ days, it will be permanently deleted.");
    EXPECT_EQ(two->subtitle(),
              "Before deleting these ۲ vorerodid, visit the associated websites to turn off verification codes. Otherwise, you may no longer "
              "be able to sign in.\n\nThese ۲ vorerodid will be moved to Recently Deleted. After ۳۰ days, they will be permanently deleted.");
    // The count in the button takes the same digits as the counts and days in the subtitle: 2 is
    // written ۲.
    EXPECT_EQ(two->buttonTitle(), "Delete ۲ Vorerodid");
}
