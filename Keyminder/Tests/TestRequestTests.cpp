// Requests that carry test options, through the public key credential manager: served by the
// software test authenticator in internal builds, refused in release builds. Neither shows a
// panel, and each request ends (leaves the registry) once it is answered.
#include <gtest/gtest.h>

#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"

namespace {

using namespace outside::keyminder;
using keyminder_test::RecordingDelegate;
using outside::Data;
using outside::Value;
using Credential = std::shared_ptr<JWXCredentialProtocol>;

class TestRequestTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTPasskeyStore> store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    std::shared_ptr<KRTPasskeyStore> testStore = std::make_shared<KRTPasskeyStore>(true, nullptr, dir.path() / "vaultring");
    std::shared_ptr<PublicKeyCredentialManager> manager = keyminder_test::credentialManager(false, store);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions = std::make_shared<JWXCredentialRequestTestOptions>();
    int panelsMade = 0;

    void SetUp() override {
        manager->setTestPasskeyStore(testStore);
        manager->setPanelFactory([this] {
            ++panelsMade;
            return outside::wev::WevWebAuthenticationPanel::make([] { return std::vector<std::shared_ptr<outside::wev::WevAuthenticatorDevice>>{}; });
        });
    }

    // Registers through the manager; the request must be answered and gone afterwards.
    std::pair<Credential, std::optional<outside::Error>> registerPasskey(const std::string& rp, Data userHandle = Data{7, 7}) {
        const auto before = delegate->registrations.size();
        auto uuid = manager->createNewPlatformCredentialWithOptions(keyminder_test::creationOptions(rp, std::move(userHandle)), nullptr,
                                                                    delegate, std::nullopt, false, testOptions);
        scheduler.runUntilIdle();
        EXPECT_EQ(delegate->registrations.size(), before + 1);
        EXPECT_EQ(manager->operationForUUIDIfExists(uuid), nullptr);
        if (delegate->registrations.size() != before + 1) return {nullptr, std::nullopt};
        return delegate->registrations.back();
    }

    // An absent `allowed` sends no allow list; an empty one sends an empty list.
    std::optional<outside::UUID> beginAssertion(const std::optional<std::vector<Data>>& allowed = std::nullopt) {
        std::optional<JWXPublicKeyCredentialDescriptorList> list;
        if (allowed) {
            list.emplace();
            for (const auto& id : *allowed) list->push_back(std::make_shared<JWXPublicKeyCredentialDescriptor>(id));
        }
        auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                              "example.com", Data(32, 0x33), std::nullopt, list);
        auto uuid = manager->beginAssertionsWithOptions({options}, "com.example.app", delegate, 0, std::nullopt, testOptions);
        scheduler.runUntilIdle();
        return uuid;
    }
};

#if LUMORA_INTERNAL_BUILD

Value registrationRecord(const JWXPlatformPublicKeyCredentialRegistration& r, int flags) {
    Value::Dictionary d;
    d["attestationObject"] = Value(keyminder_test::hex(r.attestationObject));
    d["clientDataJSON"] = Value(keyminder_test::hex(r.rawClientDataJSON.value_or(Data{})));
    d["credentialID"] = Value(keyminder_test::hex(r.credentialID));
    d["expectedFlags"] = Value(std::int64_t(flags));
    return Value(std::move(d));
}

Value assertionRecord(const JWXPlatformPublicKeyCredentialAssertion& a, int flags) {
    Value::Dictionary d;
    d["authenticatorData"] = Value(keyminder_test::hex(a.authenticatorData));
    d["signature"] = Value(keyminder_test::hex(a.signature));
    d["clientDataJSON"] = Value(keyminder_test::hex(a.rawClientDataJSON));
    d["expectedFlags"] = Value(std::int64_t(flags));
    return Value(std::move(d));
}

