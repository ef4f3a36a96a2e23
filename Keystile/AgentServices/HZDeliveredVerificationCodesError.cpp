#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"

using outside::Value;
using VerificationError = HZDeliveredVerificationCodesManager::VerificationError;

namespace {
constexpr std::string_view kFailureReasonKey = outside::ErrorKey::localizedFailureReason;
}

VerificationError::VerificationError(Code code, std::string reason)
    : VerificationError(code, Value::Dictionary{{std::string(kFailureReasonKey), Value(std::move(reason))}}) {}

VerificationError::VerificationError(Code code, Value::Dictionary userInfo) : code(code), errorUserInfo(std::move(userInfo)) {
    if (errorUserInfo.find(kFailureReasonKey) == errorUserInfo.end())
        errorUserInfo[std::string(kFailureReasonKey)] = Value(defaultFailureReason(code));
}

std::optional<std::string> VerificationError::failureReason() const {
    auto it = errorUserInfo.find(kFailureReasonKey);
    if (it == errorUserInfo.end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
}

outside::Error VerificationError::error() const { return outside::Error(std::string(errorDomain), errorCode(), errorUserInfo); }

std::string_view VerificationError::defaultFailureReason(Code code) {
    switch (code) {
        case Code::failed: return "An error occurred.";
        case Code::userPermissionDenied: return "The user denied the request.";
        case Code::appIsNotEnabledCredentialProvider: return "The app is not enabled as a credential provider.";
    }
    return "An error occurred.";
}

std::optional<VerificationError::Code> VerificationError::codeFromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return static_cast<Code>(rawValue);
}

std::optional<VerificationError> VerificationError::from(const outside::Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    auto code = codeFromRawValue(error.code);
    if (!code) return std::nullopt;
    return VerificationError(*code, error.userInfo);
}

bool VerificationError::matches(Code code, const outside::Error& error) {
    auto verification = from(error);
    return verification && verification->code == code;
}
