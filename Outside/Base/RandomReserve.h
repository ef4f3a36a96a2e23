// Random bytes for public values that must never repeat (identifiers, nonces), served from a
// reserve of the kernel's random bytes kept per thread: one system call per few hundred values
// rather than one each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace outside {

// The most one call hands out; larger requests go to the kernel directly.
inline constexpr std::size_t kMaxReservedRandomSize = 64;

// Fills `out` with random bytes, each handed out once. A child made by fork draws its reserve
// again, so that parent and child never hand out the same bytes. False (and `out` zeroed) when
// the kernel's random source failed.
bool fillNonRepeatingRandom(std::span<std::uint8_t> out);

}  // namespace outside
