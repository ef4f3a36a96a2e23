/*
 * Hashes bytes with the Outside library's SHA-256 and writes digests as text; the text overload
 * forwards to the byte one, so equal bytes give equal digests.
 */
#include "Cloakwise/SHA256.h"

#include "Outside/Crypto/Sha256.h"

namespace Platform {

Digest computeSHA256(ByteView bytes) {
    return outside::crypto::Sha256::hash(outside::crypto::ByteView(bytes.data, bytes.size));
}

Digest computeSHA256(std::string_view bytes) { return computeSHA256(toByteView(bytes)); }

std::string description(const Digest& digest) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        // 0x3F gives '3', then 'F'.
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

}  // namespace Platform
