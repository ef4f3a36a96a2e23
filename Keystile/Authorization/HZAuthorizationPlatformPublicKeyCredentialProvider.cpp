/*
 * Converts platform passkey requests into the core's option objects, creates those requests for a
 * provider, and rebuilds registration requests and descriptors from keyed archives. A request
 * starts in one of the provider's factories with either a challenge or client data, is adjusted
 * through its setters, and is converted when its core options are asked for. Pseudo-random
 * function and large blob inputs are held just in the core extension object, so their getters
 * translate back from it. The archive keys written by the encoder must match those read by the
 * decoder registered during static initialization.
 */
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"

#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Keystile/Authorization/HZPublicKeyCredentialRequestSupport.h"
#include "Outside/Crypto/CoseKey.h"

using outside::Data;
using outside::Value;
using outside::log::Pub;

// Goes through the locked accessor and hands over the credential ID alone. The core object is new
// on each call, so a later setCredentialID() does not reach descriptors already built.
std::shared_ptr<JWXPublicKeyCredentialDescriptor> HZAuthorizationPlatformPublicKeyCredentialDescriptor::coreDescriptor() const {
    return std::make_shared<JWXPublicKeyCredentialDescriptor>(credentialID());
}

// Takes the challenge and the client data side by side; the factories below fill one and leave the
// other absent. The extension object is created here, even when no extension is wanted, so that
// the accessors can dereference it without a null check.
HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::HZAuthorizationPlatformPublicKeyCredentialAssertionRequest(
    std::shared_ptr<HZAuthorizationProvider> provider, std::string relyingPartyIdentifier, std::optional<Data> challenge,
    HZClientDataRef clientData)
    : HZAuthorizationRequest(std::move(provider)),
      relyingPartyIdentifier_(std::move(relyingPartyIdentifier)),
      challenge_(std::move(challenge)),
      clientData_(std::move(clientData)),
      extensions_(std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>()) {}

// Translated from the core extension object on each call; the request keeps no second copy that
// could drift from it.
std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::prf() const {
    return keystile::prfOf(*extensions_);
}
void HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> v) {
    keystile::setPrf(*extensions_, v);
}
std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::prfObject() const { return keystile::prfObjectOf(*extensions_); }
void HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>& object) { keystile::setPrfObject(*extensions_, object); }
// The core operation is wrapped unchanged, so what setLargeBlob() stored through toCore() is what
// is read back here.
std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::largeBlob() const {
    if (!extensions_->largeBlob) return std::nullopt;
    return HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput{extensions_->largeBlob->operation};
}
// Replaces the whole entry. An absent value removes it, which the core sees as no large blob input
// at all rather than as an empty one.
void HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::setLargeBlob(
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> v) {
    if (!v) extensions_->largeBlob.reset();
    else extensions_->largeBlob = v->toCore();
}

// Reads the fields through their accessors without holding lock_, since those accessors lock the
// same non-recursive mutex. Each call builds a new options object from the values current at that
// moment.
std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>
HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::coreCredentialAssertionOptions() const {
    // Stays absent when the request has no list. A list that is present but empty is still
    // converted and passed on, so the two cases remain distinct.
    std::optional<JWXPublicKeyCredentialDescriptorList> allowed;
    if (auto list = allowedCredentials()) allowed = keystile::coreDescriptors(*list);
    std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> options;
    // A request holding both a challenge and client data signs the challenge.
    if (auto c = challenge()) {
        // Here c is the copy that challenge() returned, so moving from it leaves the request's own
        // challenge in place for the next conversion.
        options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                        relyingPartyIdentifier(), std::move(c),
                                                                        userVerificationPreference(), std::move(allowed));
    } else {
        // Held in a local so that the null checks, the JSON and the origin all refer to one
        // object, even if setClientDataObject() replaces it meanwhile. With neither challenge nor
        // client data, the options are still built, with JSON and origin both absent.
        const auto data = clientDataObject();
        options = JWXPublicKeyCredentialAssertionOptions::withClientDataJSON(
            JWXPublicKeyCredentialAssertionOptions::kKindPlatform, relyingPartyIdentifier(),
            data ? std::optional<Data>(data->jsonForOperationType(HZPublicKeyCredentialClientDataObject::kOperationGet)) : std::nullopt,
            userVerificationPreference(), std::move(allowed), data ? std::optional<std::string>(data->origin()) : std::nullopt);
    }
    // The request says "show" and the core says "hide", hence the negation: the default of true
    // becomes a hide flag of false.
    options->setShouldHideHybrid(!shouldShowHybridTransport());
    // The pointer is handed over, not a copy of the inputs, so a later setPrf() or setLargeBlob()
    // on this request also shows in options already built.
    options->setExtensions(extensions_);
    return options;
}

