// SHA-1, one-shot. Broken for collision resistance: use it only where a protocol fixes it and
// no secret depends on it (the WebSocket handshake's accept value). Thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto {

inline constexpr std::size_t kSha1DigestSize = 20;
using Sha1Digest = std::array<std::uint8_t, kSha1DigestSize>;

Sha1Digest sha1(ByteView data);

}  // namespace outside::crypto
