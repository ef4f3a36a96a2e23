// SHA-256 of bytes and the text form of a digest, for list checksums. Stateless; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Cloakwise/ArrayView.h"

namespace Platform {

using Digest = std::array<std::uint8_t, 32>;

Digest computeSHA256(std::string_view bytes);
Digest computeSHA256(ByteView bytes);
// The 32 bytes as 64 upper-case hexadecimal digits, high nibble first.
std::string description(const Digest& digest);

}  // namespace Platform
