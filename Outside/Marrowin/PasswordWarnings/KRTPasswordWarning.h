// One password warning: a saved account whose password is weak, reused on another site or
// known to be compromised. Immutable; share it between threads freely.
#pragma once

#include <compare>
#include <memory>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class KRTPasswordWarning {
public:
    KRTPasswordWarning(KRTSavedAccountPtr savedAccount, KRTPasswordWarningIssueTypes issueTypes);

    const KRTSavedAccountPtr& savedAccount() const { return savedAccount_; }
    KRTPasswordWarningIssueTypes issueTypes() const { return issueTypes_; }
    // High priority for a compromised password, standard otherwise.
    KRTPasswordWarningSeverity severity() const;
    // True when the account's hide marker covers every issue of this warning.
    bool hasBeenHidden() const;
    bool hasBeenCompromised() const { return (issueTypes_ & KRTPasswordWarningIssueTypeCompromised) != 0; }
    // No record here marks saved credentials as invalid, so no warning is superseded.
    bool isSupersededByInvalidSavedCredentials() const { return false; }
    KRTPasswordWarningIssueTypes issueTypesSurvivingInvalidSavedCredentials() const { return issueTypes_; }
    bool isEligibleForAutomaticPasswordChangeOnDate(outside::Date date, bool hasEffectiveChangePasswordURL) const;

    // Higher severity (lower number) first, then more issues, then the accounts' order.
    std::weak_ordering compare(const KRTPasswordWarning& other) const;

private:
    KRTSavedAccountPtr savedAccount_;
    KRTPasswordWarningIssueTypes issueTypes_;
};

using KRTPasswordWarningPtr = std::shared_ptr<const KRTPasswordWarning>;
