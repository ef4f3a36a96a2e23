// Whether the user's vaultring syncs, or could be synced, through the vendor's cloud service
// from this device. Answered from the account file of KRTNimbraAccountFile.h; without one it
// neither syncs nor can.
//
// Thread-safe.
#pragma once

#include <memory>

class KRTVaultringSyncingMonitor {
public:
    static std::shared_ptr<KRTVaultringSyncingMonitor> sharedMonitor();

    bool canVaultringSyncBeEnabled() const;
    // The user turned syncing on (only a user of the cloud service can).
    bool isVaultringSyncEnabled() const;
};
