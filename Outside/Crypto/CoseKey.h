// A credential public key in the COSE_Key form (RFC 9052/9053) that authenticators put into
// attested credential data: an EC2 P-256 key for ES256 (-7), an OKP Ed25519 key for EdDSA
// (-8) or an RSA key for RS256 (-257). Decoding is strict about the structure: the key type,
// algorithm and curve must agree, coordinates must have their exact sizes and no label may
// appear twice. Whether a P-256 point lies on the curve is checked where the key is used
// (p256PublicKey()), which costs a key import; decoding stays cheap enough to run on every
// authenticator answer: a key of the usual shape (integer labels, integer and byte string
// values) is read straight from its bytes, any other through libcbor, with the same result.
//
// A plain value; safe to share between threads once made.
#pragma once

#include <cstdint>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/P256PublicKey.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto {

// COSE algorithm identifiers of the IANA registry.
enum class CoseAlgorithm : std::int64_t {
    ES256 = -7,
    EdDSA = -8,
    RS256 = -257,
};

class CoseKey {
public:
    // COSE key types.
    static constexpr std::int64_t kKeyTypeOKP = 1;
    static constexpr std::int64_t kKeyTypeEC2 = 2;
    static constexpr std::int64_t kKeyTypeRSA = 3;

    // Decodes the COSE_Key at the front of `bytes` (more may follow, as extensions follow the
    // key in authenticator data); `consumed` receives its encoded length.
    static Result<CoseKey> decodePrefix(ByteView bytes, std::size_t& consumed);
    // Decodes bytes that hold exactly one COSE_Key.
    static Result<CoseKey> decode(ByteView bytes);
    // The ES256 COSE_Key of a P-256 public key.
    static CoseKey fromP256(const P256PublicKey& key);

    CoseAlgorithm algorithm() const { return algorithm_; }
    std::int64_t keyType() const { return keyType_; }
    // The P-256 key of an ES256 COSE_Key; fails with invalidKey for other algorithms.
    Result<P256PublicKey> p256PublicKey() const;
    // The canonical CBOR encoding (labels 1, 3, -1, -2, -3 in that order).
    Data encoded() const;

    friend bool operator==(const CoseKey&, const CoseKey&) = default;

private:
    CoseKey() = default;
    std::int64_t keyType_ = 0;
    CoseAlgorithm algorithm_ = CoseAlgorithm::ES256;
    // EC2/OKP: curve, x (and y for EC2). RSA: n in `x`, e in `y`; curve 0.
    std::int64_t curve_ = 0;
    Data x_;
    Data y_;
};

}  // namespace outside::crypto
