// Large byte buffers kept for reuse. On the machines this runs on, the first touch of every
// fresh page costs far more than copying it (a megabyte of fresh memory takes milliseconds, a
// copy into warm memory a tenth of one), and the allocator hands large blocks back to the
// kernel when they are freed. Decoders and message readers that handle megabytes at a time
// take their buffers here; when the last holder of one lets go it comes back, up to a bound,
// for the next.
//
// A recycled buffer keeps whatever bytes it last held beyond what a new holder writes, as
// freed memory does; only this process ever sees them. Thread-safe.
#pragma once

#include <cstddef>
#include <memory>

#include "Outside/Base/Value.h"

namespace outside {

// Buffers below this size come from the allocator as usual.
inline constexpr std::size_t kRecycledDataMinimum = 64 * 1024;
// Most bytes kept for reuse at once, over all kept buffers.
inline constexpr std::size_t kRecycledDataMaxKept = 32u << 20;

// A buffer of exactly `size` bytes whose contents are unspecified (the caller fills it),
// returned for reuse when its last holder lets go. Small sizes are plain allocations.
std::shared_ptr<Data> recycledData(std::size_t size);

// Bytes held for reuse now (for tests and measurements).
std::size_t recycledDataKeptBytes();

}  // namespace outside
