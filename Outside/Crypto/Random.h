// Secure random bytes from OpenSSL's generator (seeded from the kernel). Safe to call from
// any thread.
#pragma once

#include <cstdint>
#include <span>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::crypto {

// Fills `out` with secure random bytes. When the generator cannot deliver (not seeded, or
// failed) the call fails with randomUnavailable and `out` is zeroed: weak bytes are never
// handed out in place of strong ones.
Status fillRandom(std::span<std::uint8_t> out);

// Fills `out` with random bytes for a value that is public but must never repeat, such as a
// nonce: from the kernel's random source through a reserve kept per thread, each byte handed
// out once, drawn again in a child after a fork (Outside/Base/RandomReserve.h). Fails with
// randomUnavailable, `out` zeroed.
Status fillNonce(std::span<std::uint8_t> out);

// `count` secure random bytes, or randomUnavailable.
Result<Data> randomBytes(std::size_t count);

}  // namespace outside::crypto
