/*
 * Extracts a key from the input with one HMAC, then chains further HMACs under it, appending
 * blocks until `length` bytes are out.
 */
#include "Outside/Crypto/HkdfSha256.h"

#include <array>

#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/HmacSha256.h"

namespace outside::crypto {

Result<SecureBytes> hkdfSha256(ByteView inputKeyingMaterial, ByteView salt, ByteView info, std::size_t length) {
    if (length == 0 || length > kHkdfSha256MaximumLength)
        return makeError(CryptoErrorCode::invalidArgument, "HKDF-SHA-256 derives 1 to 8160 bytes");
    const std::array<std::uint8_t, HmacSha256::kMacSize> zeroSalt{};
    HmacSha256::Mac prk = HmacSha256::mac(salt.empty() ? ByteView(zeroSalt) : salt, inputKeyingMaterial);
    HmacSha256 expand{ByteView(prk)};
    // `expand` now holds the keyed state, so the key itself can go.
    secureWipe(prk.data(), prk.size());

    SecureBytes out;
    out.reserve(length);
    HmacSha256::Mac block{};
    // For 42 bytes, block 1 gives 32 and block 2 gives 10. The length limit stops the counter at
    // 255, before a wrapped value could be used.
    for (std::uint8_t counter = 1; out.size() < length; ++counter) {
        if (counter > 1) expand.update(ByteView(block));
        expand.update(info);
        expand.update(ByteView(&counter, 1));
        block = expand.finish();
        const std::size_t take = std::min(block.size(), length - out.size());
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    }
    secureWipe(block.data(), block.size());
    return out;
}

}  // namespace outside::crypto
