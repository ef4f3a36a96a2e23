// Operations on raw data that the browser's libraries share: its hexadecimal text, and the
// compression of compressed values (zlib streams): making, telling and undoing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Outside/Base/Value.h"

// The bytes as lower-case hexadecimal text, two digits a byte.
std::string hexString(const outside::Data& data);

// Whether the bytes begin like a zlib stream (deflate method, header check bits that hold).
bool lumora_dataAppearsToBeCompressed(const outside::Data& data);

// The bytes compressed as the records the browsers share carry them: their length (4 bytes,
// big-endian), then a zlib stream of them. Nothing for more than 4 GB.
std::optional<outside::Data> lumora_dataByCompressingData(std::span<const std::uint8_t> data);

// The inflated bytes of what lumora_dataByCompressingData made, or of a whole zlib stream with
// no length before it; nothing when the stream is damaged, cut short, inflates to another length
// than it gives, or would inflate past `maximumBytes` (outside input must not be allowed to fill
// the memory).
std::optional<outside::Data> lumora_dataByDecompressingData(const outside::Data& data, std::size_t maximumBytes);
