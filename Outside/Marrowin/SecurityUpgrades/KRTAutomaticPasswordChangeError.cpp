#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"

std::string debugDescription(KRTAutomaticPasswordChangeErrorCode code) {
    return "KRTAutomaticPasswordChangeErrorCode(" + std::to_string(code.rawValue) + ")";
}

outside::Error KRTAutomaticPasswordChangeError::error() const {
    return outside::Error(std::string(KRTAutomaticPasswordChangeErrorDomain), code.rawValue, userInfo);
}

std::optional<KRTAutomaticPasswordChangeError> KRTAutomaticPasswordChangeError::from(const outside::Error& error) {
    if (error.domain != KRTAutomaticPasswordChangeErrorDomain) return std::nullopt;
    return KRTAutomaticPasswordChangeError(error.code, error.userInfo);
}
