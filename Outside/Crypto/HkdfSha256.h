// HKDF with HMAC-SHA-256 (RFC 5869): extract a pseudorandom key from input keying material and
// a salt, then expand it into `length` bytes bound to `info`. Stateless; safe from any thread.
#pragma once

#include <cstddef>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto {

inline constexpr std::size_t kHkdfSha256MaximumLength = 255 * 32;

// Fails with invalidArgument for a length of 0 or above kHkdfSha256MaximumLength. An empty
// salt stands for 32 zero bytes, as the RFC says.
Result<SecureBytes> hkdfSha256(ByteView inputKeyingMaterial, ByteView salt, ByteView info, std::size_t length);

}  // namespace outside::crypto
