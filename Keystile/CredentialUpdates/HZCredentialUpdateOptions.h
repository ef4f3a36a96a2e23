// The options that travel with every credential update report from an app to the agent, and
// the errors the agent's credential update service answers with.
//
// Options wire form: a JSON object whose one member "shouldShowNotifications" holds a
// Boolean; decoding requires it and reads nothing else.
//
// `_HZCredentialUpdateError` crosses the connection as a plain error of the domain
// "Keystile._HZCredentialUpdateError" whose code is the case number; its failure reason is its
// only text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

struct HZCredentialUpdateOptions {
    // The person is told about the changes a report makes. Only a caller holding the
    // internal entitlement may send false.
    bool shouldShowNotifications = true;

    outside::Data encoded() const;
    // Fails (with a decoding error) unless `bytes` are a JSON object with a Boolean
    // "shouldShowNotifications".
    static outside::Result<HZCredentialUpdateOptions> decode(const outside::Data& bytes);

    friend bool operator==(const HZCredentialUpdateOptions&, const HZCredentialUpdateOptions&) = default;
};

inline constexpr std::string_view HZCredentialUpdateOptionsDecodingErrorDomain = "com.zantic.Keystile.CredentialUpdateOptionsDecoding";

inline constexpr std::string_view _HZCredentialUpdateErrorDomain = "Keystile._HZCredentialUpdateError";

struct _HZCredentialUpdateError {
    enum class Code : std::int64_t { invalidEntitlement = 0, invalidDomain = 1, initializationFailed = 2 };
    Code code = Code::initializationFailed;
    // For invalidEntitlement only: the domain that could not be verified.
    std::optional<std::string> domain;

    static _HZCredentialUpdateError invalidEntitlement(std::optional<std::string> domain) {
        return {Code::invalidEntitlement, std::move(domain)};
    }
    static _HZCredentialUpdateError invalidDomain() { return {Code::invalidDomain, std::nullopt}; }
    static _HZCredentialUpdateError initializationFailed() { return {Code::initializationFailed, std::nullopt}; }

    std::string failureReason() const;
    // The platform error: the domain above, the case number, the failure reason.
    outside::Error error() const;
    // Recognises an error of the domain above again (its code and failure reason).
    static std::optional<_HZCredentialUpdateError> from(const outside::Error& error);
};
