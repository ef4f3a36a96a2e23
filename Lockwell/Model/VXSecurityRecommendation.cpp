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

bool operator==(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) {
    auto sameRecord = a.savedAccount_ == b.savedAccount_ ||
                      (a.savedAccount_ && b.savedAccount_ && a.savedAccount_->isEqual(*b.savedAccount_));
    return a.id_ == b.id_ && sameRecord && a.warning_ == b.warning_ && a.resolved_ == b.resolved_ && a.status_ == b.status_;
}

std::size_t VXSecurityRecommendation::hash() const {
    return std::hash<std::string>{}(id_) ^ (static_cast<std::size_t>(status_) << 1);
}
