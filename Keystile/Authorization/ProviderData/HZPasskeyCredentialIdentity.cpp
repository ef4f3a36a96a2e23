#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"

using outside::Data;
using outside::Value;

void HZPasskeyCredentialIdentity::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("relyingPartyIdentifier", relyingPartyIdentifier_);
    coder.encodeString("userName", userName_);
    if (recordIdentifier_) coder.encodeString("recordIdentifier", *recordIdentifier_);
    coder.encodeData("credentialID", credentialID_);
    coder.encodeData("userHandle", userHandle_);
    coder.encodeInt64("rank", rank_);
    if (storeIdentifier_) coder.encodeString("credentialIdentityStoreIdentifier", *storeIdentifier_);
}

HZPasskeyCredentialRequest::ExtensionInput HZPasskeyCredentialRequest::extensionInput() const {
    if (assertionInput_) return assertionInput_;
    if (registrationInput_) return registrationInput_;
    return std::monostate{};
}

void HZPasskeyCredentialRequest::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeObject("credentialIdentity", identity_);
    coder.encodeData("clientDataHash", clientDataHash_);
    coder.encodeString("userVerificationPreference", userVerificationPreference_);
    Value::Array algorithms;
    for (auto a : supportedAlgorithms_) algorithms.emplace_back(a);
    coder.encodeValue("supportedAlgorithms", Value(std::move(algorithms)));
    coder.encodeInt64("credentialType", static_cast<std::int64_t>(type_));
    if (excludedCredentials_) coder.encodeArrayOfObjects("excludedCredentials", *excludedCredentials_);
    coder.encodeObject("registrationExtensionInput", registrationInput_);
    coder.encodeObject("assertionExtensionInput", assertionInput_);
}

namespace {

const bool registered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZPasskeyCredentialIdentity::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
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
            std::vector<std::int64_t> algorithms;
            if (auto v = c.decodeValue("supportedAlgorithms")) {
                if (v->asArray() == nullptr) return nullptr;
                for (const Value& n : *v->asArray()) {
                    // Only numbers may stand for algorithms; anything else refuses the archive.
                    if (!n.isInteger()) {
                        c.failWithError(outside::Error(std::string(outside::kKeyedArchiveErrorDomain),
                                                       static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::TypeMismatch)));
                        return nullptr;
                    }
                    algorithms.push_back(*n.asInt64());
                }
            }
            std::optional<HZPlatformDescriptorList> excluded;
            if (c.containsValueForKey("excludedCredentials"))
                excluded = c.decodeArrayOfObjectsOfClasses<HZAuthorizationPlatformPublicKeyCredentialDescriptor>(
                    "excludedCredentials", {HZAuthorizationPlatformPublicKeyCredentialDescriptor::kClassName});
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
