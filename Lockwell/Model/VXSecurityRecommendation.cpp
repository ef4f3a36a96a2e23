/*
 * Answers the same questions about a live password warning and about a resolved one. The getters
 * ask warning_ first and otherwise fall back to the facts kept in resolved_, or to an empty, zero
 * or false answer. resolved() leads from the first state to the second: it copies what must
 * outlast the warning into a new value and leaves this one as it was. The status is held apart
 * from the warning, so setHidden() changes this value only and never writes to the warning object.
 */
#include "Lockwell/Model/VXSecurityRecommendation.h"

#include <functional>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountUniqueID.h"

// The warning must not be null. Fields are initialised in the order the class declares them: id_
// and savedAccount_ read the parameter before it is moved from, and status_ reads warning_ because
// the parameter is empty by then. Reordering the fields would break this.
VXSecurityRecommendation::VXSecurityRecommendation(KRTPasswordWarningPtr warning)
    : id_(VXAccountUniqueID::forSavedAccount(*warning->savedAccount()).description()),
      savedAccount_(warning->savedAccount()),
      warning_(std::move(warning)),
      status_(warning_->hasBeenHidden() ? Status::hidden : statusForSeverity(warning_->severity())) {}

// warning_ stays null here, which is what sends the getters to resolved_.
VXSecurityRecommendation::VXSecurityRecommendation(std::string id, KRTSavedAccountPtr savedAccount, ResolvedWarning resolved)
    : id_(std::move(id)), savedAccount_(std::move(savedAccount)), resolved_(resolved), status_(Status::resolved) {}

VXSecurityRecommendation::Status VXSecurityRecommendation::statusForSeverity(KRTPasswordWarningSeverity severity) {
    if (severity == KRTPasswordWarningSeverityHighPriority) return Status::highPriority;
    if (severity == KRTPasswordWarningSeverityStandard) return Status::standard;
    // Any other severity counts as hidden, so setHidden(false) can leave such a recommendation
    // hidden.
    return Status::hidden;
}

void VXSecurityRecommendation::setHidden(bool hidden) {
    if (!warning_) return;
    status_ = hidden ? Status::hidden : statusForSeverity(warning_->severity());
}

VXSecurityRecommendation VXSecurityRecommendation::resolved(KRTSavedAccountPtr newAccount) const {
    ResolvedWarning what;
    // Resolving a second time starts from the facts of the first, as there is no warning left to
    // ask; only the security type is then worked out afresh.
    if (resolved_) {
        what = *resolved_;
    } else if (warning_) {
        what.savedAccountIsOnlySavedAccountForHighLevelDomain = warning_->savedAccountIsOnlySavedAccountForHighLevelDomain();
        what.originalSeverity = warning_->severity();
        what.originalSeverityScore = warning_->severityScore();
    }
    // Without an account the type is a default one. The pointer is copied here because the next
    // line moves it away.
    what.securityType = newAccount ? credentialSecurityKind(VXAccount(newAccount), false) : VXSecurityType();
    // Keeps the old id rather than taking one from newAccount, so a look-up by id still finds the
    // recommendation after the account has changed.
    return VXSecurityRecommendation(id_, std::move(newAccount), what);
}

bool VXSecurityRecommendation::savedAccountIsOnlySavedAccountForHighLevelDomain() const {
    if (warning_) return warning_->savedAccountIsOnlySavedAccountForHighLevelDomain();
    return resolved_ && resolved_->savedAccountIsOnlySavedAccountForHighLevelDomain;
}

std::string VXSecurityRecommendation::headline() const {
    if (warning_) return warning_->localizedHeadline();
    return resolved_ ? resolved_->securityType.title() : std::string();
}

std::optional<std::string> VXSecurityRecommendation::body() const {
    if (!warning_) return std::nullopt;
    return warning_->localizedBody();
}

std::optional<std::string> VXSecurityRecommendation::titleWithIssueTypes() const {
    if (warning_) return warning_->localizedShortDescriptivePhrase();
    return resolved_ ? std::optional<std::string>(resolved_->securityType.title()) : std::nullopt;
}

