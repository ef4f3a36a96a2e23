// The error domain and codes of sealed records. Messages never carry key bytes or plaintext.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside::sealedrecords {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.SealedRecords";

enum class SealedRecordsErrorCode : std::int64_t {
    // Bytes that are not a sealed record, a wrapped key or an invitation of this format.
    malformed = 1,
    // A box that does not open: tampered, moved to another record or group, or another key.
    unreadable = 2,
    // A record sealed under a generation of the group key this member does not hold.
    unknownGeneration = 3,
    // An invitation made for another address than this account's.
    notForThisAccount = 4,
    // An invitation whose signature is not the inviter's listed key's.
    forgedInvitation = 5,
    // An invitation whose nonce was used before.
    replayedInvitation = 6,
};

Error makeError(SealedRecordsErrorCode code, std::string message);

}  // namespace outside::sealedrecords