// Display name, preferences and excluded credentials are not parameters; they start from the
// defaults in the class and are changed through setters. The request style is stored as given,
// without a range check.
HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest(
    std::shared_ptr<HZAuthorizationProvider> provider, std::string relyingPartyIdentifier, std::optional<Data> challenge,
    std::string name, Data userID, HZClientDataRef clientData, std::int64_t requestStyle)
    : HZAuthorizationRequest(std::move(provider)),
      relyingPartyIdentifier_(std::move(relyingPartyIdentifier)),
      userID_(std::move(userID)),
      name_(std::move(name)),
      challenge_(std::move(challenge)),
      clientData_(std::move(clientData)),
      requestStyle_(requestStyle),
      extensions_(std::make_shared<JWXPublicKeyCredentialRegistrationExtensionInputs>()) {}

std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::prf() const {
    return keystile::prfOf(*extensions_);
}
void HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> v) {
    keystile::setPrf(*extensions_, v);
}
std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::prfObject() const { return keystile::prfObjectOf(*extensions_); }
void HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>& object) { keystile::setPrfObject(*extensions_, object); }
// Reads the value once and converts that, so the null test and the conversion cannot see two
// different states.
std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject>
HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::largeBlobObject() const {
    const auto value = largeBlob();
    return value ? HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject::fromValue(*value) : nullptr;
}

void HZAuthorizationPlatformPublicKeyCredentialAssertionRequest::setLargeBlobObject(
    const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject>& object) {
    // A null object and an object that has no valid value both end up absent here; the test below
    // tells them apart, so that a deliberate clear is not logged as an error.
    auto value = object ? object->value() : std::nullopt;
    if (object && !value)
        HZAuthorizationLog().error("Ignoring a large blob assertion input with operation {} that cannot be performed",
                                   {Pub(object->operation())});
    // Runs in the refused case too. With a read stored earlier, writing an object whose operation
    // is 2 logs the error and then removes that read; the earlier input does not survive.
    setLargeBlob(std::move(value));
}

std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput>
HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::largeBlob() const {
    if (!extensions_->largeBlob) return std::nullopt;
    using Core = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement;
    // Two-way mapping: a core requirement of required comes back as required, and anything else
    // comes back as preferred.
    return extensions_->largeBlob->supportRequirement == Core::required
               ? HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportRequired()
               : HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred();
}
// The counterpart of largeBlob(): absence removes the entry, while a value is converted by
// toCore() and replaces the previous one whole.
void HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::setLargeBlob(
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput> v) {
    if (!v) extensions_->largeBlob.reset();
    else extensions_->largeBlob = v->toCore();
}

std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject>
HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::largeBlobObject() const {
    const auto value = largeBlob();
    return value ? HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject::fromValue(*value) : nullptr;
}

void HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::setLargeBlobObject(
    const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject>& object) {
    // As for the assertion request, null means "clear" and passes silently, while an object
    // without a valid value is logged and then clears the input as well.
    auto value = object ? object->value() : std::nullopt;
    if (object && !value)
        HZAuthorizationLog().error("Ignoring a large blob registration input whose support requirement is {}",
                                   {Pub(object->supportRequirement())});
    setLargeBlob(std::move(value));
}

// Unlike the assertion conversion, this makes no choice between challenge and client data:
// whatever the request holds of either is copied into the options.
std::shared_ptr<JWXPublicKeyCredentialCreationOptions>
HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::coreCredentialCreationOptions() const {
    auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
    // Left untouched when there is no list, so the options keep their own initial value.
    if (auto list = excludedCredentials()) options->excludedCredentials = keystile::coreDescriptors(*list);
    const auto data = clientDataObject();
    if (data) {
        // The same client data object yields JSON for "create" here and for "get" in an assertion.
        // The operation has to match the ceremony, because WebAuthn client data names its type and
        // the relying party checks it.
        options->clientDataJSON = data->jsonForOperationType(HZPublicKeyCredentialClientDataObject::kOperationCreate);
        options->origin = data->origin();
    }
    options->challenge = challenge();
    // Read directly because the member is const after construction; the fields that have setters
    // go through their locking accessors.
    options->relyingPartyIdentifier = relyingPartyIdentifier_;
    options->userName = name();
    options->userIdentifier = userID();
    options->userDisplayName = displayName();
    // The one algorithm offered is ES256, ECDSA on P-256 with SHA-256, given by its COSE number.
    // The list is fixed here and no request setter alters it.
    options->supportedAlgorithmIdentifiers = {static_cast<std::int64_t>(outside::crypto::CoseAlgorithm::ES256)};
    options->attestationPreference = attestationPreference();
    options->userVerificationPreference = userVerificationPreference();
    options->extensions = extensions_;
    options->setShouldHideHybrid(!shouldShowHybridTransport());
    return options;
}

