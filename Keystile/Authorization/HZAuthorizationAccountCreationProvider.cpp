/*
 * Carries an account-creation passkey request to the core options and the resulting core
 * registration back to an app credential, and archives both. The request is archived as one JSON
 * document stored as data, while the credential is archived field by field. Decoders for both
 * classes are registered during static initialization, and they check the shape of what they read
 * before building an object. Person names pass through a dictionary of strings in both directions,
 * driven by one table of keys and members.
 */
#include "Keystile/Authorization/HZAuthorizationAccountCreationProvider.h"

#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

using outside::Data;
using outside::Value;

namespace {

using NamePart = std::optional<std::string> HZPersonNameComponents::*;
// Both fromDictionary and dictionary walk this table, so a part added here is read and written
// alike. The keys are part of the archived form; renaming one makes names archived earlier lose
// that part.
constexpr std::pair<std::string_view, NamePart> kNameParts[] = {
    {"namePrefix", &HZPersonNameComponents::namePrefix}, {"givenName", &HZPersonNameComponents::givenName},
    {"middleName", &HZPersonNameComponents::middleName}, {"familyName", &HZPersonNameComponents::familyName},
    {"nameSuffix", &HZPersonNameComponents::nameSuffix}, {"nickname", &HZPersonNameComponents::nickname},
};

}  // namespace

std::optional<HZPersonNameComponents> HZPersonNameComponents::fromDictionary(const Value& value) {
    const auto* dictionary = value.asDictionary();
    if (dictionary == nullptr) return std::nullopt;
    // Checks every entry, including keys the table does not know, before anything is copied.
    // {"givenName": "Ana", "other": 1} is refused as a whole, while {"givenName": "Ana", "other":
    // "x"} gives a name with just the given name. The check also makes the unchecked asString
    // dereference below valid.
    for (const auto& [key, part] : *dictionary)
        if (!part.isString()) return std::nullopt;
    HZPersonNameComponents name;
    for (const auto& [key, member] : kNameParts)
        if (const Value* part = value.find(key)) name.*member = *part->asString();
    return name;
}

Value HZPersonNameComponents::dictionary() const {
    Value::Dictionary out;
    // Unset parts are left out instead of written as empty strings, so reading the dictionary back
    // keeps unset and empty apart. A name with no parts becomes an empty dictionary, which
    // fromDictionary accepts.
    for (const auto& [key, member] : kNameParts)
        if (this->*member) out.emplace(std::string(key), Value(*(this->*member)));
    return Value(std::move(out));
}

HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest(
    std::shared_ptr<HZAuthorizationProvider> provider, std::vector<HZContactIdentifierRequest> accepted, bool shouldRequestName,
    std::string relyingPartyIdentifier, Data challenge, Data userID)
    : HZAuthorizationRequest(std::move(provider)),
      accepted_(std::move(accepted)),
      shouldRequestName_(shouldRequestName),
      relyingPartyIdentifier_(std::move(relyingPartyIdentifier)),
      challenge_(std::move(challenge)),
      userID_(std::move(userID)) {}

std::shared_ptr<JWXPublicKeyAccountRegistrationOptions>
HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::coreAccountRegistrationOptions() const {
    auto options = std::make_shared<JWXPublicKeyAccountRegistrationOptions>();
    // Keeps the order and any repeats of the accepted kinds.
    for (auto kind : accepted_) options->acceptedContactIdentifiers.push_back(toCore(kind));
    options->shouldRequestName = shouldRequestName_;
    options->challenge = challenge_;
    options->userID = userID_;
    options->relyingPartyIdentifier = relyingPartyIdentifier_;
    // Set on every conversion and not held by the request, so it does not appear in the archived
    // JSON either.
    options->shouldLoadOwnContactData = true;
    return options;
}

