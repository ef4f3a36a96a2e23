#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

outside::Error JWXMakeAuthorizationError(JWXAuthorizationErrorCode code, std::string description) {
    return outside::Error::withDescription(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(code),
                                           std::move(description));
}

std::optional<std::string> noCredentialsErrorString(std::int64_t passkeys, std::int64_t localOnly, const std::string& serviceName) {
    if (serviceName.empty()) return std::nullopt;
    std::string text = passkeys ? "No passkeys saved for \u201C" : "No saved accounts for \u201C";
    text += serviceName + "\u201D";
    if (localOnly) text += " on this device";
    return text;
}
