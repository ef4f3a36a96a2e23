// The agent's sources beside its own passkey store: provider extensions' passkeys (only
// passkeys, in AutoFill order, never holding a request longer than the time limit), the
// titles of the saved-account store, the sharing-group directory, and the login choices the
// web authentication manager builds from them.
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include "Keyminder/AgentCredentialSources.h"
#include "Keystile/AgentServices/SharingGroupDirectory.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"
#include "Plinthor/AppCredentials/XJProviderIdentitySource.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"

using namespace keyminder_test;
using outside::keyminder::ExternalPasskeyIdentity;
using outside::keystile::SharingGroup;
using outside::keystile::SharingGroupDirectory;


// Follows passkeys and their labels from each source to the login choices shown for a relying
// party. Provider identities are fetched through a factory and a callback under a time limit,
// custom titles are looked up in the saved-account store, and group names pass from a directory
// file into a shared provider. The two fixtures then join these parts to a web authentication
// manager, one to read the choices it lists and one to see that a new passkey also becomes a saved
// account. Callbacks arrive through a test scheduler, so results are read after it has been run
// until idle.
TEST(ProviderPasskeys, OnlyPasskeysComeBackInAutoFillOrderWithTheirProvider) {
    outside::dispatch::TestScheduler scheduler;
    auto source = std::make_shared<FakeIdentitySource>();
    // The higher rank comes first in AutoFill lists, whatever order the service answers in.
    source->identities = {providerPasskey("amy", "Qg==", 0, "Vault"),
                          std::make_shared<XJCredentialIdentity>("example.com", 0, std::nullopt, "record-pw", "pat", 0),
                          providerPasskey("zed", "QQ==", 1, "Vault")};
    // Holds one entry per call of the callback, so its size shows how often the fetch answered and
    // its entries show what each answer held.
    std::vector<std::vector<ExternalPasskeyIdentity>> answers;
    outside::keyminder::fetchProviderPasskeys("example.com", [&](auto identities) { answers.push_back(std::move(identities)); },
                                              [source] { return source; });
    scheduler.advance(outside::keyminder::kProviderPasskeysTimeout * 2);
    scheduler.runUntilIdle();
    EXPECT_EQ(source->askedDomains, std::vector<std::string>{"example.com"});
    ASSERT_EQ(answers.size(), 1u);  // the time limit passing later adds nothing
    ASSERT_EQ(answers[0].size(), 2u);
    std::vector<std::string> users;
    for (const auto& a : answers[0]) users.push_back(a.userName);
    // zed has rank 1 and amy rank 0, so zed moves ahead although the service listed amy first. The
    // record for pat is a plain credential identity rather than a passkey one, and is dropped.
    EXPECT_EQ(users, (std::vector<std::string>{"zed", "amy"}));
    for (const auto& a : answers[0]) {
        EXPECT_EQ(a.providerName, "Vault");
        EXPECT_EQ(a.providerBundleIdentifier, "com.example.vault");
        EXPECT_EQ(a.relyingPartyIdentifier, "example.com");
    }

    const auto operation = outside::UUID::random();
    auto choice = outside::keyminder::loginChoiceForProviderPasskey(answers[0][0], operation, Data{1}, "preferred");
    EXPECT_EQ(choice.name(), answers[0][0].userName);
    EXPECT_EQ(choice.displayName(), answers[0][0].userName);
    // The identifier stays empty for a passkey held by a provider; the credential identity says
    // which passkey is meant instead.
    EXPECT_FALSE(choice.identifier());
    ASSERT_TRUE(choice.credentialIdentity());
    EXPECT_EQ(choice.credentialIdentity()->credentialID, answers[0][0].credentialID);
    EXPECT_EQ(choice.externalCredentialProviderName(), std::optional<std::string>("Vault"));
    EXPECT_EQ(choice.publicKeyCredentialOperationUUID(), std::optional<outside::UUID>(operation));
    EXPECT_TRUE(choice.isExternal());
    EXPECT_FALSE(choice.isRegistrationRequest());
}

