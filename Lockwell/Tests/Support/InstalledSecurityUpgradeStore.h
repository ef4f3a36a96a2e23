// For tests: the process's security-upgrade store is the given one while this object lives,
// and the one before it again afterwards.
#pragma once

#include <memory>
#include <utility>

#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

namespace lockwell::testing {

class InstalledSecurityUpgradeStore {
public:
    explicit InstalledSecurityUpgradeStore(std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store)
        : previous_(KRTSavedAccountSecurityUpgradeStore::shared()) {
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(std::move(store));
    }
    ~InstalledSecurityUpgradeStore() { KRTSavedAccountSecurityUpgradeStore::installSharedStore(previous_); }
    InstalledSecurityUpgradeStore(const InstalledSecurityUpgradeStore&) = delete;
    InstalledSecurityUpgradeStore& operator=(const InstalledSecurityUpgradeStore&) = delete;

private:
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> previous_;
};

}  // namespace lockwell::testing