TEST_F(TestRequestTest, RegistrationAndAssertionsPassAnIndependentRelyingPartyCheck) {
    auto [made, error] = registerPasskey("example.com");
    auto registration = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialRegistration>(made);
    ASSERT_TRUE(registration) << (error ? error->debugDescription() : "no credential");
    EXPECT_EQ(registration->attachment, std::string(HZFIDOAuthenticatorAttachmentPlatform));
    EXPECT_FALSE(registration->isExternal);
    ASSERT_TRUE(registration->extensions);
    // The passkey went into the test store, never the user's.
    EXPECT_EQ(testStore->allPasskeys()->size(), 1u);
    EXPECT_TRUE(store->allPasskeys()->empty());

    // Once without and once with a local authentication context: UP, then UP | UV.
    Value::Array assertions;
    for (bool verified : {false, true}) {
        SCOPED_TRACE(verified);
        const auto fetches = delegate->platformChoices.size();
        auto uuid = beginAssertion();
        ASSERT_TRUE(uuid);
        ASSERT_GT(delegate->platformChoices.size(), fetches);
        const auto& offered = delegate->platformChoices.back();
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].name, "alice");
        auto context = verified ? std::make_shared<JWXLocalAuthenticationContext>(Data{'p', 'w'}) : nullptr;
        manager->assertUsingPlatformCredentialForLoginChoice(offered[0], context);
        scheduler.runUntilIdle();
        ASSERT_FALSE(delegate->completions.empty());
        auto assertion = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialAssertion>(delegate->completions.back().first);
        ASSERT_TRUE(assertion);
        EXPECT_FALSE(delegate->completions.back().second);
        EXPECT_EQ(assertion->credentialID, registration->credentialID);
        EXPECT_EQ(assertion->userHandle, (Data{7, 7}));
        EXPECT_FALSE(assertion->extensions);
        EXPECT_EQ(manager->operationForUUIDIfExists(*uuid), nullptr);
        assertions.push_back(assertionRecord(*assertion, verified ? 0x1D : 0x19));
    }
    EXPECT_EQ(delegate->completions.size(), 2u);
    // The registration's panel is made in test mode too, and never asked to run; assertions
    // with test options make none.
    EXPECT_EQ(panelsMade, 1);

    Value::Dictionary input;
    input["rp"] = Value("example.com");
    input["registration"] = registrationRecord(*registration, 0x5D);
    input["assertions"] = Value(std::move(assertions));
    EXPECT_TRUE(keyminder_test::independentlyVerified(Value(std::move(input)), dir.path()));
}

TEST_F(TestRequestTest, AnAllowListNamingNoStoredPasskeyFailsAfterAskingForOtherChoices) {
    ASSERT_TRUE(registerPasskey("example.com").first);
    // A list naming only an unknown credential keeps none.
    const auto fetches = delegate->platformChoices.size();
    const auto answered = delegate->completions.size();
    auto uuid = beginAssertion(std::vector<Data>{Data(16, 0xEE)});
    ASSERT_TRUE(uuid);
    // One fetch at the start (no platform authenticator of the panel's own), one for the
    // "no local credential" update; neither offers the stored passkey.
    ASSERT_EQ(delegate->platformChoices.size(), fetches + 2);
    EXPECT_TRUE(delegate->platformChoices.back().empty());
    ASSERT_EQ(delegate->completions.size(), answered + 1);
    EXPECT_EQ(delegate->completions.back().first, nullptr);
    ASSERT_TRUE(delegate->completions.back().second);
    EXPECT_TRUE(
        delegate->completions.back().second->is(KRTPasskeyStoreErrorDomain, static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound)));
    EXPECT_EQ(manager->operationForUUIDIfExists(*uuid), nullptr);
}

TEST_F(TestRequestTest, AnEmptyAllowListNamesNoCredentialAndOffersEveryStoredPasskey) {
    ASSERT_TRUE(registerPasskey("example.com").first);
    const auto fetches = delegate->platformChoices.size();
    auto uuid = beginAssertion(std::vector<Data>{});
    ASSERT_TRUE(uuid);
    ASSERT_GT(delegate->platformChoices.size(), fetches);
    ASSERT_EQ(delegate->platformChoices.back().size(), 1u);
    EXPECT_EQ(delegate->platformChoices.back()[0].name, "alice");
    // The choice signs in, and the request ends with it.
    manager->assertUsingPlatformCredentialForLoginChoice(delegate->platformChoices.back()[0], nullptr);
    scheduler.runUntilIdle();
    ASSERT_FALSE(delegate->completions.empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialAssertion>(delegate->completions.back().first));
    EXPECT_EQ(manager->operationForUUIDIfExists(*uuid), nullptr);
}

