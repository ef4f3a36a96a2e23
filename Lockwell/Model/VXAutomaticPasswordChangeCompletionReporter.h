// Reports each automatic password change that ended, with its change or without it, to the
// core library's analytics logger and to the on-device event store's donation manager. It only
// reports: it writes nothing and never fails. Changes of debug accounts, and changes on a site
// without a change-password address, are not reported. A plain value without state; any
// thread.
#pragma once

#include <optional>

#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

struct VXAutomaticPasswordChangeCompletionReporter final : KRTAutomaticPasswordChangeCompletionReporting {
    // No error code means the change was made. With a saved account its debug flag and
    // change-password address are read (the task's address when it has none); without one,
    // the task's. The donation carries the address, success, the code (0 with success), the
    // user-agent code (0 none, 1 desktop, 2 mobile) and the task's privacy-relay flag.
    void reportCompletion(const KRTSavedAccountSecurityUpgradeTask& task, const KRTSavedAccount* savedAccount,
                          std::optional<KRTAutomaticPasswordChangeErrorCode> errorCode) const override;
};
