// Construction and archiving of the two option classes.
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/PinhallowArchiveSupport.h"

using outside::Data;
using outside::Value;
using namespace outside::pinhallow;

namespace {

// Null pointers in the list are skipped, so the array may be shorter than the list; the order of
// the others is kept.
Value descriptorsValue(const JWXPublicKeyCredentialDescriptorList& list) {
    Value::Array a;
    for (const auto& d : list)
        if (d) a.push_back(d->archivedValue());
    return Value(std::move(a));
}

// No key is written for an absent timeout, so it reads back as absent and is not mistaken for a
// timeout of 0 seconds.
void putTimeout(Value::Dictionary& d, const std::optional<double>& timeout) {
    if (timeout) d.emplace("timeout", Value(*timeout));
}

std::optional<double> timeoutAt(const Value& v) {
    const Value* f = v.find("timeout");
    return f ? f->asDouble() : std::nullopt;
}

// Distinguishes no list (nullopt, for a missing or non-array value) from an empty one. Entries
// that fromArchivedValue rejects are dropped: of three entries, one without a credentialID, two
// remain. If all are rejected the result is an engaged, empty list.
std::optional<JWXPublicKeyCredentialDescriptorList> descriptorsAt(const Value& v, std::string_view key) {
    const Value* f = v.find(key);
    if (f == nullptr || f->asArray() == nullptr) return std::nullopt;
    JWXPublicKeyCredentialDescriptorList list;
    for (const Value& entry : *f->asArray())
        if (auto d = JWXPublicKeyCredentialDescriptor::fromArchivedValue(entry)) list.push_back(std::move(d));
    return list;
}

// The keys handed to decodeEntries when assertion options are read. A new field has to be added in
// three places: the encoder, this list and the registered factory.
constexpr std::string_view kAssertionKeys[] = {
    "kind", "relyingPartyIdentifier", "challenge", "clientDataJSON", "clientDataHash", "userVerificationPreference",
    "allowedCredentials", "origin", "shouldHideHybrid", "appIDForSecurityKeys", "extensions", "timeout"};

// The same list for creation options, bound by the same rule.
constexpr std::string_view kCreationKeys[] = {
    "challenge", "clientDataJSON", "clientDataHash", "relyingPartyIdentifier", "userName", "userIdentifier",
    "userDisplayName", "supportedAlgorithmIdentifiers", "attestationPreference", "userVerificationPreference",
    "excludedCredentials", "extensions", "origin", "shouldHideHybrid", "residentKeyPreference", "timeout"};

}  // namespace

// The common starting point for assertion options; withClientDataJSON builds on it too. Fields
// without a parameter, such as clientDataHash, appIDForSecurityKeys and timeout, keep their
// defaults until the caller sets them.
std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> JWXPublicKeyCredentialAssertionOptions::withChallenge(
    std::int64_t kind, std::string relyingPartyIdentifier, std::optional<Data> challenge,
    std::optional<std::string> userVerificationPreference, std::optional<JWXPublicKeyCredentialDescriptorList> allowed) {
    auto o = std::make_shared<JWXPublicKeyCredentialAssertionOptions>();
    o->kind = kind;
    o->relyingPartyIdentifier = std::move(relyingPartyIdentifier);
    o->challenge = std::move(challenge);
    o->userVerificationPreference = std::move(userVerificationPreference);
    o->allowedCredentials = std::move(allowed);
    // Starts as an empty object, not null, so extensions can be filled in directly. setExtensions
    // replaces it with the request's shared one.
    o->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>();
    return o;
}

std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> JWXPublicKeyCredentialAssertionOptions::withClientDataJSON(
    std::int64_t kind, std::string relyingPartyIdentifier, std::optional<Data> clientDataJSON,
    std::optional<std::string> userVerificationPreference, std::optional<JWXPublicKeyCredentialDescriptorList> allowed,
    std::optional<std::string> origin) {
    // Passing nullopt as the challenge means options built this way carry the client data JSON
    // alone; in that case the challenge is inside the JSON.
    auto o = withChallenge(kind, std::move(relyingPartyIdentifier), std::nullopt, std::move(userVerificationPreference),
                           std::move(allowed));
    o->clientDataJSON = std::move(clientDataJSON);
    o->origin = std::move(origin);
    return o;
}

// Gathers the fields in one dictionary and hands it to encodeEntries at the end. Members with a
// definite value go in unconditionally, the others only under their own conditions.
void JWXPublicKeyCredentialAssertionOptions::encodeWithCoder(outside::KeyedArchiver& coder) const {
    Value::Dictionary d{{"kind", Value(kind)}, {"relyingPartyIdentifier", Value(relyingPartyIdentifier)},
                        {"shouldHideHybrid", Value(shouldHideHybrid)}};
    putOptional(d, "challenge", challenge);
    putOptional(d, "clientDataJSON", clientDataJSON);
    // Hash and JSON are stored side by side when both are set; which one wins is left to the code
    // that uses the options.
    putOptional(d, "clientDataHash", clientDataHash);
    putOptional(d, "userVerificationPreference", userVerificationPreference);
    // Tests for the list's presence, not its size, so an empty list is archived as an empty array
    // and stays distinct from no list.
    if (allowedCredentials) d.emplace("allowedCredentials", descriptorsValue(*allowedCredentials));
    putOptional(d, "origin", origin);
    putOptional(d, "appIDForSecurityKeys", appIDForSecurityKeys);
    // Stores the contents as they are now. Changes made later through the shared object do not
    // reach an archive already written.
    if (extensions) d.emplace("extensions", extensions->archivedValue());
    putTimeout(d, timeout);
    encodeEntries(coder, Value(std::move(d)));
}

