/*
 * Ties one saved account to a bit set of password issues and derives the rest from the two:
 * severity, hidden state, sort order, equality and hash. Whether the warning is hidden or
 * superseded is asked of the account on each call, not stored, so the answer follows the account's
 * state.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

#include <bit>

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

KRTPasswordWarning::KRTPasswordWarning(KRTSavedAccountPtr savedAccount, KRTPasswordWarningIssueTypes issueTypes,
                                       bool savedAccountIsOnlySavedAccountForHighLevelDomain,
                                       std::optional<KRTWebsitePasskeyAvailabilityInfo> websitePasskeyAvailabilityInfo)
    : savedAccount_(std::move(savedAccount)),
      issueTypes_(issueTypes),
      onlyAccountForDomain_(savedAccountIsOnlySavedAccountForHighLevelDomain),
      passkeyAvailability_(std::move(websitePasskeyAvailabilityInfo)) {}

KRTPasswordWarningSeverity KRTPasswordWarning::severity() const {
    return hasBeenCompromised() ? KRTPasswordWarningSeverityHighPriority : KRTPasswordWarningSeverityStandard;
}

bool KRTPasswordWarning::hasBeenHidden() const {
    const auto& hidden = savedAccount_->hiddenWarningIssueTypes();
    // Hidden only if every issue of this warning was hidden. With issues 0b11 and hidden 0b01 the
    // masked value is 0b01, so the warning still shows; a newly found issue thus brings a hidden
    // warning back.
    return hidden && (*hidden & issueTypes_) == issueTypes_;
}

KRTPasswordWarningIssueTypes KRTPasswordWarning::issueTypesSurvivingInvalidSavedCredentials() const {
    const auto& info = savedAccount_->automaticSecurityUpgradeInfo();
    if (!info || !info->hasInvalidSavedCredentials()) return issueTypes_;
    // Once the saved credentials are known to be invalid, only the compromised bit is kept; the
    // other issues are masked off.
    return issueTypes_ & KRTPasswordWarningIssueTypeCompromised;
}

bool KRTPasswordWarning::isSupersededByInvalidSavedCredentials() const {
    const auto& info = savedAccount_->automaticSecurityUpgradeInfo();
    // The invalid-credentials test is repeated because a zero result alone could also come from a
    // warning that had no issue types to begin with.
    return info && info->hasInvalidSavedCredentials() && issueTypesSurvivingInvalidSavedCredentials() == 0;
}

bool KRTPasswordWarning::isEligibleForAutomaticPasswordChangeOnDate(outside::Date, bool hasEffectiveChangePasswordURL) const {
    return hasEffectiveChangePasswordURL && !hasBeenHidden() && KRTFeatureAvailability::isAutomaticPasswordChangesEnabled();
}

std::int64_t KRTPasswordWarning::severityScore() const {
    // The factor 64 keeps severities apart as long as fewer than 64 bits are set. Within one
    // severity more issues score lower: one issue gives 64s - 1, three give 64s - 3, the same
    // direction as compare().
    return severity() * 64 - std::popcount(issueTypes_);
}

std::string KRTPasswordWarning::localizedLongDescriptionForClient(int) const {
    return KRTLocalizedLongDescription(issueTypes_);
}

std::weak_ordering KRTPasswordWarning::compare(const KRTPasswordWarning& other) const {
    if (auto c = severity() <=> other.severity(); c != 0) return c;
    // Operands are swapped so that more issues sort first: three against one evaluates 1 <=> 3,
    // which is less.
    if (auto c = std::popcount(other.issueTypes_) <=> std::popcount(issueTypes_); c != 0) return c;
    if (auto c = savedAccount_->compare(*other.savedAccount_); c != 0) return c;
    // Last tie-break. The domain flag and passkey finding take no part, so two warnings can be
    // equivalent here and still differ under isEqual().
    return issueTypes_ <=> other.issueTypes_;
}

bool KRTPasswordWarning::isEqual(const KRTPasswordWarning& other) const {
    if (issueTypes_ != other.issueTypes_ || onlyAccountForDomain_ != other.onlyAccountForDomain_) return false;
    if (passkeyAvailability_ != other.passkeyAvailability_) return false;
    // The same object, or none on both sides, is equal at once; contents are compared only when
    // both accounts exist.
    return savedAccount_ == other.savedAccount_ || (savedAccount_ && other.savedAccount_ && savedAccount_->isEqual(*other.savedAccount_));
}

std::size_t KRTPasswordWarning::hash() const {
    // What isEqual compares, but for the site's passkey finding (equal warnings still hash alike).
    std::size_t h = savedAccount_ ? savedAccount_->hash() : 0;
    // Multiplication binds before the XOR, so the earlier hash is spread out before the next field
    // is mixed in. Any field added here must also be compared by isEqual(), or equal warnings
    // would hash apart.
    h = h * 1000003u ^ static_cast<std::size_t>(issueTypes_);
    return h * 1000003u ^ static_cast<std::size_t>(onlyAccountForDomain_);
}

std::string KRTPasswordWarning::localizedAlertWarningForSharingReusedPassword() {
    return KRTLookUpLocalizedString("You are reusing this password on other websites. Sharing this password might allow other members of this "
                                    "group to sign into accounts you don’t intend to share.");
}
