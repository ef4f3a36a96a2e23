// Small helpers shared by the coding tests.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"

namespace outside::testing {

// Expects pairs of hex digits in either case, with spaces allowed between pairs. The digits
// themselves are not checked, so this is for literals in tests.
inline Data fromHex(std::string_view hex) {
    Data out;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            // Together with the loop's step of two this moves on by one character; at i = 0 the
            // unsigned wrap-around is undone by the same step.
            --i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return out;
}

inline std::string toHex(const Data& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline bool isCodingError(const Error& e, CodingErrorCode code) {
    // Both parts are needed, as a code has meaning only within its domain.
    return e.domain == kCodingErrorDomain && e.code == static_cast<std::int64_t>(code);
}

// A value holding one of every type the property-list formats carry.
inline Value samplePlistValue() {
    Value v;
    v["bool"] = true;
    v["false"] = false;
    v["int"] = -42;
    v["big"] = std::int64_t{1} << 40;
    v["min"] = std::numeric_limits<std::int64_t>::min();
    v["unsigned"] = std::numeric_limits<std::uint64_t>::max();
    v["real"] = 3.25;
    v["string"] = "h\xC3\xA9llo <&> \xF0\x9F\x94\x91";
    v["empty"] = "";
    v["data"] = Data{0, 1, 2, 0xFF, 0xFE};
    v["date"] = Date::fromUnixSeconds(1700000000.5);
    v["array"] = Value::Array{1, "two", Value::Array{}, Value::Dictionary{}};
    // Indexing a value that is still empty makes it a dictionary, so the levels in between need no
    // setup.
    v["nested"]["deeper"]["leaf"] = 7;
    return v;
}

}  // namespace outside::testing
