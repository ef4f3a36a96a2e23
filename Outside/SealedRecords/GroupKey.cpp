/*
 * Makes group keys and wraps them for single members. wrapGroupKey() creates a throwaway key pair,
 * derives a box key from it and the recipient's public key, and seals the generation and the key;
 * unwrapGroupKey() derives the same box key from the recipient's private key and the point carried
 * in the message. Both go through wrappingKey() and additionalData(), so a change to either helper
 * affects the two directions together and makes keys wrapped earlier unreadable.
 */
#include "Outside/SealedRecords/GroupKey.h"

#include <algorithm>

#include "Outside/Crypto/AesGcm.h"
#include "Outside/Crypto/HkdfSha256.h"
#include "Outside/Crypto/Random.h"
#include "Outside/SealedRecords/SealedRecordsError.h"
#include "Outside/SealedRecords/_Bytes.h"

namespace outside::sealedrecords {

using namespace detail;

namespace {

constexpr std::uint8_t kWrapVersion = 1;
constexpr std::string_view kWrapLabel = "lumora.group-key-wrap.v1";

// The two sides pass opposite halves of the key pairs, which gives the same ECDH secret. The
// points must come in the same order on both sides, the ephemeral one first, or the salts and so
// the box keys differ.
Result<crypto::SecureBytes> wrappingKey(const crypto::P256PrivateKey& mine, const crypto::P256PublicKey& theirs,
                                        const Data& ephemeralPoint, const Data& recipientPoint, std::string_view context) {
    auto secret = mine.sharedSecret(theirs);
    if (!secret) return secret.error();
    Data salt = ephemeralPoint;
    salt.insert(salt.end(), recipientPoint.begin(), recipientPoint.end());
    Data info;
    appendField(info, kWrapLabel);
    appendField(info, context);
    return crypto::hkdfSha256(*secret, salt, info, crypto::AesGcm::kKeySize);
}

Data additionalData(std::string_view context) {
    Data aad;
    appendField(aad, kWrapLabel);
    appendField(aad, context);
    return aad;
}

}  // namespace

Result<GroupKey> GroupKey::generate(std::uint32_t generation) {
    GroupKey key;
    key.generation = generation;
    key.bytes.resize(kSize);
    // An error here drops the half-made key, so a caller does not receive one whose bytes were not
    // filled.
    if (auto filled = crypto::fillRandom(key.bytes); !filled) return filled.error();
    return key;
}

Result<Data> wrapGroupKey(const GroupKey& key, const crypto::P256PublicKey& recipient, std::string_view context) {
    if (key.bytes.size() != GroupKey::kSize) return makeError(SealedRecordsErrorCode::malformed, "A group key is 32 bytes");
    // A new pair for each wrap, so wrapping the same key twice for one member gives different
    // bytes. The private half is gone when the function returns.
    auto ephemeral = crypto::P256PrivateKey::generate();
    if (!ephemeral) return ephemeral.error();
    const Data ephemeralPoint = ephemeral->publicKey().uncompressedPoint();
    auto boxKey = wrappingKey(*ephemeral, recipient, ephemeralPoint, recipient.uncompressedPoint(), context);
    if (!boxKey) return boxKey.error();
    crypto::SecureBytes plaintext;
    // 4 bytes of generation and 32 of key make 36 bytes of plaintext, so the generation is sealed
    // too and cannot be altered apart from the key.
    appendBigEndian32(plaintext, key.generation);
    plaintext.insert(plaintext.end(), key.bytes.begin(), key.bytes.end());
    auto box = crypto::AesGcm::seal(*boxKey, plaintext, additionalData(context));
    if (!box) return box.error();
    Data out{kWrapVersion};
    out.insert(out.end(), ephemeralPoint.begin(), ephemeralPoint.end());
    out.insert(out.end(), box->begin(), box->end());
    return out;
}

Result<GroupKey> unwrapGroupKey(crypto::ByteView wrapped, const crypto::P256PrivateKey& recipient, std::string_view context) {
    // The exact length is 1 + 65 + 4 + 32 + 28 = 130 bytes. The fixed offsets below rely on this
    // check.
    if (wrapped.size() != kWrappedGroupKeySize || wrapped[0] != kWrapVersion)
        return makeError(SealedRecordsErrorCode::malformed, "Not a wrapped group key");
    const auto point = wrapped.subspan(1, crypto::P256PublicKey::kPointSize);
    auto ephemeral = crypto::P256PublicKey::fromUncompressedPoint(point);
    if (!ephemeral) return makeError(SealedRecordsErrorCode::malformed, "The wrapped key's ephemeral point is not on the curve");
    // The recipient's point is not in the message; it is computed from the private key, so a
    // message wrapped to another member leads to another box key.
    auto boxKey = wrappingKey(recipient, *ephemeral, Data(point.begin(), point.end()), recipient.publicKey().uncompressedPoint(), context);
    if (!boxKey) return boxKey.error();
    auto opened = crypto::AesGcm::open(*boxKey, wrapped.subspan(1 + point.size()), additionalData(context));
    if (!opened) return makeError(SealedRecordsErrorCode::unreadable, "The group key was not wrapped for this member and group");
    GroupKey key;
    // The length check leaves 36 bytes of plaintext: the first 4 are the generation and the
    // remaining 32 the key.
    key.generation = readBigEndian32(*opened);
    key.bytes.assign(opened->begin() + 4, opened->end());
    return key;
}

}  // namespace outside::sealedrecords
