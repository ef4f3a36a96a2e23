// What a manager of automatic password changes tells about its sessions: whether a session is
// running (it notifies when that changes) and where one account's change stands (nothing when
// the manager holds no change for it). A manager that runs no sessions need not offer it.
//
// Main queue only.
#pragma once

#include <optional>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeTask.h"

class VXAutomaticPasswordChangeSessionState {
public:
    virtual ~VXAutomaticPasswordChangeSessionState() = default;
    outside::Observable<bool> isRunning{false};
    virtual std::optional<KRTSavedAccountSecurityUpgradeTask::Status> status(const VXAccount& account) const = 0;
};
