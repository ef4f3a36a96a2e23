// Passkey and security-key requests: defaults, conversion into the core options, extension
// accessors, archiving; and the results and small value classes around them.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationAccountCreationProvider.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/Authorization/HZAuthorizationSecurityKeyPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialBase.h"
#include "Outside/Base/Coding.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDCredential.h"

using outside::Data;

namespace {

// Archives an object and reads it back as T, admitting only the classes in allowed. A failure in
// either step gives null, so a refused archive shows at the caller as a null pointer and its error
// text is not kept.
template <typename T>
std::shared_ptr<T> roundTrip(const T& object, outside::AllowedClasses allowed) {
    auto bytes = outside::KeyedArchiver::archivedData(object);
    if (!bytes) return nullptr;
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<T>(*bytes, allowed);
    return back ? *back : nullptr;
}

std::string text(const std::optional<Data>& d) { return d ? std::string(d->begin(), d->end()) : "<none>"; }

// Each call makes a new provider under shared ownership. A request keeps the shared provider it
// was made from, so the tests can call a factory method straight on this temporary.
auto platform() { return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>("example.com"); }
auto securityKey() { return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>("example.com"); }

}  // namespace

TEST(PlatformRequests, DefaultsAndConversion) {
    auto assertion = platform()->createCredentialAssertionRequestWithChallenge(Data{1, 2});
    EXPECT_EQ(assertion->userVerificationPreference(), "preferred");
    EXPECT_TRUE(assertion->shouldShowHybridTransport());
    EXPECT_FALSE(assertion->allowedCredentials());
    auto options = assertion->coreCredentialAssertionOptions();
    // Kind 1 marks a platform assertion; a security-key assertion gives 2, as the next test shows.
    EXPECT_EQ(options->kind, 1);
    // The sense turns around on the way into the core: the request says whether to show hybrid
    // transport, the options whether to hide it. So true becomes false here, and after the setter
    // below false becomes true.
    EXPECT_FALSE(options->shouldHideHybrid);
    EXPECT_EQ(options->challenge, (Data{1, 2}));
    EXPECT_EQ(options->extensions, assertion->extensions());  // shared, not copied
    assertion->setShouldShowHybridTransport(false);
    // The options are asked for again after the setter, because the new conversion is what carries
    // the changed flag.
    EXPECT_TRUE(assertion->coreCredentialAssertionOptions()->shouldHideHybrid);

    auto registration = platform()->createCredentialRegistrationRequestWithChallenge(Data{3}, "alice", Data{4});
    // A fresh registration has an empty display name, not an unset one. The archive test below
    // sets it to nullopt to keep the two states apart.
    EXPECT_EQ(registration->displayName(), "");
    EXPECT_EQ(registration->attestationPreference(), "none");
    EXPECT_EQ(registration->requestStyle(), 0);
    auto creation = registration->coreCredentialCreationOptions();
    // The request was given no algorithms; a platform registration supplies -7 itself. A
    // security-key registration leaves the list empty instead, so the two conversions cannot share
    // this step.
    EXPECT_EQ(creation->supportedAlgorithmIdentifiers, std::vector<std::int64_t>{-7});
    EXPECT_EQ(creation->userName, "alice");
    EXPECT_EQ(creation->userIdentifier, Data{4});
}

