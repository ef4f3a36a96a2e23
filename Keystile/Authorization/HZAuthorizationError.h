// The public error domain of the authorization interface and every conversion into it:
// errors of the authentication core (and its agent), of credential provider extensions, of
// the web engine, and of the platform's vendor-account and single sign-on services.
// Conversions never fail: the worst case is code 1000 (unknown) without details.
//
// Pure functions apart from log lines; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Base/Error.h"

inline constexpr std::string_view HZAuthorizationErrorDomain = "com.zantic.Keystile.AuthorizationError";
// Errors of credential provider extensions.
inline constexpr std::string_view HZExtensionErrorDomain = "HZExtensionErrorDomain";
// The web engine's public error domain for its web authentication failures.
inline constexpr std::string_view HZWebEngineErrorDomain = "com.zantic.WebEngine.WebAuthenticationError";
// The platform's vendor-account sign-in framework and single sign-on service.
inline constexpr std::string_view HZZanticIDFrameworkErrorDomain = "com.zantic.ZanticIDAuthentication.Error";
inline constexpr std::string_view HZSingleSignOnErrorDomain = "com.zantic.SingleSignOn.Error";

enum class HZAuthorizationErrorCode : std::int64_t {
    unknown = 1000,
    canceled = 1001,
    invalidResponse = 1002,
    notHandled = 1003,
    failed = 1004,
    notInteractive = 1005,
    matchedExcludedCredential = 1006,
    deviceNotConfiguredForPasskeyCreation = 1010,
};

// The typed form of an error of the public domain: reads domain, code and details from the
// wrapped error; two are equal when their wrapped errors are.
class HZAuthorizationError {
public:
    explicit HZAuthorizationError(outside::Error error) : error_(std::move(error)) {}
    const std::string& domain() const { return error_.domain; }
    HZAuthorizationErrorCode code() const { return static_cast<HZAuthorizationErrorCode>(error_.code); }
    const outside::Value::Dictionary& userInfo() const { return error_.userInfo; }
    const outside::Error& error() const { return error_; }
    friend bool operator==(const HZAuthorizationError& a, const HZAuthorizationError& b) { return a.error_ == b.error_; }

private:
    outside::Error error_;
};

// An error of the public domain; `userInfo` as given.
outside::Error HZMakeAuthorizationError(HZAuthorizationErrorCode code, outside::Value::Dictionary userInfo = {});
// Code 1004 with `message` as localized description (the validation errors of requests).
outside::Error HZMakeRequestError(std::string message);
// Code 1004 with `reason` as failure reason.
outside::Error HZMakeFailureReasonError(HZAuthorizationErrorCode code, std::string reason);

class HZAuthorizationErrorConversion {
public:
    // Core (agent) errors: a mapped code, or nothing for codes without a mapping.
    static std::optional<outside::Error> fromCore(const outside::Error& error);
    // Extension errors: 102 gives 1006, 100 gives 1001; anything else is logged and gives nothing.
    static std::optional<outside::Error> fromExtension(const outside::Error& error);
    // Web engine errors: 31 gives 1001, 8 gives 1006; anything else gives 1004 around it.
    static outside::Error fromWebEngine(const outside::Error& error);
    // Vendor-account framework errors: its two cancellation codes give 1001, all else 1000.
    static outside::Error fromZanticIDFramework(const outside::Error& error);
    // Single sign-on errors: public errors are kept, the service's -12 gives 1005, all else 1000.
    static outside::Error fromSingleSignOn(const outside::Error& error);
    // The conversion the controller applies to every failure it reports.
    static outside::Error forFailure(const outside::Error& error);
};
