// What the password manager does when an automatic password change ends without its change:
// it notes the account in the log (the identifier only; never a password).
#pragma once

#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

struct VXAutomaticPasswordChangeCompletionReporter final : KRTAutomaticPasswordChangeCompletionReporting {
    void reportTaskFailed(const KRTSavedAccountSecurityUpgradeSession& session,
                          const KRTSavedAccountSecurityUpgradeTask& task) const override;
};
