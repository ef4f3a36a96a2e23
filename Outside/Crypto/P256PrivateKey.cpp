/*
 * Makes P-256 private keys by generation, from a raw scalar or from PKCS#8, then signs, agrees on
 * secrets and exports with them. Each factory ends in share(), so the object holds a
 * reference-counted OpenSSL handle, and imports are validated first. Exporting secret bytes gives
 * an empty buffer on failure, while signing and key agreement return an error.
 */
#include "Outside/Crypto/P256PrivateKey.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include "Outside/Crypto/OpenSslSupport.h"

namespace outside::crypto {

using namespace detail;

namespace {

// Compares the group name, since decodeDer() only proves that the key is some EC key: a P-384 key
// reports secp384r1 and is refused here.
Status checkCurve(const EVP_PKEY* key) {
    char name[64] = {};
    std::size_t size = 0;
    if (!EVP_PKEY_is_a(key, "EC") ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &size) != 1 ||
        std::string_view(name, size) != "prime256v1") {
        ERR_clear_error();
        return makeError(CryptoErrorCode::invalidKey, "The key is not a P-256 key");
    }
    return {};
}

}  // namespace

Result<P256PrivateKey> P256PrivateKey::generate() {
    PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return opensslError(CryptoErrorCode::internal, "P-256 key generation failed");
    return P256PrivateKey(share(std::move(key)));
}

Result<P256PrivateKey> P256PrivateKey::fromRawScalar(ByteView scalar) {
    if (scalar.size() != kScalarSize)
        return makeError(CryptoErrorCode::invalidKey, "A P-256 private key must be a 32-byte scalar");

    EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    // The secure variants use OpenSSL's secure heap if the process has set one up.
    BnCtxPtr bnCtx(BN_CTX_secure_new());
    BnPtr d(BN_secure_new());
    EcPointPtr publicPoint(group ? EC_POINT_new(group.get()) : nullptr);
    if (!group || !bnCtx || !d || !publicPoint ||
        !BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), d.get()))
        return opensslError(CryptoErrorCode::internal, "Could not prepare the P-256 key import");
    // A private scalar must lie in 1 to n - 1, where n is the group order; d = n would make the
    // public key the point at infinity.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return makeError(CryptoErrorCode::invalidKey, "The scalar is not a valid P-256 private key");

    // OpenSSL does not derive the public point when a key is built from parameters, so
    // compute Q = d·G here; without it the key could sign but not export its public half.
    std::uint8_t point[P256PublicKey::kPointSize];
    if (EC_POINT_mul(group.get(), publicPoint.get(), d.get(), nullptr, nullptr, bnCtx.get()) != 1 ||
        EC_POINT_point2oct(group.get(), publicPoint.get(), POINT_CONVERSION_UNCOMPRESSED, point, sizeof point,
                           bnCtx.get()) != sizeof point)
        return opensslError(CryptoErrorCode::internal, "Could not derive the P-256 public key");

    // Big-number parameters travel in native byte order.
    SecureBytes native(kScalarSize);
    if (BN_bn2nativepad(d.get(), native.data(), static_cast<int>(native.size())) < 0)
        return opensslError(CryptoErrorCode::internal, "Could not prepare the P-256 key import");
    char groupName[] = "prime256v1";
    // The parameters only point at groupName, native and point, so all three must live until
    // EVP_PKEY_fromdata() returns.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0),
                           OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native.data(), native.size()),
                           OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
                           OSSL_PARAM_construct_end()};
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params) != 1)
        return opensslError(CryptoErrorCode::invalidKey, "The scalar is not a valid P-256 private key");
    return P256PrivateKey(share(PKeyPtr(raw)));
}

Result<P256PrivateKey> P256PrivateKey::fromPkcs8Der(ByteView der) {
    auto key = decodeDer(der, EVP_PKEY_KEYPAIR, "PrivateKeyInfo", "EC");
    if (!key) return std::move(key).error();
    if (auto status = checkCurve(key->get()); !status) return std::move(status).error();
    // PKCS#8 can carry a public point beside the scalar; this check recomputes d·G, so a
    // mismatched pair is refused.
    PKeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1)
        return opensslError(CryptoErrorCode::invalidKey, "The private and public halves of the key do not match");
    return P256PrivateKey(share(std::move(*key)));
}

// Pads on the left to 32 bytes, so a scalar with leading zero bytes keeps the width that
// fromRawScalar() demands.
SecureBytes P256PrivateKey::rawScalar() const {
    BIGNUM* raw = nullptr;
    SecureBytes scalar(kScalarSize);
    // As `raw` is null, OpenSSL allocates the number; BnPtr then owns it and clears it when
    // freeing.
    if (EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) {
        ERR_clear_error();
        return {};
    }
    BnPtr d(raw);
    if (BN_bn2binpad(d.get(), scalar.data(), static_cast<int>(scalar.size())) < 0) return {};
    return scalar;
}

// Reads the point through a temporary P256PublicKey on the same handle. publicKey() builds on this
// method, so calling it here would recurse.
Data P256PrivateKey::uncompressedPublicPoint() const {
    return P256PublicKey(key_).uncompressedPoint();
}

SecureBytes P256PrivateKey::pkcs8Der() const {
    auto der = encodeDer(key_.get(), EVP_PKEY_KEYPAIR, "PrivateKeyInfo");
    return der ? std::move(*der) : SecureBytes{};
}

P256PublicKey P256PrivateKey::publicKey() const {
    // A handle of its own holding only the point, so that handing out the public half never
    // hands out the scalar with it.
    auto key = P256PublicKey::fromUncompressedPoint(uncompressedPublicPoint());
    return key ? std::move(*key) : P256PublicKey(key_);
}

// Hashes the message with SHA-256 and returns a DER signature; ecdsa::derToRaw() gives the
// fixed-width form.
Result<Data> P256PrivateKey::sign(ByteView message) const {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    std::size_t size = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, message.data(), message.size()) != 1)
        return opensslError(CryptoErrorCode::internal, "ECDSA signing failed");
    // The first call reports the largest possible size, 72 bytes for P-256; a signature of 70 is
    // cut to length by the resize below.
    Data signature(size);
    if (EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1)
        return opensslError(CryptoErrorCode::internal, "ECDSA signing failed");
    signature.resize(size);
    return signature;
}

// Plain ECDH: the result is the 32-byte x coordinate of the shared point, with no key derivation
// applied.
Result<SecureBytes> P256PrivateKey::sharedSecret(const P256PublicKey& peer) const {
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    std::size_t size = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.key_.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1 || size != kScalarSize)
        return opensslError(CryptoErrorCode::internal, "ECDH key agreement failed");
    SecureBytes secret(size);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &size) != 1 || size != kScalarSize)
        return opensslError(CryptoErrorCode::internal, "ECDH key agreement failed");
    return secret;
}

}  // namespace outside::crypto
