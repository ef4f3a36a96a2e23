// The error value of the whole tree: a domain string, an integer code and a dictionary of
// details. Each library defines its domains and codes next to the code that reports them.
// A plain value type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

namespace outside {

// Standard keys of the details dictionary.
namespace ErrorKey {
inline constexpr std::string_view localizedDescription = "localizedDescription";
inline constexpr std::string_view localizedFailureReason = "localizedFailureReason";
inline constexpr std::string_view localizedRecoverySuggestion = "localizedRecoverySuggestion";
inline constexpr std::string_view debugDescription = "debugDescription";
// Holds an Error (Value::Type::Error).
inline constexpr std::string_view underlyingError = "underlyingError";
// The URL an error is about (a string).
inline constexpr std::string_view url = "URL";
}  // namespace ErrorKey

struct Error {
    std::string domain;
    std::int64_t code = 0;
    Value::Dictionary userInfo;

    Error() = default;
    Error(std::string domain, std::int64_t code, Value::Dictionary userInfo = {})
        : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

    // An error whose details hold `description` under the localized-description key.
    static Error withDescription(std::string domain, std::int64_t code, std::string description);

    // The localized description when present, else "<domain> error <code>".
    std::string localizedDescription() const;
    std::optional<std::string> failureReason() const;
    // The underlying error held in the details, if any.
    std::shared_ptr<const Error> underlyingError() const;

    Error& setUnderlyingError(const Error& underlying);
    Error& set(std::string_view key, Value value);

    bool is(std::string_view d, std::int64_t c) const { return domain == d && code == c; }

    // "Error Domain=<domain> Code=<code> <details>", for logs of public errors and tests.
    std::string debugDescription() const;

    friend bool operator==(const Error& a, const Error& b);
};

}  // namespace outside
