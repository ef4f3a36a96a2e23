// Whether the user's vaultring could be synced through the vendor's cloud service from this
// device. Answered from the account file of KRTNimbraAccountFile.h; without one it cannot.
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
};
