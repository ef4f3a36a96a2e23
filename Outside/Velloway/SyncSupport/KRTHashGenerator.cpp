/*
 * Holds a key with its identifier and hashes component lists under that key. A generator starts
 * from random bytes, from a given key or from a record, and the record written here uses the same
 * fields the reader looks up, so another device can rebuild an equal generator from it. Keying
 * happens once, in the constructor.
 */
#include "Outside/Velloway/SyncSupport/KRTHashGenerator.h"

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Random.h"

// keyed_ reads the member key_, because the parameter has been moved from by then; this relies on
// key_ being declared before keyed_.
KRTHashGenerator::KRTHashGenerator(outside::Data key, std::string keyID)
    : key_(std::move(key)),
      keyID_(std::move(keyID)),
      keyed_(std::make_shared<const outside::crypto::HmacSha256>(outside::crypto::ByteView(key_.data(), key_.size()))) {}

outside::Result<KRTHashGenerator> KRTHashGenerator::make() {
    auto key = outside::crypto::randomBytes(kKeySize);
    if (!key) return key.error();
    // 16 random bytes become an identifier of 32 hex characters; it is drawn separately and says
    // nothing about the key.
    auto id = outside::crypto::randomBytes(16);
    if (!id) return id.error();
    return KRTHashGenerator(std::move(*key), outside::hexEncode(*id));
}

std::optional<KRTHashGenerator> KRTHashGenerator::initWithKey(outside::Data key, std::string keyID) {
    if (key.size() != kKeySize || keyID.empty()) return std::nullopt;
    return KRTHashGenerator(std::move(key), std::move(keyID));
}

namespace {
constexpr const char* kEncryptionInfo = "EncryptionInfo";
}  // namespace

std::optional<KRTHashGenerator> KRTHashGenerator::initWithEncryptionInfoRecord(const QSRecord& record) {
    if (record.recordType() != kEncryptionInfo) return std::nullopt;
    auto key = record.encryptedValues().find("Key");
    const auto* keyID = record.objectForKey("KeyID");
    if (key == record.encryptedValues().end() || !key->second.asData() || !keyID || !keyID->asString()) return std::nullopt;
    // Key length and empty identifier are checked there, so a record gets the same tests as a
    // directly given key.
    return initWithKey(*key->second.asData(), *keyID->asString());
}

QSRecord KRTHashGenerator::encryptionInfoRecordWithZone(const QSRecordZoneID& zone) const {
    QSRecord record(kEncryptionInfo, QSRecordID(kEncryptionInfo, zone));
    record.encryptedValues().insert_or_assign("Key", QSRecordValue(key_));
    record.setObject("KeyID", QSRecordValue(keyID_));
    return record;
}

outside::Data KRTHashGenerator::generateHashWithComponents(const std::vector<std::string>& components) const {
    outside::crypto::HmacSha256 mac(*keyed_);
    for (const auto& c : components) {
        std::uint8_t length[8];
        std::uint64_t n = c.size();
        // Writes the length high byte first, the same on every platform: 258 becomes 0 0 0 0 0 0 1
        // 2.
        for (int i = 7; i >= 0; --i, n >>= 8) length[i] = static_cast<std::uint8_t>(n & 0xff);
        mac.update(outside::crypto::ByteView(length, sizeof length));
        mac.update(outside::crypto::asBytes(c));
    }
    auto digest = mac.finish();
    return outside::Data(digest.begin(), digest.end());
}

std::string KRTHashGenerator::generateHashStringWithComponents(const std::vector<std::string>& components) const {
    return outside::hexEncode(generateHashWithComponents(components));
}