TEST(PlatformRequests, ClientDataChoosesTheJSONAndOrigin) {
    // The three bytes split into the six-bit groups 62, 63, 60 and 0, which URL-safe Base64 writes
    // as "-_8A". Groups 62 and 63 are the two where the standard alphabet would give "+" and "/",
    // so a wrong alphabet shows in the JSON below.
    auto clientData = std::make_shared<HZPublicKeyCredentialClientDataObject>(Data{0xFB, 0xFF, 0x00}, "https://example.com");
    auto assertion = platform()->createCredentialAssertionRequestWithClientData(clientData);
    auto options = assertion->coreCredentialAssertionOptions();
    // A request made from client data carries no bare challenge. The challenge travels inside the
    // JSON, and having both set would leave open which one is signed.
    EXPECT_FALSE(options->challenge);
    // The whole text is compared, including the order of the members, because in WebAuthn the
    // signature covers a hash of exactly these bytes. The type is "webauthn.get" for an assertion
    // and "webauthn.create" for the registrations further down.
    EXPECT_EQ(text(options->clientDataJSON), R"({"type":"webauthn.get","challenge":"-_8A","origin":"https://example.com"})");
    EXPECT_EQ(options->origin, "https://example.com");
    // With both, a platform assertion signs the challenge; a security-key assertion the client data.
    assertion->setChallenge(Data{1});
    EXPECT_EQ(assertion->coreCredentialAssertionOptions()->challenge, Data{1});
    auto keyAssertion = securityKey()->createCredentialAssertionRequestWithClientData(clientData);
    keyAssertion->setChallenge(Data{1});
    keyAssertion->setAppID("https://example.com/app-id.json");
    auto keyOptions = keyAssertion->coreCredentialAssertionOptions();
    EXPECT_EQ(keyOptions->kind, 2);
    // The same two inputs as for the platform assertion, with the opposite outcome: the challenge
    // is left out and the JSON stays. A conversion shared by both request kinds would break one of
    // these checks.
    EXPECT_FALSE(keyOptions->challenge);
    EXPECT_TRUE(keyOptions->clientDataJSON);
    EXPECT_EQ(keyOptions->appIDForSecurityKeys, "https://example.com/app-id.json");

    // The top origin is kept on the client data but never claimed in its JSON, whatever the
    // cross-origin flag says.
    clientData->setTopOrigin("https://top.example");
    // Flag 0 writes no crossOrigin member, 1 writes true and 2 writes false. The member comes
    // after the origin, so the expected text is put together from a fixed head, this piece and the
    // closing brace.
    const std::pair<std::int64_t, const char*> flags[] = {{0, ""}, {1, R"(,"crossOrigin":true)"}, {2, R"(,"crossOrigin":false)"}};
    for (const auto& [flag, member] : flags) {
        // One client data object is changed from round to round, and a new registration is made
        // after each change, so each JSON must show the flag set just before it.
        clientData->setCrossOrigin(flag);
        auto registration = platform()->createCredentialRegistrationRequestWithClientData(clientData, "alice", Data{4});
        EXPECT_EQ(text(registration->coreCredentialCreationOptions()->clientDataJSON),
                  std::string(R"({"type":"webauthn.create","challenge":"-_8A","origin":"https://example.com")") + member + "}")
            << flag;
    }
    EXPECT_EQ(clientData->topOrigin(), "https://top.example");
}

TEST(PlatformRequests, SupportedStyles) {
    auto assertion = platform()->createCredentialAssertionRequestWithChallenge(Data{1});
    auto registration = platform()->createCredentialRegistrationRequestWithChallenge(Data{1}, "a", Data{2});
    auto key = securityKey()->createCredentialAssertionRequestWithChallenge(Data{1});
    // Each entry holds a style number and then the answers of the platform assertion, the platform
    // registration and the security-key assertion. Style 0 works for all three, style 1 only for
    // the platform assertion, and style 2 for both platform requests.
    const std::pair<int, std::array<bool, 3>> expectations[] = {{0, {true, true, true}}, {1, {true, false, false}}, {2, {true, true, false}}};
    for (const auto& [style, expected] : expectations) {
        const auto s = static_cast<HZAuthorizationRequestStyle>(style);
        EXPECT_EQ(assertion->supportsStyle(s), expected[0]) << style;
        EXPECT_EQ(registration->supportsStyle(s), expected[1]) << style;
        EXPECT_EQ(key->supportsStyle(s), expected[2]) << style;
    }
    // Asked of the one request that accepts all three known styles, so a refusal here can only
    // come from the number 3 itself.
    EXPECT_FALSE(assertion->supportsStyle(static_cast<HZAuthorizationRequestStyle>(3)));
}

TEST(PlatformRequests, RegistrationArchiveKeepsItsFields) {
    // Style 1 is passed because a fresh registration has style 0: if the archive lost the field,
    // the restored request would show the default.
    auto registration = platform()->createCredentialRegistrationRequestWithChallenge(Data{3}, "alice", Data{4}, 1);
    // Unset, where a fresh request has empty text. The restored request must be unset as well and
    // not fall back to the default.
    registration->setDisplayName(std::nullopt);
    registration->setUserVerificationPreference("required");
    registration->setExcludedCredentials(HZPlatformDescriptorList{});
    registration->setPrf(HZAuthorizationPublicKeyCredentialPRFRegistrationInput::checkForSupport());
    auto back = roundTrip(*registration, {HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kClassName});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->requestStyle(), 1);
    EXPECT_EQ(back->relyingPartyIdentifier(), "example.com");
    EXPECT_EQ(back->name(), "alice");
    EXPECT_EQ(back->userID(), Data{4});
    EXPECT_EQ(back->challenge(), Data{3});
    EXPECT_EQ(back->displayName(), std::nullopt);
    EXPECT_EQ(back->userVerificationPreference(), "required");
    // The registration had an empty exclusion list and a PRF support check before it was archived.
    // Both read as unset afterwards, so a restored request does not equal the archived one in
    // every field.
    EXPECT_FALSE(back->excludedCredentials());
    EXPECT_FALSE(back->prf());
    auto backProvider = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialProvider>(back->provider());
    ASSERT_TRUE(backProvider);
    // The provider is archived along with the request and rebuilt, so it is a different object
    // that still names the same relying party.
    EXPECT_NE(backProvider, registration->provider());
    EXPECT_EQ(backProvider->relyingPartyIdentifier(), "example.com");
}

// Each setter writes into the extension inputs that the core options share, and the getter reads
// them back. A value that returns equal has therefore made the way into the core form and out
// again, and clearing it must leave the core's field unset.
TEST(PlatformRequests, ExtensionAccessorsWriteTheSharedInputs) {
    using PRF = HZAuthorizationPublicKeyCredentialPRFAssertionInput;
    auto assertion = platform()->createCredentialAssertionRequestWithChallenge(Data{1});
    // Covers an empty first salt, a pair of salts and a single salt. Empty bytes are a value here
    // and must not turn into an unset salt on the way through the core.
    const PRF::PerCredential perCredential{{Data{1}, {Data{}, std::nullopt}}, {Data{2}, {Data{2}, Data{3}}}, {Data{3}, {Data{4}, std::nullopt}}};
    assertion->setPrf(PRF::inputValuesWith(PRF::InputValues::withSalts(Data{}, Data{9}), perCredential));
    EXPECT_EQ(assertion->prf(), PRF::inputValuesWith(PRF::InputValues::withSalts(Data{}, Data{9}), perCredential));
    // An empty per-credential table still counts as PRF input: it stays set and reads back as an
    // empty table. Only nullopt, a few lines down, removes the input.
    assertion->setPrf(PRF::perCredential({}));
    ASSERT_TRUE(assertion->prf());
    EXPECT_EQ(assertion->prf()->perCredentialInputValues, PRF::PerCredential{});
    assertion->setPrf(std::nullopt);
    EXPECT_FALSE(assertion->coreCredentialAssertionOptions()->extensions->prf);

    assertion->setLargeBlob(HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::write(Data{1, 2, 3}));
    EXPECT_EQ(assertion->largeBlob(), HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::write(Data{1, 2, 3}));
    // Operation 1 is a write and needs data, 2 is no known operation, and 0 is a read, which takes
    // none. The first two give nothing, so an invalid value cannot be made from a number.
    EXPECT_FALSE(HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::fromOperation(1, std::nullopt));
    EXPECT_FALSE(HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::fromOperation(2, Data{1}));
    EXPECT_EQ(HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::fromOperation(0, std::nullopt),
              HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::read());
    assertion->setLargeBlob(std::nullopt);
    EXPECT_FALSE(assertion->coreCredentialAssertionOptions()->extensions->largeBlob);

    auto registration = platform()->createCredentialRegistrationRequestWithChallenge(Data{1}, "a", Data{2});
    registration->setLargeBlob(HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred());
    // The preference is read back through the request and so through the core form, which must
    // keep preferred and required apart.
    EXPECT_EQ(registration->largeBlob()->supportRequirement, HZAuthorizationPublicKeyCredentialLargeBlobSupportRequirement::preferred);
    registration->setPrf(HZAuthorizationPublicKeyCredentialPRFRegistrationInput::withInputValues(PRF::InputValues::withSalts(Data{1}, Data{2})));
    EXPECT_EQ(registration->prf()->inputValues, PRF::InputValues::withSalts(Data{1}, Data{2}));
    // Input values alone switch the support check on; the caller did not ask for it separately.
    EXPECT_TRUE(registration->prf()->shouldCheckForSupport);
}

// The large blob object forms: what a request's object accessor reads is what its value accessor
// wrote and the other way round; an object the core cannot carry is never stored; the results
// build a new object from the core's output; the objects copy and archive.
TEST(PlatformRequests, LargeBlobObjectForms) {
    using AssertionInput = HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput;
    using AssertionInputObject = HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject;
    using RegistrationInputObject = HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject;
    auto assertion = platform()->createCredentialAssertionRequestWithChallenge(Data{1});
    // Without a large blob input the object accessor gives null and not an object with a default
    // operation.
    EXPECT_FALSE(assertion->largeBlobObject());
    assertion->setLargeBlob(AssertionInput::write(Data{1, 2, 3}));
    auto object = assertion->largeBlobObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->operation(), 1);
    EXPECT_EQ(object->dataToWrite(), (Data{1, 2, 3}));
    EXPECT_NE(assertion->largeBlobObject(), object);  // a new object on every read

    assertion->setLargeBlobObject(AssertionInputObject::initWithOperation(0));
    EXPECT_EQ(assertion->largeBlob(), AssertionInput::read());
    auto write = AssertionInputObject::initWithOperation(1);
    // The initializer takes only the operation, so the data of a write follows in a second step.
    // Between the two steps the object is a write without data, which is the first of the refused
    // forms below.
    write->setDataToWrite(Data{7});
    assertion->setLargeBlobObject(write);
    EXPECT_EQ(assertion->largeBlob(), AssertionInput::write(Data{7}));
    // Neither a write without data nor an unknown operation is stored.
    for (const auto& refused : {AssertionInputObject::initWithOperation(1), AssertionInputObject::_initWithOperation(2, Data{1})}) {
        // Set to a read before each attempt, so the check shows that a refused object clears the
        // earlier setting. Without this line the setting could have been empty from the round
        // before.
        assertion->setLargeBlob(AssertionInput::read());
        assertion->setLargeBlobObject(refused);
        EXPECT_FALSE(assertion->coreCredentialAssertionOptions()->extensions->largeBlob);
    }
    // Again a read is stored first, to show that null removes it.
    assertion->setLargeBlob(AssertionInput::read());
    assertion->setLargeBlobObject(nullptr);
    EXPECT_FALSE(assertion->largeBlob());

    auto registration = platform()->createCredentialRegistrationRequestWithChallenge(Data{1}, "a", Data{2});
    registration->setLargeBlob(HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred());
    // In the object form preferred is 1 and required is 0. The number 0 is therefore a real choice
    // and may not be taken for "not set".
    EXPECT_EQ(registration->largeBlobObject()->supportRequirement(), 1);
    registration->setLargeBlob(HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportRequired());
    EXPECT_EQ(registration->largeBlobObject()->supportRequirement(), 0);
    registration->setLargeBlobObject(RegistrationInputObject::initWithSupportRequirement(1));
    EXPECT_EQ(registration->largeBlob(), HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred());
    // 5 names no support requirement. As with the assertion, the request does not keep the
    // preferred setting from the line above but ends up with none.
    registration->setLargeBlobObject(RegistrationInputObject::initWithSupportRequirement(5));
    EXPECT_FALSE(registration->largeBlob());
    registration->setLargeBlob(HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportRequired());
    registration->setLargeBlobObject(nullptr);
    EXPECT_FALSE(registration->coreCredentialCreationOptions()->extensions->largeBlob);

    // Results.
    using Outputs = JWXPublicKeyCredentialAssertionExtensionOutputs;
    // The result wraps this core object and reads through it on each access. The test goes on
    // changing coreAssertion after the result is built, and each change must show.
    auto coreAssertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    const HZAuthorizationPlatformPublicKeyCredentialAssertion assertionResult(coreAssertion);
    EXPECT_FALSE(assertionResult.largeBlobObject());
    coreAssertion->extensions = std::make_shared<Outputs>();
    coreAssertion->extensions->largeBlob = Outputs::LargeBlob{Outputs::LargeBlob::Read{Data{4}}};
    auto read = assertionResult.largeBlobObject();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->readData(), Data{4});
    // Reading and writing are separate outcomes of one output. A read leaves didWrite() false, and
    // a write, as checked below, leaves readData() unset.
    EXPECT_FALSE(read->didWrite());
    coreAssertion->extensions->largeBlob = Outputs::LargeBlob{Outputs::LargeBlob::Write{true}};
    EXPECT_TRUE(assertionResult.largeBlobObject()->didWrite());
    EXPECT_FALSE(assertionResult.largeBlobObject()->readData());

    auto coreRegistration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    const HZAuthorizationPlatformPublicKeyCredentialRegistration registrationResult(coreRegistration);
    // The core registration has no extensions object at all at this point, so both accessors must
    // cope with a null pointer before they look for a large blob.
    EXPECT_FALSE(registrationResult.largeBlob());
    EXPECT_FALSE(registrationResult.largeBlobObject());
    coreRegistration->extensions = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionOutputs>();
    coreRegistration->extensions->largeBlob = JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob{true};
    ASSERT_TRUE(registrationResult.largeBlobObject());
    EXPECT_TRUE(registrationResult.largeBlobObject()->isSupported());

    // Copies and archives keep every field.
    const auto archived = roundTrip(*write, {AssertionInputObject::kClassName});
    // write still holds operation 1 and the single byte 7 from above; both must come back, since a
    // write that lost its data would be refused by a request.
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->operation(), 1);
    EXPECT_EQ(archived->dataToWrite(), Data{7});
    EXPECT_EQ(write->copy()->dataToWrite(), Data{7});
    const auto output = roundTrip(*read, {HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject::kClassName});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->readData(), Data{4});
    EXPECT_FALSE(output->didWrite());
    EXPECT_EQ(roundTrip(*RegistrationInputObject::initWithSupportRequirement(1), {RegistrationInputObject::kClassName})->supportRequirement(), 1);
    const auto supported = roundTrip(*registrationResult.largeBlobObject(),
                                     {HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject::kClassName});
    ASSERT_TRUE(supported);
    EXPECT_TRUE(supported->isSupported());
    EXPECT_TRUE(registrationResult.largeBlobObject()->copy()->isSupported());

    // Every value form goes to the core form and back unchanged.
    for (const auto& input : {AssertionInput::read(), AssertionInput::write(Data{}), AssertionInput::write(Data{1, 2})})
        EXPECT_EQ(keystileValue(input.toCore()), input);
    for (const auto& input : {HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportRequired(),
                              HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred()})
        EXPECT_EQ(keystileValue(input.toCore()), input);
    // A read that found nothing is still a read. The result has to stay in its Read alternative
    // with the data unset, and must not turn into a write or into no result.
    const auto readBack = keystileValue(HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput{
        HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::Read{std::nullopt}}.toCore());
    ASSERT_TRUE(std::holds_alternative<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::Read>(readBack.result));
    EXPECT_FALSE(std::get<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::Read>(readBack.result).data);
    EXPECT_TRUE(keystileValue(HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput::supported().toCore()).isSupported);
    // The conversion itself gives nothing for a write without data, in line with the request's
    // setter above, which stores none.
    EXPECT_FALSE(AssertionInputObject::initWithOperation(1)->toCore());
}

