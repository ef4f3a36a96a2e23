// Sign-in-service accounts (unshared or revoked) and recovering shared accounts into the
// personal store.
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include <algorithm>

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/Tests/Helpers/SavedAccountRecordWriter.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

constexpr KRTSavedAccountCredentialTypes kSignIn = KRTSavedAccountCredentialTypeSignInWithZantic;
// logged() compares whole lines, so this text and the next must match the store's messages
// character for character.
constexpr const char* kUnableToRevoke = "Unable to revoke Sign in with Zantic account due to missing altDSID or account";
constexpr const char* kNotInAccounts = "Failed to find account to delete in accounts";

// Adds the device's vendor accounts and a copy of every logged message to the account store
// fixture, so a test can check what was revoked as well as what the store said about it.
class SignInServiceAccountTest : public AccountStoreFixture {
protected:
    void SetUp() override {
        AccountStoreFixture::SetUp();
        // Only now: the fixture has moved the home into its private directory.
        vendorAccounts = outside::vendoraccounts::VendorAccountStore::defaultStore();
        // The sink captures this fixture and appends to its logLines, so it must not outlive the
        // test.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logLines.push_back(r.message); });
    }
    void TearDown() override {
        // Taken away first, before the base fixture is torn down and logLines is destroyed.
        outside::log::setSinkForTesting(nullptr);
        AccountStoreFixture::TearDown();
    }

    // Derives every name from the id: "shop" gives the site "shop.example", the client
    // "client.shop", the user "user-shop" and the app "App shop". No user name or password is set,
    // so the record's one credential is the sign-in itself.
    static KRTSavedAccount::Fields signInRecord(std::string id, std::optional<std::string> group, std::optional<std::string> contributor) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = id;
        f.revision = 1;
        f.protectionSpaces = {outside::marrowin::ProtectionSpace{id + ".example", 443, "https", ""}};
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client." + id}, {"user-" + id}, "App " + id};
        // Without a group the record belongs to the personal store, even when a contributor is
        // named.
        if (group) f.sharedGroupID = KRTSavedAccount::GroupID{*group};
        f.originalContributorParticipantID = std::move(contributor);
        return f;
    }

    // Writes the records as another writer of the store would and waits until they show.
    void add(const std::vector<KRTSavedAccount::Fields>& records) {
        for (const auto& f : records) ASSERT_TRUE(outside::testing::writeSavedAccountRecord(storeDirectory(), f));
        // Two poll intervals of test time let the store notice the files, and run() then carries
        // out the reload this queues.
        scheduler.advance(kPollInterval * 2);
        run();
    }

    // Searches the live list, so an account that was deleted or revoked is not found. The record's
    // identifier is used because it is known before the account exists.
    std::optional<VXAccount> accountFor(const std::string& uniqueIdentifier) const {
        for (const auto& a : store->accounts.get()) {
            if (a.savedAccount()->uniqueIdentifier() == uniqueIdentifier) return a;
        }
        return std::nullopt;
    }

    void signIn() {
        // Makes Ada Park the primary account of the device. Without a primary account a revocation
        // does not start and the store logs kUnableToRevoke.
        ASSERT_TRUE(vendorAccounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"altdsid-1", "Ada Park", std::nullopt}));
    }

    // Counts lines equal to the whole of `line`; a message that merely contains it does not count.
    int logged(std::string_view line) const { return static_cast<int>(std::count(logLines.begin(), logLines.end(), line)); }

    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> vendorAccounts;
    std::vector<std::string> logLines;
};

}  // namespace

