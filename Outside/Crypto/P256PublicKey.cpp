#include "Outside/Crypto/P256PublicKey.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "Outside/Crypto/OpenSslSupport.h"

namespace outside::crypto {

using namespace detail;

Result<P256PublicKey> P256PublicKey::fromUncompressedPoint(ByteView point) {
    if (point.size() != kPointSize || point[0] != 0x04)
        return makeError(CryptoErrorCode::invalidKey, "A P-256 public key must be a 65-byte uncompressed point");

    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()), point.size()),
        OSSL_PARAM_construct_end()};
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return opensslError(CryptoErrorCode::invalidKey, "The point is not a P-256 public key");
    PKeyPtr key(raw);
    // Importing already refuses most bad points; the explicit check also covers the point at
    // infinity and points outside the prime-order group.
    PKeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return opensslError(CryptoErrorCode::invalidKey, "The point is not on the P-256 curve");
    return P256PublicKey(share(std::move(key)));
}

Data P256PublicKey::uncompressedPoint() const {
    Data point(kPointSize);
    std::size_t size = 0;
    // Keys are made only from valid points or generated, so the point is always there.
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &size) != 1 ||
        size != kPointSize || point[0] != 0x04) {
        ERR_clear_error();
        return {};
    }
    return point;
}

bool P256PublicKey::verify(ByteView message, ByteView derSignature) const {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    const bool valid = ctx && !derSignature.empty() &&
                       EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
                       EVP_DigestVerify(ctx.get(), derSignature.data(), derSignature.size(), message.data(),
                                        message.size()) == 1;
    // A bad signature leaves decoding errors on the queue; they are the expected answer here.
    ERR_clear_error();
    return valid;
}

bool operator==(const P256PublicKey& a, const P256PublicKey& b) {
    return a.key_ == b.key_ || EVP_PKEY_eq(a.key_.get(), b.key_.get()) == 1;
}

}  // namespace outside::crypto
