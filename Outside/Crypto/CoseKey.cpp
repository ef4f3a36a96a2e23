#include "Outside/Crypto/CoseKey.h"

#include <limits>
#include <optional>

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

// What a key holds under one of the labels it is read by: the value (the last one when the
// label repeats, as the map look-up finds it) as an integer or as bytes, and whether the label
// appears more than once.
struct Field {
    bool present = false;
    bool duplicate = false;
    std::optional<std::int64_t> integer;
    std::optional<ByteView> bytes;
};

struct Fields {
    Field keyType, algorithm, curveOrModulus, xOrExponent, y;

    Field* at(std::int64_t label) {
        switch (label) {
        case kLabelKeyType: return &keyType;
        case kLabelAlgorithm: return &algorithm;
        case kLabelCurveOrModulus: return &curveOrModulus;
        case kLabelXOrExponent: return &xOrExponent;
        case kLabelY: return &y;
        default: return nullptr;
        }
    }
};

// The major type and argument of a data item's head.
struct Head {
    int major = 0;
    std::uint64_t argument = 0;
};

// Reads the head at `pos`. False for a truncated head and for an indefinite length or reserved
// value, which are left to libcbor (and refused there).
bool readHead(ByteView bytes, std::size_t& pos, Head& head) {
    if (pos >= bytes.size()) return false;
    const std::uint8_t initial = bytes[pos++];
    head.major = initial >> 5;
    const int info = initial & 0x1F;
    if (info < 24) {
        head.argument = static_cast<std::uint64_t>(info);
        return true;
    }
    if (info > 27) return false;
    const std::size_t width = std::size_t{1} << (info - 24);
    if (bytes.size() - pos < width) return false;
    head.argument = 0;
    for (std::size_t i = 0; i < width; ++i) head.argument = (head.argument << 8) | bytes[pos++];
    return true;
}

// The value of an integer head (major type 0 or 1) that fits in int64, as cbor::intValue reads it.
std::optional<std::int64_t> integerOf(const Head& head) {
    if (head.argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    const auto n = static_cast<std::int64_t>(head.argument);
    return head.major == 0 ? n : -1 - n;
}

// The fields of a key whose labels are all integers and whose values are all integers or byte
// strings (the keys authenticators write), read in one pass over its bytes. Nothing for any
// other shape and for bytes that end early: the general reader below decodes or refuses those,
// and for this shape it finds the same fields, so both agree on every input.
std::optional<Fields> readPlainKey(ByteView bytes, std::size_t& consumed) {
    std::size_t pos = 0;
    Head map;
    if (!readHead(bytes, pos, map) || map.major != 5) return std::nullopt;
    Fields fields;
    Field ignored;
    for (std::uint64_t i = 0; i < map.argument; ++i) {
        Head label, value;
        if (!readHead(bytes, pos, label) || label.major > 1 || !readHead(bytes, pos, value)) return std::nullopt;
        // A label beyond int64 matches none of ours.
        const auto number = integerOf(label);
        Field* found = number ? fields.at(*number) : nullptr;
        Field& field = found != nullptr ? *found : ignored;
        field.duplicate = field.present;
        field.present = true;
        field.integer.reset();
        field.bytes.reset();
        if (value.major <= 1) {
            field.integer = integerOf(value);
        } else if (value.major == 2) {
            if (value.argument > bytes.size() - pos) return std::nullopt;
            field.bytes = bytes.subspan(pos, static_cast<std::size_t>(value.argument));
            pos += static_cast<std::size_t>(value.argument);
        } else {
            return std::nullopt;
        }
    }
    consumed = pos;
    return fields;
}

// The same fields of any decoded map, looked up label by label.
Fields fieldsOf(const cbor_item_t* map) {
    Fields fields;
    for (std::int64_t label : {kLabelKeyType, kLabelAlgorithm, kLabelCurveOrModulus, kLabelXOrExponent, kLabelY}) {
        Field& field = *fields.at(label);
        const cbor_item_t* value = cbor::mapValue(map, label, field.duplicate);
        field.present = value != nullptr;
        field.integer = cbor::intValue(value);
        field.bytes = cbor::byteValue(value);
    }
    return fields;
}

}  // namespace

Result<CoseKey> CoseKey::decodePrefix(ByteView bytes, std::size_t& consumed) {
    consumed = 0;
    cbor::Item item;
    auto fields = readPlainKey(bytes, consumed);
    if (!fields) {
        item = cbor::loadPrefix(bytes, consumed);
        if (!item) return invalid("The credential public key is not well-formed CBOR.");
        if (!cbor_isa_map(item.get()) || !cbor_map_is_definite(item.get()))
            return invalid("The credential public key is not a CBOR map.");
        fields = fieldsOf(item.get());
    }

    bool duplicate = false;
    auto integerAt = [&](const Field& field) -> std::optional<std::int64_t> {
        duplicate = duplicate || field.duplicate;
        return field.integer;
    };
    auto bytesAt = [&](const Field& field) -> std::optional<ByteView> {
        duplicate = duplicate || field.duplicate;
        return field.bytes;
    };

    CoseKey key;
    const auto keyType = integerAt(fields->keyType);
    const auto algorithm = integerAt(fields->algorithm);
    if (!keyType || !algorithm) return invalid("The credential public key lacks its key type or algorithm.");
    key.keyType_ = *keyType;

    switch (static_cast<CoseAlgorithm>(*algorithm)) {
    case CoseAlgorithm::ES256: {
        const auto curve = integerAt(fields->curveOrModulus);
        const auto x = bytesAt(fields->xOrExponent);
        const auto y = bytesAt(fields->y);
        if (*keyType != kKeyTypeEC2 || curve != kCurveP256 || !x || !y || x->size() != kCoordinateSize ||
            y->size() != kCoordinateSize)
            return invalid("The ES256 credential public key is not an EC2 P-256 key.");
        key.curve_ = *curve;
        key.x_.assign(x->begin(), x->end());
        key.y_.assign(y->begin(), y->end());
        break;
    }
    case CoseAlgorithm::EdDSA: {
        const auto curve = integerAt(fields->curveOrModulus);
        const auto x = bytesAt(fields->xOrExponent);
        if (*keyType != kKeyTypeOKP || curve != kCurveEd25519 || !x || x->size() != kCoordinateSize)
            return invalid("The EdDSA credential public key is not an OKP Ed25519 key.");
        key.curve_ = *curve;
        key.x_.assign(x->begin(), x->end());
        break;
    }
    case CoseAlgorithm::RS256: {
        const auto modulus = bytesAt(fields->curveOrModulus);
        const auto exponent = bytesAt(fields->xOrExponent);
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
