#include "Outside/Crypto/CoseKey.h"

#include "Outside/Crypto/CborItem.h"
#include "Outside/Crypto/CryptoError.h"

namespace outside::crypto {

namespace {

// COSE_Key labels.
constexpr std::int64_t kLabelKeyType = 1;
constexpr std::int64_t kLabelAlgorithm = 3;
constexpr std::int64_t kLabelCurveOrModulus = -1;  // crv (EC2, OKP) or n (RSA)
constexpr std::int64_t kLabelXOrExponent = -2;     // x (EC2, OKP) or e (RSA)
constexpr std::int64_t kLabelY = -3;
constexpr std::int64_t kCurveP256 = 1;
constexpr std::int64_t kCurveEd25519 = 6;
constexpr std::size_t kCoordinateSize = 32;

Error invalid(std::string message) {
    return makeError(CryptoErrorCode::invalidKey, std::move(message));
}

}  // namespace

Result<CoseKey> CoseKey::decodePrefix(ByteView bytes, std::size_t& consumed) {
    auto item = cbor::loadPrefix(bytes, consumed);
    if (!item) return invalid("The credential public key is not well-formed CBOR.");
    if (!cbor_isa_map(item.get()) || !cbor_map_is_definite(item.get()))
        return invalid("The credential public key is not a CBOR map.");

    bool duplicate = false;
    auto integerAt = [&](std::int64_t label) -> std::optional<std::int64_t> {
        bool dup = false;
        auto v = cbor::intValue(cbor::mapValue(item.get(), label, dup));
        duplicate = duplicate || dup;
        return v;
    };
    auto bytesAt = [&](std::int64_t label) -> std::optional<ByteView> {
        bool dup = false;
        auto v = cbor::byteValue(cbor::mapValue(item.get(), label, dup));
        duplicate = duplicate || dup;
        return v;
    };

    CoseKey key;
    const auto keyType = integerAt(kLabelKeyType);
    const auto algorithm = integerAt(kLabelAlgorithm);
    if (!keyType || !algorithm) return invalid("The credential public key lacks its key type or algorithm.");
    key.keyType_ = *keyType;

    switch (static_cast<CoseAlgorithm>(*algorithm)) {
    case CoseAlgorithm::ES256: {
        const auto curve = integerAt(kLabelCurveOrModulus);
        const auto x = bytesAt(kLabelXOrExponent);
        const auto y = bytesAt(kLabelY);
        if (*keyType != kKeyTypeEC2 || curve != kCurveP256 || !x || !y || x->size() != kCoordinateSize ||
            y->size() != kCoordinateSize)
            return invalid("The ES256 credential public key is not an EC2 P-256 key.");
        key.curve_ = *curve;
        key.x_.assign(x->begin(), x->end());
        key.y_.assign(y->begin(), y->end());
        break;
    }
    case CoseAlgorithm::EdDSA: {
        const auto curve = integerAt(kLabelCurveOrModulus);
        const auto x = bytesAt(kLabelXOrExponent);
        if (*keyType != kKeyTypeOKP || curve != kCurveEd25519 || !x || x->size() != kCoordinateSize)
            return invalid("The EdDSA credential public key is not an OKP Ed25519 key.");
        key.curve_ = *curve;
        key.x_.assign(x->begin(), x->end());
        break;
    }
    case CoseAlgorithm::RS256: {
        const auto modulus = bytesAt(kLabelCurveOrModulus);
        const auto exponent = bytesAt(kLabelXOrExponent);
        if (*keyType != kKeyTypeRSA || !modulus || !exponent || modulus->empty() || exponent->empty())
            return invalid("The RS256 credential public key is not an RSA key.");
        key.x_.assign(modulus->begin(), modulus->end());
        key.y_.assign(exponent->begin(), exponent->end());
        break;
    }
    default:
        return invalid("The credential public key uses an unsupported algorithm " + std::to_string(*algorithm) + ".");
    }
    if (duplicate) return invalid("The credential public key repeats a label.");
    key.algorithm_ = static_cast<CoseAlgorithm>(*algorithm);
    return key;
}

Result<CoseKey> CoseKey::decode(ByteView bytes) {
    std::size_t consumed = 0;
    auto key = decodePrefix(bytes, consumed);
    if (key && consumed != bytes.size()) return invalid("Bytes follow the credential public key.");
    return key;
}

CoseKey CoseKey::fromP256(const P256PublicKey& publicKey) {
    const Data point = publicKey.uncompressedPoint();
    CoseKey key;
    key.keyType_ = kKeyTypeEC2;
    key.algorithm_ = CoseAlgorithm::ES256;
    key.curve_ = kCurveP256;
    key.x_.assign(point.begin() + 1, point.begin() + 1 + kCoordinateSize);
    key.y_.assign(point.begin() + 1 + kCoordinateSize, point.end());
    return key;
}

Result<P256PublicKey> CoseKey::p256PublicKey() const {
    if (algorithm_ != CoseAlgorithm::ES256 || keyType_ != kKeyTypeEC2)
        return invalid("The credential public key is not an ES256 key.");
    Data point;
    point.reserve(P256PublicKey::kPointSize);
    point.push_back(0x04);
    point.insert(point.end(), x_.begin(), x_.end());
    point.insert(point.end(), y_.begin(), y_.end());
    return P256PublicKey::fromUncompressedPoint(point);
}

Data CoseKey::encoded() const {
    const bool rsa = keyType_ == kKeyTypeRSA;
    const bool hasY = keyType_ != kKeyTypeOKP;
    cbor::Item map(cbor_new_definite_map(hasY ? 5 : 4));
    cbor::addPair(map.get(), cbor::integer(kLabelKeyType), cbor::integer(keyType_));
    cbor::addPair(map.get(), cbor::integer(kLabelAlgorithm), cbor::integer(static_cast<std::int64_t>(algorithm_)));
    if (rsa) {
        cbor::addPair(map.get(), cbor::integer(kLabelCurveOrModulus), cbor::bytes(x_));
        cbor::addPair(map.get(), cbor::integer(kLabelXOrExponent), cbor::bytes(y_));
    } else {
        cbor::addPair(map.get(), cbor::integer(kLabelCurveOrModulus), cbor::integer(curve_));
        cbor::addPair(map.get(), cbor::integer(kLabelXOrExponent), cbor::bytes(x_));
        if (hasY) cbor::addPair(map.get(), cbor::integer(kLabelY), cbor::bytes(y_));
    }
    return cbor::serialize(map.get());
}

}  // namespace outside::crypto
