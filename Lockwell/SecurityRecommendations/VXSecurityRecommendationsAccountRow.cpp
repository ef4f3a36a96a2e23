#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"

using namespace outside::ui;
using Badge = VXSecurityRecommendationAccountRowBadgeView;
using Status = VXSecurityRecommendation::Status;

std::optional<std::string> VXSecurityRecommendationsAccountRow::statusText(const VXSecurityRecommendation& recommendation,
                                                                          VXAccountsNavigationStyle style) {
    // The warning's short phrase (a resolved one: the security type it was resolved to).
    std::string text = recommendation.titleWithIssueTypes().value_or("");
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
    std::vector<Element> column{Element(Badge{badged, status, false, true, statusRow})};
    // Outside the app a leaked password offers its website's change-password page at once.
    if (style != VXAccountsNavigationStyle::app && securityRecommendation.status() == Status::highPriority) {
        // Its leading edge is its guide on the title: the link starts where the account's title starts.
        column.push_back(VXAccountRowTitleAlignmentGuide::stated(Group({Element(VXChangePasswordOnWebsiteLink(account)).buttonStyle("plain")}))
                             .accessibilityIdentifier("SecurityRecommendationRowWebsiteLink"));
    }
    return VStack(std::move(column), std::nullopt, VXAccountRowTitleAlignmentGuide::horizontalAlignment());
}
