/*
 * Builds passkey identities and requests from three sources: login choices, identity store records
 * and keyed archives. The login choice paths first make an identity and then wrap it in a request
 * together with the client data hash, algorithms and at most one extension input; the account
 * registration path does so only once the contact identifier has arrived in a callback. Encoding
 * and the factories registered at static initialisation share their key names, so the two must
 * change together. Missing text and bytes generally become empty values, whereas malformed
 * algorithms refuse the whole request.
 */
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPreferences.h"
#include "Keystile/Authorization/ProviderData/HZCredentialIdentityConversion.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"

using outside::Data;
using outside::Value;

namespace {

// Text that is not Base64 stands for no bytes, as a missing value does.
Data base64DecodedData(const std::string& text) { return lumora_base64DecodedData(text).value_or(Data{}); }

}  // namespace

// Used by both request builders below, for assertion and registration alike. Neither a rank nor a
// store identifier is taken from the choice.
std::shared_ptr<HZPasskeyCredentialIdentity> HZPasskeyCredentialIdentity::initWithLoginChoice(
    const JWXPlatformPublicKeyCredentialLoginChoice& choice) {
    const auto& f = choice.providerRequest();
    return std::make_shared<HZPasskeyCredentialIdentity>(choice.relyingPartyIdentifier().value_or(""), f.name,
                                                         base64DecodedData(choice.providerRequest().credentialID),
                                                         base64DecodedData(f.userHandle), f.externalRecordIdentifier);
}

// Accepts any kind of record; the record's service identifier becomes the relying party
// identifier.
std::shared_ptr<HZPasskeyCredentialIdentity> HZPasskeyCredentialIdentity::initWithFoundationCredentialIdentity(
    const XJCredentialIdentity& record) {
    // The pointer form of dynamic_cast gives null for a record of another kind instead of
    // throwing. Such a record still converts, but with an empty credential ID and user handle.
    const auto* passkey = dynamic_cast<const XJPasskeyCredentialIdentity*>(&record);
    auto identity = std::make_shared<HZPasskeyCredentialIdentity>(
        record.serviceIdentifier(), record.user(), passkey ? base64DecodedData(passkey->credentialID().value_or("")) : Data{},
        passkey ? base64DecodedData(passkey->userHandle().value_or("")) : Data{}, record.externalRecordIdentifier());
    // The rank and store identifier are not among the constructor arguments used above, so they
    // are set before the identity is handed out.
    identity->setRank(record.rank());
    identity->setCredentialIdentityStoreIdentifier(outside::keystile::storeIdentifierOfRecord(record));
    return identity;
}

// XOR ignores order and equal parts cancel: with credential ID and user handle both empty, their
// two hashes add nothing. The store identifier is left out, so identities that differ only in it
// hash alike.
std::size_t HZPasskeyCredentialIdentity::hash() const {
    // Views the bytes as text of explicit length, so zero bytes count and nothing is copied.
    const auto dataHash = [](const Data& d) { return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())); };
    return static_cast<std::size_t>(rank_) ^ std::hash<std::string>()(relyingPartyIdentifier_) ^ std::hash<std::string>()(userName_) ^
           (recordIdentifier_ ? std::hash<std::string>()(*recordIdentifier_) : 0) ^ dataHash(credentialID_) ^ dataHash(userHandle_);
}

// Assertion form: no excluded list and no registration input. The overloads differ only in the
// extension input's type, so a bare nullptr as second argument is ambiguous and callers need a
// typed pointer.
std::shared_ptr<HZPasskeyCredentialRequest> HZPasskeyCredentialRequest::initWithLoginChoice(
    const JWXPlatformPublicKeyCredentialLoginChoice& choice, std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput> assertionExtensionInput) {
    const auto& f = choice.providerRequest();
    return std::make_shared<HZPasskeyCredentialRequest>(HZPasskeyCredentialIdentity::initWithLoginChoice(choice), f.clientDataHash,
                                                        f.userVerificationPreference, f.supportedAlgorithms,
                                                        HZCredentialRequestType::passkeyAssertion, std::nullopt, nullptr,
                                                        std::move(assertionExtensionInput));
}

