// Encoding CBOR in one pass into memory at hand: a message body that is nearly always small is
// written straight into a buffer of a guessed size, and measured only when it does not fit
// (encodedSize() and encodeInto() in Coding.h take two passes every time). Stateless and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Outside/Base/Coding.h"

namespace outside::cbor {

// Writes the encoding into `out` as far as it goes and answers its whole size. When the size
// is at most out.size(), the encoding is its first bytes; otherwise what `out` holds is
// unspecified. Descriptors are collected as encode() collects them; on failure `descriptors`
// is left as it was.
Result<std::size_t> encodeUpTo(const Value& value, std::span<std::uint8_t> out, std::vector<int>* descriptors = nullptr);

}  // namespace outside::cbor
