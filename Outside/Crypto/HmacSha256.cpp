#include "Outside/Crypto/HmacSha256.h"

#include <cstdlib>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace outside::crypto {

namespace {

// HMAC and SHA-256 are in OpenSSL's default provider; failing here means memory is exhausted
// or the library is broken, and there is no sensible MAC to hand back.
[[noreturn]] void macUnavailable() {
    std::abort();
}

void initialise(EVP_MAC_CTX* ctx, ByteView key) {
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key is legal HMAC; OpenSSL wants a non-null pointer for it.
    static const unsigned char empty = 0;
    const unsigned char* keyData = key.empty() ? &empty : key.data();
    if (EVP_MAC_init(ctx, keyData, key.size(), params) != 1) macUnavailable();
}

EVP_MAC_CTX* newContext(ByteView key) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) macUnavailable();
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);  // the context keeps its own reference
    if (ctx == nullptr) macUnavailable();
    initialise(ctx, key);
    return ctx;
}

}  // namespace

HmacSha256::Mac HmacSha256::mac(ByteView key, ByteView data) {
    return HmacSha256(key).update(data).finish();
}

HmacSha256::HmacSha256(ByteView key) : ctx_(newContext(key), EVP_MAC_CTX_free) {}
HmacSha256::~HmacSha256() = default;
HmacSha256::HmacSha256(HmacSha256&& other) noexcept : ctx_(nullptr, EVP_MAC_CTX_free) { ctx_.swap(other.ctx_); }
HmacSha256& HmacSha256::operator=(HmacSha256&& other) noexcept {
    ctx_.swap(other.ctx_);
    return *this;
}

HmacSha256& HmacSha256::update(ByteView data) {
    if (!data.empty() && EVP_MAC_update(ctx_.get(), data.data(), data.size()) != 1) macUnavailable();
    return *this;
}

HmacSha256::Mac HmacSha256::finish() {
    Mac mac{};
    std::size_t size = 0;
    if (EVP_MAC_final(ctx_.get(), mac.data(), &size, mac.size()) != 1 || size != kMacSize) macUnavailable();
    // Re-initialising with a null key keeps the key already set.
    if (EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr) != 1) macUnavailable();
    return mac;
}

}  // namespace outside::crypto