std::string VXSecurityRecommendation::messageWithIssueTypesDescription() const {
    if (warning_) return warning_->localizedLongDescriptionForClient(1);
    return resolved_ ? resolved_->securityType.descriptionText() : std::string();
}

KRTPasswordWarningIssueTypes VXSecurityRecommendation::issueTypes() const { return warning_ ? warning_->issueTypes() : 0; }

KRTPasswordWarningIssueTypes VXSecurityRecommendation::issueTypesSurvivingInvalidSavedCredentials() const {
    return warning_ ? warning_->issueTypesSurvivingInvalidSavedCredentials() : 0;
}

bool VXSecurityRecommendation::isSupersededByInvalidSavedCredentials() const {
    return warning_ && warning_->isSupersededByInvalidSavedCredentials();
}

bool VXSecurityRecommendation::hasBeenCompromised() const { return warning_ && warning_->hasBeenCompromised(); }

KRTPasswordWarningSeverity VXSecurityRecommendation::originalSeverity() const {
    if (warning_) return warning_->severity();
    return resolved_ ? resolved_->originalSeverity : 0;
}

// Hiding does not affect the score, so a hidden recommendation keeps its place in the order made
// by operator<.
std::int64_t VXSecurityRecommendation::originalSeverityScore() const {
    if (warning_) return warning_->severityScore();
    return resolved_ ? resolved_->originalSeverityScore : 0;
}

bool VXSecurityRecommendation::canAutomaticallyChangePassword(outside::Date date, bool hasEffectiveChangePasswordURL) const {
    return warning_ && warning_->isEligibleForAutomaticPasswordChangeOnDate(date, hasEffectiveChangePasswordURL);
}

bool operator==(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) {
    // The pointer comparison comes first as the quick way out and also makes two nulls equal;
    // isEqual() is reached only when both objects exist.
    auto sameRecord = a.savedAccount_ == b.savedAccount_ ||
                      (a.savedAccount_ && b.savedAccount_ && a.savedAccount_->isEqual(*b.savedAccount_));
    // Warnings by object equality: the manager makes new warning objects on every update.
    auto sameWarning = a.warning_ == b.warning_ || (a.warning_ && b.warning_ && a.warning_->isEqual(*b.warning_));
    return a.id_ == b.id_ && sameRecord && sameWarning && a.resolved_ == b.resolved_ && a.status_ == b.status_;
}

// Scores 3 and 7 put the first lower without a look at the accounts; 5 and 5 leave it to
// compare(). Status and id play no part, so two recommendations can be unequal under == while
// neither is less than the other.
bool operator<(const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) {
    const auto scoreA = a.originalSeverityScore();
    const auto scoreB = b.originalSeverityScore();
    if (scoreA != scoreB) return scoreA < scoreB;
    if (!a.savedAccount_ || !b.savedAccount_) return false;
    return a.savedAccount_->compare(*b.savedAccount_) < 0;
}

// Mixes the fields that operator== compares, and relies on accounts and warnings that are
// isEqual() giving the same hash(). Multiplying before each step makes the result depend on the
// order of the fields.
std::size_t VXSecurityRecommendation::hash() const {
    std::size_t h = std::hash<std::string>{}(id_);
    const auto mix = [&h](std::size_t v) { h = h * 1000003u ^ v; };
    mix(savedAccount_ ? savedAccount_->hash() : 0);
    if (warning_) {
        // The 0 here and the 1 below mark which kind of content follows, to keep live and resolved
        // recommendations apart.
        mix(0);
        mix(warning_->hash());
    } else if (resolved_) {
        mix(1);
        mix(resolved_->securityType.hash());
        mix(resolved_->savedAccountIsOnlySavedAccountForHighLevelDomain);
        mix(static_cast<std::size_t>(resolved_->originalSeverity));
        mix(static_cast<std::size_t>(resolved_->originalSeverityScore));
    }
    mix(static_cast<std::size_t>(status_));
    return h;
}
