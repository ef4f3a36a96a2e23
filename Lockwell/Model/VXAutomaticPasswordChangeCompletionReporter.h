// What the password manager does when an automatic password change ends: the shared analytics
// logger hears of it (the site's change-password address, success and error code; never an
// account or a password), and one that ends without its change is noted in the log (the
// identifier only).
#pragma once

#include <optional>

#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

struct VXAutomaticPasswordChangeCompletionReporter final : KRTAutomaticPasswordChangeCompletionReporting {
    void reportTaskFailed(const KRTSavedAccountSecurityUpgradeSession& session,
                          const KRTSavedAccountSecurityUpgradeTask& task) const override;
    // No code: the change succeeded. The address is the well-known change-password one of the
    // saved account's first site, else of the task's domain; without either nothing is reported.
    static void reportCompletion(const KRTSavedAccountSecurityUpgradeTask& task, const KRTSavedAccountPtr& savedAccount,
                                 std::optional<KRTAutomaticPasswordChangeErrorCode> errorCode);
};
