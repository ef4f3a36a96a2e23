// Operations on raw data that the browser's libraries share: its hexadecimal text, and telling
// and undoing the compression of compressed values (zlib streams).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

// The bytes as lower-case hexadecimal text, two digits a byte.
std::string hexString(const outside::Data& data);

// Whether the bytes begin like a zlib stream (deflate method, header check bits that hold).
bool lumora_dataAppearsToBeCompressed(const outside::Data& data);

// The inflated bytes of a whole zlib stream; nothing when the stream is damaged, cut short, or
// would inflate past `maximumBytes` (outside input must not be allowed to fill the memory).
std::optional<outside::Data> lumora_dataByDecompressingData(const outside::Data& data, std::size_t maximumBytes);
