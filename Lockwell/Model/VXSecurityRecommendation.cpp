#include "Lockwell/Model/VXSecurityRecommendation.h"

#include "Lockwell/Model/VXAccountUniqueID.h"

VXSecurityRecommendation::VXSecurityRecommendation(KRTPasswordWarningPtr warning)
    : id_(VXAccountUniqueID::forSavedAccount(*warning->savedAccount()).description()),
      savedAccount_(warning->savedAccount()),
      warning_(std::move(warning)),
      status_(warning_->hasBeenHidden() ? Status::hidden : statusForSeverity(warning_->severity())) {}

VXSecurityRecommendation::VXSecurityRecommendation(std::string id, KRTSavedAccountPtr savedAccount, ResolvedWarning resolved,
                                                   Status status)
    : id_(std::move(id)), savedAccount_(std::move(savedAccount)), resolved_(resolved), status_(status) {}

VXSecurityRecommendation::Status VXSecurityRecommendation::statusForSeverity(KRTPasswordWarningSeverity severity) {
    if (severity == KRTPasswordWarningSeverityHighPriority) return Status::highPriority;
    if (severity == KRTPasswordWarningSeverityStandard) return Status::standard;
    return Status::hidden;
}

void VXSecurityRecommendation::setHidden(bool hidden) {
    if (status_ == Status::resolved || !warning_) return;
    status_ = hidden ? Status::hidden : statusForSeverity(warning_->severity());
}

VXSecurityRecommendation VXSecurityRecommendation::resolved(KRTSavedAccountPtr newAccount) const {
    ResolvedWarning what;
    if (resolved_) {
        what = *resolved_;
    } else if (warning_) {
        what.securityType = warning_->issueTypes();
        what.isOnlySavedAccountForHighLevelDomain = warning_->savedAccountIsOnlySavedAccountForHighLevelDomain();
        what.originalSeverity = warning_->severity();
    }
    return VXSecurityRecommendation(id_, std::move(newAccount), what, Status::resolved);
}

bool VXSecurityRecommendation::savedAccountIsOnlySavedAccountForHighLevelDomain() const {
    if (warning_) return warning_->savedAccountIsOnlySavedAccountForHighLevelDomain();
    return resolved_ && resolved_->isOnlySavedAccountForHighLevelDomain;
}

std::string VXSecurityRecommendation::headline() const {
    if (warning_) return KRTLocalizedHeadline(warning_->issueTypes());
    return KRTLocalizedHeadline(resolved_ ? resolved_->securityType : 0);
}

std::optional<std::string> VXSecurityRecommendation::body() const {
    if (!warning_) return std::nullopt;
    return KRTLocalizedLongDescription(warning_->issueTypes());
}

std::string VXSecurityRecommendation::messageWithIssueTypesDescription() const {
    if (warning_) return KRTLocalizedLongDescription(warning_->issueTypes());
    return resolved_ ? KRTLocalizedLongDescription(resolved_->securityType) : std::string();
}

bool VXSecurityRecommendation::canAutomaticallyChangePassword(outside::Date date, bool hasEffectiveChangePasswordURL) const {
    return warning_ && status_ != Status::resolved && warning_->isEligibleForAutomaticPasswordChangeOnDate(date, hasEffectiveChangePasswordURL);
}

bool operator==(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) {
    auto sameRecord = a.savedAccount_ == b.savedAccount_ ||
                      (a.savedAccount_ && b.savedAccount_ && a.savedAccount_->isEqual(*b.savedAccount_));
    return a.id_ == b.id_ && sameRecord && a.warning_ == b.warning_ && a.resolved_ == b.resolved_ && a.status_ == b.status_;
}

std::size_t VXSecurityRecommendation::hash() const {
    return std::hash<std::string>{}(id_) ^ (static_cast<std::size_t>(status_) << 1);
}