std::string HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::codedJSON() const {
    Value::Array kinds;
    // Each kind becomes an object with one key and an empty object as its value, so email then
    // phone gives [{"email":{}},{"phoneNumber":{}}]. requestFromJSON insists on this shape.
    for (auto kind : accepted_)
        kinds.emplace_back(Value::Dictionary{{kind == HZContactIdentifierRequest::email ? "email" : "phoneNumber", Value(Value::Dictionary{})}});
    const Value coded(Value::Dictionary{{"acceptedContactIdentifiers", Value(std::move(kinds))},
                                        {"shouldRequestName", Value(shouldRequestName_)},
                                        {"relyingPartyIdentifier", Value(relyingPartyIdentifier_)},
                                        {"challenge", Value(outside::base64Encode(challenge_))},
                                        {"userID", Value(outside::base64Encode(userID_))}});
    // Strings, booleans and arrays of small dictionaries always encode.
    return outside::json::encode(coded).valueOr("{}");
}

// The JSON text is stored as bytes under "json", the key the registered decoder reads. The
// provider is not archived; decoding creates a new one.
void HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::encodeWithCoder(outside::KeyedArchiver& coder) const {
    const std::string json = codedJSON();
    coder.encodeData("json", Data(json.begin(), json.end()));
}

std::shared_ptr<HZAuthorizationAccountCreationPlatformPublicKeyCredential> HZAuthorizationAccountCreationPlatformPublicKeyCredential::fromCore(
    const std::shared_ptr<const JWXPlatformPublicKeyAccountRegistration>& core) {
    // Without its passkey registration an account registration cannot be handed to the app.
    if (!core || !core->credentialRegistration) return nullptr;
    // A core name that is not a dictionary of strings is dropped and the credential is still made.
    // The archive decoder below is stricter and fails on such a name.
    return std::make_shared<HZAuthorizationAccountCreationPlatformPublicKeyCredential>(
        core->emailIdentifier, core->phoneIdentifier, core->name ? HZPersonNameComponents::fromDictionary(*core->name) : std::nullopt,
        std::make_shared<HZAuthorizationPlatformPublicKeyCredentialRegistration>(core->credentialRegistration));
}

// Email wins when both identifiers are present, and the phone number is then not reported here.
// With neither, the result is empty.
std::optional<HZContactIdentifier> HZAuthorizationAccountCreationPlatformPublicKeyCredential::contactIdentifier() const {
    if (email_) return HZContactIdentifier(HZEmailIdentifier{*email_});
    if (phoneNumber_) return HZContactIdentifier(HZPhoneNumberIdentifier{*phoneNumber_});
    return std::nullopt;
}

// Optional fields are written just when set, and the decoder treats their absence as unset. The
// registration is written unconditionally because decoding gives null without it.
void HZAuthorizationAccountCreationPlatformPublicKeyCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    if (email_) coder.encodeString("email", *email_);
    if (phoneNumber_) coder.encodeString("phoneNumber", *phoneNumber_);
    if (name_) coder.encodeValue("name", name_->dictionary());
    coder.encodeObject("credentialRegistration", registration_);
}

