/*
 * Builds platform passkey choices in two ways, from a stored passkey or from a provider
 * extension's credential identity, and converts them to and from a keyed archive. Both factories
 * fill the constructor's Fields first and then set the remaining private members on the new
 * object, which callers receive finished. Encoding writes only fields_ and providerRequest_, so a
 * decoded choice has no operation UUID, stored identifier, credential identity or group ID. The
 * encoder and the decoder registered at the bottom share their key strings, which must change
 * together.
 */
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"

using outside::Data;
using outside::Value;

// The result leaves isExternal false, credentialIdentity_ unset and providerRequest_ empty, so
// what a provider would need is encoded as empty strings and empty arrays. Readers can tell it
// from a provider's choice by identifier() being set.
std::optional<JWXPlatformPublicKeyCredentialLoginChoice> JWXPlatformPublicKeyCredentialLoginChoice::initWithName(
    std::string name, std::string displayName, std::optional<std::string> customTitle, KRTPublicKeyCredentialIdentifier identifier,
    std::string userHandle, std::string relyingPartyIdentifier, outside::UUID publicKeyCredentialOperationUUID, std::string groupID,
    std::optional<std::string> groupName) {
    if (identifier.credentialID.empty() || userHandle.empty()) return std::nullopt;
    Fields fields;
    fields.relyingPartyIdentifier = relyingPartyIdentifier;
    // The picker shows the display name, not the account name. With name "ana" and display name
    // "Ana B", userVisibleName is "Ana B"; after archiving and decoding, name() also returns "Ana
    // B", because the constructor takes both names from userVisibleName.
    fields.userVisibleName = displayName;
    // Presence decides, not content: a group name that is present but empty still marks the
    // passkey as shared.
    fields.isSharedCredential = groupName.has_value();
    fields.groupName = std::move(groupName);
    fields.customTitle = std::move(customTitle);
    JWXPlatformPublicKeyCredentialLoginChoice choice(std::move(fields));
    // The constructor has set both names to userVisibleName; these assignments put the separate
    // values in place.
    choice.name_ = std::move(name);
    choice.displayName_ = std::move(displayName);
    choice.identifier_ = std::move(identifier);
    choice.userHandle_ = std::move(userHandle);
    choice.operationUUID_ = publicKeyCredentialOperationUUID;
    choice.groupID_ = std::move(groupID);
    return choice;
}

// Copies the identity's parts into both the picker's fields and the provider request, since the
// identity itself is not encoded. identifier_ stays unset.
JWXPlatformPublicKeyCredentialLoginChoice JWXPlatformPublicKeyCredentialLoginChoice::initWithCredentialIdentity(
    CredentialIdentity credentialIdentity, outside::UUID publicKeyCredentialOperationUUID, Data clientDataHash,
    std::string userVerificationPreference, std::vector<std::int64_t> supportedAlgorithms) {
    Fields fields;
    fields.relyingPartyIdentifier = credentialIdentity.relyingPartyIdentifier;
    fields.userVisibleName = credentialIdentity.userName;
    fields.externalCredentialProviderName = credentialIdentity.providerName;
    fields.externalCredentialProviderBundleID = credentialIdentity.providerBundleIdentifier;
    fields.isExternal = true;
    // An empty list gives false, a passkey to use; a list with even one algorithm gives true, a
    // passkey to save. This must be read before the list is moved into the request below.
    fields.isRegistrationRequest = !supportedAlgorithms.empty();
    ProviderRequest request;
    request.name = credentialIdentity.userName;
    request.credentialID = credentialIdentity.credentialID;
    request.userHandle = credentialIdentity.userHandle;
    request.externalRecordIdentifier = credentialIdentity.recordIdentifier;
    request.clientDataHash = std::move(clientDataHash);
    request.userVerificationPreference = userVerificationPreference;
    request.supportedAlgorithms = std::move(supportedAlgorithms);
    JWXPlatformPublicKeyCredentialLoginChoice choice(std::move(fields), std::move(request));
    choice.name_ = credentialIdentity.userName;
    choice.displayName_ = credentialIdentity.userName;
    choice.userHandle_ = credentialIdentity.userHandle;
    choice.operationUUID_ = publicKeyCredentialOperationUUID;
    choice.userVerificationPreference_ = std::move(userVerificationPreference);
    // Moved last, because the statements above still read from credentialIdentity.
    choice.credentialIdentity_ = std::move(credentialIdentity);
    return choice;
}

JWXPlatformPublicKeyCredentialLoginChoice JWXPlatformPublicKeyCredentialLoginChoice::withUserVerificationPreference(
    std::string preference) const {
    // Works on a full copy, so threads sharing the original never see it change. Only the choice's
    // own preference is replaced: providerRequest_, the part that is encoded, keeps the value it
    // was built with.
    auto choice = *this;
    choice.userVerificationPreference_ = std::move(preference);
    return choice;
}

