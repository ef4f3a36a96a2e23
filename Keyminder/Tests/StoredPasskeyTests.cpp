// The passkeys a relying party already has: listed for the browser (with the provider
// extensions' ones), deleted one at a time or all at once, over a real passkey store.
#include <gtest/gtest.h>

#include "Keyminder/PasskeyStoreLocalAuthenticator.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using outside::Data;
using outside::Status;
using outside::keyminder::ExternalPasskeyIdentity;
using outside::keyminder::PublicKeyCredentialManager;

class StoredPasskeyTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTPasskeyStore> store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    std::shared_ptr<PublicKeyCredentialManager> manager = keyminder_test::credentialManager(false, store);

    // The store is the web engine's local authenticator, as the agent's start-up makes it.
    void SetUp() override { outside::wev::WevWebAuthenticationPanel::setLocalAuthenticator(outside::keyminder::passkeyStoreLocalAuthenticator(store)); }
    void TearDown() override { outside::wev::WevWebAuthenticationPanel::setLocalAuthenticator(nullptr); }

    KRTVaultringPasskey create(const std::string& name, const std::string& rp, std::string_view group = "") {
        auto made = store->createPasskey(name, name, rp, Data(name.begin(), name.end()), group);
        EXPECT_TRUE(made);
        return made ? *made : KRTVaultringPasskey{};
    }
    std::vector<std::string> namesStored(const std::string& rp) {
        std::vector<std::string> names;
        for (const auto& passkey : store->passkeys(rp, false).valueOr({}))
            names.push_back(passkey.metadata.string(KRTVaultringPasskey::Metadata::StringKeys::name).value_or(""));
        return names;
    }
    // The secure item store's own database refuses to remove the oldest item from now on, as a
    // failing disk or a concurrent writer's lock would.
    void refuseRemovingTheOldestItem() {
        auto database = KRTSQLiteDatabase::open(dir.path() / "vaultring" / outside::vaultring::Vaultring::kDatabaseFileName);
        ASSERT_TRUE(database);
        outside::Error error;
        EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(
                      *database, &error,
                      "CREATE TRIGGER refuse_oldest BEFORE DELETE ON items WHEN old.rowid = (SELECT min(rowid) FROM items) "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  101 /* SQLITE_DONE */);
        (*database)->close();
    }
    Status deleteOne(const std::string& rp, const Data& credentialID) {
        std::optional<Status> answer;
        manager->deletePasskeyForRelyingParty(rp, credentialID, [&](Status status) { answer = std::move(status); });
        EXPECT_TRUE(answer);
        return answer.value_or(Status{});
    }
    Status deleteAll(const std::string& rp) {
        std::optional<Status> answer;
        manager->deleteAllPasskeysForRelyingParty(rp, [&](Status status) { answer = std::move(status); });
        EXPECT_TRUE(answer);
        return answer.value_or(Status{});
    }
    static void expectAuthorizationError(const Status& status, HZAuthorizationErrorCode code, const std::string& reason) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(status.error().code, static_cast<std::int64_t>(code));
        EXPECT_EQ(status.error().failureReason(), reason);
    }
};

// The manager lists the web engine's local authenticator credentials of a relying party as
// the panel's class operation gives them: the store's passkeys, each a dictionary of its name,
// relying party, identifiers, synchronisation, group and last change. Without a local
// authenticator the panel has none, and deletes none.
TEST_F(StoredPasskeyTest, PasskeysAreListedAsTheLocalAuthenticatorsCredentials) {
    using namespace outside::wev;
    const auto own = create("alice", "example.com");
    const auto shared = create("bob", "example.com", "family-group");
    create("carol", "other.example");
    auto listed = manager->allPasskeysDataForRelyingParty("example.com");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    for (const auto& [credential, passkey, group] : {std::tuple{(*listed)[0], own, std::string()}, std::tuple{(*listed)[1], shared, std::string("family-group")}}) {
        const auto name = passkey.metadata.string(KRTVaultringPasskey::Metadata::StringKeys::name).value_or("");
        SCOPED_TRACE(name);
        EXPECT_EQ(*credential.find(kWevLocalCredentialNameKey)->asString(), name);
        EXPECT_EQ(*credential.find(kWevLocalCredentialRelyingPartyKey)->asString(), "example.com");
        EXPECT_EQ(*credential.find(kWevLocalCredentialIDKey)->asData(), passkey.credentialID);
        EXPECT_EQ(*credential.find(kWevLocalCredentialUserHandleKey)->asData(), Data(name.begin(), name.end()));
        EXPECT_EQ(credential.find(kWevLocalCredentialSynchronizableKey)->asBool(), false);
        EXPECT_EQ(*credential.find(kWevLocalCredentialGroupKey)->asString(), group);
        EXPECT_TRUE(credential.find(kWevLocalCredentialLastModifiedKey));
    }

    WevWebAuthenticationPanel::setLocalAuthenticator(nullptr);
    auto none = manager->allPasskeysDataForRelyingParty("example.com");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto refused = WevWebAuthenticationPanel::deleteLocalAuthenticatorCredentialWithID(own.credentialID);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, kWevErrorDomain);
    EXPECT_EQ(namesStored("example.com"), (std::vector<std::string>{"alice", "bob"}));
}

