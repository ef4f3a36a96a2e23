// Secure random bytes from OpenSSL's generator (seeded from the kernel). Safe to call from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::crypto {

// Fills `out` with secure random bytes. When the generator cannot deliver (not seeded, or
// failed) the call fails with randomUnavailable and `out` is zeroed: weak bytes are never
// handed out in place of strong ones.
Status fillRandom(std::span<std::uint8_t> out);

// Fills `out` (at most kMaxNonceSize bytes) with secure random bytes for a value that is public
// but must never repeat, such as a nonce: served from a reserve of the generator's output kept
// per thread, each byte handed out once, the reserve drawn again in a child after a fork (so
// that parent and child never hand out the same bytes). Fails as fillRandom does.
inline constexpr std::size_t kMaxNonceSize = 64;
Status fillNonce(std::span<std::uint8_t> out);

// `count` secure random bytes, or randomUnavailable.
Result<Data> randomBytes(std::size_t count);

}  // namespace outside::crypto
