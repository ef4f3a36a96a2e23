// One account's task in a session of automatic password changes: the account, where its change
// stands (waiting, running, staged in or committed to the secure item store, a change or a
// failure, with the error of a failure; an unrecognised status is `unknown`), the device that
// took it up and the password generated for it and not yet saved.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"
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
        // The new password an in-progress or staged change carries, until it is saved.
        std::optional<std::string> password;

        static Status of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }
        static Status failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode code) { return {Kind::failureFullyCommittedToVaultring, code, std::nullopt}; }
        static Status failureStagedInVaultring(KRTAutomaticPasswordChangeErrorCode code) { return {Kind::failureStagedInVaultring, code, std::nullopt}; }
        static Status inProgress(std::optional<std::string> password) { return {Kind::inProgress, std::nullopt, std::move(password)}; }
        static Status passwordChangeStagedInVaultring(std::string password) {
            return {Kind::changeStagedInVaultring, std::nullopt, std::move(password)};
        }
        friend bool operator==(const Status&, const Status&) = default;
    };
    std::string savedAccountUniqueIdentifier;
    Status status = Status::of(Status::Kind::queued);
    // The device that took the task up; none while it is queued.
    std::optional<std::string> processingDeviceID;
    // The password generated for the change and not yet saved to the account, if any.
    KRTGeneratedPasswordPtr generatedPassword;

    void update(Status newStatus) { status = std::move(newStatus); }

    // Committed to the secure item store, a change or a failure.
    bool isFinished() const {
        return status.kind == Status::Kind::successFullyCommittedToVaultring || status.kind == Status::Kind::failureFullyCommittedToVaultring;
    }
};
