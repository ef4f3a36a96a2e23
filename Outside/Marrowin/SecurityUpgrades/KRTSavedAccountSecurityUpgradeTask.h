// One account's task in a session of automatic password changes: the account, where its change
// stands (waiting, running, staged in or committed to the secure item store, a change or a
// failure, with the error of a failure), the device that took it up and the password generated
// for it and not yet saved. A status this version does not know (written by a newer one) is
// `unrecognized` and keeps the record it was read from, so writing the task again gives that
// record back unchanged.
//
// A task also carries what the password manager made it with: its session, the device that
// made it, why (the trigger event), the account's domain and issues, and its attempts.
//
// A plain value; any thread. The fields a task is made with, and those the store fills in, are
// read only; the status is written only by update(), which also dates the end of the change.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"

#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeInfo.h"

namespace security_upgrade_testing {
struct TaskFields;
}

struct KRTSavedAccountSecurityUpgradeTask {
    // Why the task was made: one of the three constants, a plain value with its own property.
    class TriggerEvent {
    public:
        // The cases, in the order their numbers are written in stored records.
        enum class Case : std::uint8_t { bulkSecurityUpgrade, detailView, tool };
        static const TriggerEvent bulkSecurityUpgrade;
        static const TriggerEvent detailView;
        static const TriggerEvent tool;

        constexpr Case kind() const { return case_; }
        // Sessions made from the details of one account or from the tool are acknowledged once done.
        constexpr bool shouldAcknowledgeUponCompletion() const { return case_ != Case::bulkSecurityUpgrade; }
        // The number a stored record keeps, and the event of such a number (none for another).
        constexpr std::int64_t rawValue() const { return static_cast<std::int64_t>(case_); }
        static constexpr std::optional<TriggerEvent> fromRawValue(std::int64_t raw) {
            if (raw < 0 || raw > static_cast<std::int64_t>(Case::tool)) return std::nullopt;
            return TriggerEvent(static_cast<Case>(raw));
        }

        friend constexpr bool operator==(TriggerEvent, TriggerEvent) = default;
        friend constexpr auto operator<=>(TriggerEvent, TriggerEvent) = default;

    private:
        constexpr explicit TriggerEvent(Case c) : case_(c) {}
        Case case_;
    };
    enum class UserAgent { desktop, mobile };

    // Where the task's change stands: one of seven cases, each with what it carries. A failure
    // always carries its error code; no other case has one. Made only through the cases below.
    class Status {
    public:
        // The kinds of a task's status, in the order their numbers are written in stored records.
        // `passwordChangeStagedInVaultring` is the password change staged in the saved-account
        // store and `passwordFullyCommittedToVaultring` the password fully committed there.
        enum class Kind {
            queued,
            inProgress,
            passwordChangeStagedInVaultring,
            failureStagedInVaultring,
            passwordFullyCommittedToVaultring,
            failureFullyCommittedToVaultring,
            unrecognized,
        };

        static Status queued() { return Status(Kind::queued); }
        // The password generated for the change, once the browser has one.
        static Status inProgress(std::optional<std::string> generatedPassword) { return Status(Kind::inProgress, std::nullopt, std::move(generatedPassword)); }
        static Status passwordChangeStagedInVaultring(std::string newPassword) {
            return Status(Kind::passwordChangeStagedInVaultring, std::nullopt, std::move(newPassword));
        }
        static Status passwordFullyCommittedToVaultring() { return Status(Kind::passwordFullyCommittedToVaultring); }
        // With the generated password the change could not save, if any.
        static Status failureStagedInVaultring(KRTAutomaticPasswordChangeErrorCode code, std::optional<std::string> unsavedGeneratedPassword = std::nullopt) {
            return Status(Kind::failureStagedInVaultring, code, std::move(unsavedGeneratedPassword));
        }
        // A committed failure also keeps a generated password that the browser set on the site
        // and that could not be saved anywhere yet (the device was locked): committing the
        // failure must not lose the one copy of the site's password. It goes once it is saved.
        static Status failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode code,
                                                       std::optional<std::string> unsavedGeneratedPassword = std::nullopt) {
            return Status(Kind::failureFullyCommittedToVaultring, code, std::move(unsavedGeneratedPassword));
        }
        // A status a newer version wrote: the task's record as it was read.
        static Status unrecognized(outside::Value::Dictionary raw) { return Status(Kind::unrecognized, std::nullopt, std::nullopt, std::move(raw)); }

        Kind kind() const { return kind_; }
        // The error of the two failures; none for every other case.
        const std::optional<KRTAutomaticPasswordChangeErrorCode>& error() const { return error_; }
        // The generated password an in-progress change carries, the new password of a staged
        // change, or the unsaved generated password of a failure.
        const std::optional<std::string>& password() const { return password_; }
        // For `unrecognized`: the task's record as it was read; empty for the others.
        const outside::Value::Dictionary& rawDictionary() const { return rawDictionary_; }

        // Staged or committed, a change or a failure: the account is done with.
        bool isStagedOrComplete() const {
            return kind_ == Kind::passwordChangeStagedInVaultring || kind_ == Kind::failureStagedInVaultring ||
                   kind_ == Kind::passwordFullyCommittedToVaultring || kind_ == Kind::failureFullyCommittedToVaultring;
        }
        bool isSuccess() const { return kind_ == Kind::passwordChangeStagedInVaultring || kind_ == Kind::passwordFullyCommittedToVaultring; }
        bool timedOut() const;
        friend bool operator==(const Status&, const Status&) = default;

