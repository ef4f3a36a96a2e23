#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"

using outside::Data;
using outside::Value;

void HZPasskeyCredentialRequestParameters::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("relyingPartyIdentifier", relyingPartyIdentifier_);
    coder.encodeData("clientDataHash", clientDataHash_);
    coder.encodeString("userVerificationPreference", userVerificationPreference_);
    Value::Array allowed;
    for (const auto& id : allowedCredentials_) allowed.emplace_back(id);
    coder.encodeValue("allowedCredentials", Value(std::move(allowed)));
    coder.encodeObject("extensionInput", extensionInput_);
}

namespace {

const bool passkeyCredentialRequestParametersRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZPasskeyCredentialRequestParameters::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            std::vector<Data> allowed;
            if (auto v = c.decodeValue("allowedCredentials")) {
                const auto* array = v->asArray();
                // Only byte strings may stand for credential identifiers.
                bool wellFormed = array != nullptr;
                if (wellFormed)
                    for (const Value& id : *array) {
                        if (!id.asData()) { wellFormed = false; break; }
                        allowed.push_back(*id.asData());
                    }
                if (!wellFormed) {
                    c.failWithError(outside::Error(std::string(outside::kKeyedArchiveErrorDomain),
                                                   static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::TypeMismatch)));
                    return nullptr;
                }
            }
            return std::make_shared<HZPasskeyCredentialRequestParameters>(
                c.decodeString("relyingPartyIdentifier").value_or(""), c.decodeData("clientDataHash").value_or(Data{}),
                c.decodeString("userVerificationPreference").value_or(""), std::move(allowed),
                c.decodeObjectOfClass<HZPasskeyAssertionCredentialExtensionInput>("extensionInput",
                                                                                 {HZPasskeyAssertionCredentialExtensionInput::kClassName}));
        });
    return true;
}();

}  // namespace