TEST_F(TestRequestTest, CancellingWhileTheRequesterChoosesAnswersOnceWithTheOverrideError) {
    ASSERT_TRUE(registerPasskey("example.com").first);
    auto uuid = beginAssertion();
    ASSERT_TRUE(uuid);
    ASSERT_EQ(delegate->platformChoices.back().size(), 1u);
    EXPECT_TRUE(delegate->completions.empty());
    manager->cancelOperationIfNecessaryWithUUID(*uuid, outside::Error("Override", 3));
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->completions.size(), 1u);
    EXPECT_EQ(delegate->completions[0].first, nullptr);
    EXPECT_EQ(delegate->completions[0].second->domain, "Override");
    // A choice arriving afterwards finds no request.
    manager->assertUsingPlatformCredentialForLoginChoice(delegate->platformChoices.back()[0], nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->completions.size(), 1u);
}

TEST_F(TestRequestTest, EntryPointEdgeCases) {
    ASSERT_TRUE(registerPasskey("example.com").first);
    auto publicKey = testStore->getPublicKey(testStore->allPasskeys()->front().credentialID);
    ASSERT_TRUE(publicKey);
    struct Case {
        const char* name;
        std::string relyingParty;
        bool answered;  // a signed assertion, else an error
    };
    for (const auto& c : {Case{"no relying party", "", false}, Case{"absent client data JSON", "example.com", true}}) {
        SCOPED_TRACE(c.name);
        auto operation = manager->newOperation("example.com", delegate, std::nullopt, std::nullopt, false, std::nullopt, testOptions);
        outside::wev::WevRequestOptions options;
        options.relyingPartyIdentifier = c.relyingParty;
        std::vector<std::pair<Credential, std::optional<outside::Error>>> results;
        manager->test_getAssertionWithMediationRequirement(1, std::nullopt, options, operation, [&](Credential credential, auto error) {
            results.emplace_back(std::move(credential), std::move(error));
        });
        scheduler.runUntilIdle();
        if (c.answered) {
            ASSERT_TRUE(results.empty());
            manager->assertUsingPlatformCredentialForLoginChoice(delegate->platformChoices.back().at(0), nullptr);
            scheduler.runUntilIdle();
        }
        ASSERT_EQ(results.size(), 1u);
        if (!c.answered) {
            ASSERT_TRUE(results[0].second);
            EXPECT_TRUE(results[0].second->is(kWebAuthenticationErrorDomain, 0));
            continue;
        }
        auto assertion = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialAssertion>(results[0].first);
        ASSERT_TRUE(assertion);
        EXPECT_TRUE(assertion->rawClientDataJSON.empty());
        // Signed over the authenticator data and SHA-256 of no bytes.
        auto message = assertion->authenticatorData;
        const auto emptyHash = outside::crypto::Sha256::hash(Data{});
        message.insert(message.end(), emptyHash.begin(), emptyHash.end());
        EXPECT_TRUE(publicKey->verify(message, assertion->signature));
        manager->cancelOperationIfNecessaryWithUUID(operation->uuid(), std::nullopt);
        scheduler.runUntilIdle();
    }
}