// Without an identity service the credential store answers once, with nothing.
TEST(ProviderPasskeys, NoIdentityServiceAnswersNothingOnce) {
    outside::dispatch::TestScheduler scheduler;
    // Stores the size of each answer, so {0} means one call with an empty list, while an empty
    // vector would mean that no call came.
    std::vector<std::size_t> answers;
    outside::keyminder::fetchProviderPasskeys("example.com", [&](auto identities) { answers.push_back(identities.size()); },
                                              [] { return std::shared_ptr<XJProviderIdentitySource>(); });
    // Going well past the time limit shows that the timeout does not add a second empty answer to
    // the one already given.
    scheduler.advance(outside::keyminder::kProviderPasskeysTimeout * 2);
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, std::vector<std::size_t>{0});
}

TEST(ProviderPasskeys, AProviderServiceThatDoesNotAnswerInTimeAddsNothing) {
    outside::dispatch::TestScheduler scheduler;
    auto source = std::make_shared<FakeIdentitySource>();
    // Makes the fake keep the callback in held instead of calling it, which lets the test choose
    // when the answer arrives.
    source->holdAnswer = true;
    source->identities = {providerPasskey("amy", "Qg==", 0, "Vault")};
    std::vector<std::size_t> answers;
    outside::keyminder::fetchProviderPasskeys("example.com", [&](auto identities) { answers.push_back(identities.size()); },
                                              [source] { return source; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(answers.empty());  // still waiting
    // Advances by exactly the limit: the empty answer is due at that moment, not some time after
    // it.
    scheduler.advance(outside::keyminder::kProviderPasskeysTimeout);
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, std::vector<std::size_t>{0});
    ASSERT_TRUE(source->held);
    // The late answer carries amy, so if it were let through, a 1 would be appended after the 0.
    auto late = std::move(source->held);
    late(source->identities);  // too late: the request went on without it
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, std::vector<std::size_t>{0});
}

TEST(SavedAccountCustomTitles, AreFoundByUserHandleRelyingPartyAndGroup) {
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    KRTSavedAccountStore::Options options;
    options.directory = dir.path() / "vaultring";
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(store) << store.error().debugDescription();
    // Saves a passkey in two steps, as the title is not part of what is saved: first the passkey
    // itself, then a change request that sets the title on the resulting account. The ASSERT
    // inside ends this lambda alone, not the whole test.
    auto save = [&](std::string handle, std::optional<std::string> group, std::optional<std::string> title) {
        KRTSavedAccountStore::PasskeyToSave passkey;
        passkey.user = "alice";
        passkey.credentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(Data{'c', static_cast<std::uint8_t>(handle.size())});
        passkey.relyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
        passkey.userHandle = handle;
        passkey.privateKey = Data(32, 1);
        passkey.groupID = group;
        KRTSavedAccountPtr saved;
        (*store)->_saveUser(passkey, [&](KRTSavedAccountPtr account) { saved = account; });
        // The saved account is handed over through the scheduler, so saved is still null until
        // this has run, and the change request below needs it.
        scheduler.runUntilIdle();
        ASSERT_TRUE(saved);
        // Leaves the third passkey with an account but no title, the case that must look up as
        // nothing rather than as an empty title.
        if (!title) return;
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(saved);
        request->customTitle = title;
        (*store)->changeSavedAccountWithRequest(request);
        scheduler.runUntilIdle();
    };
    save("aGFuZGxl", std::nullopt, "Work login");
    save("b3RoZXI=", "group-1", "Shared login");
    save("bm90aXRsZQ==", std::nullopt, std::nullopt);

    // The first argument is the testing flag. With false the coordinator answers from the store it
    // is given, in contrast to the one at the end of the test.
    const KRTSavedAccountVaultringCoordinator coordinator(false, *store);
    auto titles = [&](const std::string& handle, const std::string& rp, const std::string& group) {
        return coordinator.customTitleForPasskeyWithUserHandle(handle, rp, group);
    };
    struct Case {
        const char* handle;
        const char* rp;
        const char* group;
        std::optional<std::string> title;
    };
    // A passkey saved without a group is looked up with an empty group string, so the first row
    // finds its title. The later rows each change one part of a key that exists, or ask for a
    // passkey without a title.
    const Case cases[] = {
        {"aGFuZGxl", "example.com", "", "Work login"},
        {"b3RoZXI=", "example.com", "group-1", "Shared login"},
        {"b3RoZXI=", "example.com", "", std::nullopt},          // same passkey, other group
        {"aGFuZGxl", "other.example", "", std::nullopt},        // other relying party
        {"AGFuZGxl", "example.com", "", std::nullopt},          // handles compare exactly
        {"bm90aXRsZQ==", "example.com", "", std::nullopt},      // no title given
    };
    for (const auto& c : cases) EXPECT_EQ(titles(c.handle, c.rp, c.group), c.title) << c.handle << " " << c.rp << " " << c.group;
    // A testing coordinator has no store of the user's: it knows no titles.
    EXPECT_EQ(KRTSavedAccountVaultringCoordinator(true).customTitleForPasskeyWithUserHandle("aGFuZGxl", "example.com", ""), std::nullopt);
}

