// Where a password an app asks to save applies: one website (scheme, host, optional port,
// path) or `automatic`, which names no website. Plain values: compared, hashed and coded.
//
// Coding: a URL scope is a keyed container {"scheme", "host", "port" (only when present),
// "path"}; an AutoFill scope holds exactly one of {"automatic": {}} and
// {"website": {"_0": <URL scope>}}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view HZAutoFillScopeDecodingErrorDomain = "com.zantic.Keystile.AutoFillScopeDecoding";
// Decoding error codes: a value of the wrong type, a corrupted value, a missing key.
enum class HZAutoFillScopeDecodingError : std::int64_t { typeMismatch = 1, dataCorrupted = 2, keyNotFound = 3 };
// Every decoding error names where it failed under this user-info key: the keys from the top
// container down to the value at fault (a missing key included), [] for the top container.
inline constexpr std::string_view HZAutoFillScopeDecodingCodingPathKey = "codingPath";

struct HZAutoFillURLScope {
    enum class Scheme { http, https };
    static std::optional<Scheme> schemeFromRawValue(std::string_view raw);
    static std::string_view rawValue(Scheme scheme);

    Scheme scheme = Scheme::https;
    std::string host;
    std::optional<std::int64_t> port;
    std::string path;

    // The scope of an http or https URL with a host (possibly empty); user, password, query
    // and fragment are dropped, the host and path percent-decoded. Scheme, host, port and path
    // are taken as the URL's text wrote them: the scheme must be exactly "http" or "https",
    // the host keeps its letter case, a default port stays, and a URL without a path has the
    // empty path.
    static std::optional<HZAutoFillURLScope> fromURL(const outside::URL& url);
    // None when the parts form no URL (a host with a path not starting with "/").
    std::optional<outside::URL> url() const;

    outside::Value encoded() const;
    static outside::Result<HZAutoFillURLScope> decode(const outside::Value& value);
    std::size_t hash() const;

    friend bool operator==(const HZAutoFillURLScope&, const HZAutoFillURLScope&) = default;
};

struct HZAutoFillScope {
    struct Automatic {
        friend bool operator==(const Automatic&, const Automatic&) = default;
    };
    std::variant<Automatic, HZAutoFillURLScope> value;

    static HZAutoFillScope automatic() { return {Automatic{}}; }
    static HZAutoFillScope website(HZAutoFillURLScope scope) { return {std::move(scope)}; }
    bool isAutomatic() const { return std::holds_alternative<Automatic>(value); }
    const HZAutoFillURLScope* websiteScope() const { return std::get_if<HZAutoFillURLScope>(&value); }

    outside::Value encoded() const;
    static outside::Result<HZAutoFillScope> decode(const outside::Value& value);
    std::size_t hash() const;

    friend bool operator==(const HZAutoFillScope&, const HZAutoFillScope&) = default;
};

template <>
struct std::hash<HZAutoFillURLScope> {
    std::size_t operator()(const HZAutoFillURLScope& scope) const { return scope.hash(); }
};
template <>
struct std::hash<HZAutoFillScope> {
    std::size_t operator()(const HZAutoFillScope& scope) const { return scope.hash(); }
};
