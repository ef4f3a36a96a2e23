#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialParameters.h"

namespace {

const bool authorizationPublicKeyCredentialParametersRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationPublicKeyCredentialParameters::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto value = coder.decodeValue("algorithm");
            if (!value || !value->isNumber()) {
                coder.failWithError(outside::Error(std::string(outside::kKeyedArchiveErrorDomain),
                                                   static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::TypeMismatch)));
                return nullptr;
            }
            const auto integer = value->isInteger() ? value->asInt64() : std::optional<std::int64_t>(
                static_cast<std::int64_t>(value->asDouble().value_or(0)));
            return std::make_shared<HZAuthorizationPublicKeyCredentialParameters>(integer.value_or(0));
        });
    return true;
}();

}  // namespace
