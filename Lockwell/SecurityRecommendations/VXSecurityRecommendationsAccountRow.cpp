#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"

using namespace outside::ui;
using Badge = VXSecurityRecommendationAccountRowBadgeView;
using Status = VXSecurityRecommendation::Status;

namespace {

// What a resolved recommendation's account is now: no warning holds for it any more, so its
// credential is the strongest it has.
std::string resolvedTitle(const KRTSavedAccountPtr& account) {
    if (account && (account->credentialTypes() & KRTSavedAccountCredentialTypePasskey)) return VXLocalizedString("Passkey", "Passkey (Credential Security)");
    if (account && account->hasTOTPGenerators())
        return VXLocalizedString("Strong Password & Verification Code", "Strong Password & Verification Code (Credential Security)");
    return VXLocalizedString("Strong Password", "Strong Password (Credential Security)");
}

}  // namespace

std::optional<std::string> VXSecurityRecommendationsAccountRow::statusText(const VXSecurityRecommendation& recommendation,
                                                                          VXAccountsNavigationStyle style) {
    if (recommendation.status() == Status::resolved) return resolvedTitle(recommendation.savedAccount());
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
    std::vector<Element> column{Element(Badge{badged, status, false, true, statusRow})};
    // Outside the app a leaked password offers its website's change-password page at once.
    if (style != VXAccountsNavigationStyle::app && securityRecommendation.status() == Status::highPriority) {
        column.push_back(Group({Element(VXChangePasswordOnWebsiteLink(account)).buttonStyle("plain")}));
    }
    return VStack(std::move(column), std::nullopt, HorizontalAlignment::leading);
}
