/*
 * Runs a credential manager through passkey and security-key requests, from the asking for choices
 * to the answer the requester gets. Each test builds a fresh manager over a passkey store in its
 * own temporary directory, with an in-memory key behind the panel and a recording delegate in the
 * requester's place. A request is begun, its candidates reach the delegate as choices, and a
 * choice or a cancellation ends it. Much of this happens as work on the test scheduler, so tests
 * run it until idle before they look at the outcome. The log sink and the cached sharing groups
 * belong to the whole process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace outside::keyminder;
using namespace outside::wev;
using outside::Data;
using outside::Error;
using outside::Result;
using Response = std::shared_ptr<WebAuthenticationAssertionResponse>;

// Platform candidates are offered only when their access group is this one, or this one with
// ".testing" appended when the request carries test options.
constexpr const char* kProductionGroup = "com.zantic.fennic.webauthn";

using keyminder_test::RecordingDelegate;

// Notes each announcement that passkeys are available for an application. The identifier stays
// optional, so an announcement without an application would be told apart from one with an empty
// name.
struct AutoFillRecorder : HZPasskeyAutoFillManagerDelegate {
    std::vector<std::optional<std::string>> calls;
    void newPasskeysAvailableForApplicationIdentifier(const std::optional<std::string>& id) override { calls.push_back(id); }
};

// A key with two resident credentials for the relying party.
struct TwoCredentialKey : WevAuthenticatorDevice {
    // Kept so that tests can read back what the panel really sent, above all the client data hash
    // and the merged allow list.
    std::vector<DeviceAssertionRequest> requests;
    // Both credentials are returned whatever the allow list says, so the request always comes to a
    // choice between two. Index 0 is alice with credential {1}, index 1 is bob with credential
    // {2}, and the signature repeats the same byte, which shows whose assertion came back. The 37
    // bytes are the shortest authenticator data there can be: a 32-byte hash, one flag byte and a
    // 4-byte counter.
    Result<std::vector<DeviceAssertion>> getAssertion(const DeviceAssertionRequest& request) override {
        requests.push_back(request);
        return std::vector<DeviceAssertion>{{Data{1}, Data(37, 1), Data{1}, Data{1}, "alice", "Alice"},
                                            {Data{2}, Data(37, 2), Data{2}, Data{2}, "bob", "Bob"}};
    }
    std::vector<DeviceRegistrationRequest> registrationRequests;
    // Makes makeCredential fail as a key does that already holds a credential of the exclude list.
    // It is read on each call, so it can be set at any time before the scheduler runs the
    // registration.
    bool excluded = false;
    // By default just the 37 bytes of the fixed header. The extension test replaces it with data
    // that has a credential and extension outputs behind the header.
    Data registrationAuthenticatorData = Data(37, 7);
    Result<DeviceRegistration> makeCredential(const DeviceRegistrationRequest& request) override {
        // Recorded before the refusal below, so a refused registration still counts as one the key
        // was asked for.
        registrationRequests.push_back(request);
        if (excluded) return Error(std::string(kDeviceErrorDomain), kDeviceErrorExcluded);
        return DeviceRegistration{Data{7, 7}, registrationAuthenticatorData};
    }
    std::optional<std::uint64_t> pinRetries() override { return std::nullopt; }
    void cancel() override {}
};

// Everything that identifies the response comes from `id`, and the name plays no part: two
// responses with one `id` are duplicates even under different names. The user handle has two bytes
// and the credential identifier one, so for id 1 they encode to "AQE=" and "AQ==" and cannot be
// mistaken for each other. The response counts as synchronised and belongs to no sharing group.
Response platformResponse(std::uint8_t id, std::string name, std::string accessGroup = kProductionGroup) {
    return std::make_shared<WebAuthenticationAssertionResponse>(name, name, Data{id, id}, true, "", Data{id}, accessGroup);
}

class RegistryTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order of declaration, so the fixture lets go of the manager
    // before the directory its store lives in is removed, and the scheduler goes last.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // The store is opened in a subdirectory of the temporary directory, so no passkey outlives its
    // test or shows up in another.
    std::shared_ptr<PublicKeyCredentialManager> manager = keyminder_test::credentialManager(
        false, std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring"));
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<AutoFillRecorder> autoFill = std::make_shared<AutoFillRecorder>();
    std::shared_ptr<TwoCredentialKey> key = std::make_shared<TwoCredentialKey>();

    void SetUp() override {
        // Both lambdas read `key` only when they are called: a test may change the key's fields
        // after SetUp and the next ceremony sees the change. They hold `this`, so they must not be
        // called once the fixture is gone.
        manager->setPanelFactory([this] {
            return WevWebAuthenticationPanel::make([this] { return std::vector<std::shared_ptr<WevAuthenticatorDevice>>{key}; });
        });
        manager->setPasskeyAutoFillManagerDelegate(autoFill);
    }

    // Makes a registered operation by hand, without the ceremony that beginAssertionsWithOptions
    // starts, so a test decides itself when candidates arrive or a panel is made. There is no
    // allow list and no user-verification preference.
    PublicKeyCredentialManager::OperationPtr begin(std::optional<std::string> app = "com.example.app",
                                                   std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions = nullptr) {
        auto operation = manager->newOperation("example.com", delegate, app, std::nullopt, false, std::nullopt, std::move(testOptions));
        // The options are set on the operation afterwards because newOperation does not take them.
        // Without them a query for external choices answers with nothing at all, as
        // ExternalIdentitiesFollowANonEmptyAllowList shows.
        operation->assertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindPlatform, "example.com", Data(32, 1), std::nullopt, std::nullopt);
        return operation;
    }
};

// Keeps the order of the choices, so comparing the result checks the order of the offer as well as
// its content.
std::vector<std::string> names(const std::vector<HZOperationLoginChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.name);
    return out;
}

// Five candidates go in with the ids 1, 1, 2, 3 and 4. Without test options the second id 1 falls
// away as a duplicate, id 2 and id 4 for their access groups, and alice and carol remain. With
// test options only id 4, in the ".testing" group, remains.
TEST_F(RegistryTest, PlatformCandidatesAreFilteredByAccessGroupAndDeduplicated) {
    struct Case { bool testOptions; std::vector<std::string> expected; };
    for (const auto& c : {Case{false, {"alice", "carol"}}, Case{true, {"dave"}}}) {
        // The delegate serves both rounds, so its record is emptied to let the size check below
        // count this round alone.
        delegate->platformChoices.clear();
        auto operation = begin("com.example.app", c.testOptions ? std::make_shared<JWXCredentialRequestTestOptions>() : nullptr);
        std::vector<Response> responses{platformResponse(1, "alice"), platformResponse(1, "alice again"),
                                        platformResponse(2, "mallory", "com.other.group"), platformResponse(3, "carol"),
                                        platformResponse(4, "dave", std::string(kProductionGroup) + ".testing")};
        std::vector<std::string> chosen;
        manager->operationSelectAssertionResponse(operation, responses, kSourceLocalAuthenticator,
                                                  [&](Response r) { chosen.push_back(r ? r->name() : "<none>"); });
        ASSERT_EQ(delegate->platformChoices.size(), 1u);
        EXPECT_EQ(names(delegate->platformChoices[0]), c.expected);
        // The operation's map holds the offered candidates only, two in the first round and one in
        // the second: the filtered ones cannot be looked up by identifier.
        EXPECT_EQ(operation->identifiersToAssertionResponses()->size(), c.expected.size());
        // This call takes a response and not one of the offered choices, so the completion
        // receives alice in both rounds, also in the one where only dave was offered.
        operation->selectPlatformAssertion(responses[0]);
        scheduler.runUntilIdle();
        EXPECT_EQ(chosen, std::vector<std::string>{"alice"});
    }
    // One announcement for each of the two operations, however many candidates it had.
    EXPECT_EQ(autoFill->calls.size(), 2u);
}

// The title comes from the coordinator, asked by user handle, relying party and group, and the
// group's name from the process-wide cache of sharing groups. bob belongs to no group and has no
// title, so he shows that neither value leaks from one choice to the next.
TEST_F(RegistryTest, APlatformChoiceCarriesItsCustomTitleAndItsSharingGroupsName) {
    manager->setVaultringCoordinator(std::make_shared<keyminder_test::StandInCoordinator>(
        [](const std::string& userHandle, const std::string& rp, const std::string& group) -> std::optional<std::string> {
            // The handle is compared in base64, the form in which the manager passes it. All three
            // values must fit, so a lookup that left out the group would find no title.
            if (userHandle == outside::base64Encode(Data{1, 1}) && rp == "example.com" && group == "group-1") return "Work";
            return std::nullopt;
        }));
    const auto& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    const auto before = provider->cachedGroups();
    provider->setCachedGroups({KRTOngoingSharingGroup{"group-1", "Family"}});
    auto operation = begin();
    auto shared = std::make_shared<WebAuthenticationAssertionResponse>("alice", "Alice", Data{1, 1}, true, "group-1", Data{1}, kProductionGroup);
    manager->operationSelectAssertionResponse(operation, {shared, platformResponse(2, "bob")}, kSourceLocalAuthenticator, [](Response) {});
    // Put back before the first ASSERT, which would leave the function early and hand "Family" on
    // to later tests. The choices are read after this line, so the group's name must have been
    // copied into them during the call above.
    provider->setCachedGroups(before);

    ASSERT_EQ(delegate->platformChoices.size(), 1u);
    const auto& offered = delegate->platformChoices[0];
    ASSERT_EQ(offered.size(), 2u);
    struct Case { std::size_t index; std::optional<std::string> customTitle; std::optional<std::string> groupName; std::string group; };
    for (const auto& c : {Case{0, "Work", "Family", "group-1"}, Case{1, std::nullopt, std::nullopt, ""}}) {
        SCOPED_TRACE(c.index);
        auto choice = std::dynamic_pointer_cast<const JWXPlatformPublicKeyCredentialLoginChoice>(offered[c.index].choice);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->customTitle(), c.customTitle);
        EXPECT_EQ(choice->groupName(), c.groupName);
        // The group is no credential provider: the provider name stays the choice's own.
        EXPECT_EQ(choice->localizedCredentialProviderName(), "");
        ASSERT_TRUE(offered[c.index].identifier);
        EXPECT_EQ(offered[c.index].identifier->groupID, c.group);
    }
}

TEST_F(RegistryTest, ExternalIdentitiesFollowANonEmptyAllowList) {
    // "AQ==" and "Ag==" are the credentials {1} and {2} in base64. The allow list used further
    // down names {2} as raw bytes, so the two forms have to be brought together before they are
    // compared.
    const auto service = keyminder_test::identityServiceOffering({{"AQ==", "one", "", "example.com", std::nullopt, "Provider", "com.provider"},
                                                                  {"Ag==", "two", "", "example.com", std::nullopt, "Provider", "com.provider"}});
    manager->setProviderIdentitySourceForTesting(keyminder_test::serving(service));
    auto operation = begin();
    std::vector<std::vector<std::string>> results;
    // value() throws when there is no list, so this collector suits only queries that are expected
    // to answer with one, even an empty one. The last query has a callback of its own.
    auto collect = [&](std::optional<std::vector<HZOperationLoginChoice>> choices) { results.push_back(names(choices.value())); };
    manager->queryExternalLoginChoicesForOperation(operation, collect);
    operation->assertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindPlatform, "example.com", Data(32, 1), std::nullopt,
        JWXPublicKeyCredentialDescriptorList{std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{2})});
    manager->queryExternalLoginChoicesForOperation(operation, collect);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(results[1], std::vector<std::string>{"two"});
    // Two queries, one question to the service: the second result was made by applying the new
    // allow list to identities already at hand.
    EXPECT_EQ(service->askedDomains, std::vector<std::string>{"example.com"});

    // Without assertion options the answer is no list, which callers can tell from a list that
    // happens to be empty.
    operation->assertionOptions = nullptr;
    bool absent = false;
    manager->queryExternalLoginChoicesForOperation(operation, [&](auto choices) { absent = !choices; });
    EXPECT_TRUE(absent);
}

TEST_F(RegistryTest, ApplicationLookupFindsTheLatestAndForgetsFreedOperations) {
    auto first = begin();
    auto second = begin();
    EXPECT_EQ(manager->operationForApplicationIdentifierIfExists("com.example.app"), second);
    // Copied while the operation is still reachable; after the reset below the identifier is all
    // that the test has to name it by.
    const auto uuid = second->uuid();
    second.reset();
    manager->cancelOperationIfNecessaryWithUUID(uuid, std::nullopt);
    scheduler.runUntilIdle();
    // `first` was begun for the same application and is still alive, yet the lookup does not fall
    // back to it: the application's entry stood for the latest operation and went with it. By its
    // own UUID `first` is still found.
    EXPECT_EQ(manager->operationForApplicationIdentifierIfExists("com.example.app"), nullptr);
    EXPECT_EQ(manager->operationForUUIDIfExists(first->uuid()), first);
    // Two operations were begun and one ended, and there is one announcement. The one still
    // running has caused none.
    EXPECT_EQ(autoFill->calls, (std::vector<std::optional<std::string>>{"com.example.app"}));
}

TEST_F(RegistryTest, CancellingWithoutErrorKeepsAnEarlierOverride) {
    auto operation = begin();
    // Set directly, as if an earlier cancellation had named it. A cancellation that brings no
    // error must leave it, or the requester would lose the reason given first.
    operation->overrideError = Error("Earlier", 1);
    manager->cancelOperationIfNecessaryWithUUID(operation->uuid(), std::nullopt);
    scheduler.runUntilIdle();
    ASSERT_TRUE(operation->overrideError);
    EXPECT_EQ(operation->overrideError->domain, "Earlier");
    // The test still holds the operation here, so being torn down and leaving the registry do not
    // depend on its last reference going away.
    EXPECT_TRUE(operation->hasTornDown());
    EXPECT_EQ(manager->operationForUUIDIfExists(operation->uuid()), nullptr);
    manager->cancelOperationIfNecessaryWithUUID(operation->uuid(), Error("Later", 2));  // unknown now: no effect
    EXPECT_EQ(operation->overrideError->domain, "Earlier");
}

// The override error's details may hold what a requester gave; the cancellation's log line
// names only its domain and code.
TEST_F(RegistryTest, ACancellationLogsOnlyTheOverrideErrorsDomainAndCode) {
    EXPECT_EQ(manager->passkeyAutoFillManagerDelegate(), autoFill);
    std::vector<std::string> messages;
    // Searching from the end with position 0 matches only at the very start, so this keeps just
    // the cancellation lines. The sink writes into the local `messages` and stays installed for
    // the whole process until it is taken out.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.message.rfind("Asked to cancel operation ", 0) == 0) messages.push_back(record.message);
    });
    auto operation = begin();
    manager->cancelOperationIfNecessaryWithUUID(operation->uuid(), Error::withDescription("com.example.Refusal", 7, "text the requester gave"));
    auto other = begin();
    manager->cancelOperationIfNecessaryWithUUID(other->uuid(), std::nullopt);
    // Taken out before the first ASSERT: an early return would otherwise leave a sink that refers
    // to a vector already gone.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(messages.size(), 2u);
    // Error's domain and code appear, while the next check makes sure its description does not.
    // The second cancellation had no error, and its line says "(null)" in the same place.
    EXPECT_NE(messages[0].find("override error: com.example.Refusal 7"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("text the requester gave"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("override error: (null)"), std::string::npos) << messages[1];
}

// The numbers the panel reports are not the ones the delegate receives, so the expected list ties
// them together by order alone. Twelve updates lead to ten errors, so at least two of the twelve
// report none. The numbers 7 and 11 are left out of the first round because they do something
// else.
TEST_F(RegistryTest, PanelUpdatesReachTheDelegate) {
    auto operation = begin();
    auto panel = manager->newPanelForOperation(operation);
    for (std::int64_t update : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 40}) manager->panelUpdate(*panel, update);
    EXPECT_EQ(delegate->errors, (std::vector<std::int64_t>{4, 5, 10, 9, 8, 6, 7, 13, 20, 21}));
    // A correct PIN reaches the delegate by a call of its own, and the number of errors stays at
    // ten.
    manager->panelUpdate(*panel, 11);
    EXPECT_EQ(delegate->correctPINs, 1);
    EXPECT_EQ(delegate->errors.size(), 10u);
    // This update makes the manager present platform choices to the delegate, here without any
    // candidates having been handed over.
    manager->panelUpdate(*panel, 7);
    EXPECT_EQ(delegate->platformChoices.size(), 1u);
}

TEST_F(RegistryTest, CallbacksOfAGoneOperationAnswerWithNothing) {
    auto operation = begin();
    // The panel is held by the test and so outlives the operation it was made for. That is the
    // state in which a late callback of a ceremony arrives after the request has ended.
    auto panel = manager->newPanelForOperation(operation);
    manager->cancelOperationIfNecessaryWithUUID(operation->uuid(), std::nullopt);
    scheduler.runUntilIdle();
    operation.reset();
    // Left empty so that the check for "" proves the completion ran. A PIN request that was never
    // answered would leave the panel waiting.
    std::optional<std::string> pin;
    manager->panelRequestPIN(*panel, 3, [&](std::string p) { pin = p; });
    EXPECT_EQ(pin, "");
    bool answered = false;
    manager->panelSelectAssertionResponse(*panel, {std::make_shared<WevAssertionResponse>()}, kSourceSecurityKey,
                                          [&](auto chosen) { answered = chosen == nullptr; });
    EXPECT_TRUE(answered);
    manager->panelDismiss(*panel, 1);  // already dismissed: only logged
    // Only the cancellation announced anything; the three late callbacks added no announcement.
    EXPECT_TRUE(autoFill->calls.size() == 1u);
}

TEST_F(RegistryTest, SecurityKeyCeremonyThroughThePanel) {
    auto operation = begin();
    delegate->pinAnswer = "1234";
    auto panel = manager->newPanelForOperation(operation);
    std::optional<Result<std::shared_ptr<WevAssertionResponse>>> result;
    WevRequestOptions options;
    options.relyingPartyIdentifier = "example.com";
    // The ceremony is started on the panel directly. The first run until idle takes it to the
    // choice, where it waits because the key returned two credentials; the second run, after the
    // selection, takes it to the result and the dismissal.
    panel->getAssertion(0, Data(32, 7), options, [&](auto r) { result = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->securityKeyChoices.size(), 1u);
    const auto& choices = delegate->securityKeyChoices[0];
    ASSERT_EQ(names(choices), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(choices[1].identifier->credentialID, outside::base64Encode(Data{2}));
    // The choice carries its operation's UUID, which is how a call that receives nothing but a
    // choice can find the operation again.
    EXPECT_EQ(choices[1].operationUUID, operation->uuid().uuidString());
    auto map = operation->identifiersToAssertionResponses();
    // The map leads from an offered identifier back to the panel's response. at() throws for an
    // identifier that was not offered, so a mismatch ends the test here.
    operation->selectSecurityKeyAssertion(map->at(*choices[1].identifier));
    scheduler.runUntilIdle();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(result->value()->name, "bob");
    // The panel's dismissal ended the operation.
    EXPECT_EQ(manager->operationForUUIDIfExists(operation->uuid()), nullptr);
    EXPECT_TRUE(operation->hasTornDown());
}

using Options = std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>;

// Each byte of `allowed` becomes a credential identifier one byte long: {2, 3} allows the
// credentials {2} and {3}. An empty `allowed` gives an empty list, unlike begin(), which gives
// none. A challenge is always set, and tests that need options without one remove it.
Options assertionOptions(std::int64_t kind, std::vector<std::uint8_t> allowed, std::optional<std::string> uv = std::nullopt) {
    JWXPublicKeyCredentialDescriptorList list;
    for (auto id : allowed) list.push_back(std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{id}));
    return JWXPublicKeyCredentialAssertionOptions::withChallenge(kind, "example.com", Data(32, 5), std::move(uv), list);
}

TEST_F(RegistryTest, SecurityKeyAssertionFromRequestToCredential) {
    auto uuid = manager->beginAssertionsWithOptions({assertionOptions(JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, {})},
                                                    "com.example.app", delegate, 0, std::nullopt, nullptr);
    ASSERT_TRUE(uuid);
    // True before the scheduler has run, so a request counts as running from the moment it is
    // begun. With no frame given, the application decides.
    EXPECT_TRUE(manager->isPasskeyAssertionRequestRunning(std::nullopt, "com.example.app"));
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->securityKeyChoices.size(), 1u);
    // Index 1 is bob's credential, so {2} is expected below both as the credential and as the
    // signature. Taking the first credential regardless of the choice would give {1}.
    manager->assertUsingSecurityKeyCredentialForLoginChoice(delegate->securityKeyChoices[0][1]);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->completions.size(), 1u);
    auto assertion = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialAssertion>(delegate->completions[0].first);
    ASSERT_NE(assertion, nullptr);
    EXPECT_EQ(assertion->credentialID, Data{2});
    EXPECT_EQ(assertion->signature, Data{2});
    EXPECT_EQ(assertion->attachment, std::string(HZFIDOAuthenticatorAttachmentCrossPlatform));
    // The options brought only a challenge, so this JSON was made on the way, with an origin built
    // from the relying party's identifier. The key itself sees nothing of it but the 32 bytes of
    // its SHA-256.
    EXPECT_NE(std::string(assertion->rawClientDataJSON.begin(), assertion->rawClientDataJSON.end()).find("https://example.com"),
              std::string::npos);
    EXPECT_EQ(key->requests.at(0).clientDataHash.size(), 32u);
    // The panel's dismissal ended the request.
    EXPECT_EQ(manager->operationForUUIDIfExists(*uuid), nullptr);
}

// What a requester's client data says is signed, whichever form it came in: a given hash
// wins over JSON beside it, and JSON or a challenge alone give the SHA-256 of the JSON. The
// security key, the provider extensions' choices and their request parameters all see it.
TEST_F(RegistryTest, EveryRouteSignsTheClientDataHashTheRequesterGave) {
    manager->setProviderIdentitySourceForTesting(keyminder_test::serving(
        keyminder_test::identityServiceOffering({{"AQ==", "one", "", "example.com", std::nullopt, "Provider", "com.provider"}})));
    // With passkey support switched on for the extensions, the identity "one" becomes a platform
    // choice. Without it the platform rounds below would have no choice whose request they could
    // look at.
    keyminder_test::useProviderSwitches(*manager, true);
    // The given hash is not the SHA-256 of the given JSON, so the first case can tell which of the
    // two was used.
    const Data json{'{', '}'}, given(32, 0x5A);
    struct Case {
        const char* name;
        std::optional<Data> clientDataJSON, clientDataHash;
        bool challenge;
        std::optional<Data> expected;  // nothing: the SHA-256 of the JSON made from the challenge
    };
    const Case cases[] = {
        {"hash beside JSON", json, given, false, given},
        {"hash alone", std::nullopt, given, false, given},
        {"hash beside a challenge", std::nullopt, given, true, given},
        {"JSON alone", json, std::nullopt, false, keyminder_test::sha256(json)},
        {"challenge alone", std::nullopt, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto kind : {JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, JWXPublicKeyCredentialAssertionOptions::kKindPlatform}) {
            SCOPED_TRACE(kind);
            // The key and the delegate serve all ten rounds, five cases by two kinds, so what they
            // recorded is emptied before each.
            key->requests.clear();
            delegate->platformChoices.clear();
            auto options = assertionOptions(kind, {});
            if (!c.challenge) options->challenge.reset();
            options->clientDataJSON = c.clientDataJSON;
            options->clientDataHash = c.clientDataHash;
            // Each kind has an application name of its own, and the cancellation at the end of a
            // round frees it, so the lookup by application finds this round's request when the
            // next case uses the name again.
            const std::string app = "com.example.hash" + std::to_string(kind);
            auto uuid = manager->beginAssertionsWithOptions({options}, app, delegate, 0, std::nullopt, nullptr);
            ASSERT_TRUE(uuid);
            scheduler.runUntilIdle();
            // For a challenge alone the manager writes the JSON it makes into these same options,
            // and the expected hash is computed from there. The check keeps the next line from
            // reading an empty optional.
            ASSERT_TRUE(c.expected || options->clientDataJSON);
            const Data expected = c.expected ? *c.expected : keyminder_test::sha256(*options->clientDataJSON);
            // A given hash comes with no JSON of the agent's making.
            if (c.clientDataHash) {
                EXPECT_EQ(options->clientDataJSON, c.clientDataJSON);
            }
            if (kind == JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey) {
                ASSERT_EQ(key->requests.size(), 1u);
                EXPECT_EQ(key->requests[0].clientDataHash, expected);
            }
            std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters;
            // The answer comes during the call, since the parameters are checked without running
            // the scheduler in between.
            manager->getPasskeyAssertionRequestParametersForApplicationIdentifier(app, [&](auto p) { parameters = std::move(p); });
            ASSERT_TRUE(parameters);
            EXPECT_EQ(parameters->clientDataHash(), expected);
            if (kind == JWXPublicKeyCredentialAssertionOptions::kKindPlatform) {
                ASSERT_FALSE(delegate->platformChoices.empty());
                // The one choice is the extension's identity, as no platform passkeys were handed
                // in. Its provider request must carry the same hash the key would have been given.
                ASSERT_EQ(delegate->platformChoices[0].size(), 1u);
                auto provider = std::dynamic_pointer_cast<const JWXPlatformPublicKeyCredentialLoginChoice>(delegate->platformChoices[0][0].choice);
                ASSERT_TRUE(provider);
                EXPECT_EQ(provider->providerRequest().clientDataHash, expected);
            }
            manager->cancelOperationIfNecessaryWithUUID(*uuid, std::nullopt);
            scheduler.runUntilIdle();
        }
    }
}

TEST_F(RegistryTest, BothKindsMergeTheirAllowListsAndCancellationReplacesTheError) {
    // The two kinds become one operation. The key gets {1} from the platform options followed by
    // {2} and {3} from its own, and "required" in the platform options alone is enough to require
    // user verification for the whole request.
    auto uuid = manager->beginAssertionsWithOptions(
        {assertionOptions(JWXPublicKeyCredentialAssertionOptions::kKindPlatform, {1}, "required"),
         assertionOptions(JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, {2, 3})},
        std::nullopt, delegate, 1, std::nullopt, nullptr);
    ASSERT_TRUE(uuid);
    auto operation = manager->operationForUUIDIfExists(*uuid);
    ASSERT_TRUE(operation);
    EXPECT_TRUE(operation->requestUsedNonEmptyAllowList);
    EXPECT_TRUE(operation->shouldRequireUserVerification);
    scheduler.runUntilIdle();
    EXPECT_EQ(key->requests.at(0).allowedCredentialIDs, (std::vector<Data>{Data{1}, Data{2}, Data{3}}));
    // No platform authenticator here: the platform choices came from the (absent) provider extensions.
    EXPECT_EQ(delegate->platformChoices.size(), 1u);
    // The key's choice is still open here. The cancellation ends the request with one completion
    // that has no credential and carries this error in place of the panel's own.
    manager->cancelOperationIfNecessaryWithUUID(*uuid, Error("Override", 3));
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->completions.size(), 1u);
    EXPECT_EQ(delegate->completions[0].first, nullptr);
    EXPECT_EQ(delegate->completions[0].second->domain, "Override");
}

TEST_F(RegistryTest, TheOverrideErrorOfACancellationOutlivesTheRegistryEntry) {
    // Nothing here holds the operation: only the request in flight does.
    auto uuid = manager->beginAssertionsWithOptions({assertionOptions(JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, {})},
                                                    std::nullopt, delegate, 0, std::nullopt, nullptr);
    // Only the UUID is kept, unlike in the test before, which held the operation too. If the
    // completion looked the operation up again after it had left the registry, the error stored on
    // it would be lost and another would reach the delegate.
    ASSERT_TRUE(uuid);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->securityKeyChoices.size(), 1u);
    manager->cancelOperationIfNecessaryWithUUID(*uuid, Error("Override", 3));
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->completions.size(), 1u);
    EXPECT_EQ(delegate->completions[0].first, nullptr);
    EXPECT_EQ(delegate->completions[0].second->domain, "Override");
}

TEST_F(RegistryTest, OptionsWithoutAUsableKindBeginNothing) {
    // The kind 9 is neither of the two known kinds, and the second call has no options at all.
    // Both return no UUID, and running until idle shows that no work was left behind that would
    // still reach the key.
    EXPECT_FALSE(manager->beginAssertionsWithOptions({assertionOptions(9, {})}, std::nullopt, delegate, 0, std::nullopt, nullptr));
    EXPECT_FALSE(manager->beginAssertionsWithOptions({}, std::nullopt, delegate, 0, std::nullopt, nullptr));
    scheduler.runUntilIdle();
    EXPECT_TRUE(key->requests.empty());
}

TEST_F(RegistryTest, AutoFillLookups) {
    auto uuid = manager->beginAssertionsWithOptions({assertionOptions(JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, {})},
                                                    "com.example.app", delegate, 1, HZGlobalFrameIdentifier{4, 5}, nullptr);
    // The request is running, but its requester does not say it is for AutoFill. The delegate is
    // asked at each lookup, so the same operation is found as soon as the flag changes.
    EXPECT_FALSE(manager->autoFillOperationUUIDForApplicationIdentifier("com.example.app"));
    delegate->autoFill = true;
    EXPECT_EQ(manager->autoFillOperationUUIDForApplicationIdentifier("com.example.app"), uuid);
    EXPECT_EQ(manager->autoFillOperationUUIDForWebFrameIdentifier(HZGlobalFrameIdentifier{4, 5}), uuid);
    // No frame matches no operation; it does not stand for any frame.
    EXPECT_FALSE(manager->autoFillOperationUUIDForWebFrameIdentifier(std::nullopt));
    EXPECT_TRUE(manager->isPasskeyAssertionRequestRunning(HZGlobalFrameIdentifier{4, 5}, std::nullopt));
    // The application would match, but the frame number does not, and a given frame is not passed
    // over in favour of the application.
    EXPECT_FALSE(manager->isPasskeyAssertionRequestRunning(HZGlobalFrameIdentifier{4, 6}, "com.example.app"));
    // The completion form answers the same, once: a frame, when given, decides alone.
    struct Case {
        std::optional<HZGlobalFrameIdentifier> frame;
        std::optional<std::string> app;
        bool running;
    };
    for (const auto& c : {Case{HZGlobalFrameIdentifier{4, 5}, std::nullopt, true}, Case{HZGlobalFrameIdentifier{4, 6}, "com.example.app", false},
                          Case{std::nullopt, "com.example.app", true}, Case{std::nullopt, "com.other", false}}) {
        // A list and not a single flag, so that answering twice or not at all would fail as well.
        std::vector<bool> answers;
        manager->getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(c.frame, c.app, [&](bool running) { answers.push_back(running); });
        EXPECT_EQ(answers, std::vector<bool>{c.running});
    }
}

TEST(HZGlobalFrameIdentifierTest, MadeFromTheLibrarysFrameIdentifier) {
    const auto frame = HZGlobalFrameIdentifier::initWithCoreFrameIdentifier(KRTGlobalFrameIdentifier{4, 5});
    EXPECT_EQ(frame.webPageID, 4u);
    EXPECT_EQ(frame.frameID, 5u);
    EXPECT_EQ(frame, (HZGlobalFrameIdentifier{4, 5}));
    // Frames of one page and the same frame number on two pages are told apart.
    EXPECT_NE(frame, (HZGlobalFrameIdentifier{4, 6}));
    EXPECT_NE(frame, (HZGlobalFrameIdentifier{5, 5}));
    EXPECT_LT(frame, (HZGlobalFrameIdentifier{4, 6}));
    // The page is compared before the frame: frame 9 of page 4 comes before frame 0 of page 5.
    EXPECT_LT((HZGlobalFrameIdentifier{4, 9}), (HZGlobalFrameIdentifier{5, 0}));
    EXPECT_EQ(frame.description(), "4.5");
}

std::shared_ptr<JWXPublicKeyCredentialCreationOptions> creationOptions() {
    // A new object for each call, so what one registration writes into its options does not reach
    // the next. User verification and a resident key are both asked for at their strongest, and
    // the security-key test expects both flags in the request to the key.
    auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
    options->relyingPartyIdentifier = "example.com";
    options->challenge = Data(32, 4);
    options->userName = "alice";
    options->userIdentifier = Data{1};
    options->supportedAlgorithmIdentifiers = {-7};
    options->userVerificationPreference = "required";
    options->residentKeyPreference = JWXPublicKeyCredentialCreationOptions::kResidentKeyRequired;
    return options;
}

TEST_F(RegistryTest, SecurityKeyRegistrationThroughThePanel) {
    auto uuid = manager->beginCreatingNewSecurityKeyCredentialIfAvailableWithOptions(creationOptions(), delegate, std::nullopt, nullptr);
    // Looked up before the scheduler runs, while the operation is certain to be there; once the
    // ceremony has ended the same lookup gives null.
    EXPECT_TRUE(manager->operationForUUIDIfExists(uuid)->shouldRequireUserVerification);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->registrations.size(), 1u);
    auto registration = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialRegistration>(delegate->registrations[0].first);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->credentialID, (Data{7, 7}));
    EXPECT_EQ(registration->transports, std::vector<std::string>{"usb"});
    EXPECT_EQ(registration->attachment, std::string(HZFIDOAuthenticatorAttachmentCrossPlatform));
    ASSERT_TRUE(registration->rawClientDataJSON);
    // The options held only a challenge, so the JSON the requester gets back was made for this
    // request.
    EXPECT_FALSE(registration->rawClientDataJSON->empty());
    // In CBOR 0xa3 opens a map of three entries, which is the outer form of a WebAuthn attestation
    // object.
    EXPECT_EQ(registration->attestationObject.at(0), 0xa3);
    const auto& request = key->registrationRequests.at(0);
    EXPECT_TRUE(request.residentKey);
    EXPECT_TRUE(request.requireUserVerification);
    EXPECT_EQ(manager->operationForUUIDIfExists(uuid), nullptr);
}

// Authenticator data with attested credential data ({7, 7} and a small COSE key) followed by
// the extension outputs {"largeBlob": {"supported": true}}.
Data authenticatorDataWithLargeBlobSupport() {
    // Filler in the place of the relying party's hash. Up to the extension outputs the data is 60
    // bytes long: 32 for the hash, 5 for flags and counter, 16 for the AAGUID, 2 for the length, 2
    // for the credential and 3 for its key.
    Data out(32, 0xAB);
    out.insert(out.end(), {0xC5, 0, 0, 0, 0});  // UP | UV | AT | ED, counter 0
    out.insert(out.end(), 16, 0);              // AAGUID
    // The length of the credential identifier comes first, two bytes with the high one leading, so
    // 0x00 0x02 announces {7, 7}. What follows is a CBOR map with a single pair, enough for a
    // parser to find where the key ends and the extensions begin.
    out.insert(out.end(), {0x00, 0x02, 7, 7, 0xA1, 0x01, 0x02});
    const std::string largeBlob = "largeBlob", supported = "supported";
    // 0xA1 opens a map of one pair and 0x69 a text of nine bytes. Both "largeBlob" and "supported"
    // have nine letters, so another word here would need another length byte.
    out.insert(out.end(), {0xA1, 0x69});
    out.insert(out.end(), largeBlob.begin(), largeBlob.end());
    out.insert(out.end(), {0xA1, 0x69});
    out.insert(out.end(), supported.begin(), supported.end());
    // CBOR's true. With it the extension outputs are 23 bytes long, 1 + 1 + 9 + 1 + 1 + 9 + 1, the
    // number the registration test counts back from the end.
    out.push_back(0xF5);
    return out;
}

TEST_F(RegistryTest, RegistrationsReachTheRequesterWithTheirExtensionOutputs) {
    // Both routes get the same bytes from the key, so any difference in what the requester sees
    // comes from the route and not from the key.
    key->registrationAuthenticatorData = authenticatorDataWithLargeBlobSupport();
    struct Case {
        const char* name;
        bool platform;
        bool largeBlobSupported;  // reported to the requester
    };
    for (const auto& c : {Case{"passkey", true, true}, Case{"security key", false, false}}) {
        SCOPED_TRACE(c.name);
        delegate->registrations.clear();
        if (c.platform) manager->createNewPlatformCredentialWithOptions(creationOptions(), nullptr, delegate, std::nullopt, false, nullptr);
        else manager->beginCreatingNewSecurityKeyCredentialIfAvailableWithOptions(creationOptions(), delegate, std::nullopt, nullptr);
        scheduler.runUntilIdle();
        ASSERT_EQ(delegate->registrations.size(), 1u);
        auto registration = std::dynamic_pointer_cast<JWXPublicKeyCredentialRegistration>(delegate->registrations[0].first);
        ASSERT_TRUE(registration);
        // The outputs are there on both routes; what differs is only whether they hold a largeBlob
        // entry.
        ASSERT_TRUE(registration->extensions);
        // The authenticator's largeBlob output is a passkey's business only.
        EXPECT_EQ(registration->extensions->largeBlob.has_value(), c.largeBlobSupported);
        if (c.largeBlobSupported) {
            EXPECT_TRUE(registration->extensions->largeBlob->isSupported);
        }
        // A security key's credential carries the key's own outputs as the panel encoded them.
        if (auto securityKey = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialRegistration>(registration)) {
            // Kept in a variable because both iterators below must belong to one vector; two calls
            // of the function would give iterators of two different ones. The last 23 bytes are
            // the extension map, unchanged from what the key returned.
            const auto authenticatorData = authenticatorDataWithLargeBlobSupport();
            EXPECT_EQ(securityKey->extensionOutputsCBOR, Data(authenticatorData.end() - 23, authenticatorData.end()));
        }
    }
}

// A request's messages are logged in its operation's tracing activity, "PublicKeyCredential
// operation", made under the requester's activity, from its beginning to its end; a request
// that comes without one has a top-level activity.
TEST_F(RegistryTest, ARequestsMessagesAreLoggedInItsActivity) {
    struct Logged {
        std::string message;
        std::uint64_t activity;
        std::string activityName;
        std::uint64_t parent;
    };
    // Guards `logged`, which the sink appends to from whatever thread a message is logged on.
    std::mutex lock;
    std::vector<Logged> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        std::lock_guard held(lock);
        logged.push_back({r.message, r.activityID, r.activityName, r.parentActivityID});
    });
    // Stands for the activity of whoever asks. It is passed to the assertion only, so the
    // registration further down has none to belong to.
    const outside::log::Activity requester("Requester's sign-in");
    auto given = manager->beginAssertionsWithOptions({assertionOptions(JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, {})},
                                                     "com.example.app", delegate, 0, std::nullopt, nullptr, requester);
    ASSERT_TRUE(given);
    scheduler.runUntilIdle();
    manager->assertUsingSecurityKeyCredentialForLoginChoice(delegate->securityKeyChoices.at(0).at(1));
    scheduler.runUntilIdle();
    auto own = manager->createNewPlatformCredentialWithOptions(creationOptions(), nullptr, delegate, std::nullopt, false, nullptr);
    scheduler.runUntilIdle();
    // From here on nothing appends to `logged`, which is why `find` may read it without taking the
    // lock.
    outside::log::setSinkForTesting(nullptr);
    // Gives the first message that starts with the prefix. The UUID in "Beginning operation" tells
    // the two requests' messages apart.
    auto find = [&](const std::string& prefix) -> std::optional<Logged> {
        for (const auto& l : logged)
            if (l.message.rfind(prefix, 0) == 0) return l;
        return std::nullopt;
    };
    const auto assertion = find("Beginning operation " + given->uuidString());
    ASSERT_TRUE(assertion);
    // The request has an activity of its own below the requester's; it does not log in the
    // requester's directly.
    EXPECT_NE(assertion->activity, requester.identifier());
    EXPECT_EQ(assertion->activityName, "PublicKeyCredential operation");
    EXPECT_EQ(assertion->parent, requester.identifier());
    // These messages come from different stages, the making of the panel, the platform step and
    // the end, some of them in work the scheduler ran later. The activity therefore has to travel
    // with the request and not merely with the call that began it.
    for (const std::string message : {"Creating panel ", "Not requesting platform credentials.", "Assertion completed: "}) {
        auto found = find(message);
        ASSERT_TRUE(found) << message;
        EXPECT_EQ(found->activity, assertion->activity) << message;
    }
    const auto registration = find("Beginning operation " + own.uuidString());
    ASSERT_TRUE(registration);
    EXPECT_NE(registration->activity, 0u);
    EXPECT_NE(registration->activity, assertion->activity);
    EXPECT_EQ(registration->activityName, "PublicKeyCredential operation");
    // A parent of 0 marks a top-level activity. The activity itself is not 0 and is not the
    // assertion's, so nothing of the earlier request clings to this one.
    EXPECT_EQ(registration->parent, 0u);
    auto completed = find("Completed registration: 1.");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->activity, registration->activity);
}

TEST_F(RegistryTest, AnExcludedCredentialReachesTheRequesterAsAnError) {
    // The key's refusal reaches the requester in two ways: as an error update while the panel is
    // up, and as a completion without a registration whose error is the panel's invalid-state
    // error and no longer the device's.
    key->excluded = true;
    manager->createNewPlatformCredentialWithOptions(creationOptions(), nullptr, delegate, std::nullopt, false, nullptr);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->registrations.size(), 1u);
    EXPECT_EQ(delegate->registrations[0].first, nullptr);
    EXPECT_TRUE(delegate->registrations[0].second->is(kWevErrorDomain, kWevErrorInvalidState));
    EXPECT_EQ(delegate->errors, std::vector<std::int64_t>{7});  // the panel's exclude-match update
}

TEST_F(RegistryTest, AutoFillOffersTheSynchronisedCandidatesUntilOneIsChosen) {
    manager->setVaultringCoordinator(std::make_shared<keyminder_test::StandInCoordinator>(
        [](const std::string& userHandle, const std::string& rp, const std::string&) -> std::optional<std::string> {
            if (userHandle == outside::base64Encode(Data{1, 1}) && rp == "example.com") return "Work";
            return std::nullopt;
        }));
    const auto providers = keyminder_test::useProviderSwitches(*manager);
    auto operation = begin();
    // Set by hand, because begin() gives no allow list; the check below then shows that the
    // offered passkey carries the operation's flag.
    operation->requestUsedNonEmptyAllowList = true;
    // Differs from alice in more than the name: the fourth argument says that it is not
    // synchronised. That alone keeps it out of AutoFill, while the picker still shows it.
    auto unsynchronised = std::make_shared<WebAuthenticationAssertionResponse>("bob", "Bob", Data{2, 2}, false, "", Data{2}, kProductionGroup);
    manager->operationSelectAssertionResponse(operation, {platformResponse(1, "alice"), unsynchronised}, kSourceLocalAuthenticator,
                                              [](Response) {});
    ASSERT_EQ(delegate->platformChoices.back().size(), 2u);  // both are choices in the picker

    auto [offered, nearby] = manager->autoFillPasskeysForOperationUUID(operation->uuid(), std::nullopt);
    EXPECT_FALSE(nearby);  // this device signs in for no other over the hybrid transport
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].username, "alice");
    EXPECT_EQ(offered[0].customTitle, "Work");
    EXPECT_EQ(offered[0].relyingPartyIdentifier, "example.com");
    EXPECT_EQ(offered[0].identifier.credentialID, outside::base64Encode(Data{1}));
    EXPECT_EQ(offered[0].operationUUID, operation->uuid());
    EXPECT_TRUE(offered[0].requestUsedNonEmptyAllowList);
    EXPECT_FALSE(offered[0].shouldRequireUserVerification);

    // A passkey provider extension keeps the platform's own passkeys out of AutoFill only while
    // AutoFill from the password manager is off.
    struct Case {
        const char* name;
        std::optional<std::string> url;
        bool extensionSupportsPasskeys, autoFillFromPasswordManager;
        std::size_t expected;
    };
    // The page has to fit the relying party, so another page gets nothing even with AutoFill from
    // the password manager on. The last two cases differ only in that switch: with a passkey
    // provider present alice is offered while it is on and withheld while it is off.
    for (const auto& c : {Case{"the request's page", "https://example.com", false, false, 1}, Case{"another page", "https://evil.test", false, true, 0},
                          Case{"a passkey provider beside the password manager", std::nullopt, true, true, 1},
                          Case{"a passkey provider instead of the password manager", std::nullopt, true, false, 0}}) {
        providers.set(c.extensionSupportsPasskeys, c.autoFillFromPasswordManager);
        const auto url = c.url ? outside::URL::parse(*c.url) : std::nullopt;
        EXPECT_EQ(manager->autoFillPasskeysForOperationUUID(operation->uuid(), url).first.size(), c.expected) << c.name;
    }
    // With the provider's passkey support off again, the two empty answers that follow can only
    // come from the unknown UUID and from the choice having been made.
    providers.set(false);
    EXPECT_TRUE(manager->autoFillPasskeysForOperationUUID(outside::UUID(), std::nullopt).first.empty());
    operation->selectPlatformAssertion(platformResponse(1, "alice"));
    // Checked before the scheduler runs: the offer ends with the choice itself and does not wait
    // for the request to be finished.
    EXPECT_TRUE(manager->autoFillPasskeysForOperationUUID(operation->uuid(), std::nullopt).first.empty());
    scheduler.runUntilIdle();
}

TEST_F(RegistryTest, ChoosingAPlatformCandidateRecordsItsUseExceptForTheVendorAccount) {
    std::vector<std::vector<std::string>> uses;
    manager->setVaultringCoordinator(std::make_shared<keyminder_test::StandInCoordinator>(
        nullptr, [&](const std::string& userHandle, const std::string& rp, const std::string& group, outside::Date,
                     const std::shared_ptr<KRTSavedAccountContext>& context) {
            // A use without a context is noted as "none", which keeps it apart from one in the
            // context named "default".
            uses.push_back({userHandle, rp, group, context ? context->name() : "none"});
        }));
    // The same choice is made for two relying parties. Both requests complete with carol, but
    // `uses` ends with one entry, that of example.com, so the exception touches the record and not
    // the sign-in.
    for (const char* rp : {"example.com", "zantic.com"}) {
        auto operation = manager->newOperation(rp, delegate, std::nullopt, std::nullopt, false, std::nullopt, nullptr);
        operation->assertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindPlatform, rp, Data(32, 1), std::nullopt, std::nullopt);
        std::vector<Response> chosen;
        manager->operationSelectAssertionResponse(operation, {platformResponse(3, "carol")}, kSourceLocalAuthenticator,
                                                  [&](Response r) { chosen.push_back(r); });
        // Only the choice is handed over, without a saved-account context, and the use is recorded
        // under "default".
        manager->assertUsingPlatformCredentialForLoginChoice(delegate->platformChoices.back().at(0), nullptr);
        scheduler.runUntilIdle();
        ASSERT_EQ(chosen.size(), 1u) << rp;
        EXPECT_EQ(chosen[0]->name(), "carol");
    }
    EXPECT_EQ(uses, (std::vector<std::vector<std::string>>{{outside::base64Encode(Data{3, 3}), "example.com", "", "default"}}));

    // An AutoFill pick is used in the saved-account context it names.
    uses.clear();
    auto operation = manager->newOperation("example.com", delegate, std::nullopt, std::nullopt, false, std::nullopt, nullptr);
    manager->operationSelectAssertionResponse(operation, {platformResponse(3, "carol")}, kSourceLocalAuthenticator, [](Response) {});
    // AutoFill names the passkey by its identifier and the operation by its UUID, since it has no
    // choice object to give back. The context goes through to the coordinator under its own name.
    manager->assertUsingAutoFillPasskeyWithIdentifier(*delegate->platformChoices.back().at(0).identifier, nullptr,
                                                      std::make_shared<KRTSavedAccountContext>("private browsing"), operation->uuid());
    scheduler.runUntilIdle();
    EXPECT_EQ(uses, (std::vector<std::vector<std::string>>{{outside::base64Encode(Data{3, 3}), "example.com", "", "private browsing"}}));
}

TEST_F(RegistryTest, ProviderExtensionsGetTheRunningRequestsParameters) {
    const auto providers = keyminder_test::useProviderSwitches(*manager, true);
    auto withOptions = manager->newOperation("example.com", delegate, "com.example.app", HZGlobalFrameIdentifier{1, 2}, true, std::nullopt, nullptr);
    auto options = assertionOptions(JWXPublicKeyCredentialAssertionOptions::kKindPlatform, {4, 5}, "required");
    options->clientDataJSON = Data{'{', '}'};
    // As the beginning of the assertion leaves them: the hash of the JSON completed.
    PublicKeyCredentialManager::computeClientDataIfNeededForAssertionOptions(*options);
    options->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>();
    withOptions->assertionOptions = options;
    // The hybrid lookup picks the operation whose requester says it is a hybrid one. A second
    // delegate keeps it from finding the first operation, which has options and would answer.
    auto cableDelegate = std::make_shared<RecordingDelegate>();
    cableDelegate->cable = true;
    auto withoutOptions = manager->newOperation("example.com", cableDelegate, "com.example.bare", std::nullopt, false, std::nullopt, nullptr);

    using Ask = std::function<void(PublicKeyCredentialManager::RequestParametersCompletion)>;
    struct Case {
        const char* name;
        bool supported;
        Ask ask;
        bool answered;
    };
    // Only the first two cases get parameters. The others fail each for one reason: the
    // extensions' support is off, the application is unknown, or the operation found has no
    // assertion options.
    const Case cases[] = {
        {"by application", true, [&](auto done) { manager->getPasskeyAssertionRequestParametersForApplicationIdentifier("com.example.app", done); }, true},
        {"by frame", true, [&](auto done) { manager->getPasskeyAssertionRequestParametersForWebFrameIdentifier({1, 2}, done); }, true},
        {"no extension supports passkeys", false,
         [&](auto done) { manager->getPasskeyAssertionRequestParametersForApplicationIdentifier("com.example.app", done); }, false},
        {"unknown application", true, [&](auto done) { manager->getPasskeyAssertionRequestParametersForApplicationIdentifier("com.other", done); }, false},
        {"no assertion options", true, [&](auto done) { manager->getPasskeyAssertionRequestParametersForApplicationIdentifier("com.example.bare", done); }, false},
        {"hybrid request without assertion options", true, [&](auto done) { manager->getPasskeyAssertionRequestParametersForCABLE(done); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        providers.set(c.supported);
        int calls = 0;
        std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters;
        c.ask([&](auto answer) {
            ++calls;
            parameters = std::move(answer);
        });
        // The completion runs exactly once, also when the answer is nothing, so a caller that
        // waits for it is never left hanging.
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(parameters != nullptr, c.answered);
        if (!c.answered) continue;
        EXPECT_EQ(parameters->relyingPartyIdentifier(), "example.com");
        const auto hash = outside::crypto::Sha256::hash(Data{'{', '}'});
        EXPECT_EQ(parameters->clientDataHash(), Data(hash.begin(), hash.end()));
        EXPECT_EQ(parameters->userVerificationPreference(), "required");
        EXPECT_EQ(parameters->allowedCredentials(), (std::vector<Data>{Data{4}, Data{5}}));
        ASSERT_TRUE(parameters->extensionInput());
        // This compares pointers: the extension inputs are the requester's own object and not a
        // rebuilt one.
        EXPECT_EQ(parameters->extensionInput()->coreExtensions(), options->extensions);
    }
    // The hybrid variant finds its operation by the requester, not by a key.
    withoutOptions->assertionOptions = withOptions->assertionOptions;
    std::shared_ptr<const HZPasskeyCredentialRequestParameters> cable;
    manager->getPasskeyAssertionRequestParametersForCABLE([&](auto answer) { cable = std::move(answer); });
    EXPECT_TRUE(cable);
}

TEST(MediationRequirement, ByRequestStyle) {
    // The styles 0 and 2 share one requirement and 1 has another. Values outside the known ones,
    // above as well as below, give 0.
    for (auto [style, mediation] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 3}, {2, 1}, {5, 0}, {-1, 0}})
        EXPECT_EQ(PublicKeyCredentialManager::mediationRequirementForRequestStyle(style), mediation) << style;
}

}  // namespace
