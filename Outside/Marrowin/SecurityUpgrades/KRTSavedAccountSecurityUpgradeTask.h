// Where one account's automatic password change stands: waiting, running, staged in or
// committed to the secure item store (a change or a failure), and the error of a failure.
// An unrecognised status is `unknown`.
//
// A plain value; any thread.
#pragma once

#include <optional>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeInfo.h"

struct KRTSavedAccountSecurityUpgradeTask {
    struct Status {
        enum class Kind {
            queued,
            inProgress,
            changeStagedInVaultring,
            failureStagedInVaultring,
            successFullyCommittedToVaultring,
            failureFullyCommittedToVaultring,
            unknown,
        };
        Kind kind = Kind::unknown;
        // Set for the two failures.
        std::optional<KRTAutomaticPasswordChangeErrorCode> error;

        static Status failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode code) { return {Kind::failureFullyCommittedToVaultring, code}; }
        static Status failureStagedInVaultring(KRTAutomaticPasswordChangeErrorCode code) { return {Kind::failureStagedInVaultring, code}; }
        friend bool operator==(const Status&, const Status&) = default;
    };
};