// The PRF object forms through the requests' and results' object accessors: what one form writes
// the other reads, salts and keys pass unchanged, and a registration input object always checks
// for support.
TEST(PlatformRequests, PRFObjectForms) {
    using PRF = HZAuthorizationPublicKeyCredentialPRFAssertionInput;
    using Values = HZAuthorizationPublicKeyCredentialPRFAssertionInputValues;
    using RegistrationInputObject = HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject;
    const auto platformAssertion = platform()->createCredentialAssertionRequestWithChallenge(Data{1});
    const auto keyAssertion = securityKey()->createCredentialAssertionRequestWithChallenge(Data{1});
    const auto perCredential = HZAuthorizationPublicKeyCredentialPRFAssertionInputObject::PerCredential{
        {Data{1}, Values::initWithSaltInput1(Data{}, std::nullopt)}, {Data{2}, Values::initWithSaltInput1(Data{2}, Data{3})},
        {Data{3}, Values::initWithSaltInput1(Data{4}, std::nullopt)}};
    // The shared input has a second salt that is present but empty, while two of the
    // per-credential entries have no second salt. The conversion has to keep these two states
    // apart.
    const auto object = HZAuthorizationPublicKeyCredentialPRFAssertionInputObject::initWithInputValues(
        Values::initWithSaltInput1(Data{9}, Data{}), perCredential);
    // The same content written out by hand in the value form, so the object form is checked
    // against something other than its own conversion.
    const auto expected = PRF::inputValuesWith(PRF::InputValues::withSalts(Data{9}, Data{}),
                                               PRF::PerCredential{{Data{1}, {Data{}, std::nullopt}}, {Data{2}, {Data{2}, Data{3}}},
                                                                  {Data{3}, {Data{4}, std::nullopt}}});
    for (auto* request : std::initializer_list<HZAuthorizationRequest*>{platformAssertion.get(), keyAssertion.get()}) {
        // The accessors are not reached through the common base request, so the checks sit in a
        // generic lambda that is compiled once for each of the two request classes.
        const auto set = [&](auto& r) {
            EXPECT_FALSE(r.prfObject());
            r.setPrfObject(object);
            EXPECT_EQ(r.prf(), expected);
            // An empty table and no shared values. The object must then have null inputValues and
            // a table that is present and empty, the same distinction the value form makes.
            r.setPrf(PRF::perCredential({}));
            const auto back = r.prfObject();
            ASSERT_TRUE(back);
            EXPECT_FALSE(back->inputValues());
            ASSERT_TRUE(back->perCredentialInputValues());
            EXPECT_TRUE(back->perCredentialInputValues()->empty());
            r.setPrfObject(nullptr);
            EXPECT_FALSE(r.prf());
        };
        // The pointer form of dynamic_cast gives null for the other class, which selects the
        // branch. The list holds just these two kinds, so the cast in the second branch finds its
        // type.
        if (auto* p = dynamic_cast<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest*>(request)) set(*p);
        else set(*dynamic_cast<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest*>(request));
    }

    // Without input values the object amounts to a plain support check: the flag is on although
    // nothing was passed in.
    const auto check = RegistrationInputObject::initWithInputValues(nullptr);
    EXPECT_TRUE(check->shouldCheckForSupport());
    EXPECT_FALSE(check->inputValues());
    EXPECT_TRUE(RegistrationInputObject::checkForSupport()->shouldCheckForSupport());
    const auto registration = platform()->createCredentialRegistrationRequestWithChallenge(Data{1}, "a", Data{2});
    registration->setPrfObject(RegistrationInputObject::initWithInputValues(Values::initWithSaltInput1(Data{5}, std::nullopt)));
    // withSalts with one argument leaves the second salt unset, which must match the nullopt given
    // to the object form.
    EXPECT_EQ(registration->prf(), HZAuthorizationPublicKeyCredentialPRFRegistrationInput::withInputValues(PRF::InputValues::withSalts(Data{5})));
    ASSERT_TRUE(registration->prfObject());
    EXPECT_EQ(registration->prfObject()->inputValues()->saltInput1(), Data{5});
    // The security-key factory takes the display name first and the name second, where the
    // platform factory takes only a name. Swapping them compiles, since both are text.
    const auto keyRegistration = securityKey()->createCredentialRegistrationRequestWithChallenge(Data{1}, "Alice", "alice", Data{2});
    keyRegistration->setPrfObject(check);
    // The object without values and the value form's checkForSupport() must come to the same
    // setting on a security-key registration too.
    EXPECT_EQ(keyRegistration->prf(), HZAuthorizationPublicKeyCredentialPRFRegistrationInput::checkForSupport());
    keyRegistration->setPrfObject(nullptr);
    EXPECT_FALSE(keyRegistration->prfObject());

    // Results: an assertion output without a second key has a null second; a registration
    // output made with keys is supported.
    const JWXSymmetricKey first{1, 1}, second{2};
    auto coreAssertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    const HZAuthorizationPlatformPublicKeyCredentialAssertion assertionResult(coreAssertion);
    EXPECT_FALSE(assertionResult.prfObject());
    coreAssertion->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionOutputs>();
    coreAssertion->extensions->prf = JWXPublicKeyCredentialAssertionExtensionOutputs::PRF{first, std::nullopt};
    ASSERT_TRUE(assertionResult.prfObject());
    // The core holds a key type, the object form plain bytes, so the key {1, 1} is compared as the
    // two bytes 1, 1.
    EXPECT_EQ(assertionResult.prfObject()->first(), (Data{1, 1}));
    EXPECT_FALSE(assertionResult.prfObject()->second());
    // withKeys() sets the support flag by itself. The value then goes to the core form, into a
    // core registration and out through the result's object accessor, so a key lost at any of
    // these steps fails a check below.
    const auto withKeys = HZAuthorizationPublicKeyCredentialPRFRegistrationOutput::withKeys(first, second);
    EXPECT_TRUE(withKeys.isSupported);
    const auto core = withKeys.toCore();
    EXPECT_TRUE(core.isSupported);
    EXPECT_EQ(core.secret1, first);
    EXPECT_EQ(core.secret2, second);
    auto coreRegistration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    coreRegistration->extensions = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionOutputs>();
    coreRegistration->extensions->prf = core;
    const HZAuthorizationPlatformPublicKeyCredentialRegistration registrationResult(coreRegistration);
    const auto output = registrationResult.prfObject();
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->isSupported());
    EXPECT_EQ(output->second(), Data{2});
    EXPECT_EQ(keystileValue(core).first, first);
}

TEST(SecurityKeyRequests, ConversionTable) {
    EXPECT_EQ(HZAuthorizationAllSupportedPublicKeyCredentialDescriptorTransports(), (std::vector<std::string>{"usb", "nfc", "ble"}));
    // The text must match exactly: "Required" with a capital letter is unknown and gives 0, as
    // opposed to 3 for "required".
    const std::pair<std::string, std::int64_t> residentKeys[] = {{"discouraged", 1}, {"preferred", 2}, {"required", 3}, {"Required", 0}};
    for (const auto& [preference, number] : residentKeys) EXPECT_EQ(HZResidentKeyPreferenceNumber(preference), number) << preference;

    auto registration = securityKey()->createCredentialRegistrationRequestWithChallenge(Data{1}, "Alice", "alice", Data{2});
    auto fresh = registration->coreCredentialCreationOptions();
    // Unlike a platform registration, which supplies -7, a fresh security-key registration names
    // no algorithm. Its exclusion list is present and empty, not unset.
    EXPECT_TRUE(fresh->supportedAlgorithmIdentifiers.empty());
    EXPECT_EQ(fresh->excludedCredentials, JWXPublicKeyCredentialDescriptorList{});
    // By the table above 2 stands for "preferred", so a fresh request asks for a resident key but
    // does not require one.
    EXPECT_EQ(fresh->residentKeyPreference, 2);
    EXPECT_EQ(fresh->attestationPreference, "none");
    registration->setCredentialParameters({std::make_shared<HZAuthorizationPublicKeyCredentialParameters>(-7),
                                           std::make_shared<HZAuthorizationPublicKeyCredentialParameters>(-257)});
    registration->setExcludedCredentials({std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor>(
        Data{5}, std::vector<std::string>{"usb", "nfc"})});
    auto options = registration->coreCredentialCreationOptions();
    // Compared in order, because WebAuthn reads this list from the most to the least preferred
    // algorithm.
    EXPECT_EQ(options->supportedAlgorithmIdentifiers, (std::vector<std::int64_t>{-7, -257}));
    ASSERT_EQ(options->excludedCredentials->size(), 1u);
    EXPECT_EQ((*options->excludedCredentials)[0]->transports(), (std::vector<std::string>{"usb", "nfc"}));

    // Only one of the three supported transports is given, so a decoder that fell back to the full
    // list would be noticed.
    auto descriptor = std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor>(Data{5}, std::vector<std::string>{"ble"});
    auto back = roundTrip(*descriptor, {HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor::kClassName});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->transports(), std::vector<std::string>{"ble"});
    EXPECT_EQ(back->credentialID(), Data{5});
}

