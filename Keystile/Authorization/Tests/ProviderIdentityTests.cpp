// Identities, requests and parameters that provider extensions receive: conversions from
// identity store records and login choices, the identity store's lookup by service, and the
// archives of the request parameters.
#include <gtest/gtest.h>

#include "Keystile/Authorization/ProviderData/HZCredentialIdentityStore.h"
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/Authorization/Tests/IdentityServiceStandIn.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJOneTimeCodeCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

using outside::Data;
using T = HZCredentialServiceIdentifierType;

namespace {

// The provider that owns the records. Its "store-7" is the text that identities must later report
// as their store identifier.
std::shared_ptr<const XJCredentialProviderExtensionState> owner() {
    return std::make_shared<XJCredentialProviderExtensionState>(true, false, "Example", "store-7", "com.example.app", "com.example.app.ext");
}

// Builds a record of the requested kind with the same record identifier, user, rank and owner each
// time, so only the service and its raw type vary. The expected "rec-1", "alice" and 4 below come
// from here.
template <typename Record>
std::shared_ptr<Record> record(std::string service, std::int64_t type) {
    auto r = std::make_shared<Record>(1, std::move(service), type, std::nullopt, "rec-1", "alice", 4, owner());
    return r;
}

}  // namespace

TEST(StoreRecords, PasswordAndCodeIdentitiesDeriveTheirServiceDifferently) {
    struct Case {
        const char* service;
        std::int64_t rawType;
        T type;
        std::optional<std::string> passwordName, codeName;
    };
    // Raw types 0, 1 and 2 are domain, URL and app; other numbers, here 9 and -1, fall back to
    // domain. The password identity shows the service text whole in every row. The code identity
    // derives a name by type: the domain itself, the host login.example.com for the URL, and none
    // for the app.
    const Case cases[] = {
        {"example.com", 0, T::domain, "example.com", "example.com"},
        {"https://login.example.com/a", 1, T::URL, "https://login.example.com/a", "login.example.com"},
        {"com.example.app", 2, T::app, "com.example.app", std::nullopt},
        {"example.com", 9, T::domain, "example.com", "example.com"},
        {"example.com", -1, T::domain, "example.com", "example.com"},
    };
    for (const auto& c : cases) {
        const auto password = HZPasswordCredentialIdentity::initWithFoundationCredentialIdentity(
            *record<XJPasswordCredentialIdentity>(c.service, c.rawType));
        const auto code = HZOneTimeCodeCredentialIdentity::initWithFoundationCredentialIdentity(
            *record<XJOneTimeCodeCredentialIdentity>(c.service, c.rawType));
        // Both identities are read through their shared base, because these fields must agree. The
        // display names differ by kind and are checked after the loop.
        for (const HZCredentialIdentityPrivate* identity : {static_cast<const HZCredentialIdentityPrivate*>(password.get()),
                                                            static_cast<const HZCredentialIdentityPrivate*>(code.get())}) {
            EXPECT_EQ(identity->serviceIdentifier()->type(), c.type) << c.service;
            EXPECT_EQ(identity->serviceIdentifier()->identifier(), c.service);
            EXPECT_EQ(identity->user(), "alice");
            EXPECT_EQ(identity->recordIdentifier(), "rec-1");
            EXPECT_EQ(identity->rank(), 4);
            EXPECT_EQ(identity->credentialIdentityStoreIdentifier(), "store-7");
        }
        EXPECT_EQ(password->serviceIdentifier()->displayName(), c.passwordName) << c.service;
        EXPECT_EQ(code->serviceIdentifier()->displayName(), c.codeName) << c.service;
        // A code identity has a label where a password identity has a user, and it is filled from
        // the record's user.
        EXPECT_EQ(code->label(), "alice");
    }

    // A record read without its provider names no store.
    auto loose = std::make_shared<XJPasswordCredentialIdentity>("example.com", 0, std::nullopt, "rec", "bob", 0);
    // There is no owner to take a store identifier from, so it has to be unset.
    EXPECT_FALSE(HZPasswordCredentialIdentity::initWithFoundationCredentialIdentity(*loose)->credentialIdentityStoreIdentifier());
}

