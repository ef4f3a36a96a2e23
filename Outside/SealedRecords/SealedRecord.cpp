/*
 * Seals single records under a group key and opens them again. sealRecord() writes a clear header
 * with the version and generation before the box; openRecord() reads that header through
 * sealedGeneration(), compares generations and then opens the box. resealRecord() chains the two
 * to move a record to another key. The record identity must be the same string at sealing and
 * opening, since it is authenticated but not stored in the output.
 */
#include "Outside/SealedRecords/SealedRecord.h"

#include "Outside/Crypto/AesGcm.h"
#include "Outside/SealedRecords/SealedRecordsError.h"
#include "Outside/SealedRecords/_Bytes.h"

namespace outside::sealedrecords {

using namespace detail;

namespace {

constexpr std::uint8_t kRecordVersion = 1;
// One version byte and four generation bytes; the box starts at offset 5.
constexpr std::size_t kHeaderSize = 5;
constexpr std::string_view kRecordLabel = "lumora.sealed-record.v1";

Data additionalData(std::string_view recordIdentity, std::uint32_t generation) {
    Data aad;
    appendField(aad, kRecordLabel);
    appendField(aad, recordIdentity);
    appendBigEndian32(aad, generation);
    return aad;
}

}  // namespace

Result<Data> sealRecord(const GroupKey& key, std::string_view recordIdentity, crypto::ByteView plaintext) {
    auto box = crypto::AesGcm::seal(key.bytes, plaintext, additionalData(recordIdentity, key.generation));
    if (!box) return box.error();
    Data out{kRecordVersion};
    appendBigEndian32(out, key.generation);
    out.insert(out.end(), box->begin(), box->end());
    return out;
}

// Needs no key, so a caller can sort records by generation before opening them. The number is read
// from the clear header and is authenticated only once openRecord() succeeds.
std::optional<std::uint32_t> sealedGeneration(crypto::ByteView sealed) {
    if (sealed.size() < kHeaderSize + crypto::AesGcm::kOverhead || sealed[0] != kRecordVersion) return std::nullopt;
    return readBigEndian32(sealed.subspan(1, 4));
}

Result<crypto::SecureBytes> openRecord(const GroupKey& key, std::string_view recordIdentity, crypto::ByteView sealed) {
    auto generation = sealedGeneration(sealed);
    if (!generation) return makeError(SealedRecordsErrorCode::malformed, "Not a sealed record");
    // Compared before decrypting, so a record from before or after a rotation is told apart from
    // one that is damaged.
    if (*generation != key.generation)
        return makeError(SealedRecordsErrorCode::unknownGeneration, "The record is sealed under another generation of the group key");
    auto opened = crypto::AesGcm::open(key.bytes, sealed.subspan(kHeaderSize), additionalData(recordIdentity, *generation));
    if (!opened) return makeError(SealedRecordsErrorCode::unreadable, "The sealed record does not open under this key and name");
    return std::move(*opened);
}

// The identity stays the same and the generation becomes that of `to`. The plaintext exists only
// in the wiped buffer between the two calls, and a record that does not open is not written anew.
Result<Data> resealRecord(const GroupKey& from, const GroupKey& to, std::string_view recordIdentity, crypto::ByteView sealed) {
    auto plaintext = openRecord(from, recordIdentity, sealed);
    if (!plaintext) return plaintext.error();
    return sealRecord(to, recordIdentity, *plaintext);
}

}  // namespace outside::sealedrecords