TEST(Results, ReadTheCoreCredentialAndArchive) {
    auto core = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    core->relyingPartyIdentifier = "example.com";
    core->credentialID = {1};
    core->userHandle = {2};
    core->signature = {3};
    auto assertion = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialAssertion>(core);
    // With no attachment in the core the answer is crossPlatform. The platform value appears only
    // once the core says so, further down.
    EXPECT_EQ(assertion->attachment(), HZAuthorizationPublicKeyCredentialAttachment::crossPlatform);  // no attachment
    EXPECT_FALSE(assertion->prf());
    EXPECT_FALSE(assertion->largeBlob());
    auto copy = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialAssertion>(assertion->copy());
    EXPECT_NE(copy, assertion);
    // The copy is a new wrapper around the same core object, so a later change to that core shows
    // in the original and in the copy.
    EXPECT_EQ(copy->coreCredential(), assertion->coreCredential());

    // Set on the core after the result was built. The result reads through to it, and the archive
    // made below must carry the attachment and the extension output.
    core->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    core->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionOutputs>();
    core->extensions->largeBlob = JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob{
        JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob::Write{false}};
    auto back = roundTrip(*assertion, {HZAuthorizationPlatformPublicKeyCredentialAssertion::kClassName});
    // Both pointers are needed for the reads that follow: a result may decode and yet have no core
    // credential, which is the case tested at the end.
    ASSERT_TRUE(back && back->coreCredential());
    EXPECT_EQ(back->signature(), Data{3});
    EXPECT_EQ(back->userID(), Data{2});
    EXPECT_EQ(back->attachment(), HZAuthorizationPublicKeyCredentialAttachment::platform);
    ASSERT_TRUE(back->largeBlob());
    // std::get throws if the output is not a write, so this checks the kind of outcome as well as
    // its value. A write that failed has to come back as false and not as a missing output.
    EXPECT_FALSE(std::get<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::Write>(back->largeBlob()->result).success);

    // A platform result whose archive holds a security-key core credential comes back empty.
    auto keyCore = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
    // Writes an archive under the platform assertion's class name with whatever core credential
    // the test puts in, which the real class could not be made to do.
    struct Forged : outside::SecureCoding {
        std::shared_ptr<const outside::SecureCoding> core;
        std::string_view archiveClassName() const override { return HZAuthorizationPlatformPublicKeyCredentialAssertion::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& c) const override { c.encodeObject("coreCredential", core); }
    };
    Forged forged;
    forged.core = keyCore;
    auto bytes = outside::KeyedArchiver::archivedData(forged);
    auto empty = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZAuthorizationPlatformPublicKeyCredentialAssertion>(
        *bytes, {HZAuthorizationPlatformPublicKeyCredentialAssertion::kClassName});
    ASSERT_TRUE(empty.ok());
    // The decode itself succeeds and only the unfitting core is dropped. Every accessor then has
    // to work without a core: no signature, and the same attachment as for an unset one.
    EXPECT_FALSE((*empty)->coreCredential());
    EXPECT_FALSE((*empty)->signature());
    EXPECT_EQ((*empty)->attachment(), HZAuthorizationPublicKeyCredentialAttachment::crossPlatform);
}

TEST(Results, PRFOutputsFollowTheCore) {
    using Core = JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF;
    struct Case {
        const char* name;
        Core core;
        bool supported;
        bool hasFirst;
        bool hasSecond;
    };
    const JWXSymmetricKey k1{1}, k2{2};
    // The three core fields are not copied one by one. Support means the flag or a first secret,
    // and a second secret counts only beside a first. So a false flag with k1 gives supported with
    // one key, and a true flag with k2 alone gives supported with no key.
    const Case cases[] = {
        {"unsupported", Core{false, std::nullopt, std::nullopt}, false, false, false},
        {"a secret means support", Core{false, k1, std::nullopt}, true, true, false},
        {"a lone second secret is dropped", Core{true, std::nullopt, k2}, true, false, false},
        {"both secrets", Core{true, k1, k2}, true, true, true},
    };
    for (const auto& c : cases) {
        const auto value = HZAuthorizationPublicKeyCredentialPRFRegistrationOutput::fromCore(c.core);
        EXPECT_EQ(value.isSupported, c.supported) << c.name;
        EXPECT_EQ(value.first.has_value(), c.hasFirst) << c.name;
        EXPECT_EQ(value.second.has_value(), c.hasSecond) << c.name;
    }
}

TEST(Authorizations, FromEveryAgentCredentialKind) {
    auto password = std::make_shared<JWXPasswordCredential>("alice", "pw");
    auto keyAssertion = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
    keyAssertion->relyingPartyIdentifier = "example.com";
    // An account registration is a wrapper: it holds the passkey registration and the contact
    // data. The nested registration is left without a relying party, which shows up in the
    // provider below.
    auto account = std::make_shared<JWXPlatformPublicKeyAccountRegistration>();
    account->credentialRegistration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    account->phoneIdentifier = "+15550100";

    auto a1 = HZAuthorization::authorizationFromCredential(password);
    ASSERT_TRUE(a1);
    EXPECT_TRUE(std::dynamic_pointer_cast<HZAuthorizationPasswordProvider>(a1->provider()));
    // The password may not appear in either text form, since such texts easily end up in logs;
    // npos means that it was not found.
    EXPECT_EQ(a1->description().find("pw"), std::string::npos);
    EXPECT_EQ(a1->debugDescription().find("pw"), std::string::npos);

    auto a2 = HZAuthorization::authorizationFromCredential(keyAssertion);
    ASSERT_TRUE(a2);
    EXPECT_EQ(std::dynamic_pointer_cast<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>(a2->provider())->relyingPartyIdentifier(),
              "example.com");
    EXPECT_FALSE(std::dynamic_pointer_cast<HZAuthorizationSecurityKeyPublicKeyCredentialAssertion>(a2->credential())->appID());

    auto a3 = HZAuthorization::authorizationFromCredential(account);
    ASSERT_TRUE(a3);
    // The nested registration named no relying party, so the provider is still made and carries
    // empty text.
    EXPECT_EQ(std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialProvider>(a3->provider())->relyingPartyIdentifier(), "");
    auto created = std::dynamic_pointer_cast<HZAuthorizationAccountCreationPlatformPublicKeyCredential>(a3->credential());
    ASSERT_TRUE(created);
    // The account has a phone number and no e-mail address, so the contact identifier must be of
    // the phone kind.
    EXPECT_EQ(created->contactIdentifier(), HZContactIdentifier(HZPhoneNumberIdentifier{"+15550100"}));

    // Neither an account registration without its passkey nor a kind of credential no
    // authorization wraps is handed on; the log says which it was.
    struct Unknown : JWXCredentialProtocol {
        std::string description() const override { return "unknown"; }
        std::string_view archiveClassName() const override { return "JWXUnknownCredential"; }
        void encodeWithCoder(outside::KeyedArchiver&) const override {}
    };
    std::vector<std::string> logged;
    // Only messages of level Error are kept. The sink refers to logged by reference, so it has to
    // be removed before logged goes out of scope; the two calls in between use EXPECT, which does
    // not return early.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) logged.push_back(r.message);
    });
    EXPECT_FALSE(HZAuthorization::authorizationFromCredential(std::make_shared<JWXPlatformPublicKeyAccountRegistration>()));
    EXPECT_FALSE(HZAuthorization::authorizationFromCredential(std::make_shared<Unknown>()));
    outside::log::setSinkForTesting(nullptr);
    // The first message belongs to the account without its passkey, the second to the unknown
    // kind. The name of the unknown type is not written out but shown as <private>.
    EXPECT_EQ(logged, (std::vector<std::string>{"Account registration carries no passkey registration.",
                                                "Found credential of unexpected type: <private>"}));
}