TEST_F(StoredPasskeyTest, DeletingOnePasskeyFindsItInAnyGroupOfItsRelyingPartyOnly) {
    auto own = create("alice", "example.com");
    auto shared = create("bob", "example.com", "family-group");
    auto foreign = create("carol", "other.example");
    struct Case {
        const char* name;
        Data credentialID;
        bool deleted;
        std::vector<std::string> left;
    } cases[] = {
        {"another relying party's passkey", foreign.credentialID, false, {"alice", "bob"}},
        {"an identifier nobody has", Data(16, 0x5A), false, {"alice", "bob"}},
        {"a passkey in a sharing group", shared.credentialID, true, {"alice"}},
        {"the user's own passkey", own.credentialID, true, {}},
        {"a passkey already deleted", own.credentialID, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = deleteOne("example.com", c.credentialID);
        if (c.deleted) {
            EXPECT_TRUE(status);
        } else {
            expectAuthorizationError(status, HZAuthorizationErrorCode::failed, "Could not find expected passkey.");
        }
        EXPECT_EQ(namesStored("example.com"), c.left);
    }
    EXPECT_EQ(namesStored("other.example"), std::vector<std::string>{"carol"});
}

TEST_F(StoredPasskeyTest, DeletingAllTriesEveryPasskeyAndReportsWhatIsLeft) {
    EXPECT_TRUE(deleteAll("example.com")) << "a relying party without passkeys";

    create("alice", "example.com");
    create("bob", "example.com");
    create("carol", "example.com", "family-group");
    create("dave", "other.example");
    refuseRemovingTheOldestItem();
    expectAuthorizationError(deleteAll("example.com"), HZAuthorizationErrorCode::unknown, "Unable to delete some passkeys.");
    EXPECT_EQ(namesStored("example.com"), std::vector<std::string>{"alice"}) << "the later passkeys are deleted all the same";
    EXPECT_EQ(namesStored("other.example"), std::vector<std::string>{"dave"});
}

TEST_F(StoredPasskeyTest, TheBrowserListsStoredPasskeysThenTheProviderExtensionsOnes) {
    create("alice", "example.com");
    create("bob", "example.com", "family-group");
    create("carol", "other.example");
    const auto service = keyminder_test::identityServiceOffering({ExternalPasskeyIdentity{
        outside::base64Encode(Data{7, 7, 7}), "erin", outside::base64Encode(Data{9}), "example.com", std::nullopt, "Other Keeper",
        "com.example.keeper"}});
    manager->setProviderIdentitySourceForTesting(keyminder_test::serving(service));

    std::optional<std::vector<KRTWebBrowserPasskey>> listed;
    manager->browserPasskeysForRelyingParty("example.com", nullptr, [&](std::vector<KRTWebBrowserPasskey> found) { listed = std::move(found); });
    ASSERT_TRUE(listed);
    const auto& passkeys = *listed;
    ASSERT_EQ(passkeys.size(), 3u);
    EXPECT_EQ(service->askedDomains, std::vector<std::string>{"example.com"});
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(passkeys[i].name, i == 0 ? "alice" : "bob");
        EXPECT_EQ(passkeys[i].relyingParty, "example.com");
        EXPECT_EQ(passkeys[i].providerName, "Zantic Tallykeep");
        EXPECT_EQ(passkeys[i].userHandle, Data(passkeys[i].name.begin(), passkeys[i].name.end()));
    }
    EXPECT_EQ(passkeys[2], (KRTWebBrowserPasskey{"erin", "", "example.com", Data{7, 7, 7}, Data{9}, "Other Keeper"}));
}