TEST(StoreRecords, ServiceKindInTheCoreNumbering) {
    // The cast lets the enum hold numbers outside its three cases. Those fold to 0, the domain, so
    // 3 and -4 both come out as 0 and do not pass through unchanged.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-4, 0}};
    for (const auto& [raw, core] : cases)
        EXPECT_EQ(HZCredentialServiceIdentifier("x", static_cast<T>(raw), std::nullopt).krtServiceIdentifierType(), core) << raw;
}

// The lookup asks the identity service once with the service folded into its numbering and
// the kinds masked, and hands over what the service returned, as it came.
TEST(IdentityStoreLookup, AsksOnceWithTheFoldedArgumentsAndHandsOverWhatTheServiceReturned) {
    // A passkey record takes other constructor arguments than record() passes, so it is built by
    // hand and given its owner afterwards.
    auto passkey = std::make_shared<XJPasskeyCredentialIdentity>(1, "example.com", 0, "rec-p", "carol", 2, "AQID", "BAU=");
    passkey->setOwningExtensionState(owner());
    // Beside the three usual kinds the list holds a plain base record and a null. A lookup that
    // converted, filtered or sorted by kind would change one of them, and the comparisons below
    // would notice.
    const HZCredentialIdentityStore::IdentityList records = {
        record<XJPasswordCredentialIdentity>("example.com", 0), passkey, record<XJOneTimeCodeCredentialIdentity>("example.com", 0),
        record<XJCredentialIdentity>("example.com", 0), nullptr};
    auto service = std::make_shared<IdentityServiceStandIn>();
    // The completion runs inside the fetch itself, so the answer is there as soon as the lookup
    // returns and the test needs no wait.
    service->answerFetch = [&](auto completion) { completion(records); };
    HZCredentialIdentityStore store(service);

    using Fetch = IdentityServiceStandIn::Fetch;
    struct Case {
        std::shared_ptr<const HZCredentialServiceIdentifier> service;
        HZCredentialIdentityTypes types;
        Fetch expected;
    };
    // Each row ends with the arguments the service must see. No service becomes empty text with
    // type 0. Kinds 0 means no choice was made and becomes 7, that is 1 | 2 | 4. The unknown bit 8
    // is masked away, so 8 | 1 leaves 1, while 8 alone leaves 0 and is not widened to 7. Service
    // type 6 folds to 0.
    const Case cases[] = {
        {nullptr, 0, {"", 0, 7}},
        {std::make_shared<HZCredentialServiceIdentifier>("https://a.example/", T::URL), 2, {"https://a.example/", 1, 2}},
        {std::make_shared<HZCredentialServiceIdentifier>("com.example.app", T::app, "App"), 8 | 1, {"com.example.app", 2, 1}},
        {std::make_shared<HZCredentialServiceIdentifier>("example.com", static_cast<T>(6), std::nullopt), 4, {"example.com", 0, 4}},
        {std::make_shared<HZCredentialServiceIdentifier>("example.com", T::domain), 8, {"example.com", 0, 0}},  // no known kind
    };
    for (const auto& c : cases) {
        // Cleared for each row, since the count below must cover one lookup. The waiting lookup at
        // the end of the round adds a fetch of its own, which is wiped here too.
        service->fetches.clear();
        std::vector<HZCredentialIdentityStore::IdentityList> answers;
        store.getCredentialIdentitiesForService(c.service, c.types, [&](auto list) { answers.push_back(std::move(list)); });
        ASSERT_EQ(service->fetches.size(), 1u);
        EXPECT_EQ(service->fetches[0].service, c.expected.service);
        EXPECT_EQ(service->fetches[0].serviceType, c.expected.serviceType);
        EXPECT_EQ(service->fetches[0].types, c.expected.types);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], records);  // the same objects, none dropped or converted
        // The waiting form must give the same result as the callback form. The lists hold shared
        // pointers, so equality means the same objects in the same order.
        const auto waited = store.credentialIdentities(c.service, c.types);
        ASSERT_TRUE(waited) << waited.error().debugDescription();
        EXPECT_EQ(*waited, records);
    }
}