TEST(Authorizations, VendorAccountSignInFromTheAgentCrossesTheArchiveAndKeepsItsCredential) {
    using outside::vendoraccounts::UserInformation;
    using outside::vendoraccounts::VendorCredential;
    struct Case {
        const char* name;
        std::optional<UserInformation> info;
        std::optional<std::string> email;
        std::int64_t ageRange;
    };
    // The e-mail address, the name and the age range all come from the user information. Without
    // it the first two are unset and the age range is 0.
    const Case cases[] = {
        {"no user information", std::nullopt, std::nullopt, 0},
        {"name, e-mail and age range", UserInformation{"a@example.com", "Appleseed", "Ann", 2}, "a@example.com", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scopes are spelled as the agent spells them, and one of them is unknown to the app's
        // side. The expected scopes further down show what becomes of each.
        VendorCredential vendor{"001234.abcd", {"fullName", "email", "other"}, Data{'t', 'o', 'k'}, Data{'c', 'o', 'd', 'e'}, "st", c.info};
        JWXZanticIDCredential core(outside::vendoraccounts::Authorization{vendor});
        for (const char* secret : {"001234.abcd", "tok", "code"})
            EXPECT_EQ(core.description().find(secret), std::string::npos) << secret;

        // As the agent's answer reaches the app: archived, then read with the agent's classes.
        auto bytes = outside::KeyedArchiver::archivedData(core);
        ASSERT_TRUE(bytes.ok());
        // Read as the general credential type with its full list of classes, so the class name in
        // the archive picks the concrete type. The cast below checks that it picked the right one.
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(*bytes, JWXCredentialProtocol::allowedClasses());
        ASSERT_TRUE(back.ok()) << back.error().debugDescription();
        ASSERT_TRUE(std::dynamic_pointer_cast<JWXZanticIDCredential>(*back));

        auto authorization = HZAuthorization::authorizationFromCredential(*back);
        ASSERT_TRUE(authorization);
        EXPECT_TRUE(std::dynamic_pointer_cast<HZAuthorizationZanticIDProvider>(authorization->provider()));
        auto credential = std::dynamic_pointer_cast<HZAuthorizationZanticIDCredential>(authorization->credential());
        ASSERT_TRUE(credential);
        EXPECT_EQ(credential->user(), "001234.abcd");
        // "fullName" is renamed to "full_name", "email" stays as it is and "other" is dropped, so
        // three scopes become two in their original order.
        EXPECT_EQ(credential->authorizedScopes(), (std::vector<std::string>{"full_name", "email"}));
        EXPECT_EQ(text(credential->identityToken()), "tok");
        EXPECT_EQ(text(credential->authorizationCode()), "code");
        EXPECT_EQ(credential->state(), "st");
        EXPECT_EQ(credential->email(), c.email);
        const auto fullName = credential->fullName();
        // The name must be present exactly when user information was sent; an empty name in its
        // place would look like an answer from the user.
        EXPECT_EQ(fullName.has_value(), c.info.has_value());
        if (c.info) {
            const auto* name = fullName->asDictionary();
            ASSERT_TRUE(name);
            // asString() gives a null pointer for a value that is not text. Falling back to empty
            // text turns that into a failed comparison and avoids reading through null.
            EXPECT_EQ(name->at("familyName").asString() ? *name->at("familyName").asString() : "", "Appleseed");
            EXPECT_EQ(name->at("givenName").asString() ? *name->at("givenName").asString() : "", "Ann");
        }
        EXPECT_EQ(credential->userAgeRange(), c.ageRange);
        // The agent's data above contains no such status, so the credential reports 0.
        EXPECT_EQ(credential->realUserStatus(), 0);
    }
}

TEST(Authorizations, DamagedVendorAccountSignInFromTheAgentIsRefused) {
    // Written under the core credential's class name, with one field missing or of the wrong kind.
    struct Damaged : outside::SecureCoding {
        // Supplies the fields of one case. It has to be set before the object is archived, because
        // calling an empty std::function throws.
        std::function<void(outside::KeyedArchiver&)> write;
        std::string_view archiveClassName() const override { return JWXZanticIDCredential::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override { write(coder); }
    };
    using outside::Value;
    // Every row after the first writes a user identifier, so its refusal comes from the field
    // named in the row and not from a missing user. In the last two rows the dictionary is proper
    // and one value inside it is not, so the check has to go down to the single members.
    const std::pair<const char*, std::function<void(outside::KeyedArchiver&)>> cases[] = {
        {"no user", [](auto& c) { c.encodeValue("authorizedScopes", Value(Value::Array{})); }},
        {"scopes not a list", [](auto& c) { c.encodeString("userIdentifier", "u"); c.encodeString("authorizedScopes", "email"); }},
        {"a scope not a string", [](auto& c) { c.encodeString("userIdentifier", "u"); c.encodeValue("authorizedScopes", Value(Value::Array{Value(std::int64_t{1})})); }},
        {"token as text", [](auto& c) { c.encodeString("userIdentifier", "u"); c.encodeString("identityToken", "tok"); }},
        {"user information not a dictionary", [](auto& c) { c.encodeString("userIdentifier", "u"); c.encodeString("userInformation", "x"); }},
        {"a name of another kind", [](auto& c) {
             c.encodeString("userIdentifier", "u");
             c.encodeValue("userInformation", Value(Value::Dictionary{{"givenName", Value(std::int64_t{7})}}));
         }},
        {"an age range as text", [](auto& c) {
             c.encodeString("userIdentifier", "u");
             c.encodeValue("userInformation", Value(Value::Dictionary{{"ageRange", Value("adult")}}));
         }},
    };
    for (const auto& [name, write] : cases) {
        SCOPED_TRACE(name);
        Damaged damaged;
        damaged.write = write;
        auto bytes = outside::KeyedArchiver::archivedData(damaged);
        ASSERT_TRUE(bytes.ok());
        // One bad field refuses the whole credential. Dropping the field and keeping the rest
        // would give the app a sign-in that looks complete.
        EXPECT_FALSE(outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(*bytes, JWXCredentialProtocol::allowedClasses()).ok());
    }
}

TEST(Authorizations, EachPublicKeyCredentialFromTheAgentGetsItsOwnProviderAndKind) {
    auto platformAssertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    auto platformRegistration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    auto keyAssertion = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
    auto keyRegistration = std::make_shared<JWXSecurityKeyPublicKeyCredentialRegistration>();
    // Each credential gets a relying party of its own, so a provider built from the wrong one
    // fails the last check even when its class is right.
    platformAssertion->relyingPartyIdentifier = "a.example";
    platformRegistration->relyingPartyIdentifier = "b.example";
    keyAssertion->relyingPartyIdentifier = "c.example";
    keyRegistration->relyingPartyIdentifier = "d.example";
    // A row pairs a core credential with the class names expected for its provider and its
    // wrapper. Platform credentials go with the platform provider and security-key credentials
    // with the security-key provider, for assertions and registrations alike.
    const struct {
        std::shared_ptr<const JWXCredentialProtocol> core;
        std::string_view provider, credential, relyingParty;
    } cases[] = {
        {platformAssertion, HZAuthorizationPlatformPublicKeyCredentialProvider::kClassName,
         HZAuthorizationPlatformPublicKeyCredentialAssertion::kClassName, "a.example"},
        {platformRegistration, HZAuthorizationPlatformPublicKeyCredentialProvider::kClassName,
         HZAuthorizationPlatformPublicKeyCredentialRegistration::kClassName, "b.example"},
        {keyAssertion, HZAuthorizationSecurityKeyPublicKeyCredentialProvider::kClassName,
         HZAuthorizationSecurityKeyPublicKeyCredentialAssertion::kClassName, "c.example"},
        {keyRegistration, HZAuthorizationSecurityKeyPublicKeyCredentialProvider::kClassName,
         HZAuthorizationSecurityKeyPublicKeyCredentialRegistration::kClassName, "d.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credential);
        auto authorization = HZAuthorization::authorizationFromCredential(c.core);
        ASSERT_TRUE(authorization);
        EXPECT_EQ(authorization->provider()->className(), c.provider);
        EXPECT_EQ(authorization->credential()->className(), c.credential);
        std::string relyingParty;
        // The relying party is read from the concrete provider classes, so both are tried. If
        // neither fits, the text stays empty and the comparison below fails.
        if (auto p = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialProvider>(authorization->provider()))
            relyingParty = p->relyingPartyIdentifier();
        if (auto p = std::dynamic_pointer_cast<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>(authorization->provider()))
            relyingParty = p->relyingPartyIdentifier();
        EXPECT_EQ(relyingParty, c.relyingParty);
    }
}

TEST(Authorizations, SecurityKeyAssertionReportsTheAgentsAppIDAnswer) {
    // Both answers are tried, so that a result which is fixed at one value cannot pass.
    for (bool appID : {false, true}) {
        auto assertion = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
        assertion->relyingPartyIdentifier = "example.com";
        assertion->appID = appID;
        auto authorization = HZAuthorization::authorizationFromCredential(assertion);
        ASSERT_TRUE(authorization);
        auto credential = std::dynamic_pointer_cast<HZAuthorizationSecurityKeyPublicKeyCredentialAssertion>(authorization->credential());
        ASSERT_TRUE(credential);
        EXPECT_EQ(credential->appID(), appID);
    }
}

TEST(Providers, OneWithNoSharedOwnerStillMakesRequests) {
    // Providers held by value, as an app may hold them: each request keeps a provider of its own.
    HZAuthorizationAccountCreationProvider accounts;
    // These providers are plain local variables that no shared pointer owns. A request cannot
    // share them, and a bare pointer to them would outlive them, so it has to make a provider
    // itself.
    HZAuthorizationPlatformPublicKeyCredentialProvider platformProvider("example.com");
    HZAuthorizationSecurityKeyPublicKeyCredentialProvider keyProvider("example.org");
    const std::pair<std::shared_ptr<HZAuthorizationRequest>, std::string_view> requests[] = {
        {accounts.createPlatformPublicKeyCredentialRegistrationRequest({HZContactIdentifierRequest::email}, false, "example.com", Data{1}, Data{2}),
         HZAuthorizationAccountCreationProvider::kClassName},
        {platformProvider.createCredentialAssertionRequestWithChallenge(Data{1}), HZAuthorizationPlatformPublicKeyCredentialProvider::kClassName},
        {platformProvider.createCredentialRegistrationRequestWithChallenge(Data{1}, "a", Data{2}),
         HZAuthorizationPlatformPublicKeyCredentialProvider::kClassName},
        {keyProvider.createCredentialAssertionRequestWithChallenge(Data{1}), HZAuthorizationSecurityKeyPublicKeyCredentialProvider::kClassName},
        {keyProvider.createCredentialRegistrationRequestWithChallenge(Data{1}, "A", "a", Data{2}),
         HZAuthorizationSecurityKeyPublicKeyCredentialProvider::kClassName},
    };
    for (const auto& [request, providerClass] : requests) {
        ASSERT_TRUE(request && request->provider()) << providerClass;
        EXPECT_EQ(request->provider()->className(), providerClass);
    }
    // Entry 3 is the security-key assertion. The provider made for it must take over "example.org"
    // and not just be of the right class.
    auto key = std::dynamic_pointer_cast<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>(requests[3].first->provider());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->relyingPartyIdentifier(), "example.org");

    // A shared provider is the one its requests keep.
    auto shared = platform();
    EXPECT_EQ(shared->createCredentialAssertionRequestWithChallenge(Data{1})->provider(), shared);
}

TEST(AccountCreation, ArchivesAsJSONAndRefusesBadForms) {
    auto request = std::make_shared<HZAuthorizationAccountCreationProvider>()->createPlatformPublicKeyCredentialRegistrationRequest(
        {HZContactIdentifierRequest::email, HZContactIdentifierRequest::phoneNumber}, true, "example.com", Data{}, Data{1, 2});
    // The written form is checked on its own, because the round trip below would also pass if
    // writer and reader had changed their format together.
    auto json = outside::json::decode(request->codedJSON());
    ASSERT_TRUE(json.ok());
    // Each kind becomes an object with the kind as its one key and an empty body, in the order of
    // the request. The refused texts further down break this rule of one key.
    EXPECT_EQ(outside::json::encode((*json)["acceptedContactIdentifiers"]).valueOr(""), R"([{"email":{}},{"phoneNumber":{}}])");
    // An empty challenge is written as empty text and not left out, so the reader can insist on
    // the key.
    EXPECT_EQ(*(*json)["challenge"].asString(), "");
    auto back = roundTrip(*request, {HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::kClassName});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->acceptedContactIdentifiers(), request->acceptedContactIdentifiers());
    EXPECT_EQ(back->userID(), (Data{1, 2}));
    EXPECT_TRUE(std::dynamic_pointer_cast<HZAuthorizationAccountCreationProvider>(back->provider()));
    EXPECT_TRUE(back->supportsStyle(HZAuthorizationRequestStyle::modal));
    // Account creation works in the modal style only; the two automatic styles are refused, also
    // after the archive.
    EXPECT_FALSE(back->supportsStyle(HZAuthorizationRequestStyle::autoFillAssisted));
    EXPECT_FALSE(back->supportsStyle(HZAuthorizationRequestStyle::conditional));

    // The agent's options: the kinds one to one and in order, the passkey's fields, and the
    // user's own contact data offered.
    using CoreKind = JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest;
    // The same kinds in the other order. A conversion that put them into a fixed order would pass
    // for the first request and fail for this one.
    auto reversed = std::make_shared<HZAuthorizationAccountCreationProvider>()->createPlatformPublicKeyCredentialRegistrationRequest(
        {HZContactIdentifierRequest::phoneNumber, HZContactIdentifierRequest::email}, false, "example.org", Data{3}, Data{4});
    for (const auto& [r, kinds] : {std::pair{request, std::vector<CoreKind>{CoreKind::email, CoreKind::phoneNumber}},
                                   std::pair{reversed, std::vector<CoreKind>{CoreKind::phoneNumber, CoreKind::email}}}) {
        auto core = r->coreAccountRegistrationOptions();
        ASSERT_TRUE(core);
        EXPECT_EQ(core->acceptedContactIdentifiers, kinds);
        EXPECT_FALSE(core->acceptedContactIdentifiersIsEmpty());
        EXPECT_EQ(core->shouldRequestName, r->shouldRequestName());
        EXPECT_EQ(core->relyingPartyIdentifier, r->relyingPartyIdentifier());
        EXPECT_EQ(core->challenge, r->challenge());
        EXPECT_EQ(core->userID, r->userID());
        EXPECT_TRUE(core->shouldLoadOwnContactData);
    }
    auto none = std::make_shared<HZAuthorizationAccountCreationProvider>()->createPlatformPublicKeyCredentialRegistrationRequest(
        {}, true, "example.com", Data{1}, Data{2});
    // A request that accepts no contact kind still converts; the options merely report that the
    // list is empty.
    EXPECT_TRUE(none->coreAccountRegistrationOptions()->acceptedContactIdentifiersIsEmpty());

    struct Forged : outside::SecureCoding {
        // Unset means that the archive has the right class name but no "json" entry, which is the
        // first of the refused forms.
        std::optional<std::string> json;
        std::string_view archiveClassName() const override {
            return HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::kClassName;
        }
        void encodeWithCoder(outside::KeyedArchiver& c) const override {
            if (json) c.encodeData("json", Data(json->begin(), json->end()));
        }
    };
    // After the missing text come an entry with two kinds at once, an entry with none, a challenge
    // that is not Base64, and a text that is not JSON. The three JSON texts have all their
    // members, so each is refused for its one wrong part and not for a missing one.
    const std::optional<std::string> bad[] = {
        std::nullopt,
        R"({"acceptedContactIdentifiers":[{"email":{},"phoneNumber":{}}],"shouldRequestName":true,"relyingPartyIdentifier":"a","challenge":"","userID":""})",
        R"({"acceptedContactIdentifiers":[{}],"shouldRequestName":true,"relyingPartyIdentifier":"a","challenge":"","userID":""})",
        R"({"acceptedContactIdentifiers":[],"shouldRequestName":true,"relyingPartyIdentifier":"a","challenge":"!!","userID":""})",
        "not json",
    };
    for (const auto& json : bad) {
        Forged f;
        f.json = json;
        auto bytes = outside::KeyedArchiver::archivedData(f);
        auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest>(
            *bytes, {HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::kClassName});
        EXPECT_FALSE(decoded.ok()) << json.value_or("<no json>");
    }
}

TEST(AccountCreation, CredentialsKeepTheirContactNameAndRegistration) {
    using Credential = HZAuthorizationAccountCreationPlatformPublicKeyCredential;
    using outside::Value;
    auto core = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    core->relyingPartyIdentifier = "example.com";
    core->attestationObject = Data{7};
    auto registration = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialRegistration>(core);

    // The contact identifier: the e-mail address wins.
    struct Contact {
        const char* name;
        std::optional<std::string> email, phone;
        std::optional<HZContactIdentifier> expected;
    };
    const Contact contacts[] = {
        {"both", "ann@example.com", "+15550100", HZContactIdentifier(HZEmailIdentifier{"ann@example.com"})},
        {"phone only", std::nullopt, "+15550100", HZContactIdentifier(HZPhoneNumberIdentifier{"+15550100"})},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : contacts) EXPECT_EQ(Credential(c.email, c.phone, std::nullopt, registration).contactIdentifier(), c.expected) << c.name;

    // A copy shares the registration and has a name of its own.
    HZPersonNameComponents ann;
    ann.givenName = "Ann";
    ann.familyName = "Lee";
    // Has an e-mail address, a name and a registration but no phone number. The copy and the
    // archive below must preserve each of them.
    Credential credential("ann@example.com", std::nullopt, ann, registration);
    auto copy = std::dynamic_pointer_cast<Credential>(credential.copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->credentialRegistration(), registration);
    EXPECT_EQ(copy->contactIdentifier(), credential.contactIdentifier());
    HZPersonNameComponents bo;
    bo.nickname = "Bo";
    copy->setName(bo);
    EXPECT_EQ(credential.name(), ann);

    auto back = roundTrip(credential, {Credential::kClassName});
    ASSERT_TRUE(back && back->credentialRegistration());
    EXPECT_EQ(back->name(), ann);
    EXPECT_EQ(back->contactIdentifier(), credential.contactIdentifier());
    // The attestation bytes sit in the core object inside the registration, so reading them shows
    // that the whole nested chain was archived.
    EXPECT_EQ(back->credentialRegistration()->rawAttestationObject(), Data{7});

    // Archives: the registration is required, and a name only in its own form.
    struct Forged : outside::SecureCoding {
        std::shared_ptr<const outside::SecureCoding> registration;
        std::optional<Value> name;
        // Proper text unless a row says otherwise, so the rows about names and registrations are
        // not refused because of the e-mail address.
        Value email = Value("ann@example.com");
        std::string_view archiveClassName() const override { return Credential::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& c) const override {
            c.encodeValue("email", email);
            c.encodeString("phoneNumber", "+15550100");
            if (name) c.encodeValue("name", *name);
            if (registration) c.encodeObject("credentialRegistration", registration);
        }
    };
    // The first fields say what is written to the archive, the others what must come of it. The
    // e-mail address has a default, so only the last row needs to give one.
    struct Archive {
        const char* name;
        bool withRegistration;
        std::optional<Value> archivedName;
        bool decodes;
        std::optional<HZPersonNameComponents> expectedName;
        Value email = Value("ann@example.com");
    };
    // A name may be missing, and a part that names do not have, here "extra", is ignored. A name
    // that is not a dictionary, or has a known part that is not text, refuses the whole
    // credential. A missing registration refuses it even though the name is good.
    const Archive archives[] = {
        {"no registration", false, ann.dictionary(), false, std::nullopt},
        {"no name", true, std::nullopt, true, std::nullopt},
        {"a name of strings, with a part no name has", true, Value(Value::Dictionary{{"givenName", Value("Ann")}, {"extra", Value("x")}}),
         true, [] {
             HZPersonNameComponents given;
             given.givenName = "Ann";
             return given;
         }()},
        {"a name that is text", true, Value("Ann Lee"), false, std::nullopt},
        {"a name with a part that is not text", true, Value(Value::Dictionary{{"givenName", Value(std::int64_t{3})}}), false, std::nullopt},
        {"an e-mail address that is not text", true, std::nullopt, false, std::nullopt, Value(Data{1})},
    };
    for (const auto& a : archives) {
        Forged forged;
        if (a.withRegistration) forged.registration = registration;
        forged.name = a.archivedName;
        forged.email = a.email;
        auto bytes = outside::KeyedArchiver::archivedData(forged);
        ASSERT_TRUE(bytes) << a.name;
        auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Credential>(*bytes, {Credential::kClassName});
        // The pointer is looked at only after ok(), and a decode that succeeds with a null object
        // counts as not decoded. As a fatal check it also protects the dereference that follows.
        ASSERT_EQ(decoded.ok() && *decoded, a.decodes) << a.name;
        if (a.decodes) EXPECT_EQ((*decoded)->name(), a.expectedName) << a.name;
    }

    // The agent's answer: its name dictionary becomes the name; anything else gives none.
    auto account = std::make_shared<JWXPlatformPublicKeyAccountRegistration>();
    account->credentialRegistration = core;
    account->emailIdentifier = "ann@example.com";
    // dictionary() is the form in which a name travels, and fromCore() turns it back into name
    // components.
    account->name = ann.dictionary();
    auto fromAgent = Credential::fromCore(account);
    ASSERT_TRUE(fromAgent);
    EXPECT_EQ(fromAgent->name(), ann);
    EXPECT_EQ(fromAgent->credentialRegistration()->coreCredential(), core);
    // The agent's answer is treated more mildly than an archive: text in place of the name
    // dictionary gives a credential without a name here, while the same text in an archive was
    // refused above.
    account->name = Value("Ann Lee");
    EXPECT_FALSE(Credential::fromCore(account)->name());
}

TEST(SmallValues, ProvidersParametersAndBaseRequests) {
    HZAuthorizationPasswordProvider provider;
    auto r1 = provider.createRequest(), r2 = provider.createRequest();
    // The provider is held by value, so each request has a provider of its own and the two
    // pointers differ.
    EXPECT_NE(r1->provider(), r2->provider());

    auto parameters = HZAuthorizationPublicKeyCredentialParameters(-257);
    auto back = roundTrip(parameters, {HZAuthorizationPublicKeyCredentialParameters::kClassName});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->algorithm(), -257);
    EXPECT_EQ(parameters.copy()->algorithm(), -257);

    auto base = std::make_shared<HZAuthorizationRequest>(std::make_shared<HZAuthorizationPasswordProvider>());
    auto restored = roundTrip(*base, {HZAuthorizationRequest::kClassName});
    ASSERT_TRUE(restored);
    // The base request does not bring its provider back from the archive, unlike the platform
    // registration, whose provider is rebuilt. Code that reads provider() on a restored request
    // must expect null.
    EXPECT_FALSE(restored->provider());
    // copy() on a base request gives back the same object, whereas the credential results make a
    // new wrapper. A change made through such a copy is a change to the original.
    EXPECT_EQ(base->copy(), base);

    auto clientData = HZPublicKeyCredentialClientDataObject::fromValue({Data{1}, "https://example.com", std::nullopt, std::nullopt});
    // The value form leaves cross-origin unset, which the object form expresses as 0.
    EXPECT_EQ(clientData->crossOrigin(), 0);
    // The flag may be 0, 1 or 2. Another number is refused through the return value and not by an
    // exception, so a caller that ignores the result would miss it.
    EXPECT_FALSE(clientData->setCrossOrigin(3));
    EXPECT_TRUE(clientData->setCrossOrigin(2));
    EXPECT_EQ(clientData->value().crossOrigin, HZPublicKeyCredentialClientData::CrossOriginValue::sameOriginWithAncestors);
}

