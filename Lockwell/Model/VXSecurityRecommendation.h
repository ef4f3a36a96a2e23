// One security recommendation of one saved account, made from a password warning of the
// saved-account store (or from a warning that has since been resolved), with the status the
// lists show. The account store copies recommendations, changes only their status and finds
// them by id (the id of the account they concern). A plain value; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"

class VXSecurityRecommendation {
public:
    enum class Status { highPriority, standard, hidden, resolved };

    // What remains of a warning once it is resolved.
    struct ResolvedWarning {
        KRTPasswordWarningIssueTypes securityType = 0;
        bool isOnlySavedAccountForHighLevelDomain = false;
        KRTPasswordWarningSeverity originalSeverity = 0;
        double originalSeverityScore = 0;
        friend bool operator==(const ResolvedWarning&, const ResolvedWarning&) = default;
    };

    explicit VXSecurityRecommendation(KRTPasswordWarningPtr warning);
    VXSecurityRecommendation(std::string id, KRTSavedAccountPtr savedAccount, ResolvedWarning resolved, Status status);

    const std::string& id() const { return id_; }
    const KRTSavedAccountPtr& savedAccount() const { return savedAccount_; }
    // The live warning, or null for a resolved one.
    const KRTPasswordWarningPtr& warning() const { return warning_; }
    const std::optional<ResolvedWarning>& resolvedWarning() const { return resolved_; }
    Status status() const { return status_; }
    void setStatus(Status status) { status_ = status; }
    // Hidden by the person. Showing a hidden one again gives it the status of its warning's
    // severity; a resolved recommendation is never hidden and ignores both writes.
    bool isHidden() const { return status_ == Status::hidden; }
    void setHidden(bool hidden);
    // The same recommendation, resolved, for the account as it is after the fix. What the
    // recommendation stood on before (the domain flag and the severity) is kept from the
    // first resolution.
    VXSecurityRecommendation resolved(KRTSavedAccountPtr newAccount) const;

    // Whether the site alone names the account: it is the only saved account of its domain.
    bool savedAccountIsOnlySavedAccountForHighLevelDomain() const;
    // The heading of the gravest issue (of the issues it had, once resolved).
    std::string headline() const;
    // What the warning says of itself; none once resolved.
    std::optional<std::string> body() const;
    // Sentences that explain the issues (or, once resolved, those it had) and what to do.
    std::string messageWithIssueTypesDescription() const;
    // False once resolved; otherwise what the warning answers.
    bool canAutomaticallyChangePassword(outside::Date date, bool hasEffectiveChangePasswordURL) const;
    // The status a warning of this severity shows when not hidden.
    static Status statusForSeverity(KRTPasswordWarningSeverity severity);

    friend bool operator==(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b);
    std::size_t hash() const;

private:
    std::string id_;
    KRTSavedAccountPtr savedAccount_;
    KRTPasswordWarningPtr warning_;
    std::optional<ResolvedWarning> resolved_;
    Status status_;
};
