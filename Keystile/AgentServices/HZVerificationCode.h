// One one-time verification code delivered to an app that asked for such codes: what the agent
// sends for each code the one-time code provider picks up, and what the app hands back to mark
// the code as used. It crosses the connection as the bytes of its JSON form, never as an archive.
//
// JSON form: {"id": "<UUID, upper case>", "code": "...", "timestamp": <seconds since
// 2001-01-01 00:00:00 UTC>, "domain": "..." (only when present), "embeddedDomains": [...]}.
// Decoding requires "id", "code", "timestamp" and "embeddedDomains" with those types; "domain"
// may be missing or null; other members are ignored.
//
// A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"

inline constexpr std::string_view HZVerificationCodeErrorDomain = "com.zantic.Keystile.HZVerificationCode.DecodingError";

struct HZVerificationCode {
    // The identity of this delivery: a new random one for each code the agent sends.
    outside::UUID id;
    std::string code;
    outside::Date timestamp;
    std::optional<std::string> domain;
    std::vector<std::string> embeddedDomains;

    HZVerificationCode(std::string code, outside::Date timestamp, std::optional<std::string> domain,
                       std::vector<std::string> embeddedDomains, outside::UUID id)
        : id(id), code(std::move(code)), timestamp(timestamp), domain(std::move(domain)), embeddedDomains(std::move(embeddedDomains)) {}

    friend bool operator==(const HZVerificationCode&, const HZVerificationCode&) = default;

    // The JSON form as a value, and as bytes.
    outside::Value jsonValue() const;
    outside::Result<outside::Data> encoded() const;
    // A missing required member, a wrong type or text that is not JSON is an error.
    static outside::Result<HZVerificationCode> fromJSONValue(const outside::Value& value);
    static outside::Result<HZVerificationCode> decode(std::span<const std::uint8_t> bytes);
};
