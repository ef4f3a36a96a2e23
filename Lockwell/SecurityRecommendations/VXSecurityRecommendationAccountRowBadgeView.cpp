/*
 * Picks at most one trailing symbol for an account row and lays it out after the row's content.
 * body() asks chooseBadge() for the kind, then builds the image with its colour, its help text
 * from helpText() and its spoken label from rowAccessibilityLabel(). The decisions are static and
 * depend only on their arguments. The recommendation and the status are separate inputs, so either
 * may be empty while the other is set.
 */
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"

#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;
using Status = VXSecurityRecommendation::Status;

// The order of the tests decides: the list first, then hidden, then highlighting, then the mere
// presence of a status. Outside the list a highlighted warning gives none when its status is
// hidden but highlightedWarning when it has no status, and a standard status without a
// recommendation gives plainWarning.
VXSecurityRecommendationAccountRowBadgeView::Badge VXSecurityRecommendationAccountRowBadgeView::chooseBadge(
    const std::optional<VXSecurityRecommendation>& recommendation, const std::optional<Status>& status, bool isInSecurityList) {
    if (isInSecurityList) return status == Status::hidden ? Badge::hidden : Badge::none;
    if (status == Status::hidden) return Badge::none;
    // A highlighted warning shows even without a status.
    if (recommendation && recommendation->warning() && requiresVisualHighlighting(*recommendation->warning())) return Badge::highlightedWarning;
    if (!status) return Badge::none;
    return Badge::plainWarning;
}

std::string VXSecurityRecommendationAccountRowBadgeView::rowAccessibilityLabel(const std::optional<Status>& status, bool fullyQualified) {
    if (status == Status::highPriority) {
        return fullyQualified ? VXLocalizedString("Security Recommendation, High Priority", "Security Recommendation, High Priority (row accessibility label)")
                              : VXLocalizedString("High Priority", "High Priority (security recommendation row accessibility label)");
    }
    if (status == Status::standard && fullyQualified)
        return VXLocalizedString("Security Recommendation", "Security Recommendation (row accessibility label)");
    // Reached without a status, with a hidden one, and with a standard one that is not fully
    // qualified.
    return {};
}

// The channels are rounded to eight bits: 0.984375 times 255 is about 251.02, so 251 or FB, and
// 0.421875 times 255 is about 107.58, so 108 or 6C.
Color VXSecurityRecommendationAccountRowBadgeView::warningColor() {
    // sRGB 0.984375, 0.421875, 0.421875.
    static const Color color = Color::rgb(0xFB6C6C);
    return color;
}

std::string VXSecurityRecommendationAccountRowBadgeView::helpText(const std::optional<VXSecurityRecommendation>& recommendation) {
    if (!recommendation) return {};
    if (recommendation->warning()) return recommendation->warning()->localizedShortDescriptivePhrase().value_or(std::string());
    // A resolved one is named by the security type of its account after the fix.
    return recommendation->titleWithIssueTypes().value_or(std::string());
}

Element VXSecurityRecommendationAccountRowBadgeView::body(Context&) const {
    Element badge;
    switch (chooseBadge(securityRecommendation, status, isInSecurityList)) {
    case Badge::none: break;
    case Badge::hidden:
        badge = Image("eye.slash.circle.fill")
                    .foregroundStyle(hiddenColor())
                    .help(VXLocalizedString("Hidden recommendation."))
                    .accessibilityLabel(VXLocalizedString("Hidden recommendation", "Hidden recommendation (accessibility label)"))
                    .accessibilityHint("")
                    .accessibilityIdentifier("HiddenRecommendationBadge");
        break;
    case Badge::highlightedWarning:
        badge = Image("exclamationmark.circle.fill")
                    .foregroundStyle(warningColor())
                    .help(helpText(securityRecommendation))
                    .accessibilityLabel(rowAccessibilityLabel(status, fullyQualifiesAccessibilityLabel))
                    .accessibilityIdentifier("WarningBadge");
        break;
    case Badge::plainWarning:
        badge = Image("exclamationmark.circle.fill")
                    .foregroundStyle(Color::primary())
                    .help(helpText(securityRecommendation))
                    .accessibilityLabel(rowAccessibilityLabel(status, fullyQualifiesAccessibilityLabel))
                    .accessibilityIdentifier("WarningBadge");
        break;
    }
    // The kind none leaves the element empty, so the shared font and trait go only to a real
    // symbol.
    if (!badge.isEmpty()) badge = Group({badge}).font(Font::system(20)).accessibilityTraits("-image");
    return HStack({content, Spacer(), badge});
}