TEST_F(SignInServiceAccountTest, DeletingUnsharesOthersContributionsAndRevokesTheRest) {
    signIn();
    // The three records differ in group and contributor, the two things that decide between
    // unsharing and revoking.
    add({signInRecord("theirs", "family", "participant-bob"), signInRecord("mine", "family", std::nullopt),
         signInRecord("personal", std::nullopt, "participant-bob")});
    ASSERT_EQ(store->accounts.get().size(), 3u);
    struct Case {
        const char* id;
        bool revoked;
    };
    const Case cases[] = {
        {"theirs", false},   // shared into the group by someone else: only unshared
        {"mine", true},      // contributed by the current user
        {"personal", true},  // in no group: revoked whoever is named as contributor
    };
    for (const auto& c : cases) {
        auto account = accountFor(c.id);
        ASSERT_TRUE(account) << c.id;
        // The types named are password and passkey although the record has neither; the account
        // goes all the same, its sign-in credential included.
        store->deleteCredentialTypes(KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey, *account, [] {});
        // Checked before run(): the account leaves the lists within the call, while the stored
        // record and the revocation wait in the queue.
        EXPECT_FALSE(store->hasAccount(account->id())) << c.id << ": gone from the lists at once";
        run();
        EXPECT_FALSE(saved->savedAccountForUniqueIdentifier(c.id)) << c.id;
        // Revocations are kept under the client and user pair, so the strings here must be built
        // as signInRecord builds them.
        EXPECT_EQ(vendorAccounts->isRevoked("client." + std::string(c.id), "user-" + std::string(c.id)), c.revoked) << c.id;
    }
    EXPECT_TRUE(store->accounts.get().empty());
    // The delete took each revoked account out of the lists before its revocation finished.
    EXPECT_EQ(logged(kNotInAccounts), 2);
}

TEST_F(SignInServiceAccountTest, ARevocationOnItsOwnTakesTheAccountOutAtOnce) {
    signIn();
    add({signInRecord("shop", std::nullopt, std::nullopt)});
    auto account = accountFor("shop");
    ASSERT_TRUE(account);
    // With notifications ignored, only the revocation's own rebuild can take it out.
    store->beginIgnoringAccountStoreChangeNotifications();
    // Called directly and not by way of a delete, so the account is still listed when the
    // revocation finishes, and the line about a missing account is not logged.
    store->revokeSignInWithZanticAccount(*account);
    run();
    EXPECT_FALSE(store->hasAccount(account->id()));
    EXPECT_FALSE(saved->savedAccountForUniqueIdentifier("shop"));
    EXPECT_EQ(logged(kNotInAccounts), 0);
    // Ending the ignoring reloads from the saved accounts, which shows that the account is gone
    // there too and does not come back.
    store->endIgnoringAccountStoreChangeNotifications();
    run();
    EXPECT_TRUE(store->accounts.get().empty());
}

TEST_F(SignInServiceAccountTest, NothingIsRemovedWhenTheRevocationCannotHappen) {
    add({signInRecord("shop", std::nullopt, std::nullopt)});
    auto account = accountFor("shop");
    ASSERT_TRUE(account);

    // Nobody signed in on this device.
    store->revokeSignInWithZanticAccount(*account);
    run();
    EXPECT_EQ(logged(kUnableToRevoke), 1);

    // Signed out while the revocation waits for its turn: the service refuses it.
    signIn();
    store->revokeSignInWithZanticAccount(*account);
    // The revocation has passed the check for a primary account but has not run yet. Signing out
    // at this point makes it fail later, with an error from the service in place of the line
    // counted above.
    ASSERT_TRUE(vendorAccounts->setPrimaryAccount(std::nullopt));
    run();
    // The error's own text follows this prefix, so just the start of the line is compared.
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [](const std::string& line) {
        return line.rfind("Revoking Sign in with Zantic account failed with error: ", 0) == 0;
    }));
    EXPECT_TRUE(store->hasAccount(account->id()));
    // A failed revocation leaves the stored record as it was, with its sign-in credential.
    EXPECT_EQ(saved->savedAccountForUniqueIdentifier("shop")->credentialTypes(), kSignIn);
    EXPECT_FALSE(vendorAccounts->isRevoked("client.shop", "user-shop"));
}