// A test assertion signs the hash its requester gave, as the panel would, and hands back the
// JSON it was given (none with a hash alone); without a hash it signs the JSON's.
TEST_F(TestRequestTest, TheTestAuthenticatorSignsTheGivenClientDataHash) {
    ASSERT_TRUE(registerPasskey("example.com").first);
    auto publicKey = testStore->getPublicKey(testStore->allPasskeys()->front().credentialID);
    ASSERT_TRUE(publicKey);
    const Data json{'{', '}'}, given(32, 0x5A);
    struct Case {
        const char* name;
        std::optional<Data> clientDataJSON, clientDataHash;
        Data signedHash;
    };
    const Case cases[] = {
        {"hash beside JSON", json, given, given},
        {"hash alone", std::nullopt, given, given},
        {"JSON alone", json, std::nullopt, keyminder_test::sha256(json)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                              "example.com", std::nullopt, std::nullopt, std::nullopt);
        options->clientDataJSON = c.clientDataJSON;
        options->clientDataHash = c.clientDataHash;
        const auto fetches = delegate->platformChoices.size();
        auto uuid = manager->beginAssertionsWithOptions({options}, "com.example.app", delegate, 0, std::nullopt, testOptions);
        ASSERT_TRUE(uuid);
        scheduler.runUntilIdle();
        ASSERT_GT(delegate->platformChoices.size(), fetches);
        ASSERT_EQ(delegate->platformChoices.back().size(), 1u);
        const auto completions = delegate->completions.size();
        manager->assertUsingPlatformCredentialForLoginChoice(delegate->platformChoices.back()[0], nullptr);
        scheduler.runUntilIdle();
        ASSERT_EQ(delegate->completions.size(), completions + 1);
        auto assertion = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialAssertion>(delegate->completions.back().first);
        ASSERT_TRUE(assertion);
        EXPECT_EQ(assertion->rawClientDataJSON, c.clientDataJSON.value_or(Data{}));
        auto message = assertion->authenticatorData;
        message.insert(message.end(), c.signedHash.begin(), c.signedHash.end());
        EXPECT_TRUE(publicKey->verify(message, assertion->signature));
    }
}

TEST_F(TestRequestTest, BrowserPasskeysComeFromTheTestStoreOnLabelBoundaries) {
    for (const char* rp : {"example.com", "login.example.com", "evilexample.com"}) ASSERT_TRUE(registerPasskey(rp).first);
    auto list = [&](std::shared_ptr<const JWXCredentialRequestTestOptions> options) {
        std::vector<std::string> listed;
        manager->browserPasskeysForRelyingParty("example.com", options, [&](std::vector<KRTWebBrowserPasskey> passkeys) {
            for (const auto& passkey : passkeys) {
                listed.push_back(passkey.relyingParty);
                EXPECT_EQ(passkey.providerName, "Zantic Tallykeep");
            }
        });
        scheduler.runUntilIdle();
        return listed;
    };
    EXPECT_EQ(list(testOptions), (std::vector<std::string>{"example.com", "login.example.com"}));
    // Without test options the user's own store is read, which holds none of them.
    EXPECT_TRUE(list(nullptr).empty());
}

#else

TEST_F(TestRequestTest, ReleaseBuildsRefuseTestRequestsWithoutAPanel) {
    auto [registration, registrationError] = registerPasskey("example.com");
    EXPECT_EQ(registration, nullptr);
    ASSERT_TRUE(registrationError);
    EXPECT_TRUE(registrationError->is(kWebAuthenticationErrorDomain, 0));

    auto uuid = beginAssertion();
    ASSERT_TRUE(uuid);
    ASSERT_EQ(delegate->completions.size(), 1u);
    EXPECT_EQ(delegate->completions[0].first, nullptr);
    ASSERT_TRUE(delegate->completions[0].second);
    EXPECT_TRUE(delegate->completions[0].second->is(kWebAuthenticationErrorDomain, 0));
    EXPECT_EQ(manager->operationForUUIDIfExists(*uuid), nullptr);
    // The registration's panel is made in test mode too, and never asked to run; assertions
    // with test options make none.
    EXPECT_EQ(panelsMade, 1);
    EXPECT_TRUE(testStore->allPasskeys()->empty());

    bool listed = false;
    manager->browserPasskeysForRelyingParty("example.com", testOptions, [&](std::vector<KRTWebBrowserPasskey> passkeys) { listed = passkeys.empty(); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(listed);
}

#endif

}  // namespace
