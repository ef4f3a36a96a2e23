// One security recommendation of one saved account, made from a password warning of the
// saved-account store (or from a warning that has since been resolved), with the status the
// lists show. The account store copies recommendations, hides and shows them and finds
// them by id (the id of the account they concern). A plain value; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXSecurityType.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"

class VXSecurityRecommendation {
public:
    enum class Status { highPriority, standard, hidden, resolved };

    explicit VXSecurityRecommendation(KRTPasswordWarningPtr warning);

    const std::string& id() const { return id_; }
    const KRTSavedAccountPtr& savedAccount() const { return savedAccount_; }
    // The live warning, or null for a resolved one.
    const KRTPasswordWarningPtr& warning() const { return warning_; }
    Status status() const { return status_; }
    // Hidden by the person. Showing a hidden one again gives it the status of its warning's
    // severity; a resolved recommendation is never hidden and ignores both writes.
    bool isHidden() const { return status_ == Status::hidden; }
    void setHidden(bool hidden);
    // The same recommendation, resolved, for the account as it is after the fix: its security
    // type is that account's; what the recommendation stood on before (the domain flag, the
    // severity and its score) is kept from the first resolution.
    VXSecurityRecommendation resolved(KRTSavedAccountPtr newAccount) const;

    // Whether the site alone names the account: it is the only saved account of its domain.
    bool savedAccountIsOnlySavedAccountForHighLevelDomain() const;
    // The warning's headline; once resolved, the title of the security type.
    std::string headline() const;
    // What the warning says of itself; none once resolved.
    std::optional<std::string> body() const;
    // The warning's short phrase; once resolved, the title of the security type.
    std::optional<std::string> titleWithIssueTypes() const;
    // The warning's long description; once resolved, the message of the security type.
    std::string messageWithIssueTypesDescription() const;
    // The warning's issues; none once resolved.
    KRTPasswordWarningIssueTypes issueTypes() const;
    KRTPasswordWarningIssueTypes issueTypesSurvivingInvalidSavedCredentials() const;
    bool isSupersededByInvalidSavedCredentials() const;
    bool hasBeenCompromised() const;
    KRTPasswordWarningSeverity originalSeverity() const;
    std::int64_t originalSeverityScore() const;
    // False once resolved; otherwise what the warning answers.
    bool canAutomaticallyChangePassword(outside::Date date, bool hasEffectiveChangePasswordURL) const;
    // The status a warning of this severity shows when not hidden.
    static Status statusForSeverity(KRTPasswordWarningSeverity severity);

    friend bool operator==(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b);
    // By severity score, the lower first; equal scores by the saved accounts' own order.
    friend bool operator<(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b);
    friend bool operator>(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) { return b < a; }
    friend bool operator<=(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) { return !(b < a); }
    friend bool operator>=(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) { return !(a < b); }
    std::size_t hash() const;

private:
    // What remains of a warning once it is resolved: the security type of the account after
    // the fix and what the warning was.
    struct ResolvedWarning {
        VXSecurityType securityType;
        bool savedAccountIsOnlySavedAccountForHighLevelDomain = false;
        KRTPasswordWarningSeverity originalSeverity = 0;
        std::int64_t originalSeverityScore = 0;
        friend bool operator==(const ResolvedWarning&, const ResolvedWarning&) = default;
    };
    // A resolved recommendation; its status is `resolved`.
    VXSecurityRecommendation(std::string id, KRTSavedAccountPtr savedAccount, ResolvedWarning resolved);
    // Tests make resolved recommendations of any security type through it.
    friend class VXSecurityRecommendationTestAccess;

    std::string id_;
    KRTSavedAccountPtr savedAccount_;
    KRTPasswordWarningPtr warning_;
    // Exactly one of warning_ and resolved_ is set; status_ is `resolved` exactly when resolved_ is.
    std::optional<ResolvedWarning> resolved_;
    Status status_;
};
