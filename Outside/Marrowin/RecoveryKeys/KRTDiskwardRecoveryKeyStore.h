// The recovery keys of the saved-account store: one secure item per key (service
// "com.zantic.Marrowin.DiskwardRecoveryKey", account "<serial number>/<volume identifier>"
// with "/" and "%" in either escaped, data the key's binary property list) in the saved
// accounts' access group. Saving a key for a volume that has one replaces it; deleting a key
// that does not exist succeeds. Keys of a serial number come oldest first.
//
// The saved-account store serves these operations over its own secure item store
// (KRTSavedAccountStore::partialStoreForDiskwardRecoveryKeys() makes one for them alone).
//
// Thread-safe: the secure item store serialises every call; save and delete complete on a
// global queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKey.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeySaveRequest.h"

namespace outside::vaultring {
class Vaultring;
}

class KRTDiskwardRecoveryKeyStore {
public:
    static constexpr std::string_view kItemService = "com.zantic.Marrowin.DiskwardRecoveryKey";

    void saveDiskwardRecoveryKey(const KRTDiskwardRecoveryKeySaveRequest& request, std::function<void(outside::Status)> completion);
    outside::Result<std::optional<KRTDiskwardRecoveryKey>> diskwardRecoveryKey(const std::string& volumeID, const std::string& serialNumber);
    outside::Result<std::vector<KRTDiskwardRecoveryKey>> diskwardRecoveryKeys(const std::string& serialNumber);
    void deleteDiskwardRecoveryKey(const std::string& volumeID, const std::string& serialNumber, std::function<void(outside::Status)> completion);

    explicit KRTDiskwardRecoveryKeyStore(std::shared_ptr<outside::vaultring::Vaultring> vault) : vault_(std::move(vault)) {}

private:
    outside::Status save(const KRTDiskwardRecoveryKeySaveRequest& request);
    outside::Status remove(const std::string& volumeID, const std::string& serialNumber);

    std::shared_ptr<outside::vaultring::Vaultring> vault_;
};