    private:
        explicit Status(Kind kind, std::optional<KRTAutomaticPasswordChangeErrorCode> error = std::nullopt,
                        std::optional<std::string> password = std::nullopt, outside::Value::Dictionary raw = {})
            : kind_(kind), error_(error), password_(std::move(password)), rawDictionary_(std::move(raw)) {}
        Kind kind_;
        std::optional<KRTAutomaticPasswordChangeErrorCode> error_;
        std::optional<std::string> password_;
        outside::Value::Dictionary rawDictionary_;
    };
    // Written by whoever holds the task (the queue as it runs the change, the browser).
    std::set<std::string> modelTags{};
    std::optional<UserAgent> userAgent{};
    bool wasPrivacyProxied = false;
    std::int64_t attemptCount = 0;
    std::optional<outside::Date> lastAttemptedAt{};

    // A queued task. Its protection space is the site its domain names, when that is one.
    static KRTSavedAccountSecurityUpgradeTask make(outside::UUID sessionID, std::string savedAccountUUID, std::string deviceID,
                                                   TriggerEvent triggerEvent, std::set<std::string> modelTags,
                                                   std::optional<std::string> domain, KRTPasswordWarningIssueTypes issueTypes,
                                                   bool preferShowingUserName, std::optional<UserAgent> userAgent,
                                                   bool wasPrivacyProxied, std::int64_t attemptCount,
                                                   std::optional<outside::Date> lastAttemptedAt);

    // Read only: set by make(), by update() (the end of the change), and by the store and its
    // records.
    const std::string& savedAccountUUID() const { return savedAccountUUID_; }
    // The device that took the task up; none while it is queued.
    const std::optional<std::string>& processingDeviceID() const { return processingDeviceID_; }
    // The password generated for the change and not yet saved to the account, if any.
    const KRTGeneratedPasswordPtr& generatedPassword() const { return generatedPassword_; }
    // What the password manager made the task with (make()); a task read from the store goes
    // by the session whose record holds it.
    const outside::UUID& sessionID() const { return sessionID_; }
    const std::string& deviceID() const { return deviceID_; }
    std::optional<TriggerEvent> triggerEvent() const { return triggerEvent_; }
    const std::optional<std::string>& domain() const { return domain_; }
    KRTPasswordWarningIssueTypes issueTypes() const { return issueTypes_; }
    bool preferShowingUserName() const { return preferShowingUserName_; }
    // When the task first reached a finished status (staged or complete): update() dates it.
    std::optional<outside::Date> completionDate() const { return completionDate_; }
    // The site's well-known change-password address, when the account's site has one.
    const std::optional<std::string>& wellKnownChangePasswordURL() const { return wellKnownChangePasswordURL_; }
    // Where the account's password is used (the site of the task's domain): a generated password
    // that the change could not save goes to the generated passwords of this protection space.
    const std::optional<outside::marrowin::ProtectionSpace>& protectionSpace() const { return protectionSpace_; }
    // The account is one kept for trying out automatic changes: its changes are never reported.
    bool isDebugAccountForAutomaticPasswordChange() const { return isDebugAccountForAutomaticPasswordChange_; }

    // The status is read here and written only by update(). The first status that finishes the
    // task dates its end (completionDate()) at the dispatch wall clock; a later status keeps that
    // date, so a change that ended is told as ended once.
    const Status& status() const { return status_; }
    void update(Status newStatus);
    // Committed to the secure item store, a change or a failure.
    bool isComplete() const {
        return status_.kind() == Status::Kind::passwordFullyCommittedToVaultring || status_.kind() == Status::Kind::failureFullyCommittedToVaultring;
    }
    bool isStagedOrComplete() const { return status_.isStagedOrComplete(); }

    // Field by field (a generated password by the object held).
    friend bool operator==(const KRTSavedAccountSecurityUpgradeTask&, const KRTSavedAccountSecurityUpgradeTask&) = default;

private:
    // The writers of the read-only fields: the store (it files a task under its session and
    // fails the tasks it finds cut off, dating the end by its own clock) and its records. Tests
    // build tasks in the states these put them in through security_upgrade_testing::TaskFields.
    friend class KRTSavedAccountSecurityUpgradeStore;
    friend std::optional<KRTSavedAccountSecurityUpgradeTask> decodedTask(const outside::Value& value, const outside::UUID& sessionID);
    friend struct security_upgrade_testing::TaskFields;

    // Tasks are made by make(), or read from records; there is no empty task.
    KRTSavedAccountSecurityUpgradeTask() = default;
    // update() with the end dated at `now` when the new status finishes the task.
    void update(Status newStatus, outside::Date now);

    std::string savedAccountUUID_;
    std::optional<std::string> processingDeviceID_;
    KRTGeneratedPasswordPtr generatedPassword_;
    outside::UUID sessionID_{};
    std::string deviceID_{};
    std::optional<TriggerEvent> triggerEvent_{};
    std::optional<std::string> domain_{};
    KRTPasswordWarningIssueTypes issueTypes_ = 0;
    bool preferShowingUserName_ = false;
    std::optional<outside::Date> completionDate_{};
    std::optional<std::string> wellKnownChangePasswordURL_{};
    std::optional<outside::marrowin::ProtectionSpace> protectionSpace_{};
    bool isDebugAccountForAutomaticPasswordChange_ = false;
    Status status_ = Status::queued();
};

inline constexpr KRTSavedAccountSecurityUpgradeTask::TriggerEvent KRTSavedAccountSecurityUpgradeTask::TriggerEvent::bulkSecurityUpgrade{Case::bulkSecurityUpgrade};
inline constexpr KRTSavedAccountSecurityUpgradeTask::TriggerEvent KRTSavedAccountSecurityUpgradeTask::TriggerEvent::detailView{Case::detailView};
inline constexpr KRTSavedAccountSecurityUpgradeTask::TriggerEvent KRTSavedAccountSecurityUpgradeTask::TriggerEvent::tool{Case::tool};