// Optional fields are written just when present, so a missing key stands for an absent value and
// comes back as one. Excluded credentials, the hybrid transport flag and the extension inputs are
// not written; a decoded request has their initial values.
void HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("relyingPartyIdentifier", relyingPartyIdentifier_);
    coder.encodeData("userID", userID());
    if (auto v = displayName()) coder.encodeString("displayName", *v);
    coder.encodeString("name", name());
    if (auto v = challenge()) coder.encodeData("challenge", *v);
    if (auto v = userVerificationPreference()) coder.encodeString("userVerificationPreference", *v);
    if (auto v = attestationPreference()) coder.encodeString("attestationPreference", *v);
    // Client data travels as a plain value made by clientDataValue(); the decoder reverses it with
    // clientDataFromValue(), so those two must agree on the layout.
    if (auto v = clientDataObject()) coder.encodeValue("clientData", keystile::clientDataValue(*v));
    coder.encodeInt64("requestStyle", requestStyle());
}

namespace {

// The bool exists to give the lambda a place to run during static initialization, which puts both
// decoders in the archive's registry. Nothing needs to call it.
const bool authorizationPlatformPublicKeyCredentialProviderRegistered = [] {
    // Registered under kClassName, the name by which an archive finds the decoder. Renaming that
    // constant would leave archives written under the old name without a match.
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto rp = coder.decodeString("relyingPartyIdentifier").value_or("");
            // The encoder writes no provider, so a new one is made from the decoded relying party;
            // request and provider therefore name the same party.
            auto provider = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>(rp);
            HZClientDataRef clientData;
            if (auto v = coder.decodeValue("clientData")) clientData = keystile::clientDataFromValue(*v);
            // A missing name or user ID is replaced by an empty one and decoding goes on. The
            // challenge is passed as decoded, so a request archived with client data alone still
            // has no challenge afterwards.
            auto request = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(
                provider, rp, coder.decodeData("challenge"), coder.decodeString("name").value_or(""),
                coder.decodeData("userID").value_or(Data{}), std::move(clientData), coder.decodeInt64("requestStyle"));
            // These three setters are called even when the key is missing. That matters because
            // the constructor leaves non-absent defaults: a verification preference cleared before
            // archiving would otherwise return as "preferred".
            request->setDisplayName(coder.decodeString("displayName"));
            request->setUserVerificationPreference(coder.decodeString("userVerificationPreference"));
            request->setAttestationPreference(coder.decodeString("attestationPreference"));
            return request;
        });
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationPlatformPublicKeyCredentialDescriptor::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            // A descriptor without its key decodes to one with an empty credential ID, not to
            // null.
            return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialDescriptor>(coder.decodeData("credentialID").value_or(Data{}));
        });
    return true;
}();

}  // namespace

// Passes null client data; with the challenge set, conversion takes the challenge branch.
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>
HZAuthorizationPlatformPublicKeyCredentialProvider::createCredentialAssertionRequestWithChallenge(Data challenge) {
    return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>(providerForNewRequest(*this), relyingPartyIdentifier_,
                                                                                       std::move(challenge), nullptr);
}

// The challenge must be nullopt here, not empty data: an optional holding empty data still counts
// as present, and coreCredentialAssertionOptions() would then choose it over the client data.
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>
HZAuthorizationPlatformPublicKeyCredentialProvider::createCredentialAssertionRequestWithClientData(HZClientDataRef clientData) {
    return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>(providerForNewRequest(*this), relyingPartyIdentifier_,
                                                                                       std::nullopt, std::move(clientData));
}

// The request receives its own copy of the relying party identifier, while challenge, name and
// user ID are moved into it.
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>
HZAuthorizationPlatformPublicKeyCredentialProvider::createCredentialRegistrationRequestWithChallenge(Data challenge, std::string name,
                                                                                                   Data userID, std::int64_t requestStyle) {
    return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(
        providerForNewRequest(*this), relyingPartyIdentifier_, std::move(challenge), std::move(name), std::move(userID), nullptr, requestStyle);
}

// The challenge stays absent, so the options built later carry the JSON and origin taken from the
// client data.
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>
HZAuthorizationPlatformPublicKeyCredentialProvider::createCredentialRegistrationRequestWithClientData(HZClientDataRef clientData,
                                                                                                    std::string name, Data userID,
                                                                                                    std::int64_t requestStyle) {
    return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(
        providerForNewRequest(*this), relyingPartyIdentifier_, std::nullopt, std::move(name), std::move(userID), std::move(clientData),
        requestStyle);
}

// Wraps the value in a new client data object and delegates, so both forms of client data share
// one construction path.
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>
HZAuthorizationPlatformPublicKeyCredentialProvider::createCredentialAssertionRequest(const HZPublicKeyCredentialClientData& clientData) {
    return createCredentialAssertionRequestWithClientData(HZPublicKeyCredentialClientDataObject::fromValue(clientData));
}

// The value is converted first, then the other arguments are forwarded unchanged, including the
// request style.
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>
HZAuthorizationPlatformPublicKeyCredentialProvider::createCredentialRegistrationRequest(const HZPublicKeyCredentialClientData& clientData,
                                                                                        std::string name, Data userID, std::int64_t requestStyle) {
    return createCredentialRegistrationRequestWithClientData(HZPublicKeyCredentialClientDataObject::fromValue(clientData), std::move(name),
                                                             std::move(userID), requestStyle);
}
