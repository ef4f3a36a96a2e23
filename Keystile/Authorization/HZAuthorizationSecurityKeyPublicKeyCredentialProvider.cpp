/*
 * Builds security-key requests for one relying party and turns them into the option objects the
 * core works with. The provider's create methods make an assertion or registration request from
 * either a challenge or client data. The caller then adjusts it through its setters, and
 * coreCredentialAssertionOptions or coreCredentialCreationOptions reads the fields as they stand
 * and fills a new options object. PRF input takes another path: it lives in extension inputs that
 * the request creates once and passes on by shared pointer. A static initializer registers the
 * decoder for archived descriptors.
 */
#include "Keystile/Authorization/HZAuthorizationSecurityKeyPublicKeyCredentialProvider.h"

#include "Keystile/Authorization/HZPublicKeyCredentialRequestSupport.h"

using outside::Data;
using outside::Value;

// The constants are string_views, which convert to std::string only explicitly, so each one is
// wrapped by hand.
std::vector<std::string> HZAuthorizationAllSupportedPublicKeyCredentialDescriptorTransports() {
    return {std::string(HZAuthorizationSecurityKeyPublicKeyCredentialDescriptorTransportUSB),
            std::string(HZAuthorizationSecurityKeyPublicKeyCredentialDescriptorTransportNFC),
            std::string(HZAuthorizationSecurityKeyPublicKeyCredentialDescriptorTransportBluetooth)};
}

// The comparison is exact: "required" gives the required number, while "Required" or an empty
// string falls through to unspecified.
std::int64_t HZResidentKeyPreferenceNumber(std::string_view preference) {
    if (preference == HZAuthorizationPublicKeyCredentialResidentKeyPreferenceDiscouraged)
        return JWXPublicKeyCredentialCreationOptions::kResidentKeyDiscouraged;
    if (preference == HZAuthorizationPublicKeyCredentialResidentKeyPreferencePreferred)
        return JWXPublicKeyCredentialCreationOptions::kResidentKeyPreferred;
    if (preference == HZAuthorizationPublicKeyCredentialResidentKeyPreferenceRequired)
        return JWXPublicKeyCredentialCreationOptions::kResidentKeyRequired;
    return JWXPublicKeyCredentialCreationOptions::kResidentKeyUnspecified;
}

void HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeData("credentialID", credentialID());
    // This tests whether a list is there, not whether it has entries. An absent list writes no key
    // and an empty one writes an empty array, so the decoder below can tell the two apart.
    if (auto list = transports()) {
        Value::Array a;
        for (const auto& t : *list) a.emplace_back(t);
        coder.encodeValue("transports", Value(std::move(a)));
    }
}

// Challenge and client data arrive side by side; the provider's create methods fill one and leave
// the other empty. The extension inputs are made here and their pointer is const, so the PRF
// accessors can dereference it without a null check.
HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest::HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest(
    std::shared_ptr<HZAuthorizationProvider> provider, std::string relyingPartyIdentifier, std::optional<Data> challenge,
    std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData)
    : HZAuthorizationRequest(std::move(provider)),
      relyingPartyIdentifier_(std::move(relyingPartyIdentifier)),
      challenge_(std::move(challenge)),
      clientData_(std::move(clientData)),
      extensions_(std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>()) {}

std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest::prf() const {
    return keystile::prfOf(*extensions_);
}
void HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest::setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> v) {
    // The keystile:: qualifier is needed: inside the class a plain setPrf would find this member
    // first and not the helper.
    keystile::setPrf(*extensions_, v);
}
std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest::prfObject() const { return keystile::prfObjectOf(*extensions_); }
void HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest::setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>& object) { keystile::setPrfObject(*extensions_, object); }

// Every field read through an accessor locks and unlocks on its own. Do not wrap this body in a
// lock on lock_: std::mutex is not recursive, and the first accessor would block.
std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>
HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest::coreCredentialAssertionOptions() const {
    std::optional<JWXPublicKeyCredentialDescriptorList> allowed;
    // Without a list, allowed stays absent, which the factories receive as something other than a
    // list with no entries.
    if (auto list = allowedCredentials()) allowed = keystile::coreDescriptors(*list);
    std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> options;
    // Unlike platform passkeys, client data wins over a challenge here.
    if (const auto data = clientDataObject()) {
        // The operation type is chosen here and not by the caller; the registration path asks the
        // same class for its create form. The challenge is not passed in this branch, so a request
        // made with a challenge and later given client data uses the client data alone.
        options = JWXPublicKeyCredentialAssertionOptions::withClientDataJSON(
            JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, relyingPartyIdentifier(),
            data->jsonForOperationType(HZPublicKeyCredentialClientDataObject::kOperationGet), userVerificationPreference(),
            std::move(allowed), data->origin());
    } else {
        // The challenge goes over as an optional, so a request with neither source reaches
        // withChallenge with an absent value.
        options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey,
                                                                        relyingPartyIdentifier(), challenge(),
                                                                        userVerificationPreference(), std::move(allowed));
    }
    options->setAppIDForSecurityKeys(appID());
    options->setExtensions(extensions_);
    return options;
}

// displayName comes before name and both are strings, so swapping them still compiles. The
// initializers follow the declaration order in the class, which is not the parameter order.
HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest::HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest(
    std::shared_ptr<HZAuthorizationProvider> provider, std::string relyingPartyIdentifier, std::optional<Data> challenge,
    std::string displayName, std::string name, Data userID, std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData)
    : HZAuthorizationRequest(std::move(provider)),
      relyingPartyIdentifier_(std::move(relyingPartyIdentifier)),
      userID_(std::move(userID)),
      displayName_(std::move(displayName)),
      name_(std::move(name)),
      challenge_(std::move(challenge)),
      clientData_(std::move(clientData)),
      extensions_(std::make_shared<JWXPublicKeyCredentialRegistrationExtensionInputs>()) {}

