// Whether the user's vaultring syncs, or could be synced, through the vendor's cloud service
// from this device. Answered from the account file of KRTNimbraAccountFile.h; without one it
// neither syncs nor can.
//
// Thread-safe.
#pragma once

#include <memory>

// Posted on the default notification centre (no sender) when whether or how the vaultring
// syncs may have changed; whoever shows something that depends on it looks again.
inline constexpr const char* KRTVaultringSyncStatusMayHaveChangedNotification = "KRTVaultringSyncStatusMayHaveChangedNotification";

class KRTVaultringSyncingMonitor {
public:
    static std::shared_ptr<KRTVaultringSyncingMonitor> sharedMonitor();

    bool canVaultringSyncBeEnabled() const;
    // The user turned syncing on (only a user of the cloud service can).
    bool isVaultringSyncEnabled() const;
    // The sync setting as one value: 2 when syncing is on, 1 when it is off but could be
    // turned on, 0 when it cannot be.
    int vaultringSyncSettingValue() const;
};