std::shared_ptr<HZPasskeyCredentialRequest> HZPasskeyCredentialRequest::initWithLoginChoice(
    const JWXPlatformPublicKeyCredentialLoginChoice& choice,
    std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput> registrationExtensionInput) {
    const auto& f = choice.providerRequest();
    // One descriptor per ID, in the same order. With no IDs the request is given an empty list,
    // not an absent one.
    HZPlatformDescriptorList excluded;
    for (const auto& id : f.excludedCredentialIDs) excluded.push_back(std::make_shared<HZAuthorizationPlatformPublicKeyCredentialDescriptor>(id));
    return std::make_shared<HZPasskeyCredentialRequest>(HZPasskeyCredentialIdentity::initWithLoginChoice(choice), f.clientDataHash,
                                                        f.userVerificationPreference, f.supportedAlgorithms,
                                                        HZCredentialRequestType::passkeyRegistration, std::move(excluded),
                                                        std::move(registrationExtensionInput), nullptr);
}

// Delivers the request through completion, which receives null if the contact, the options or the
// client data hash is missing. Completion must be callable, since calling an empty std::function
// throws.
void HZPasskeyCredentialRequest::initWithLoginChoice(const JWXPasskeyAccountRegistrationLoginChoice& choice,
                                                     std::function<void(std::shared_ptr<HZPasskeyCredentialRequest>)> completion) {
    // Fetched before the callback and captured by value, so the callback does not refer to
    // `choice`, which may be gone by then.
    auto options = choice.publicKeyCredentialCreationOptions();
    choice.contactIdentifierValue([options, completion = std::move(completion)](std::optional<std::string> contact) {
        if (!contact || !options) return completion(nullptr);
        // The contact serves as both names. It is written into the object that `options` points
        // to, before the hash is checked, so it stays there even when completion then gets null.
        options->userName = *contact;
        options->userDisplayName = *contact;
        if (!options->clientDataHash) return completion(nullptr);
        // The credential ID is empty because a registration has yet to create the credential; the
        // user handle comes from the options, and no stored record is named.
        auto identity = std::make_shared<HZPasskeyCredentialIdentity>(options->relyingPartyIdentifier, options->userName, Data{},
                                                                      options->userIdentifier, std::nullopt);
        // User verification is fixed to the discouraged preference here, where the login choice
        // builders take it from the provider request. No excluded list or extension input is
        // passed.
        completion(std::make_shared<HZPasskeyCredentialRequest>(
            std::move(identity), *options->clientDataHash, std::string(HZAuthorizationPublicKeyCredentialUserVerificationPreferenceDiscouraged),
            options->supportedAlgorithmIdentifiers, HZCredentialRequestType::passkeyRegistration, std::nullopt, nullptr, nullptr));
    });
}

// Text and bytes are written even when empty; only the two optional identifiers are skipped when
// null, so that decoding can tell them from empty text.
void HZPasskeyCredentialIdentity::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("relyingPartyIdentifier", relyingPartyIdentifier_);
    coder.encodeString("userName", userName_);
    if (recordIdentifier_) coder.encodeString("recordIdentifier", *recordIdentifier_);
    coder.encodeData("credentialID", credentialID_);
    coder.encodeData("userHandle", userHandle_);
    coder.encodeInt64("rank", rank_);
    if (storeIdentifier_) coder.encodeString("credentialIdentityStoreIdentifier", *storeIdentifier_);
}

// The assertion input wins if both are set; type() is not consulted. The login choice builders set
// at most one, but a decoded request takes whatever its archive holds.
HZPasskeyCredentialExtensionInput HZPasskeyCredentialRequest::extensionInput() const {
    if (assertionInput_) return HZPasskeyCredentialExtensionInput::assertion(assertionInput_);
    if (registrationInput_) return HZPasskeyCredentialExtensionInput::registration(registrationInput_);
    return HZPasskeyCredentialExtensionInput::none();
}

