// The user's master key of the secure item store: 32 random bytes in a file that only the
// owner may read (mode 0600), beside the store. Item keys are derived from it, never used
// raw, so that sealing and attribute lookup tags use separate keys.
//
// File format: the 8 bytes "LVRTKEY1" followed by the 32 key bytes. A file of another size or
// magic is refused rather than replaced: replacing it would orphan every sealed item.
//
// loadOrCreate is safe against a concurrent creator in another process (O_EXCL; the loser
// reads the winner's key). A MasterKey is immutable; share it between threads freely.
#pragma once

#include <filesystem>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::vaultring {

class MasterKey {
public:
    static constexpr std::size_t kKeySize = 32;

    // Reads the key file; creates it with a fresh key when absent and `mayCreate` is true.
    // Fails with KeyUnavailable when the file is absent (and may not be created), malformed,
    // not owned by this user, or unreadable. A key file readable by others is tightened to
    // 0600 and logged.
    static Result<MasterKey> loadOrCreate(const std::filesystem::path& file, bool mayCreate);
    static MasterKey fromBytesForTesting(crypto::ByteView bytes);

    // The key that seals items.
    const crypto::SecureBytes& sealingKey() const { return sealingKey_; }
    // The key of the lookup tags of identifying attributes.
    const crypto::SecureBytes& indexKey() const { return indexKey_; }

private:
    explicit MasterKey(crypto::ByteView raw);
    crypto::SecureBytes sealingKey_;
    crypto::SecureBytes indexKey_;
};

}  // namespace outside::vaultring
