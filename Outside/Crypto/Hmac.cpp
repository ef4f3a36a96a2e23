#include "Outside/Crypto/Hmac.h"

#include <cstdlib>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace outside::crypto {

namespace {

// HMAC and the SHA family live in OpenSSL's default provider; failing here means memory is
// exhausted or the library is broken, and there is no sensible MAC to hand back.
[[noreturn]] void macUnavailable() {
    std::abort();
}

// Fetching the algorithm is by far the slowest step of a one-shot MAC over a short message,
// so it is done once per process; the fetched object is immutable and shared by all threads.
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* const mac = [] {
        EVP_MAC* fetched = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (fetched == nullptr) macUnavailable();
        return fetched;
    }();
    return mac;
}

const char* digestName(HmacDigest digest) {
    switch (digest) {
        case HmacDigest::Sha1: return "SHA1";
        case HmacDigest::Sha256: return "SHA256";
        case HmacDigest::Sha512: return "SHA512";
    }
    macUnavailable();
}

}  // namespace

std::size_t hmacSize(HmacDigest digest) {
    switch (digest) {
        case HmacDigest::Sha1: return 20;
        case HmacDigest::Sha256: return 32;
        case HmacDigest::Sha512: return 64;
    }
    return 0;
}

HmacValue hmac(HmacDigest digest, ByteView key, ByteView data) {
    std::unique_ptr<EVP_MAC_CTX, void (*)(EVP_MAC_CTX*)> ctx(EVP_MAC_CTX_new(hmacAlgorithm()), EVP_MAC_CTX_free);
    if (!ctx) macUnavailable();
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName(digest)), 0),
        OSSL_PARAM_construct_end()};
    // An empty key is legal HMAC; OpenSSL wants a non-null pointer for it.
    static const unsigned char empty = 0;
    const unsigned char* keyData = key.empty() ? &empty : key.data();
    if (EVP_MAC_init(ctx.get(), keyData, key.size(), params) != 1) macUnavailable();
    if (!data.empty() && EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1) macUnavailable();
    HmacValue out;
    if (EVP_MAC_final(ctx.get(), out.bytes.data(), &out.size, out.bytes.size()) != 1) macUnavailable();
    return out;
}

}  // namespace outside::crypto
