#include "Outside/Crypto/Hmac.h"

#include <nettle/hmac.h>

namespace outside::crypto {

namespace {

// Nettle reads no byte of an empty range, but wants a pointer all the same.
const std::uint8_t* bytesOf(ByteView bytes) {
    static const std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

// One MAC over a keyed state on the stack, wiped before it goes: it holds the key's pads.
template <typename Context>
void oneShot(void (*setKey)(Context*, std::size_t, const std::uint8_t*),
             void (*update)(Context*, std::size_t, const std::uint8_t*),
             void (*digest)(Context*, std::size_t, std::uint8_t*), ByteView key, ByteView data, HmacValue& out) {
    Context ctx;
    setKey(&ctx, key.size(), bytesOf(key));
    update(&ctx, data.size(), bytesOf(data));
    digest(&ctx, out.size, out.bytes.data());
    secureWipe(&ctx, sizeof ctx);
}

}  // namespace

std::size_t hmacSize(HmacDigest digest) {
    switch (digest) {
        case HmacDigest::Sha1: return SHA1_DIGEST_SIZE;
        case HmacDigest::Sha256: return SHA256_DIGEST_SIZE;
        case HmacDigest::Sha512: return SHA512_DIGEST_SIZE;
    }
    return 0;
}

HmacValue hmac(HmacDigest digest, ByteView key, ByteView data) {
    HmacValue out;
    out.size = hmacSize(digest);
    switch (digest) {
        case HmacDigest::Sha1:
            oneShot<hmac_sha1_ctx>(hmac_sha1_set_key, hmac_sha1_update, hmac_sha1_digest, key, data, out);
            break;
        case HmacDigest::Sha256:
            oneShot<hmac_sha256_ctx>(hmac_sha256_set_key, hmac_sha256_update, hmac_sha256_digest, key, data, out);
            break;
        case HmacDigest::Sha512:
            oneShot<hmac_sha512_ctx>(hmac_sha512_set_key, hmac_sha512_update, hmac_sha512_digest, key, data, out);
            break;
    }
    return out;
}

}  // namespace outside::crypto
