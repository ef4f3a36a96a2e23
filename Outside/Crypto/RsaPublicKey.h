// An RSA public key for RSA-OAEP encryption (SHA-256 for both the OAEP hash and MGF1, empty
// label). Encoded as DER SubjectPublicKeyInfo (RFC 5280), the form other systems exchange.
//
// Immutable once made; copies share the key. Safe to use from several threads at once.
#pragma once

#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

struct evp_pkey_st;

namespace outside::crypto {

class RsaPublicKey {
public:
    // Fails with invalidKey for anything but one DER SubjectPublicKeyInfo holding an RSA key
    // of at least 2048 bits.
    static Result<RsaPublicKey> fromDer(ByteView der);
    Data der() const;

    std::size_t bits() const;
    // The largest plaintext encrypt() takes: modulus bytes - 2 * 32 - 2.
    std::size_t maxPlaintextSize() const;

    // Fails with invalidArgument for a plaintext longer than maxPlaintextSize().
    Result<Data> encrypt(ByteView plaintext) const;

private:
    friend class RsaPrivateKey;
    explicit RsaPublicKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    // Never null: an RSA key holding at least the public modulus and exponent.
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace outside::crypto
