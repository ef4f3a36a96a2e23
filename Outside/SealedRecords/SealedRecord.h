// Records sealed under a group key: what the record server keeps of a shared account.
//
//     version (1) || key generation (4, big-endian) || AES-256-GCM box of the plaintext
//
// The box has a fresh nonce at every seal and the record's identity (and the generation) as
// additional data, so a sealed record does not open under another record's name, and two
// seals of the same plaintext differ. The server sees only the identity it stores the record
// under, the generation and the length.
//
// Stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/SealedRecords/GroupKey.h"

namespace outside::sealedrecords {

Result<Data> sealRecord(const GroupKey& key, std::string_view recordIdentity, crypto::ByteView plaintext);
// The plaintext of `sealed`. malformed for bytes of another shape; unknownGeneration when it
// was sealed under another generation than `key`'s; unreadable when it does not open.
Result<crypto::SecureBytes> openRecord(const GroupKey& key, std::string_view recordIdentity, crypto::ByteView sealed);
// The key generation `sealed` names; nothing for bytes of another shape.
std::optional<std::uint32_t> sealedGeneration(crypto::ByteView sealed);
// `sealed` opened under `from` and sealed again under `to` (a rotation of the group key).
Result<Data> resealRecord(const GroupKey& from, const GroupKey& to, std::string_view recordIdentity, crypto::ByteView sealed);

}  // namespace outside::sealedrecords
