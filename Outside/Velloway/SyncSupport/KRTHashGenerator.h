// A keyed hash of a list of text components: HMAC-SHA-256 under a 256-bit key that every
// device of the zone shares (the zone's "EncryptionInfo" record carries it), so record names
// and identity hashes derived from user data are the same on every device and reveal nothing
// without the key. Components are length-prefixed before hashing, so ("ab","c") and
// ("a","bc") differ.
//
// Immutable after construction; safe to use from several threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Nimbra/QSRecord.h"

class KRTHashGenerator {
public:
    static constexpr std::size_t kKeySize = 32;

    // A generator with a fresh random key and key identifier.
    static outside::Result<KRTHashGenerator> make();
    // Nothing when the key is not 32 bytes or the identifier is empty.
    static std::optional<KRTHashGenerator> initWithKey(outside::Data key, std::string keyID);
    // The generator an "EncryptionInfo" record carries: its encrypted "Key" and plain "KeyID".
    // Nothing for a record of another type, or without a valid key or identifier.
    static std::optional<KRTHashGenerator> initWithEncryptionInfoRecord(const QSRecord& record);

    // A new "EncryptionInfo" record named "EncryptionInfo" in `zone`, carrying this generator's
    // key encrypted ("Key") and its key identifier in the clear ("KeyID").
    QSRecord encryptionInfoRecordWithZone(const QSRecordZoneID& zone) const;

    const outside::Data& key() const { return key_; }
    const std::string& keyID() const { return keyID_; }

    outside::Data generateHashWithComponents(const std::vector<std::string>& components) const;
    // The hash as lower-case hex.
    std::string generateHashStringWithComponents(const std::vector<std::string>& components) const;

private:
    KRTHashGenerator(outside::Data key, std::string keyID);

    outside::Data key_;
    std::string keyID_;
    // Keyed once with key_ and only read afterwards: each hash starts from a copy of it.
    std::shared_ptr<const outside::crypto::HmacSha256> keyed_;
};
