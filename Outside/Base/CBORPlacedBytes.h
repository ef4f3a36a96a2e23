// Decoding CBOR whose largest byte string was read straight into a buffer of its own, so a
// megabyte that arrives in a message is copied once, not twice (into the message's buffer and
// again out of it).
//
// A reader first looks at the start of an encoding for the first long byte string
// (findLongByteString), reads that string's bytes into their own buffer and the rest of the
// encoding around it, then decodes with the buffer placed (decode below). Stateless and
// thread-safe; the input is outside input as for cbor::decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Outside/Base/Coding.h"

namespace outside::cbor {

// Where the payload of the first byte string of at least `minimum` bytes starts, and its
// length, found by walking the item heads of `prefix` (the first bytes of an encoding).
// Nothing when the prefix holds no such head (or stops making sense: the decoder will say why).
struct LongByteString {
    std::size_t offset = 0;
    std::size_t length = 0;
};
std::optional<LongByteString> findLongByteString(std::span<const std::uint8_t> prefix, std::size_t minimum);

// The bytes of a byte string that are already in memory: decoding takes `bytes` for the byte
// string whose payload starts at `offset` (its length must be bytes->size()) and never reads
// the input there, which may hold anything. Decoding fails unless that very byte string is met.
struct PlacedBytes {
    std::size_t offset = 0;
    Value::SharedData bytes;
};
Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, std::vector<OwnedFd>* descriptors,
                     const PlacedBytes& placed);

}  // namespace outside::cbor