TEST(IdentityStoreLookup, AServiceThatNeverAnswersFailsTheLookup) {
    // One lookup is dropped unanswered; the other is kept and answered only after the wait.
    // Neither may pass for a store without identities, which answers an empty list.
    std::vector<XJBrokerwellProxy::FetchCompletion> kept;
    auto dropping = std::make_shared<IdentityServiceStandIn>();
    // The completion is a by-value parameter, so it is destroyed uncalled when this returns.
    dropping->answerFetch = [](auto) {};
    auto keeping = std::make_shared<IdentityServiceStandIn>();
    keeping->answerFetch = [&](auto completion) { kept.push_back(std::move(completion)); };
    // The kept completion can only run out its time, so its store gets 20 ms and not the default
    // deadline.
    const std::pair<HZCredentialIdentityStore, std::chrono::milliseconds> stores[] = {
        {HZCredentialIdentityStore(dropping), HZCredentialIdentityStore::kLookupDeadline},
        {HZCredentialIdentityStore(keeping), std::chrono::milliseconds(20)}};
    for (const auto& [store, deadline] : stores) {
        const auto answer = store.credentialIdentities(nullptr, 0, deadline);
        ASSERT_FALSE(answer);
        // Both kinds of silence give the same error, so a caller learns that no answer came but
        // not why.
        EXPECT_TRUE(answer.error().is(HZCredentialIdentityStoreErrorDomain, 0));
    }
    // The contrast to the two stores above: this service does answer, with an empty list, and the
    // lookup succeeds.
    HZCredentialIdentityStore empty(std::make_shared<IdentityServiceStandIn>());
    const auto none = empty.credentialIdentities(nullptr, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ASSERT_EQ(kept.size(), 1u);
    // The answer comes after credentialIdentities has returned its error. The completion may
    // therefore not touch anything that lived only in the waiting call, or this line would reach
    // into a frame that is gone.
    kept[0]({record<XJPasswordCredentialIdentity>("example.com", 0)});
}

namespace {

// A login choice with known values in the fields the tests read; only the excluded credentials
// vary between callers.
JWXPlatformPublicKeyCredentialLoginChoice passkeyChoice(std::vector<Data> excluded = {}) {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
    fields.relyingPartyIdentifier = "example.com";
    fields.userVisibleName = "Alice";
    JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest f;
    f.name = "alice@example.com";
    f.credentialID = "AQID";
    f.userHandle = "not base64!";
    f.externalRecordIdentifier = "rec-9";
    f.clientDataHash = Data(32, 0x11);
    f.userVerificationPreference = "required";
    f.supportedAlgorithms = {-7, -257};
    f.excludedCredentialIDs = std::move(excluded);
    return JWXPlatformPublicKeyCredentialLoginChoice(std::move(fields), std::move(f));
}

}  // namespace

TEST(PasskeyLoginChoices, BuildIdentitiesAndRequests) {
    const auto identity = HZPasskeyCredentialIdentity::initWithLoginChoice(passkeyChoice());
    EXPECT_EQ(identity->relyingPartyIdentifier(), "example.com");
    EXPECT_EQ(identity->userName(), "alice@example.com");
    EXPECT_EQ(identity->credentialID(), (Data{1, 2, 3}));
    EXPECT_TRUE(identity->userHandle().empty());  // not Base64: no bytes
    EXPECT_EQ(identity->recordIdentifier(), "rec-9");
    // The choice carries neither a rank nor a store, so the identity gets rank 0 and an unset
    // store identifier.
    EXPECT_EQ(identity->rank(), 0);
    EXPECT_FALSE(identity->credentialIdentityStoreIdentifier());

    auto input = std::make_shared<HZPasskeyAssertionCredentialExtensionInput>();
    // The type of the extension input decides the kind of request: an assertion input gives an
    // assertion, a registration input a registration. The choice here excludes a credential, yet
    // the assertion reports no exclusion list at all.
    const auto assertion = HZPasskeyCredentialRequest::initWithLoginChoice(passkeyChoice({Data{7}}), input);
    EXPECT_EQ(assertion->type(), HZCredentialRequestType::passkeyAssertion);
    EXPECT_FALSE(assertion->excludedCredentials());
    EXPECT_EQ(assertion->assertionExtensionInput(), input);
    EXPECT_EQ(assertion->clientDataHash(), Data(32, 0x11));
    EXPECT_EQ(assertion->userVerificationPreference(), "required");
    EXPECT_EQ(assertion->supportedAlgorithms(), (std::vector<std::int64_t>{-7, -257}));

    const auto registration = HZPasskeyCredentialRequest::initWithLoginChoice(
        passkeyChoice({Data{1}, Data{2}, Data{3}}), std::make_shared<HZPasskeyRegistrationCredentialExtensionInput>());
    EXPECT_EQ(registration->type(), HZCredentialRequestType::passkeyRegistration);
    ASSERT_TRUE(registration->excludedCredentials());
    ASSERT_EQ(registration->excludedCredentials()->size(), 3u);
    // Checks the order as well as the content: the entry at index i must hold the single byte i +
    // 1, so index 2 holds 3.
    for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ((*registration->excludedCredentials())[i]->credentialID(), Data{std::uint8_t(i + 1)});
    EXPECT_FALSE(registration->assertionExtensionInput());
    // Compared by value with the identity built directly from a choice without exclusions, so the
    // excluded credentials must leave the identity itself untouched.
    EXPECT_EQ(*registration->credentialIdentity(), *identity);
}

TEST(PasskeyRequests, PublicFormsSetTypeAndInputs) {
    auto identity = std::make_shared<HZPasskeyCredentialIdentity>("example.com", "alice", Data{1}, Data{2}, std::nullopt);
    auto assertionInput = std::make_shared<HZPasskeyAssertionCredentialExtensionInput>();
    auto registrationInput = std::make_shared<HZPasskeyRegistrationCredentialExtensionInput>();
    using R = HZPasskeyCredentialRequest;
    const std::shared_ptr<R> requests[] = {
        R::requestWithCredentialIdentity(identity, Data(32), "preferred", {-7}),
        R::requestWithCredentialIdentity(identity, Data(32), "preferred", {-7}, assertionInput),
        R::requestWithCredentialIdentity(identity, Data(32), "preferred", {-7}, registrationInput),
        R::requestWithCredentialIdentity(identity, static_cast<HZCredentialRequestType>(7), Data(32), "preferred", {-7}),
    };
    // The chosen overload sets the type: no input or an assertion input gives 1, a registration
    // input gives 2. The form that takes the type keeps whatever number it is given, even 7, which
    // belongs to no known type.
    const std::int64_t types[] = {1, 1, 2, 7};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<std::int64_t>(requests[i]->type()), types[i]) << i;
        // None of these forms takes an exclusion list, so it stays unset, which is not the same as
        // empty.
        EXPECT_FALSE(requests[i]->excludedCredentials()) << i;
    }
    using Kind = HZPasskeyCredentialExtensionInput::Kind;
    // extensionInput() folds the two possible inputs into one tagged value; with neither set its
    // kind is none.
    EXPECT_EQ(requests[0]->extensionInput().kind(), Kind::none);
    EXPECT_EQ(requests[1]->assertionExtensionInput(), assertionInput);
    EXPECT_EQ(requests[1]->extensionInput().kind(), Kind::assertion);
    EXPECT_EQ(requests[1]->extensionInput().assertionInput(), assertionInput);
    EXPECT_EQ(requests[2]->registrationExtensionInput(), registrationInput);
    EXPECT_EQ(requests[2]->extensionInput().kind(), Kind::registration);
    EXPECT_EQ(requests[2]->extensionInput().registrationInput(), registrationInput);
    // Both inputs set (only the designated initializer allows it): the assertion's wins.
    const HZPasskeyCredentialRequest both(identity, Data(32), "preferred", {-7}, HZCredentialRequestType::passkeyAssertion, std::nullopt,
                                          registrationInput, assertionInput);
    EXPECT_EQ(both.extensionInput().kind(), Kind::assertion);
    EXPECT_FALSE(requests[2]->assertionExtensionInput());
}

