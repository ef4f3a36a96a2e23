#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialParameters.h"

#include <cmath>

namespace {

// The algorithm a number from an archive names: a whole number that a 64-bit integer holds.
// A fraction, NaN, an infinity or anything out of range names no algorithm.
std::optional<std::int64_t> algorithmFrom(const outside::Value& value) {
    if (auto integer = value.asInt64()) return integer;
    if (value.isInteger()) return std::nullopt;  // unsigned beyond the signed range
    const auto real = value.asDouble();
    // -2^63 is exact in a double; 2^63 is the first value out of range.
    if (!real || !std::isfinite(*real) || std::trunc(*real) != *real || *real < -9223372036854775808.0 ||
        *real >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(*real);
}

const bool authorizationPublicKeyCredentialParametersRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationPublicKeyCredentialParameters::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto value = coder.decodeValue("algorithm");
            const auto algorithm = value && value->isNumber() ? algorithmFrom(*value) : std::nullopt;
            if (!algorithm) {
                coder.failWithError(outside::Error(std::string(outside::kKeyedArchiveErrorDomain),
                                                   static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::TypeMismatch)));
                return nullptr;
            }
            return std::make_shared<HZAuthorizationPublicKeyCredentialParameters>(*algorithm);
        });
    return true;
}();

}  // namespace
