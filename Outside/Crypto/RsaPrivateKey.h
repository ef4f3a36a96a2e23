// An RSA private key for RSA-OAEP decryption (SHA-256 for both the OAEP hash and MGF1, empty
// label). Encoded as unencrypted DER PKCS#8 PrivateKeyInfo (RFC 5208); the export comes back
// in SecureBytes, wiped when freed. Never log it.
//
// Immutable once made; copies share the key. Safe to use from several threads at once.
#pragma once

#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/RsaPublicKey.h"
#include "Outside/Crypto/SecureBytes.h"

struct evp_pkey_st;

namespace outside::crypto {

class RsaPrivateKey {
public:
    static constexpr unsigned kMinimumBits = 2048;

    // Fails with invalidArgument for fewer than kMinimumBits.
    static Result<RsaPrivateKey> generate(unsigned bits = 3072);
    // Fails with invalidKey for anything but one DER PKCS#8 RSA private key of at least
    // kMinimumBits whose components are consistent.
    static Result<RsaPrivateKey> fromPkcs8Der(ByteView der);

    SecureBytes pkcs8Der() const;
    RsaPublicKey publicKey() const;

    // Fails with decryptionFailed for a ciphertext not made for this key (or altered); the
    // failure does not say which check refused it.
    Result<SecureBytes> decrypt(ByteView ciphertext) const;

private:
    explicit RsaPrivateKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    // Never null: a complete RSA private key.
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace outside::crypto
