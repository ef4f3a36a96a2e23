// A P-256 (secp256r1) public key: ECDSA-SHA-256 verification, import and export as the
// uncompressed point 0x04 || X || Y (65 bytes).
//
// Immutable once made; copies share the key. Safe to use from several threads at once.
#pragma once

#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

struct evp_pkey_st;

namespace outside::crypto {

class P256PublicKey {
public:
    static constexpr std::size_t kPointSize = 65;

    // Accepts only the 65-byte uncompressed form of a point on the curve; anything else
    // (another length, a compressed or hybrid prefix, a point off the curve or at infinity)
    // fails with invalidKey.
    static Result<P256PublicKey> fromUncompressedPoint(ByteView point);

    // 0x04 || X || Y, each coordinate 32 bytes big-endian.
    Data uncompressedPoint() const;

    // True when `derSignature` is a DER ECDSA signature over SHA-256(message) by the private
    // half of this key. Malformed signatures are simply not valid.
    bool verify(ByteView message, ByteView derSignature) const;

    friend bool operator==(const P256PublicKey& a, const P256PublicKey& b);

private:
    friend class P256PrivateKey;
    explicit P256PublicKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    // Never null: a P-256 key holding at least the public point.
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace outside::crypto
