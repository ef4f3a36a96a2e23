#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"

using namespace outside::ui;
using Badge = VXSecurityRecommendationAccountRowBadgeView;
using Status = VXSecurityRecommendation::Status;

std::optional<std::string> VXSecurityRecommendationsAccountRow::statusText(const VXSecurityRecommendation& recommendation,
                                                                          VXAccountsNavigationStyle style) {
    std::string text = Badge::phrase(recommendation);
    if (style != VXAccountsNavigationStyle::app && recommendation.status() == Status::highPriority) {
        text = recommendation.messageWithIssueTypesDescription();
    }
    if (text.empty()) return std::nullopt;
    return text;
}

Color VXSecurityRecommendationsAccountRow::statusColor(const VXSecurityRecommendation& recommendation) {
    const auto& warning = recommendation.warning();
    if (warning && Badge::requiresVisualHighlighting(*warning)) return Badge::warningColor();
    return Color::secondary();
}

Element VXSecurityRecommendationsAccountRow::body(Context& cx) const {
    const auto style = cx.environment(accountsNavigationStyle);
    const auto& warning = securityRecommendation.warning();
    // A warning superseded by invalid saved credentials is listed, but not badged.
    const bool withheld = warning && warning->isSupersededByInvalidSavedCredentials();
    std::optional<VXSecurityRecommendation> badged;
    std::optional<Status> status;
    if (!withheld) {
        badged = securityRecommendation;
        status = securityRecommendation.status();
    }
    const bool preferShowingUserName = !securityRecommendation.savedAccountIsOnlySavedAccountForHighLevelDomain();
    Element statusRow = VXSecurityAccountStatusRow{account,        preferShowingUserName, statusText(securityRecommendation, style),
                                                   std::nullopt,   statusColor(securityRecommendation), searchPattern};
    return VStack({Element(Badge{badged, status, false, true, statusRow})}, std::nullopt, HorizontalAlignment::leading);
}