TEST(PlatformRequests, ClientDataConvertsBetweenItsValueAndObjectForms) {
    using Cross = HZPublicKeyCredentialClientData::CrossOriginValue;
    struct Case {
        std::optional<Cross> value;
        std::int64_t object;
    };
    // The optional enum and the number match one to one: unset is 0, crossOrigin is 1,
    // sameOriginWithAncestors is 2. Each row is converted in both directions, so two states that
    // shared a number would fail on the way back.
    const Case cases[] = {{std::nullopt, 0}, {Cross::crossOrigin, 1}, {Cross::sameOriginWithAncestors, 2}};
    for (const auto& c : cases) {
        const HZPublicKeyCredentialClientData value{Data{7, 8}, "https://example.com", std::string("https://top.example"), c.value};
        auto object = HZPublicKeyCredentialClientDataObject::fromValue(value);
        EXPECT_EQ(object->challenge(), (Data{7, 8}));
        EXPECT_EQ(object->origin(), "https://example.com");
        EXPECT_EQ(object->topOrigin(), "https://top.example");
        EXPECT_EQ(object->crossOrigin(), c.object);
        EXPECT_EQ(object->value(), value);
    }
    auto withoutTop = HZPublicKeyCredentialClientDataObject::fromValue({Data{1}, "https://example.com", std::nullopt, std::nullopt});
    // An unset top origin has to stay unset; empty text would be a different value.
    EXPECT_FALSE(withoutTop->value().topOrigin);
    // Equal values must give equal hashes, which unordered containers depend on.
    EXPECT_EQ(std::hash<Cross>{}(Cross::crossOrigin), std::hash<Cross>{}(Cross::crossOrigin));
}