TEST(PasskeyLoginChoices, AccountRegistrationWaitsForTheContactValue) {
    struct Case {
        const char* name;
        std::optional<std::string> contact;
        bool hasHash;
        bool expectRequest;
    };
    // A request needs both the contact value and the client data hash. Leaving out either one must
    // still end in one call of the completion, with a null request.
    const Case cases[] = {
        {"contact and hash", "alice@example.com", true, true},
        {"no contact", std::nullopt, true, false},
        {"no client data hash", "alice@example.com", false, false},
    };
    for (const auto& c : cases) {
        auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
        options->relyingPartyIdentifier = "example.com";
        options->userName = "placeholder";
        options->userIdentifier = Data{9, 9};
        options->supportedAlgorithmIdentifiers = {-7};
        if (c.hasHash) options->clientDataHash = Data(32, 0x22);
        // The contact value arrives later, as the user types it.
        JWXPasskeyAccountRegistrationLoginChoice::ContactCompletion deliver;
        // Keeps the completion instead of answering, so the test decides when the contact value
        // arrives and can look at the state before that.
        const JWXPasskeyAccountRegistrationLoginChoice choice(options, [&](auto completion) { deliver = std::move(completion); });

        int calls = 0;
        std::shared_ptr<HZPasskeyCredentialRequest> request;
        HZPasskeyCredentialRequest::initWithLoginChoice(choice, [&](auto r) {
            ++calls;
            request = std::move(r);
        });
        // Nothing may be reported before the contact value is known, not even the failure of the
        // row without a hash, which could have been seen at once.
        EXPECT_EQ(calls, 0) << c.name;
        ASSERT_TRUE(deliver);
        deliver(c.contact);
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(request != nullptr, c.expectRequest) << c.name;
        // The options take over the contact value as user name and display name even when no
        // request comes of it, as in the row without a hash. The name set earlier is overwritten.
        if (c.contact) {
            EXPECT_EQ(options->userName, *c.contact) << c.name;
            EXPECT_EQ(options->userDisplayName, c.contact) << c.name;
        }
        if (!request) continue;
        EXPECT_EQ(request->type(), HZCredentialRequestType::passkeyRegistration);
        EXPECT_EQ(request->userVerificationPreference(), "discouraged");
        EXPECT_EQ(request->supportedAlgorithms(), (std::vector<std::int64_t>{-7}));
        EXPECT_EQ(request->credentialIdentity()->userName(), *c.contact);
        // A registration has no credential yet, so the identity's credential ID is empty, while
        // its user handle is the user identifier from the options.
        EXPECT_TRUE(request->credentialIdentity()->credentialID().empty());
        EXPECT_EQ(request->credentialIdentity()->userHandle(), (Data{9, 9}));
        EXPECT_EQ(request->credentialIdentity()->relyingPartyIdentifier(), "example.com");
    }
}

