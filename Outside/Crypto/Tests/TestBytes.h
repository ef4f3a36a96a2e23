// Hex helpers for the crypto tests.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto::test {

// Takes two digits at a time, so a lone last digit is dropped: "0a1" gives the single byte 0x0a. A
// pair such as "zz" makes std::stoi throw.
inline Data fromHex(std::string_view hex) {
    Data out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Writes the high four bits first, so 0x0A becomes "0a".
inline std::string toHex(ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace outside::crypto::test