void HZPasskeyCredentialRequest::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeObject("credentialIdentity", identity_);
    coder.encodeData("clientDataHash", clientDataHash_);
    coder.encodeString("userVerificationPreference", userVerificationPreference_);
    // Written as a plain array of integers, the one shape that the decoding factory accepts.
    Value::Array algorithms;
    for (auto a : supportedAlgorithms_) algorithms.emplace_back(a);
    coder.encodeValue("supportedAlgorithms", Value(std::move(algorithms)));
    coder.encodeInt64("credentialType", static_cast<std::int64_t>(type_));
    // An empty list is written and an absent one is not; the factory checks for the key to restore
    // that difference.
    if (excludedCredentials_) coder.encodeArrayOfObjects("excludedCredentials", *excludedCredentials_);
    coder.encodeObject("registrationExtensionInput", registrationInput_);
    coder.encodeObject("assertionExtensionInput", assertionInput_);
}

namespace {

const bool passkeyCredentialIdentityRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZPasskeyCredentialIdentity::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            // A missing text or data key gives an empty value rather than a failure, while a
            // missing record identifier stays null.
            auto identity = std::make_shared<HZPasskeyCredentialIdentity>(
                c.decodeString("relyingPartyIdentifier").value_or(""), c.decodeString("userName").value_or(""),
                c.decodeData("credentialID").value_or(Data{}), c.decodeData("userHandle").value_or(Data{}),
                c.decodeString("recordIdentifier"));
            identity->setRank(c.decodeInt64("rank"));
            identity->setCredentialIdentityStoreIdentifier(c.decodeString("credentialIdentityStoreIdentifier"));
            return identity;
        });
    outside::KeyedArchive::registerClass(
        std::string(HZPasskeyCredentialRequest::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            std::vector<HZCOSEAlgorithmIdentifier> algorithms;
            // Records a type mismatch on the unarchiver as well as returning null, so the caller
            // learns why no request came back.
            const auto refuse = [&c] {
                c.failWithError(outside::Error(std::string(outside::kKeyedArchiveErrorDomain),
                                               static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::TypeMismatch)));
                return nullptr;
            };
            // A missing key is no error and leaves the list empty.
            if (auto v = c.decodeValue("supportedAlgorithms")) {
                // Only an array of numbers may stand for the algorithms; anything else refuses the archive.
                if (v->asArray() == nullptr) return refuse();
                for (const Value& n : *v->asArray()) {
                    // One bad element refuses the request: for [3, "x"], 3 is appended, "x" fails
                    // the test and the partial list is discarded.
                    if (!n.isInteger()) return refuse();
                    algorithms.push_back(*n.asInt64());
                }
            }
            // Stays nullopt without the key, so a request encoded without a list does not come
            // back with an empty one.
            std::optional<HZPlatformDescriptorList> excluded;
            if (c.containsValueForKey("excludedCredentials"))
                excluded = c.decodeArrayOfObjectsOfClasses<HZAuthorizationPlatformPublicKeyCredentialDescriptor>(
                    "excludedCredentials", {HZAuthorizationPlatformPublicKeyCredentialDescriptor::kClassName});
            // Each nested object is decoded against a list naming the one class allowed under its
            // key.
            return std::make_shared<HZPasskeyCredentialRequest>(
                c.decodeObjectOfClass<HZPasskeyCredentialIdentity>("credentialIdentity", {HZPasskeyCredentialIdentity::kClassName}),
                c.decodeData("clientDataHash").value_or(Data{}), c.decodeString("userVerificationPreference").value_or(""),
                std::move(algorithms), static_cast<HZCredentialRequestType>(c.decodeInt64("credentialType")), std::move(excluded),
                c.decodeObjectOfClass<HZPasskeyRegistrationCredentialExtensionInput>("registrationExtensionInput",
                                                                                    {HZPasskeyRegistrationCredentialExtensionInput::kClassName}),
                c.decodeObjectOfClass<HZPasskeyAssertionCredentialExtensionInput>("assertionExtensionInput",
                                                                                 {HZPasskeyAssertionCredentialExtensionInput::kClassName}));
        });
    return true;
}();

}  // namespace