TEST(SharingGroupDirectory, KeepsGroupsAcrossInstancesAndNeverOverwritesAFileItCannotRead) {
    outside::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "agent" / "SharingGroups.json";
    {
        // This instance is gone before the file is opened again, so what the next one knows can
        // have come only from the file.
        SharingGroupDirectory groups(file);
        ASSERT_TRUE(groups.recordGroup({"group-1", "Family"}));
        ASSERT_TRUE(groups.recordGroup({"group-2", std::nullopt}));
        // Recording an identifier that is already known replaces its name and adds no second
        // entry, so with group-2 forgotten exactly one group is left.
        ASSERT_TRUE(groups.recordGroup({"group-1", "Family Vault"}));  // renamed
        ASSERT_TRUE(groups.forgetGroup("group-2"));
        EXPECT_FALSE(groups.recordGroup({"", "Mine"}));  // the unshared items are no group
    }
    SharingGroupDirectory reopened(file);
    EXPECT_EQ(reopened.cachedGroups(), (std::vector<SharingGroup>{{"group-1", "Family Vault"}}));
    // Masking with perms::all leaves out the special mode bits. What remains must be read and
    // write for the owner alone, since the file names the user's groups.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The provider it is given follows it, from its opening on.
    auto provider = std::make_shared<KRTOngoingSharingGroupProvider>();
    // Opening the directory copies the groups read from the file into the provider, so group-1 is
    // known there before anything is recorded through this instance.
    SharingGroupDirectory mirrored(file, provider);
    // Gives nothing both for an unknown group and for a known group without a name.
    auto names = [&](const std::string& group) -> std::optional<std::string> {
        auto found = provider->cachedGroupWithID(group);
        return found ? found->displayName : std::nullopt;
    };
    EXPECT_EQ(names("group-1"), std::optional<std::string>("Family Vault"));
    EXPECT_EQ(names("group-9"), std::nullopt);
    EXPECT_EQ(names(""), std::nullopt);
    ASSERT_TRUE(mirrored.recordGroup({"group-2", "Work"}));
    EXPECT_EQ(names("group-2"), std::optional<std::string>("Work"));
    ASSERT_TRUE(mirrored.forgetGroup("group-1"));
    // Forgetting reaches the provider as well: group-1 is gone from it and the group recorded a
    // moment ago is left.
    EXPECT_EQ(provider->cachedGroups(), (std::vector<SharingGroup>{{"group-2", "Work"}}));

    // One text that is no JSON, one that is JSON but not an object, and one whose groups are not a
    // list.
    for (const char* damaged : {"{not json", "[1, 2]", "{\"groups\": 7}"}) {
        // The temporary stream closes at the end of this statement, so the damaged text is on disk
        // before the directory opens the file.
        std::ofstream(file, std::fstream::trunc) << damaged;
        SharingGroupDirectory groups(file);
        EXPECT_TRUE(groups.cachedGroups().empty()) << damaged;
        EXPECT_TRUE(groups.recordGroup({"group-3", "Work"})) << damaged;  // kept in memory
        EXPECT_EQ(groups.cachedGroupWithID("group-3")->displayName, std::optional<std::string>("Work"));
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    }
}

// The login choices of stored passkeys carry the title the user gave and the group's name;
// provider passkeys follow them with their provider's name.
class SourcedManagerTest : public ManagerFixture {
protected:
    // Gives the manager a source for each part of a choice: the store for passkeys, the
    // coordinator for titles, the provider for group names and the fake for provider passkeys. The
    // members below are initialised before SetUp runs, so the pointers handed over here are
    // already set.
    void SetUp() override {
        WebAuthenticationManager::Dependencies deps;
        deps.passkeyStore = store;
        deps.userVerifier = verifier;
        deps.vaultringCoordinator = std::make_shared<keyminder_test::StandInCoordinator>(
            [](const std::string& userHandle, const std::string& rp, const std::string& group) -> std::optional<std::string> {
                // Knows a title for one passkey only: user handle 0x02 at example.com in group-1.
                // Bob's passkey below matches all three parts, alice's does not.
                if (userHandle == outside::base64Encode(Data{0x02}) && rp == "example.com" && group == "group-1") return "Team account";
                return std::nullopt;
            });
        deps.sharingGroupProvider = provider;
        // Looks up source when the manager asks, so a test can fill in the identities after SetUp.
        // It captures the fixture and must not be called once that is gone.
        deps.providerIdentitySource = [this] { return source; };
        manager = managerWithDependencies(false, std::move(deps));
    }

