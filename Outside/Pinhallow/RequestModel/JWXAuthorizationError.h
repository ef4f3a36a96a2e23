// Errors of the authentication core and its agent, in their own domain. The authorization
// interface converts them into its public domain; only the numbers matter to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Base/Error.h"

inline constexpr std::string_view JWXAuthorizationErrorDomain = "com.zantic.Pinhallow.AuthorizationError";

enum class JWXAuthorizationErrorCode : std::int64_t {
    unknown = 0,
    requestCannotBePerformed = 1,  // also: no agent to ask on this system
    userCanceled = 2,
    pinRequired = 3,  // the security key needs its PIN first
    canceledByCaller = 12,
    invalidResponse = 14,
    interactionNotAllowed = 17,
    matchedExcludedCredential = 22,
};

// The typed form of an error of the core's domain: reads domain, code and details from the
// wrapped error; two are equal when their wrapped errors are.
class JWXAuthorizationError {
public:
    explicit JWXAuthorizationError(outside::Error error) : error_(std::move(error)) {}
    const std::string& domain() const { return error_.domain; }
    JWXAuthorizationErrorCode code() const { return static_cast<JWXAuthorizationErrorCode>(error_.code); }
    const outside::Value::Dictionary& userInfo() const { return error_.userInfo; }
    const outside::Error& error() const { return error_; }
    friend bool operator==(const JWXAuthorizationError& a, const JWXAuthorizationError& b) { return a.error_ == b.error_; }

private:
    outside::Error error_;
};

outside::Error JWXMakeAuthorizationError(JWXAuthorizationErrorCode code, std::string description);

// What a security key's error code means, for the person at the device.
std::string descriptionForErrorCode(std::int64_t code);

// The title of a sheet that found no credentials for `serviceName`: with `passkeys` (non-zero)
// it speaks of passkeys, else of saved accounts; `localOnly` (non-zero) says "on this device".
// Nothing for an empty service name.
std::optional<std::string> noCredentialsErrorString(std::int64_t passkeys, std::int64_t localOnly, const std::string& serviceName);