TEST(WebBrowserRequests, ValueFactoriesTakeTheClientDataValueAndRequestsReportIt) {
    using Cross = HZPublicKeyCredentialClientData::CrossOriginValue;
    const HZPublicKeyCredentialClientData value{Data{0xFB, 0xFF, 0x00}, "https://example.com", std::nullopt, Cross::sameOriginWithAncestors};
    auto assertion = platform()->createCredentialAssertionRequest(value);
    // The request reports the client data as a value equal to the one passed in, so the challenge,
    // the origin and the cross-origin state all have to be kept.
    EXPECT_EQ(assertion->clientData(), value);
    // sameOriginWithAncestors is the state that is written out as "crossOrigin":false, so this
    // JSON has one member more than a request whose state is unset.
    EXPECT_EQ(text(assertion->coreCredentialAssertionOptions()->clientDataJSON),
              R"({"type":"webauthn.get","challenge":"-_8A","origin":"https://example.com","crossOrigin":false})");
    auto registration = platform()->createCredentialRegistrationRequest(value, "alice", Data{4}, 1);
    EXPECT_EQ(registration->clientData(), value);
    EXPECT_EQ(registration->requestStyle(), 1);
    EXPECT_EQ(registration->name(), "alice");
    auto keyAssertion = securityKey()->createCredentialAssertionRequest(value);
    EXPECT_EQ(keyAssertion->clientData(), value);
    // As with the challenge factory, the display name comes before the name; the check on
    // displayName() guards that order.
    auto keyRegistration = securityKey()->createCredentialRegistrationRequest(value, "Alice", "alice", Data{4});
    EXPECT_EQ(keyRegistration->clientData(), value);
    EXPECT_EQ(keyRegistration->displayName(), "Alice");
    // A request made from a challenge has no client data in either form.
    auto plain = platform()->createCredentialAssertionRequestWithChallenge(Data{1});
    EXPECT_FALSE(plain->clientData());
    EXPECT_FALSE(plain->clientDataObject());
}

TEST(ServiceIdentifiers, DisplayNamesEqualityAndArchive) {
    struct Case {
        const char* identifier;
        HZCredentialServiceIdentifierType type;
        std::optional<std::string> displayName;
    };
    using T = HZCredentialServiceIdentifierType;
    // Without a display name argument one is derived from the type. A domain shows itself, a URL
    // shows its host, text that cannot be read as a URL is shown whole, and an app identifier has
    // none.
    const Case cases[] = {
        {"example.com", T::domain, "example.com"},
        {"https://login.example.com/path", T::URL, "login.example.com"},
        {"not a url", T::URL, "not a url"},
        {"com.example.app", T::app, std::nullopt},
    };
    for (const auto& c : cases) {
        const HZCredentialServiceIdentifier id(c.identifier, c.type);
        EXPECT_EQ(id.displayName(), c.displayName) << c.identifier;
    }
    // a and b differ only in their display names, a and url only in their type. Equality looks at
    // identifier and type and leaves the name out, so the hash has to leave it out too, or equal
    // identifiers would land in different buckets.
    const HZCredentialServiceIdentifier a("example.com", T::domain, "A"), b("example.com", T::domain, "B"), url("example.com", T::URL, "A");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == url);
    // The description prints the number as it is held, without folding it to a known type.
    EXPECT_NE(HZCredentialServiceIdentifier("x", static_cast<T>(5), std::nullopt).description().find("type=5;"), std::string::npos);

    auto app = roundTrip(HZCredentialServiceIdentifier("com.example.app", T::app, "Example"), {HZCredentialServiceIdentifier::kClassName});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->type(), T::app);
    EXPECT_EQ(app->displayName(), "Example");
    // The type -1 is folded when the archive is read: it comes back as a domain. The display name
    // was unset before and is then derived as for any domain, so this round trip does not give
    // back the same fields.
    auto folded = roundTrip(HZCredentialServiceIdentifier("example.com", static_cast<T>(-1), std::nullopt),
                            {HZCredentialServiceIdentifier::kClassName});
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->type(), T::domain);
    EXPECT_EQ(folded->displayName(), "example.com");
}

TEST(PasswordIdentities, EqualityCopyAndArchive) {
    using T = HZCredentialServiceIdentifierType;
    auto service = std::make_shared<HZCredentialServiceIdentifier>("example.com", T::domain);
    HZPasswordCredentialIdentity a(service, "alice", std::nullopt), b(service, "alice", std::nullopt);
    b.setCredentialIdentityStoreIdentifier("store-1");
    EXPECT_EQ(a, b);  // the store identifier takes no part
    b.setRank(3);
    // The rank does take part in the comparison, unlike the store identifier.
    EXPECT_FALSE(a == b);

    // Back to the rank of a, so that the restored identity can be compared with a while it still
    // carries the store identifier of b.
    b.setRank(0);
    auto request = std::make_shared<HZPasswordCredentialRequest>(std::make_shared<HZPasswordCredentialIdentity>(b));
    auto back = roundTrip(*request, {HZPasswordCredentialRequest::kClassName});
    ASSERT_TRUE(back && back->credentialIdentity());
    EXPECT_EQ(*back->credentialIdentity(), a);
    EXPECT_EQ(back->credentialIdentity()->credentialIdentityStoreIdentifier(), "store-1");
    // The identities are compared by value, so the check holds whether or not the copy shares the
    // identity object.
    EXPECT_EQ(*request->copy()->credentialIdentity(), *request->credentialIdentity());

    HZPasswordCredential c1("alice", "pw"), c2("alice", "pw");
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(c1.hash(), c2.hash());
    auto restored = roundTrip(c1, {HZPasswordCredential::kClassName});
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, c1);
}

TEST(OneTimeCodes, IdentitiesAndRequestsArchive) {
    auto service = std::make_shared<HZCredentialServiceIdentifier>("https://login.example.com/", HZCredentialServiceIdentifierType::URL);
    HZOneTimeCodeCredentialIdentity identity(service, "alice@example.com", "rec-1", 2, "store-1");
    // A one-time-code identity is built with a label, and user() returns that same text.
    EXPECT_EQ(identity.user(), "alice@example.com");
    auto request = std::make_shared<HZOneTimeCodeCredentialRequest>(std::make_shared<HZOneTimeCodeCredentialIdentity>(identity));
    EXPECT_EQ(request->type(), HZCredentialRequestType::oneTimeCode);
    auto back = roundTrip(*request, {HZOneTimeCodeCredentialRequest::kClassName});
    ASSERT_TRUE(back && back->credentialIdentity());
    EXPECT_EQ(*back->credentialIdentity(), identity);
    // The rank and the store identifier are read one by one, because equality alone may say
    // nothing about them: for password identities the store identifier is left out of it.
    EXPECT_EQ(back->credentialIdentity()->rank(), 2);
    EXPECT_EQ(back->credentialIdentity()->credentialIdentityStoreIdentifier(), "store-1");
    EXPECT_EQ(back->credentialIdentity()->serviceIdentifier()->displayName(), "login.example.com");
    EXPECT_EQ(HZOneTimeCodeCredential("123456"), *roundTrip(HZOneTimeCodeCredential("123456"), {HZOneTimeCodeCredential::kClassName}));
}

