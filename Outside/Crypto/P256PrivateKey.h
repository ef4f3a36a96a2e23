// A P-256 (secp256r1) private key: generation, ECDSA-SHA-256 signing and import/export.
//
// Private key formats:
//   - raw scalar: the private value d as 32 bytes big-endian (as authenticators store it);
//     import checks 1 <= d < n and derives the public point;
//   - PKCS#8 DER: an unencrypted PrivateKeyInfo (RFC 5208) holding an EC private key with
//     the named curve prime256v1 and the public point.
// Exports come back in SecureBytes, wiped when freed; OpenSSL wipes its own copy when the
// last holder of the key goes away. Never log either.
//
// Immutable once made; copies share the key. Safe to use from several threads at once.
#pragma once

#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/P256PublicKey.h"
#include "Outside/Crypto/SecureBytes.h"

struct evp_pkey_st;

namespace outside::crypto {

class P256PrivateKey {
public:
    static constexpr std::size_t kScalarSize = 32;

    static Result<P256PrivateKey> generate();
    // Fails with invalidKey for another length, zero, or a value not below the group order.
    static Result<P256PrivateKey> fromRawScalar(ByteView scalar);
    // Fails with invalidKey for anything but a PKCS#8 P-256 private key (trailing bytes too).
    static Result<P256PrivateKey> fromPkcs8Der(ByteView der);

    SecureBytes rawScalar() const;
    SecureBytes pkcs8Der() const;
    P256PublicKey publicKey() const;

    // A DER-encoded ECDSA signature over SHA-256(message), with a fresh random nonce each time.
    Result<Data> sign(ByteView message) const;
    // The ECDH shared secret with `peer`: the x-coordinate of d·Q, 32 bytes big-endian. Never
    // use it as a key directly; derive keys from it (hkdfSha256).
    Result<SecureBytes> sharedSecret(const P256PublicKey& peer) const;

private:
    Data uncompressedPublicPoint() const;
    explicit P256PrivateKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    // Never null: a P-256 key holding the private scalar and the public point.
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace outside::crypto