// An extension that never answers holds the listing up only until the deadline: the stored
// passkeys are listed then, once, and the extension's late answer is dropped.
TEST_F(StoredPasskeyTest, TheBrowserListingAnswersWithWhatItHasWhenAnExtensionNeverAnswers) {
    outside::dispatch::TestScheduler scheduler;
    create("alice", "example.com");
    auto service = std::make_shared<keyminder_test::FakeIdentitySource>();
    service->holdAnswer = true;
    manager->setProviderIdentitySourceForTesting(keyminder_test::serving(service));
    std::vector<std::vector<KRTWebBrowserPasskey>> listings;
    manager->browserPasskeysForRelyingParty("example.com", nullptr,
                                            [&](std::vector<KRTWebBrowserPasskey> found) { listings.push_back(std::move(found)); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(listings.empty());
    scheduler.advance(outside::keyminder::kBrowserPasskeysTimeout);
    ASSERT_EQ(listings.size(), 1u);
    ASSERT_EQ(listings[0].size(), 1u);
    EXPECT_EQ(listings[0][0].name, "alice");
    ASSERT_TRUE(service->held);
    const auto late = std::exchange(service->held, nullptr);
    late({keyminder_test::providerPasskey(ExternalPasskeyIdentity{outside::base64Encode(Data{7}), "erin", outside::base64Encode(Data{9}),
                                                                           "example.com", std::nullopt, "Other Keeper", "com.example.keeper"})});
    scheduler.runUntilIdle();
    EXPECT_EQ(listings.size(), 1u);
}

// A running assertion of an application and of a web frame whose provider extensions offer
// one passkey each.
class ExternalPasskeyTest : public StoredPasskeyTest {
protected:
    std::shared_ptr<keyminder_test::RecordingDelegate> delegate = std::make_shared<keyminder_test::RecordingDelegate>();
    const std::string offered = outside::base64Encode(Data{7, 7, 7});
    PublicKeyCredentialManager::OperationPtr appOperation, frameOperation;

    void SetUp() override {
        // Each operation's relying party is asked for its own passkeys; both are offered one.
        auto service = std::make_shared<keyminder_test::FakeIdentitySource>();
        service->matchDomains = true;
        for (const char* domain : {"example.com", "frame.example"})
            service->identities.push_back(keyminder_test::providerPasskey(ExternalPasskeyIdentity{
                offered, "erin", outside::base64Encode(Data{9}), domain, "record-1", "Other Keeper", "com.example.keeper"}));
        manager->setProviderIdentitySourceForTesting(keyminder_test::serving(service));
        appOperation = begin("example.com", "com.example.app", std::nullopt, std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>());
        appOperation->clientDataJSONForApps = Data{'{', '"', 'a', '"', '}'};
        frameOperation = begin("frame.example", std::nullopt, HZGlobalFrameIdentifier{1, 2}, nullptr);
    }
    PublicKeyCredentialManager::OperationPtr begin(const std::string& rp, std::optional<std::string> app,
                                                   std::optional<HZGlobalFrameIdentifier> frame,
                                                   std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs> extensions) {
        auto operation = manager->newOperation(rp, delegate, std::move(app), frame, false, std::nullopt, nullptr);
        auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform, rp,
                                                                             Data(32, 1), "preferred", std::nullopt);
        options->clientDataJSON = Data{'{', '}'};
        options->extensions = std::move(extensions);
        operation->assertionOptions = options;
        return operation;
    }
};

TEST_F(ExternalPasskeyTest, APickedProviderPasskeyBecomesTheExtensionsRequest) {
    using Ask = std::function<void(PublicKeyCredentialManager::ExternalPasskeyRequestCompletion)>;
    struct Case {
        const char* name;
        Ask ask;
        std::optional<std::string> relyingParty;  // none: no request
        bool withExtensionInputs = false;
    } cases[] = {
        {"an application's passkey",
         [&](auto done) { manager->getExternalPasskeyRequestForApplicationIdentifier("com.example.app", "example.com", offered, done); },
         "example.com", true},
        {"a web frame's passkey",
         [&](auto done) { manager->getExternalPasskeyRequestForWebFrameIdentifier({1, 2}, "frame.example", offered, done); },
         "frame.example", false},
        {"an application without an operation",
         [&](auto done) { manager->getExternalPasskeyRequestForApplicationIdentifier("com.other", "example.com", offered, done); }, std::nullopt},
        {"a frame without an operation",
         [&](auto done) { manager->getExternalPasskeyRequestForWebFrameIdentifier({3, 4}, "frame.example", offered, done); }, std::nullopt},
        {"a credential no extension offered",
         [&](auto done) {
             manager->getExternalPasskeyRequestForApplicationIdentifier("com.example.app", "example.com", outside::base64Encode(Data{8}), done);
         },
         std::nullopt},
        {"another relying party",
         [&](auto done) { manager->getExternalPasskeyRequestForApplicationIdentifier("com.example.app", "other.example", offered, done); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::shared_ptr<HZPasskeyCredentialRequest> request;
        c.ask([&](std::shared_ptr<HZPasskeyCredentialRequest> answer) {
            ++calls;
            request = std::move(answer);
        });
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(request != nullptr, c.relyingParty.has_value());
        if (!request) continue;
        EXPECT_EQ(request->type(), HZCredentialRequestType::passkeyAssertion);
        ASSERT_TRUE(request->credentialIdentity());
        EXPECT_EQ(request->credentialIdentity()->relyingPartyIdentifier(), *c.relyingParty);
        EXPECT_EQ(request->credentialIdentity()->credentialID(), (Data{7, 7, 7}));
        EXPECT_EQ(request->credentialIdentity()->userName(), "erin");
        EXPECT_EQ(request->credentialIdentity()->recordIdentifier(), "record-1");
        ASSERT_EQ(request->assertionExtensionInput() != nullptr, c.withExtensionInputs);
        if (c.withExtensionInputs)
            EXPECT_EQ(request->assertionExtensionInput()->coreExtensions(), appOperation->assertionOptions->extensions);
    }
}

TEST_F(ExternalPasskeyTest, TheExtensionsAssertionEndsTheOperation) {
    auto credential = [](std::uint8_t id) {
        auto assertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
        assertion->credentialID = Data{id};
        return assertion;
    };
    manager->completeAssertionWithExternalPasskeyForApplicationIdentifier("com.other", credential(1));
    manager->completeAssertionWithExternalPasskeyForUUID(outside::UUID::random(), credential(2));
    EXPECT_TRUE(delegate->completions.empty()) << "keys without an operation";

    manager->completeAssertionWithExternalPasskeyForApplicationIdentifier("com.example.app", credential(3));
    manager->completeAssertionWithExternalPasskeyForWebFrameIdentifier({1, 2}, credential(4));
    ASSERT_EQ(delegate->completions.size(), 2u);
    struct Expected {
        std::uint8_t id;
        Data clientDataJSON;
        PublicKeyCredentialManager::OperationPtr operation;
    };
    const Expected expected[] = {{3, Data{'{', '"', 'a', '"', '}'}, appOperation}, {4, Data{}, frameOperation}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& [delivered, error] = delegate->completions[i];
        auto* assertion = dynamic_cast<JWXPlatformPublicKeyCredentialAssertion*>(delivered.get());
        ASSERT_TRUE(assertion);
        EXPECT_FALSE(error);
        EXPECT_EQ(assertion->credentialID, Data{expected[i].id});
        EXPECT_EQ(assertion->rawClientDataJSON, expected[i].clientDataJSON);
        EXPECT_FALSE(manager->operationForUUIDIfExists(expected[i].operation->uuid())) << "the operation is over";
        ASSERT_TRUE(expected[i].operation->overrideError);
        EXPECT_TRUE(expected[i].operation->overrideError->is(JWXAuthorizationErrorDomain, 12));
        EXPECT_EQ(expected[i].operation->overrideError->localizedDescription(), "Operation performed with external passkey");
    }
}

}  // namespace
