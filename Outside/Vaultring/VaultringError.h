// Errors of the secure item store: one domain, a code per kind of failure. The codes are
// stable; callers branch on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside::vaultring {

inline constexpr std::string_view kErrorDomain = "com.zantic.Vaultring";

enum class ErrorCode : std::int64_t {
    ItemNotFound = 1,
    DuplicateItem = 2,
    // The caller's identity does not carry the access group it named or needs.
    MissingEntitlement = 3,
    // The store file was damaged or foreign; it has been set aside (see Vaultring::setAsideReport).
    DamagedStore = 4,
    // The master key file is missing, unreadable, malformed or not the key of this store.
    KeyUnavailable = 5,
    // An item failed to open under the master key (tampered, or sealed under another key).
    DecodeFailed = 6,
    // SQLite or the file system failed; the details carry the message.
    StorageFailed = 7,
    InvalidArgument = 8,
    // Another connection holds the store locked longer than the busy timeout. Nothing was
    // changed or moved; trying again later may succeed.
    StoreBusy = 9,
};

Error makeError(ErrorCode code, std::string description);

}  // namespace outside::vaultring