void JWXPlatformPublicKeyCredentialLoginChoice::encodeWithCoder(outside::KeyedArchiver& coder) const {
    const auto& f = fields_;
    // An absent optional writes no key, which lets the decoder tell absent from empty.
    if (f.relyingPartyIdentifier) coder.encodeString("relyingPartyIdentifier", *f.relyingPartyIdentifier);
    coder.encodeString("userVisibleName", f.userVisibleName);
    coder.encodeString("localizedCredentialProviderName", f.localizedCredentialProviderName);
    if (f.externalCredentialProviderName) coder.encodeString("externalCredentialProviderName", *f.externalCredentialProviderName);
    if (f.externalCredentialProviderBundleID) coder.encodeString("externalCredentialProviderBundleID", *f.externalCredentialProviderBundleID);
    coder.encodeBool("isExternal", f.isExternal);
    coder.encodeBool("isRegistrationRequest", f.isRegistrationRequest);
    if (f.groupName) coder.encodeString("groupName", *f.groupName);
    if (f.customTitle) coder.encodeString("customTitle", *f.customTitle);
    const auto& p = providerRequest_;
    coder.encodeString("name", p.name);
    coder.encodeString("credentialID", p.credentialID);
    coder.encodeString("userHandle", p.userHandle);
    if (p.externalRecordIdentifier) coder.encodeString("externalRecordIdentifier", *p.externalRecordIdentifier);
    coder.encodeData("clientDataHash", p.clientDataHash);
    coder.encodeString("userVerificationPreference", p.userVerificationPreference);
    // Both arrays are written even when empty. Algorithms become integer elements and excluded
    // identifiers data elements, the kinds the decoder insists on.
    Value::Array algorithms, excluded;
    for (auto a : p.supportedAlgorithms) algorithms.emplace_back(a);
    for (const auto& id : p.excludedCredentialIDs) excluded.emplace_back(id);
    coder.encodeValue("supportedAlgorithms", Value(std::move(algorithms)));
    coder.encodeValue("excludedCredentialIDs", Value(std::move(excluded)));
}

namespace {

// Refuses the archive unless every element is of the one wanted kind.
template <typename T, typename Read>
bool readArray(outside::KeyedUnarchiver& coder, std::string_view key, std::vector<T>& out, Read read) {
    const auto value = coder.decodeValue(key);
    // A missing key is accepted and leaves the list empty.
    if (!value) return true;
    const auto* array = value->asArray();
    bool wellFormed = array != nullptr;
    if (wellFormed)
        for (const Value& element : *array) {
            // Elements are appended as they are read, so a failure can leave a partial list: for
            // integers, [1, "x", 3] stops with out holding only 1. The caller must drop out when
            // the result is false.
            auto item = read(element);
            if (!item) {
                wellFormed = false;
                break;
            }
            out.push_back(std::move(*item));
        }
    if (!wellFormed)
        coder.failWithError(outside::Error(std::string(outside::kKeyedArchiveErrorDomain),
                                           static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::TypeMismatch)));
    return wellFormed;
}

// The constant exists so that its initializer registers the decoder during static initialization,
// under the name archiveClassName() returns.
const bool platformPublicKeyCredentialLoginChoiceRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(JWXPlatformPublicKeyCredentialLoginChoice::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            JWXPlatformPublicKeyCredentialLoginChoice::Fields f;
            f.relyingPartyIdentifier = c.decodeString("relyingPartyIdentifier");
            // Missing text that is not optional in the struct becomes an empty string, rather than
            // failing the decode.
            f.userVisibleName = c.decodeString("userVisibleName").value_or("");
            f.localizedCredentialProviderName = c.decodeString("localizedCredentialProviderName").value_or("");
            f.externalCredentialProviderName = c.decodeString("externalCredentialProviderName");
            f.externalCredentialProviderBundleID = c.decodeString("externalCredentialProviderBundleID");
            f.isExternal = c.decodeBool("isExternal");
            f.isRegistrationRequest = c.decodeBool("isRegistrationRequest");
            f.groupName = c.decodeString("groupName");
            f.customTitle = c.decodeString("customTitle");
            JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest p;
            p.name = c.decodeString("name").value_or("");
            p.credentialID = c.decodeString("credentialID").value_or("");
            p.userHandle = c.decodeString("userHandle").value_or("");
            p.externalRecordIdentifier = c.decodeString("externalRecordIdentifier");
            p.clientDataHash = c.decodeData("clientDataHash").value_or(Data{});
            p.userVerificationPreference = c.decodeString("userVerificationPreference").value_or("");
            // A bad algorithms list ends the check before the excluded identifiers are read.
            // Either failure has already been recorded on the coder, and no choice is built from
            // the partial lists.
            if (!readArray(c, "supportedAlgorithms", p.supportedAlgorithms, [](const Value& v) { return v.asInt64(); }) ||
                !readArray(c, "excludedCredentialIDs", p.excludedCredentialIDs,
                           [](const Value& v) { return v.asData() ? std::optional<Data>(*v.asData()) : std::nullopt; }))
                return nullptr;
            return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(std::move(f), std::move(p));
        });
    return true;
}();

}  // namespace
