// One-shot HMAC over the SHA family that one-time-code generators and similar keyed
// checksums need (SHA-1, SHA-256, SHA-512). For an incremental HMAC-SHA-256 see HmacSha256.
//
// Stateless; callable from any thread. The result is a MAC to compare with
// constantTimeEqual() when it authenticates anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto {

enum class HmacDigest {
    Sha1,
    Sha256,
    Sha512,
};

// The MAC length of a digest in bytes: 20, 32 or 64.
std::size_t hmacSize(HmacDigest digest);

struct HmacValue {
    // Only the first `size` bytes are meaningful.
    std::array<std::uint8_t, 64> bytes{};
    std::size_t size = 0;

    ByteView view() const { return {bytes.data(), size}; }
};

// Any key length is accepted, including an empty key.
HmacValue hmac(HmacDigest digest, ByteView key, ByteView data);

}  // namespace outside::crypto