void JWXPublicKeyCredentialCreationOptions::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // The order is preserved because WebAuthn lists algorithms from most to least preferred.
    Value::Array algorithms;
    for (auto a : supportedAlgorithmIdentifiers) algorithms.emplace_back(a);
    // algorithms is moved into the dictionary here and must not be used afterwards.
    Value::Dictionary d{{"relyingPartyIdentifier", Value(relyingPartyIdentifier)}, {"userName", Value(userName)},
                        {"userIdentifier", Value(userIdentifier)},
                        {"supportedAlgorithmIdentifiers", Value(std::move(algorithms))},
                        {"shouldHideHybrid", Value(shouldHideHybrid)},
                        {"residentKeyPreference", Value(residentKeyPreference)}};
    putOptional(d, "challenge", challenge);
    putOptional(d, "clientDataJSON", clientDataJSON);
    putOptional(d, "clientDataHash", clientDataHash);
    putOptional(d, "userDisplayName", userDisplayName);
    putOptional(d, "attestationPreference", attestationPreference);
    putOptional(d, "userVerificationPreference", userVerificationPreference);
    if (excludedCredentials) d.emplace("excludedCredentials", descriptorsValue(*excludedCredentials));
    if (extensions) d.emplace("extensions", extensions->archivedValue());
    putOptional(d, "origin", origin);
    putTimeout(d, timeout);
    encodeEntries(coder, Value(std::move(d)));
}

namespace {

// Initialising this constant registers both factories before any archive is read through them; its
// value is not otherwise used. The inner lambdas run later, once per object being unarchived, and
// capture nothing.
const bool publicKeyCredentialOptionsArchivingRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(JWXPublicKeyCredentialAssertionOptions::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            const Value v = decodeEntries(coder, kAssertionKeys);
            auto o = std::make_shared<JWXPublicKeyCredentialAssertionOptions>();
            // An archive without a usable kind is read as a platform request.
            o->kind = intAt(v, "kind", JWXPublicKeyCredentialAssertionOptions::kKindPlatform);
            // A missing relying party becomes an empty string and does not stop decoding, so the
            // factory returns an object in every case and consumers have to check for required
            // values themselves.
            o->relyingPartyIdentifier = optionalString(v, "relyingPartyIdentifier").value_or("");
            o->challenge = optionalData(v, "challenge");
            o->clientDataJSON = optionalData(v, "clientDataJSON");
            o->clientDataHash = optionalData(v, "clientDataHash");
            o->userVerificationPreference = optionalString(v, "userVerificationPreference");
            o->allowedCredentials = descriptorsAt(v, "allowedCredentials");
            o->origin = optionalString(v, "origin");
            o->shouldHideHybrid = boolAt(v, "shouldHideHybrid");
            o->appIDForSecurityKeys = optionalString(v, "appIDForSecurityKeys");
            const Value* e = v.find("extensions");
            // A missing entry is replaced by a null Value, so the options get an empty extensions
            // object, never a null pointer, even if extensions was null when archived. The object
            // is new: sharing with the request does not survive archiving.
            o->extensions = JWXPublicKeyCredentialAssertionExtensionInputs::fromArchivedValue(e ? *e : Value());
            o->timeout = timeoutAt(v);
            return o;
        });
    outside::KeyedArchive::registerClass(
        std::string(JWXPublicKeyCredentialCreationOptions::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            const Value v = decodeEntries(coder, kCreationKeys);
            auto o = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
            o->challenge = optionalData(v, "challenge");
            o->clientDataJSON = optionalData(v, "clientDataJSON");
            o->clientDataHash = optionalData(v, "clientDataHash");
            o->relyingPartyIdentifier = optionalString(v, "relyingPartyIdentifier").value_or("");
            o->userName = optionalString(v, "userName").value_or("");
            // Name and identifier are not optional in the class, so absence collapses to empty
            // here, whereas userDisplayName below keeps the difference.
            o->userIdentifier = optionalData(v, "userIdentifier").value_or(Data{});
            o->userDisplayName = optionalString(v, "userDisplayName");
            // Elements that are not integers are skipped and the rest keep their order: -7, "x",
            // -257 gives -7, -257. Without an array the list stays empty.
            if (const Value* a = v.find("supportedAlgorithmIdentifiers"); a != nullptr && a->asArray() != nullptr)
                for (const Value& n : *a->asArray())
                    if (auto i = n.asInt64()) o->supportedAlgorithmIdentifiers.push_back(*i);
            o->attestationPreference = optionalString(v, "attestationPreference");
            o->userVerificationPreference = optionalString(v, "userVerificationPreference");
            o->excludedCredentials = descriptorsAt(v, "excludedCredentials");
            const Value* e = v.find("extensions");
            // Uses the registration container, whose PRF and large blob members differ from the
            // assertion one, so the two factories cannot share this step.
            o->extensions = JWXPublicKeyCredentialRegistrationExtensionInputs::fromArchivedValue(e ? *e : Value());
            o->origin = optionalString(v, "origin");
            o->shouldHideHybrid = boolAt(v, "shouldHideHybrid");
            o->residentKeyPreference = intAt(v, "residentKeyPreference");
            o->timeout = timeoutAt(v);
            return o;
        });
    return true;
}();

}  // namespace
