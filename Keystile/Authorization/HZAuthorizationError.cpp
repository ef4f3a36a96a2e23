/*
 * Builds errors of the public domain and maps foreign errors onto its codes. forFailure is the
 * general entry: it picks a converter by the error's domain, and where a converter has no answer
 * it falls back to code 1000. Core errors are always converted there, extension and web engine
 * errors only if the compatibility setting asks for it, and errors of other domains pass
 * unchanged. The vendor-account and single sign-on converters are not reached through forFailure
 * and are called directly. No state is kept between calls.
 */
#include "Keystile/Authorization/HZAuthorizationError.h"

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Error;
using outside::Value;

Error HZMakeAuthorizationError(HZAuthorizationErrorCode code, Value::Dictionary userInfo) {
    return Error(std::string(HZAuthorizationErrorDomain), static_cast<std::int64_t>(code), std::move(userInfo));
}

Error HZMakeRequestError(std::string message) {
    return HZMakeAuthorizationError(HZAuthorizationErrorCode::failed,
                                    {{std::string(outside::ErrorKey::localizedDescription), Value(std::move(message))}});
}

Error HZMakeFailureReasonError(HZAuthorizationErrorCode code, std::string reason) {
    return HZMakeAuthorizationError(code, {{std::string(outside::ErrorKey::localizedFailureReason), Value(std::move(reason))}});
}

namespace {

// Nests the complete original error in the details, so its domain and code can still be read after
// the public code has replaced them.
Value::Dictionary underlying(const Error& error) {
    return {{std::string(outside::ErrorKey::underlyingError), Value(error)}};
}

}  // namespace

std::optional<Error> HZAuthorizationErrorConversion::fromCore(const Error& error) {
    using C = HZAuthorizationErrorCode;
    // Looks at the code alone, so the caller must have checked the domain, as forFailure does.
    // Codes not listed drop out of the switch and give nothing.
    switch (static_cast<JWXAuthorizationErrorCode>(error.code)) {
    case JWXAuthorizationErrorCode::unknown: return HZMakeAuthorizationError(C::unknown, error.userInfo);
    case JWXAuthorizationErrorCode::requestCannotBePerformed: return HZMakeAuthorizationError(C::failed, error.userInfo);
    case JWXAuthorizationErrorCode::userCanceled:
    case JWXAuthorizationErrorCode::canceledByCaller: return HZMakeAuthorizationError(C::canceled, error.userInfo);
    case JWXAuthorizationErrorCode::invalidResponse: return HZMakeAuthorizationError(C::invalidResponse, error.userInfo);
    // Shares code 1004 with requestCannotBePerformed; the nested original is what lets a reader
    // tell the two apart.
    case JWXAuthorizationErrorCode::interactionNotAllowed: return HZMakeAuthorizationError(C::failed, underlying(error));
    case JWXAuthorizationErrorCode::matchedExcludedCredential:
        return HZMakeAuthorizationError(C::deviceNotConfiguredForPasskeyCreation, error.userInfo);
    case JWXAuthorizationErrorCode::pinRequired: break;  // the picker asks for the PIN: no error of its own
    }
    return std::nullopt;
}

std::optional<Error> HZAuthorizationErrorConversion::fromExtension(const Error& error) {
    if (error.code == 102) return HZMakeAuthorizationError(HZAuthorizationErrorCode::matchedExcludedCredential);
    if (error.code == 100) return HZMakeAuthorizationError(HZAuthorizationErrorCode::canceled);
    // An unlisted code such as 101 is logged and yields nothing, which forFailure reports as 1000
    // without details. The log line is then the remaining trace of it.
    HZAuthorizationLog().error("Received unexpected credential provider error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    return std::nullopt;
}

Error HZAuthorizationErrorConversion::fromWebEngine(const Error& error) {
    if (error.code == 31) return HZMakeAuthorizationError(HZAuthorizationErrorCode::canceled);
    if (error.code == 8) return HZMakeAuthorizationError(HZAuthorizationErrorCode::matchedExcludedCredential);
    HZAuthorizationLog().error("Received unexpected web engine error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    // Unlike an extension error, an unlisted code such as 5 still gives a result: 1004 with the
    // original nested inside.
    return HZMakeAuthorizationError(HZAuthorizationErrorCode::failed, underlying(error));
}

Error HZAuthorizationErrorConversion::fromZanticIDFramework(const Error& error) {
    // Domain and code must both match: -7003 from another domain gives 1000, not a cancellation.
    const bool canceled = error.domain == HZZanticIDFrameworkErrorDomain && (error.code == -7089 || error.code == -7003);
    return HZMakeAuthorizationError(canceled ? HZAuthorizationErrorCode::canceled : HZAuthorizationErrorCode::unknown);
}

Error HZAuthorizationErrorConversion::fromSingleSignOn(const Error& error) {
    // Has to come first, or an error that is already public would lose its code and details to the
    // 1000 at the end.
    if (error.domain == HZAuthorizationErrorDomain) return error;
    if (error.domain == HZSingleSignOnErrorDomain && error.code == -12)
        return HZMakeAuthorizationError(HZAuthorizationErrorCode::notInteractive);
    return HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown);
}

Error HZAuthorizationErrorConversion::forFailure(const Error& error) {
    std::optional<Error> converted;
    if (error.domain == JWXAuthorizationErrorDomain) {
        converted = fromCore(error);
    } else if (HZApplicationCompatibility::shouldConvertProviderErrors()) {
        if (error.domain == HZExtensionErrorDomain) converted = fromExtension(error);
        else if (error.domain == HZWebEngineErrorDomain) converted = fromWebEngine(error);
        else converted = error;
    } else {
        // With conversion off, extension and web engine errors keep their own domain, so a
        // receiver cannot assume the public one.
        converted = error;
    }
    // The fallback serves fromCore and fromExtension, the two converters that may return nothing;
    // pinRequired, for example, ends up as 1000.
    return converted ? std::move(*converted) : HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown);
}