TEST_F(SignInServiceAccountTest, OwnersAreThePrimaryAccountOrTheContributingMember) {
    outside::contacts::ContactList contacts;
    contacts.contacts = {{"c1", "Bo", "Lind", {"bo@example.com"}, {}}};
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts));
    // The contributing member is named from the group as group sharing knows it: the
    // participant's handle, then the contact that has it.
    const auto& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    // With no source set, the group comes from the cache filled by hand on the next line.
    provider->setSource({});
    provider->setCachedGroups({KRTOngoingSharingGroup{"family", "Family", {{"bo@example.com", 0, 0, "bo@example.com", false}}}});
    // The provider is shared by the whole process. A destructor clears the group even when an
    // ASSERT leaves the test early.
    struct Forget {
        ~Forget() { KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({}); }
    } forget;
    // One personal account, one from a member the group and the contacts know, and one from a
    // participant the group does not list. They lead to the primary account's name, "Bo Lind" and
    // "Unknown".
    add({signInRecord("shop", std::nullopt, std::nullopt), signInRecord("bos", "family", "bo@example.com"),
         signInRecord("stranger", "family", "someone@example.com")});
    auto shop = accountFor("shop"), bos = accountFor("bos"), stranger = accountFor("stranger");
    ASSERT_TRUE(shop && bos && stranger);

    EXPECT_EQ(shop->userName(), std::nullopt) << "no primary account on this device";
    signIn();
    EXPECT_EQ(shop->userName(), "Ada Park") << "asked again on every read";
    EXPECT_EQ(bos->userName(), "Bo Lind");
    EXPECT_EQ(stranger->userName(), "Unknown");

    auto record = shop->signInWithZanticAccount();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->clientID.rawValue, "client.shop");
    EXPECT_EQ(record->localizedAppName, "App shop");
    EXPECT_EQ(record->accountOwnerFullName, "Ada Park");
    EXPECT_EQ(record->accountOwnerDisplayName, "Ada Park");
    EXPECT_EQ(record->accountOwnerPrimaryEmail, std::nullopt);
    auto shared = bos->signInWithZanticAccount();
    ASSERT_TRUE(shared);
    // For a shared account the two names part: the full name stays that of the primary account,
    // the display name is that of the member who contributed it.
    EXPECT_EQ(shared->accountOwnerFullName, "Ada Park");
    EXPECT_EQ(shared->accountOwnerDisplayName, "Bo Lind");
    EXPECT_EQ(shared->groupID, KRTSavedAccount::GroupID{"family"});
    // An account with a password and no sign-in credential has no such details at all.
    EXPECT_EQ(save("ann", "plain.example").signInWithZanticAccount(), std::nullopt);

    // The contributor is asked for whenever there is a group, demonstration data included
    // (it has no participant); the details name only another member's contribution.
    VXAccount::MockData grouped;
    grouped.groupID = KRTSavedAccount::GroupID{"family"};
    EXPECT_EQ(VXAccount(grouped).originalContributorDisplayName(), "Unknown");
    EXPECT_EQ(VXAccount(grouped).contributedByDisplayName(), std::nullopt);
    EXPECT_EQ(VXAccount(VXAccount::MockData{}).originalContributorDisplayName(), std::nullopt);
    EXPECT_EQ(shop->originalContributorDisplayName(), std::nullopt) << "the personal store";
    EXPECT_EQ(bos->contributedByDisplayName(), "Bo Lind");
}

// Runs on the plain fixture: neither the vendor accounts nor the log matter here.
TEST_F(AccountStoreFixture, RecoverAndStopSharingBringsASharedAccountBackIntoThePersonalStore) {
    std::optional<VXAccount> shared;
    const auto ann = request("ann", "shop.example");
    store->saveAccount(VXSaveAccountRequest{.username = ann.username,
                                            .password = ann.password,
                                            .userTypedWebsite = ann.userTypedWebsite,
                                            .groupID = KRTSavedAccount::GroupID{"family"}},
                       [&](std::optional<VXAccount> a) { shared = std::move(a); });
    auto personal = save("ben", "other.example");
    run();
    ASSERT_TRUE(shared);
    // One account from a group and one personal account are deleted together, so the recovery
    // below has to handle both kinds in one call.
    store->deleteAccounts({*store->account(shared->id()), personal}, nullptr);
    run();
    auto deleted = store->recentlyDeletedAccounts.get();
    ASSERT_EQ(deleted.size(), 2u);

    std::optional<std::vector<VXAccount>> failed;
    bool done = false;
    // The callback receives the accounts that failed, or nothing when all came back. `done` tells
    // that empty answer from a callback that never ran.
    store->recoverAndStopSharing(deleted, [&](const auto& f) {
        failed = f;
        done = true;
    });
    run();
    ASSERT_TRUE(done);
    EXPECT_FALSE(failed) << "both come back";
    EXPECT_TRUE(store->recentlyDeletedAccounts.get().empty());
    ASSERT_EQ(store->accounts.get().size(), 2u);
    // The account saved into "family" must have lost its group, and the personal one must not have
    // gained any.
    for (const auto& a : store->accounts.get()) EXPECT_FALSE(a.groupID()) << a.id();
}
