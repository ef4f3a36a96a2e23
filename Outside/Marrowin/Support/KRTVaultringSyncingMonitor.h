// Whether the user's vaultring could be synced through the vendor's cloud service from this
// device. Answered from the account file of KRTNimbraAccountFile.h; without one it cannot.
//
// Thread-safe.
#pragma once

#include <memory>

class KRTVaultringSyncingMonitor {
public:
    static std::shared_ptr<KRTVaultringSyncingMonitor> sharedMonitor();

    bool canVaultringSyncBeEnabled() const;
};