namespace {

constexpr std::string_view kRequestTypeName = "Keystile.HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest";

// A missing key and a value that is not a string give the same error. Text that is not valid
// base64 fails in base64Decode, and that error goes to the caller unchanged.
outside::Result<Data> base64Field(const Value& coded, std::string_view key) {
    const Value* v = coded.find(key);
    if (v == nullptr || v->asString() == nullptr)
        return outside::Error::withDescription(std::string(outside::kCodingErrorDomain), 4, "Missing \"" + std::string(key) + "\".");
    return outside::base64Decode(*v->asString());
}

// Reverses codedJSON, checking each field's type before use and returning an error at the first
// mismatch, so no partly filled request gets out.
outside::Result<std::shared_ptr<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest>> requestFromJSON(std::string_view json) {
    auto decoded = outside::json::decode(json);
    if (!decoded) return std::move(decoded).error();
    const Value& coded = *decoded;
    auto typeMismatch = [](std::string text) {
        return outside::Error(std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(outside::CodingErrorCode::TypeMismatch),
                              {{std::string(outside::ErrorKey::debugDescription), Value(std::move(text))}});
    };
    const Value* kinds = coded.find("acceptedContactIdentifiers");
    const Value* name = coded.find("shouldRequestName");
    const Value* rp = coded.find("relyingPartyIdentifier");
    // These checks are what allow the later dereferences of asArray, asBool and asString without
    // further tests.
    if (kinds == nullptr || kinds->asArray() == nullptr || name == nullptr || !name->isBool() || rp == nullptr || rp->asString() == nullptr)
        return typeMismatch("The coded request lacks a field or holds one of another type.");
    std::vector<HZContactIdentifierRequest> accepted;
    for (const Value& entry : *kinds->asArray()) {
        const auto* d = entry.asDictionary();
        const bool hasEmail = d != nullptr && d->contains("email");
        const bool hasPhone = d != nullptr && d->contains("phoneNumber");
        // Equal flags mean neither key or both: {} and {"email":{},"phoneNumber":{}} are refused,
        // as is an entry that is not a dictionary. Past this line d is not null and exactly one of
        // the two keys exists, so the find below cannot miss.
        if (hasEmail == hasPhone) return typeMismatch("Invalid number of keys found, expected one.");
        const Value& payload = d->find(hasEmail ? "email" : "phoneNumber")->second;
        // The payload must be an object, but its contents are not read.
        if (!payload.isDictionary()) return typeMismatch("A contact identifier request holds no keyed object.");
        accepted.push_back(hasEmail ? HZContactIdentifierRequest::email : HZContactIdentifierRequest::phoneNumber);
    }
    auto challenge = base64Field(coded, "challenge");
    if (!challenge) return std::move(challenge).error();
    auto userID = base64Field(coded, "userID");
    if (!userID) return std::move(userID).error();
    return std::make_shared<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest>(
        std::make_shared<HZAuthorizationAccountCreationProvider>(), std::move(accepted), *name->asBool(), *rp->asString(),
        std::move(*challenge), std::move(*userID));
}

// The lambda runs while this constant is initialized, which is what performs both registrations;
// the value itself carries no information. Archives of these classes can be decoded once that has
// happened.
const bool authorizationAccountCreationProviderRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto json = coder.decodeData("json");
            if (!json) {
                HZAuthorizationLog().error("Could not find encoded json for {}", {outside::log::Pub(kRequestTypeName)});
                return nullptr;
            }
            // The view borrows the bytes of json, which stays alive until parsing is done. The
            // length is passed explicitly because the data has no terminating zero to rely on.
            auto request = requestFromJSON(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
            if (!request) {
                HZAuthorizationLog().error("Could not decode json for {}. {}",
                                           {outside::log::Pub(kRequestTypeName), outside::log::Pub(lumora_privacyPreservingDescription(request.error()))});
                return nullptr;
            }
            return *request;
        });
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationAccountCreationPlatformPublicKeyCredential::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            // Decoded first and limited to the platform registration class; without it there is no
            // credential to build, so the other fields are not read.
            auto registration = coder.decodeObjectOfClass<HZAuthorizationPlatformPublicKeyCredentialRegistration>(
                "credentialRegistration", {HZAuthorizationPlatformPublicKeyCredentialRegistration::kClassName});
            if (!registration) return nullptr;
            // A name is taken only in its own form: a dictionary of strings.
            std::optional<HZPersonNameComponents> name;
            // Three outcomes: no "name" leaves it unset, a dictionary of strings fills it, and
            // anything else fails the decoding.
            if (auto archived = coder.decodeValue("name")) {
                name = HZPersonNameComponents::fromDictionary(*archived);
                if (!name) {
                    // Records the type mismatch on the coder, so the caller can learn why the
                    // object is null.
                    coder.failWithError(outside::Error(
                        std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(outside::CodingErrorCode::TypeMismatch),
                        {{std::string(outside::ErrorKey::debugDescription), Value("\"name\" holds no person name.")}}));
                    return nullptr;
                }
            }
            return std::make_shared<HZAuthorizationAccountCreationPlatformPublicKeyCredential>(
                coder.decodeString("email"), coder.decodeString("phoneNumber"), std::move(name), std::move(registration));
        });
    return true;
}();

}  // namespace
