// One password warning: a saved account whose password is weak, reused on another site or
// known to be compromised. Immutable; share it between threads freely.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

// What the account's website says of its passkeys, as the last passkey availability check
// found it: where a person makes a passkey for the site and where they manage them.
struct KRTWebsitePasskeyAvailabilityInfo {
    std::optional<outside::URL> enrollURL;
    std::optional<outside::URL> manageURL;
    friend bool operator==(const KRTWebsitePasskeyAvailabilityInfo&, const KRTWebsitePasskeyAvailabilityInfo&) = default;
};

class KRTPasswordWarning {
public:
    KRTPasswordWarning(KRTSavedAccountPtr savedAccount, KRTPasswordWarningIssueTypes issueTypes,
                       bool savedAccountIsOnlySavedAccountForHighLevelDomain = false,
                       std::optional<KRTWebsitePasskeyAvailabilityInfo> websitePasskeyAvailabilityInfo = std::nullopt);

    const KRTSavedAccountPtr& savedAccount() const { return savedAccount_; }
    KRTPasswordWarningIssueTypes issueTypes() const { return issueTypes_; }
    // True when no other saved account of the store shares this account's high-level domain,
    // so the site alone names the account.
    bool savedAccountIsOnlySavedAccountForHighLevelDomain() const { return onlyAccountForDomain_; }
    // What the account's site named of its passkeys; none when it named nothing or was not asked.
    const std::optional<KRTWebsitePasskeyAvailabilityInfo>& websitePasskeyAvailabilityInfo() const { return passkeyAvailability_; }
    // High priority for a compromised password, standard otherwise.
    KRTPasswordWarningSeverity severity() const;
    // True when the account's hide marker covers every issue of this warning.
    bool hasBeenHidden() const;
    bool hasBeenCompromised() const { return (issueTypes_ & KRTPasswordWarningIssueTypeCompromised) != 0; }
    // Whether rows mark the warning in the warning colour: a compromised password.
    bool requiresVisualHighlighting() const { return hasBeenCompromised(); }
    // Once an automatic password change found the saved password wrong, what was found of its
    // strength and reuse concerns a password the website no longer takes: only a compromise
    // survives. Without such a finding every issue survives.
    KRTPasswordWarningIssueTypes issueTypesSurvivingInvalidSavedCredentials() const;
    // True when that finding leaves none of the warning's issues standing.
    bool isSupersededByInvalidSavedCredentials() const;
    bool isEligibleForAutomaticPasswordChangeOnDate(outside::Date date, bool hasEffectiveChangePasswordURL) const;
    // Lower is graver: the severity first, then the more issues the graver. Warnings that
    // compare equal by score are told apart by their accounts.
    std::int64_t severityScore() const;
    // The warning's texts, composed from its issues, the gravest first.
    std::string localizedHeadline() const { return KRTLocalizedHeadline(issueTypes_); }
    std::string localizedBody() const { return KRTLocalizedLongDescription(issueTypes_); }
    // The long description as shown to a client (every client reads the same text here).
    std::string localizedLongDescriptionForClient(int client) const;
    std::optional<std::string> localizedShortDescriptivePhrase() const { return KRTLocalizedShortDescriptivePhrase(issueTypes_); }
    // Said before a reused password is shared with a group.
    static std::string localizedAlertWarningForSharingReusedPassword();

    // Higher severity (lower number) first, then more issues, then the accounts' order.
    std::weak_ordering compare(const KRTPasswordWarning& other) const;
    // Object equality: warnings about equal saved accounts (the same record, or a copy of it
    // at the same revision) with the same issues and the same domain finding. The manager
    // makes new warning objects on every update; an unchanged warning is equal to the last.
    // What the site named of its passkeys counts too.
    bool isEqual(const KRTPasswordWarning& other) const;
    // The object hash, in step with isEqual: equal warnings hash alike.
    std::size_t hash() const;

private:
    KRTSavedAccountPtr savedAccount_;
    KRTPasswordWarningIssueTypes issueTypes_;
    bool onlyAccountForDomain_;
    std::optional<KRTWebsitePasskeyAvailabilityInfo> passkeyAvailability_;
};

using KRTPasswordWarningPtr = std::shared_ptr<const KRTPasswordWarning>;
