// Byte helpers of the sealed formats.
#pragma once

#include <cstdint>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::sealedrecords::detail {

template <typename Buffer>
void appendBigEndian32(Buffer& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline std::uint32_t readBigEndian32(crypto::ByteView bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

template <typename Buffer>
void appendText(Buffer& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A text preceded by its length, so that no two field lists run together alike.
template <typename Buffer>
void appendField(Buffer& out, std::string_view text) {
    appendBigEndian32(out, static_cast<std::uint32_t>(text.size()));
    appendText(out, text);
}

}  // namespace outside::sealedrecords::detail