    std::shared_ptr<KRTPasskeyStore> store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    std::shared_ptr<KRTOngoingSharingGroupProvider> provider = std::make_shared<KRTOngoingSharingGroupProvider>();
    // Takes the provider in its constructor, so it must be declared after it: members are
    // initialised in the order of their declaration.
    std::shared_ptr<SharingGroupDirectory> groups = std::make_shared<SharingGroupDirectory>(std::filesystem::path(), provider);
    std::shared_ptr<FakeIdentitySource> source = std::make_shared<FakeIdentitySource>();
};

TEST_F(SourcedManagerTest, ChoicesCarryTitlesGroupNamesAndProviderPasskeys) {
    ASSERT_TRUE(groups->recordGroup({"group-1", "Family"}));
    ASSERT_TRUE(store->createPasskey("alice", "Alice", "example.com", Data{0x01}, ""));
    ASSERT_TRUE(store->createPasskey("bob", "Bob", "example.com", Data{0x02}, "group-1"));
    source->identities = {providerPasskey("carol", outside::base64Encode(Data{'x'}), 0, "Vault")};

    auto operation = begin(assertionContext("example.com"));
    ASSERT_TRUE(operation);
    auto listed = choices(*operation);
    ASSERT_TRUE(listed) << listed.error().debugDescription();
    ASSERT_EQ(listed->size(), 3u);
    // The pointers lead into the vector inside listed, which must stay unchanged while they are in
    // use.
    std::map<std::string, const JWXPlatformPublicKeyCredentialLoginChoice*> byName;
    for (const auto& c : *listed) byName[c.name()] = &c;
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName["bob"]->customTitle(), std::optional<std::string>("Team account"));
    EXPECT_EQ(byName["bob"]->displayName(), "bob");  // the title never replaces the stored name
    EXPECT_EQ(byName["bob"]->groupName(), std::optional<std::string>("Family"));
    EXPECT_EQ(byName["bob"]->groupID(), "group-1");
    EXPECT_EQ(byName["alice"]->customTitle(), std::nullopt);
    EXPECT_EQ(byName["alice"]->groupName(), std::nullopt);
    EXPECT_EQ(byName["carol"]->externalCredentialProviderName(), std::optional<std::string>("Vault"));
    EXPECT_EQ(byName["carol"]->publicKeyCredentialOperationUUID(), std::optional<outside::UUID>(*operation));
    EXPECT_EQ(listed->back().name(), "carol");  // provider passkeys follow the stored ones
}

// A provider answers the assertion itself: its choice carries the identity it is to use and
// the operation's client data hash and user verification, never a stored identifier.
TEST_F(SourcedManagerTest, ProviderChoicesCarryWhatTheProviderSigns) {
    source->identities = {providerPasskey("carol", outside::base64Encode(Data{'x'}), 0, "Vault")};
    auto context = assertionContext("example.com");
    // Set before the operation begins, so that the value is there when the provider request is put
    // together.
    context->platformKeyCredentialAssertionOptions->userVerificationPreference = "discouraged";
    auto operation = begin(context);
    ASSERT_TRUE(operation);
    auto listed = choices(*operation);
    ASSERT_TRUE(listed) << listed.error().debugDescription();
    // No passkey was created in the store, so the provider's is the single choice and front() is
    // carol.
    ASSERT_EQ(listed->size(), 1u);
    const auto& choice = listed->front();
    EXPECT_FALSE(choice.identifier());
    EXPECT_EQ(choice.externalCredentialProviderBundleID(), std::optional<std::string>("com.example.vault"));
    ASSERT_TRUE(choice.credentialIdentity());
    const auto& request = choice.providerRequest();
    EXPECT_EQ(request.name, "carol");
    EXPECT_EQ(request.credentialID, outside::base64Encode(Data{'x'}));
    EXPECT_EQ(request.userHandle, outside::base64Encode(Data{'h'}));
    EXPECT_EQ(request.externalRecordIdentifier, std::optional<std::string>("record-carol"));
    EXPECT_EQ(request.userVerificationPreference, "discouraged");
    EXPECT_TRUE(request.supportedAlgorithms.empty());
    // The hash of the client data the operation built for the challenge.
    const auto& options = *context->platformKeyCredentialAssertionOptions;
    const Data json = JWXPublicKeyCredentialClientData(JWXPublicKeyCredentialClientData::OperationType::get, *options.challenge,
                                                       "https://example.com", std::nullopt, false)
                          .toWebAuthnJSON();
    // Rebuilds the client data from the same challenge, origin and operation type and hashes its
    // JSON. The request must carry this digest, because the provider signs over the hash and a
    // single different byte in the JSON would change it.
    const auto digest = outside::crypto::Sha256::hash(json);
    EXPECT_EQ(request.clientDataHash, Data(digest.begin(), digest.end()));
}

