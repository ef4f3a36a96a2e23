// MD5, one-shot. Not a security digest: it names things (cache files by key) where a short,
// stable, well-spread name is all that is asked. Thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto {

inline constexpr std::size_t kMd5DigestSize = 16;
using Md5Digest = std::array<std::uint8_t, kMd5DigestSize>;

Md5Digest md5(ByteView data);

}  // namespace outside::crypto
