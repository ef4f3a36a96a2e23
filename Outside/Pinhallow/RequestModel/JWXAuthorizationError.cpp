/*
 * Builds errors in the core's domain and the texts shown for security key errors and empty
 * credential lists.
 */
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

outside::Error JWXMakeAuthorizationError(JWXAuthorizationErrorCode code, std::string description) {
    return outside::Error::withDescription(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(code),
                                           std::move(description));
}

// With passkeys 0, localOnly 1 and the service name Mail, the text reads: No saved accounts for
// “Mail” on this device. The curly quotes are part of the text.
std::optional<std::string> noCredentialsErrorString(std::int64_t passkeys, std::int64_t localOnly, const std::string& serviceName) {
    if (serviceName.empty()) return std::nullopt;
    std::string text = passkeys ? "No passkeys saved for \u201C" : "No saved accounts for \u201C";
    text += serviceName + "\u201D";
    if (localOnly) text += " on this device";
    return text;
}

std::string descriptionForErrorCode(std::int64_t code) {
    // Codes without a case, such as 3 and 4, get the general text, so the result is never empty.
    switch (code) {
    case 1: return "The security key could not be used.";
    case 2: return "The request was canceled.";
    case 5: return "No credentials were found on this security key.";
    case 6: return "This security key is locked. Reset it to use it again.";
    case 7: return "The security key is already registered.";
    case 8: return "The security key took too long to respond.";
    default: return "The operation could not be completed. Please try again.";
    }
}