// A passkey the manager creates is a passkey account of the saved-account store too, under its
// relying party with its user and Base64 user handle; a new passkey for the same user takes the
// place of the old one's account, and another user's account stays.
class SavedAccountPasskeysTest : public ManagerFixture {
protected:
    // The account store is made here rather than in an initialiser because making it can fail, and
    // an ASSERT can then stop the test.
    void SetUp() override {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path() / "accounts";
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        auto made = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(made) << made.error().debugDescription();
        accounts = *made;
        WebAuthenticationManager::Dependencies deps;
        deps.passkeyStore = passkeys;
        deps.userVerifier = verifier;
        // The link under test: the manager passes on each passkey it creates through this hook,
        // which writes it to the account store.
        deps.createdPasskeys = outside::keyminder::savedAccountPasskeys(accounts);
        manager = managerWithDependencies(false, std::move(deps));
    }

    // The passkeys and the accounts live in separate folders of the same temporary directory, so
    // the two stores share no files and agree only through the hook.
    std::shared_ptr<KRTPasskeyStore> passkeys = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    std::shared_ptr<KRTSavedAccountStore> accounts;
};

TEST_F(SavedAccountPasskeysTest, ACreatedPasskeyIsASavedAccountAndReplacesTheOldOneOfItsUser) {
    auto first = registerPasskey(creationOptions("example.com", Data{0x0a}, "alice"));
    ASSERT_TRUE(first) << first.error().debugDescription();
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{0x0b}, "bob")));
    // Same relying party, same user handle 0x0a and same user as the first registration, which is
    // what makes it a replacement. Bob's handle 0x0b differs, so his account is left alone.
    auto second = registerPasskey(creationOptions("example.com", Data{0x0a}, "alice"));
    ASSERT_TRUE(second) << second.error().debugDescription();
    // The accounts are read only after pending work has run, as the account store may still be
    // busy with the last registration.
    scheduler.runUntilIdle();

    std::map<std::string, KRTSavedAccountPtr> byUser;
    for (const auto& account : accounts->passkeys()) byUser[account->user().value_or("")] = account;
    ASSERT_EQ(byUser.size(), 2u);
    ASSERT_TRUE(byUser["alice"]);
    const auto& alice = *byUser["alice"];
    ASSERT_TRUE(alice.passkeyCredentialID());
    EXPECT_EQ(alice.passkeyCredentialID(), KRTSavedAccount::passkeyCredentialIDWithBytes((*second)->credentialID));  // the new passkey's, not the replaced one's
    // The two registrations must have different credential IDs, or the comparison above could not
    // tell the new account from the old one.
    EXPECT_NE((*first)->credentialID, (*second)->credentialID);
    ASSERT_TRUE(alice.passkeyRelyingPartyID());
    EXPECT_EQ(alice.passkeyRelyingPartyID()->rawValue, "example.com");
    EXPECT_EQ(alice.passkeyUserHandle(), std::optional<std::string>(outside::base64Encode(Data{0x0a})));
    EXPECT_FALSE(alice.sharedGroupID());
    ASSERT_TRUE(byUser["bob"]);
    // The passkey store still signs with the passkey the account names.
    EXPECT_TRUE(passkeys->passkey((*second)->credentialID, "", false));
}