TEST(PasskeyRequestParameters, ArchiveCopyAndRefuseNonBytes) {
    auto input = std::make_shared<HZPasskeyAssertionCredentialExtensionInput>();
    const HZPasskeyCredentialRequestParameters parameters("example.com", Data(32, 1), "preferred", {Data{1}, Data{2, 3}}, input);
    EXPECT_EQ(parameters.extensionInput()->coreExtensions(), input->coreExtensions());  // copied holder, shared container
    EXPECT_EQ(parameters.copy()->extensionInput()->coreExtensions(), input->coreExtensions());

    auto bytes = outside::KeyedArchiver::archivedData(parameters);
    ASSERT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyCredentialRequestParameters>(
        *bytes, {HZPasskeyCredentialRequestParameters::kClassName});
    ASSERT_TRUE(back.ok()) << back.error().debugDescription();
    EXPECT_EQ((*back)->relyingPartyIdentifier(), "example.com");
    EXPECT_EQ((*back)->clientDataHash(), Data(32, 1));
    EXPECT_EQ((*back)->userVerificationPreference(), "preferred");
    EXPECT_EQ((*back)->allowedCredentials(), (std::vector<Data>{Data{1}, Data{2, 3}}));
    // Only the presence of the extension input is checked after the archive, not its content.
    EXPECT_TRUE((*back)->extensionInput());

    // The same archive with a text among the credential identifiers is refused.
    class Tampered : public outside::SecureCoding {
    public:
        // Reports the real class name, so the unarchiver hands this data to the decoder of the
        // request parameters.
        std::string_view archiveClassName() const override { return HZPasskeyCredentialRequestParameters::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override {
            coder.encodeString("relyingPartyIdentifier", "example.com");
            // The first identifier is proper bytes and the second is text, so a decoder has to
            // check every element and not just the first.
            coder.encodeValue("allowedCredentials", outside::Value(outside::Value::Array{outside::Value(Data{1}), outside::Value("id")}));
        }
    };
    auto tampered = outside::KeyedArchiver::archivedData(Tampered());
    ASSERT_TRUE(tampered.ok());
    EXPECT_FALSE(outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyCredentialRequestParameters>(
                     *tampered, {HZPasskeyCredentialRequestParameters::kClassName})
                     .ok());
}