std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest::prf() const {
    return keystile::prfOf(*extensions_);
}
void HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest::setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> v) {
    keystile::setPrf(*extensions_, v);
}
std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest::prfObject() const { return keystile::prfObjectOf(*extensions_); }
void HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest::setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>& object) { keystile::setPrfObject(*extensions_, object); }

std::shared_ptr<JWXPublicKeyCredentialCreationOptions>
HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest::coreCredentialCreationOptions() const {
    // This object is filled field by field and not through a factory, so there is no choice
    // between challenge and client data: when both are present, both are copied.
    auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
    // Null entries are skipped and the rest keep their order. An entry, a null and another entry
    // give two identifiers; the initial empty list adds none.
    for (const auto& p : credentialParameters())
        if (p) options->supportedAlgorithmIdentifiers.push_back(p->algorithm());
    options->excludedCredentials = keystile::coreDescriptors(excludedCredentials());
    // Without client data, clientDataJSON and origin keep the values of a newly built options
    // object.
    if (const auto data = clientDataObject()) {
        options->clientDataJSON = data->jsonForOperationType(HZPublicKeyCredentialClientDataObject::kOperationCreate);
        options->origin = data->origin();
    }
    options->challenge = challenge();
    options->relyingPartyIdentifier = relyingPartyIdentifier_;
    options->userName = name();
    options->userIdentifier = userID();
    options->userDisplayName = displayName();
    options->attestationPreference = attestationPreference();
    options->userVerificationPreference = userVerificationPreference();
    options->extensions = extensions_;
    // The request keeps the preference as text, the core takes a number. A request left at its
    // initial "preferred" passes 2.
    options->setResidentKeyPreference(HZResidentKeyPreferenceNumber(residentKeyPreference()));
    return options;
}

std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>
HZAuthorizationSecurityKeyPublicKeyCredentialProvider::createCredentialAssertionRequestWithChallenge(Data challenge) {
    // The null client data sends coreCredentialAssertionOptions to its challenge branch, unless
    // setClientDataObject supplies some later.
    return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>(providerForNewRequest(*this), relyingPartyIdentifier_,
                                                                                          std::move(challenge), nullptr);
}

std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>
HZAuthorizationSecurityKeyPublicKeyCredentialProvider::createCredentialAssertionRequestWithClientData(
    std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData) {
    return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>(providerForNewRequest(*this), relyingPartyIdentifier_,
                                                                                          std::nullopt, std::move(clientData));
}

std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>
HZAuthorizationSecurityKeyPublicKeyCredentialProvider::createCredentialRegistrationRequestWithChallenge(Data challenge,
                                                                                                     std::string displayName,
                                                                                                     std::string name, Data userID) {
    return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>(
        providerForNewRequest(*this), relyingPartyIdentifier_, std::move(challenge), std::move(displayName), std::move(name), std::move(userID),
        nullptr);
}

std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>
HZAuthorizationSecurityKeyPublicKeyCredentialProvider::createCredentialRegistrationRequestWithClientData(
    std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData, std::string displayName, std::string name, Data userID) {
    // The challenge is absent in this form, and coreCredentialCreationOptions copies that absence
    // into the options.
    return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>(
        providerForNewRequest(*this), relyingPartyIdentifier_, std::nullopt, std::move(displayName), std::move(name), std::move(userID),
        std::move(clientData));
}

namespace {

// Runs during static initialization. The lambda is there for its side effect, and the bool only
// gives it something to initialize.
const bool authorizationSecurityKeyPublicKeyCredentialProviderRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            std::optional<std::vector<std::string>> transports;
            // A missing key, or a value that is not an array, leaves transports absent.
            if (auto v = coder.decodeValue("transports"); v && v->asArray() != nullptr) {
                // The list is created before the loop so that an empty array decodes to an empty
                // list and not to an absent one.
                transports.emplace();
                for (const Value& s : *v->asArray()) {
                    if (s.asString() == nullptr) {
                        // One entry that is not a string discards the whole list: "usb", 7, "nfc"
                        // decodes to absent transports, not to "usb" alone, which a reader would
                        // take for the complete list.
                        transports.reset();
                        break;
                    }
                    transports->push_back(*s.asString());
                }
            }
            // A missing identifier becomes empty data, so decoding yields a descriptor even then.
            return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor>(
                coder.decodeData("credentialID").value_or(Data{}), std::move(transports));
        });
    return true;
}();

}  // namespace

std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>
HZAuthorizationSecurityKeyPublicKeyCredentialProvider::createCredentialAssertionRequest(const HZPublicKeyCredentialClientData& clientData) {
    // Converting to the object form first keeps a single construction path for both forms.
    return createCredentialAssertionRequestWithClientData(HZPublicKeyCredentialClientDataObject::fromValue(clientData));
}

std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>
HZAuthorizationSecurityKeyPublicKeyCredentialProvider::createCredentialRegistrationRequest(const HZPublicKeyCredentialClientData& clientData,
                                                                                           std::string displayName, std::string name, Data userID) {
    return createCredentialRegistrationRequestWithClientData(HZPublicKeyCredentialClientDataObject::fromValue(clientData), std::move(displayName),
                                                             std::move(name), std::move(userID));
}