TEST(Credentials, AnArchiveMissingAKeyRestoresThatFieldNull) {
    // An archive of the right class whose fields are under other names (here lower case).
    struct Forged : outside::SecureCoding {
        std::string_view className;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string_view archiveClassName() const override { return className; }
        void encodeWithCoder(outside::KeyedArchiver& c) const override {
            for (const auto& [key, value] : fields) c.encodeString(key, value);
        }
    };
    // Archives the given fields under the given class name and reads them back through the general
    // archive interface. Null means that archiving or decoding failed, which the tests must be
    // able to tell from an object whose fields are null.
    auto restore = [](std::string_view className, std::vector<std::pair<std::string, std::string>> fields) {
        Forged forged;
        forged.className = className;
        forged.fields = std::move(fields);
        std::shared_ptr<outside::SecureCoding> restored;
        auto bytes = outside::KeyedArchiver::archivedData(forged);
        if (!bytes) return restored;
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<outside::SecureCoding>(*bytes, {className});
        if (back.ok()) restored = *back;
        return restored;
    };
    using Field = std::optional<std::string>;
    // An unset user or password says that the restored credential must report that field as null.
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        Field user;
        Field password;
    };
    // The class reads the keys "User" and "Password". The lower-case keys of the first row are not
    // recognised, so the decode succeeds with both fields null. In the last row the keys are right
    // and the texts empty, which counts as present.
    const Case passwords[] = {
        {{{"user", "alice"}, {"password", "pw"}}, std::nullopt, std::nullopt},
        {{{"User", "alice"}}, "alice", std::nullopt},
        {{{"Password", "pw"}}, std::nullopt, "pw"},
        {{{"User", ""}, {"Password", ""}}, "", ""},
    };
    for (const auto& c : passwords) {
        auto back = std::dynamic_pointer_cast<HZPasswordCredential>(restore(HZPasswordCredential::kClassName, c.fields));
        ASSERT_TRUE(back) << c.user.value_or("(null)") << "/" << c.password.value_or("(null)");
        EXPECT_EQ(back->hasUser(), c.user.has_value());
        EXPECT_EQ(back->hasPassword(), c.password.has_value());
        // The accessors give empty text for a null field, so hasUser() and hasPassword() are what
        // tells null from empty.
        EXPECT_EQ(back->user(), c.user.value_or(""));
        EXPECT_EQ(back->password(), c.password.value_or(""));
        // A null field stays null through another archive, and null is not empty text.
        const auto again = roundTrip(*back, {HZPasswordCredential::kClassName});
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *back);
        // A credential built from these texts has both fields set. It can equal the restored one
        // only if neither field was null, which holds for the last row alone.
        EXPECT_EQ(*back == HZPasswordCredential(c.user.value_or(""), c.password.value_or("")), c.user && c.password);
    }
    // Here the capital letter makes the key wrong: the class does not read "Code", so the code is
    // null although the archive contains the digits.
    auto code = std::dynamic_pointer_cast<HZOneTimeCodeCredential>(restore(HZOneTimeCodeCredential::kClassName, {{"Code", "123456"}}));
    ASSERT_TRUE(code);
    EXPECT_FALSE(code->hasCode());
    EXPECT_EQ(code->code(), "");
    EXPECT_FALSE(*code == HZOneTimeCodeCredential(""));

    // Identities whose user or label key is missing.
    auto service = std::make_shared<HZCredentialServiceIdentifier>("example.com", HZCredentialServiceIdentifierType::domain);
    // Built with an unset user, so the round trip shows that the archive does not turn it into
    // empty text.
    const auto passwordIdentity = roundTrip(HZPasswordCredentialIdentity(service, std::nullopt, "rec-1"), {HZPasswordCredentialIdentity::kClassName});
    ASSERT_TRUE(passwordIdentity);
    EXPECT_FALSE(passwordIdentity->hasUser());
    EXPECT_EQ(passwordIdentity->user(), "");
    EXPECT_FALSE(*passwordIdentity == HZPasswordCredentialIdentity(service, "", "rec-1"));
    // The description spells a null user as (null), which keeps it apart from an empty one there
    // as well.
    EXPECT_NE(passwordIdentity->description().find("user=(null)"), std::string::npos);
    const auto codeIdentity = roundTrip(HZOneTimeCodeCredentialIdentity(service, std::nullopt, "rec-1"), {HZOneTimeCodeCredentialIdentity::kClassName});
    ASSERT_TRUE(codeIdentity);
    EXPECT_FALSE(codeIdentity->hasLabel());
    // user() takes its text from the label, so a missing label gives empty text and not a failure.
    EXPECT_EQ(codeIdentity->user(), "");
}

TEST(SmallValues, ParametersRefuseANumberThatNamesNoAlgorithm) {
    struct Forged : outside::SecureCoding {
        // A general value and not an integer, so that a row can put any kind of number, or text,
        // under the key.
        outside::Value algorithm;
        std::string_view archiveClassName() const override { return HZAuthorizationPublicKeyCredentialParameters::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& c) const override { c.encodeValue("algorithm", algorithm); }
    };
    // A floating-point number is accepted only if it is whole and fits a signed 64-bit integer.
    // -9223372036854775808.0 is exactly -2^63 and passes; 9223372036854775808.0 is 2^63, one above
    // the largest value, and fails, as do -1e19, -7.5, infinities and NaN. The unsigned 1 << 63 is
    // also 2^63 and must not wrap round to the minimum.
    const struct {
        outside::Value algorithm;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {outside::Value(std::int64_t{-7}), -7},
        {outside::Value(-257.0), -257},
        {outside::Value(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min()},
        {outside::Value(std::nan("")), std::nullopt},
        {outside::Value(std::numeric_limits<double>::infinity()), std::nullopt},
        {outside::Value(-std::numeric_limits<double>::infinity()), std::nullopt},
        {outside::Value(9223372036854775808.0), std::nullopt},
        {outside::Value(-1e19), std::nullopt},
        {outside::Value(std::uint64_t{1} << 63), std::nullopt},
        {outside::Value(-7.5), std::nullopt},
        {outside::Value("-7"), std::nullopt},
    };
    for (const auto& c : cases) {
        Forged forged;
        forged.algorithm = c.algorithm;
        auto bytes = outside::KeyedArchiver::archivedData(forged);
        ASSERT_TRUE(bytes.ok());
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZAuthorizationPublicKeyCredentialParameters>(
            *bytes, {HZAuthorizationPublicKeyCredentialParameters::kClassName});
        SCOPED_TRACE(c.algorithm.debugDescription());
        // In C++, converting a double that is out of range to an integer is undefined, so the
        // decoder has to check the range before it converts. Without that, the rows just outside
        // the limits could come back as some valid-looking number.
        ASSERT_EQ(back.ok(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ((*back)->algorithm(), *c.expected);
        }
    }
}

TEST(PublicKeyCredentialBase, ArchiveWithoutItsIdentifierOrClientDataIsRefused) {
    struct Forged : outside::SecureCoding {
        std::optional<Data> credentialID, clientData;
        std::string_view archiveClassName() const override { return HZPublicKeyCredentialBase::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& c) const override {
            if (credentialID) c.encodeData("credentialID", *credentialID);
            if (clientData) c.encodeData("rawClientDataJSON", *clientData);
            // Written in every case, so a refusal cannot come from a missing attachment.
            c.encodeInt64("attachment", 1);
        }
    };
    const struct {
        std::optional<Data> credentialID, clientData;
        bool accepted;
    } cases[] = {
        {Data{1}, Data{'{', '}'}, true},
        {Data{}, Data{}, true},  // present but empty is what was archived
        {std::nullopt, Data{'{', '}'}, false},
        {Data{1}, std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Forged forged;
        forged.credentialID = c.credentialID;
        forged.clientData = c.clientData;
        auto bytes = outside::KeyedArchiver::archivedData(forged);
        ASSERT_TRUE(bytes.ok());
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZPublicKeyCredentialBase>(*bytes, {HZPublicKeyCredentialBase::kClassName});
        // On failure the two flags are printed as 0 or 1, identifier first: "01" means that only
        // the client data was there.
        EXPECT_EQ(back.ok(), c.accepted) << c.credentialID.has_value() << c.clientData.has_value();
        if (back.ok()) {
            EXPECT_EQ((*back)->credentialID(), c.credentialID);
        }
    }
}

TEST(PublicKeyCredentialBase, KeepsItsAttachmentThroughArchiveAndCopy) {
    // The third argument is the attachment; the number 1 must come back from the archive
    // unchanged.
    HZPublicKeyCredentialBase base(Data{1}, Data{'{', '}'}, 1);
    auto back = roundTrip(base, {HZPublicKeyCredentialBase::kClassName});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->attachment(), 1);
    EXPECT_EQ(back->credentialID(), Data{1});
    // copy() returns a more general pointer, so the cast is needed to reach the client data.
    EXPECT_EQ(std::dynamic_pointer_cast<HZPublicKeyCredentialBase>(base.copy())->rawClientDataJSON(), (Data{'{', '}'}));
}

TEST(ZanticIDCredential, TokensStayOutOfDescriptionsArchivesAndCopies) {
    HZAuthorizationZanticIDCredential credential("001234.abcd", {"email", "full_name"});
    credential.setIdentityToken(Data{'i', 'd'});
    // The access and refresh tokens are held by this object alone: neither the copy nor the
    // archive passes them on. The identity token set above is carried over to the copy, so leaving
    // tokens out is a choice made per field.
    credential.setAccessToken(Data{'s', 'e', 'c', 'r', 'e', 't'});
    credential.setRefreshToken(Data{'r', 'e', 'f', 'r', 'e', 's', 'h'});
    credential.setRealUserStatus(2);
    // Looks for the text form of the access token's bytes, which may not appear although the user
    // and the scopes do.
    EXPECT_EQ(credential.description().find("secret"), std::string::npos);
    EXPECT_NE(credential.description().find("userIdentifier: 001234.abcd, authorizedScopes: (email, full_name)"), std::string::npos);
    auto copy = std::dynamic_pointer_cast<HZAuthorizationZanticIDCredential>(credential.copy());
    EXPECT_FALSE(copy->accessToken());
    EXPECT_EQ(copy->identityToken(), (Data{'i', 'd'}));
    auto back = roundTrip(credential, {HZAuthorizationZanticIDCredential::kClassName});
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->accessToken());
    EXPECT_FALSE(back->refreshToken());
    // 2 was set above and differs from the 0 of a credential without a status, so this value can
    // only have come through the archive.
    EXPECT_EQ(back->realUserStatus(), 2);
    EXPECT_EQ(back->authorizedScopes(), (std::vector<std::string>{"email", "full_name"}));
}
