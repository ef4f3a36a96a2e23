#include <cmath>

#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"

namespace {

using Badge = VXSecurityRecommendationAccountRowBadgeView;
using Status = VXSecurityRecommendation::Status;
using Style = VXAccountsNavigationStyle;

VXSecurityRecommendation resolved(const VXSecurityRecommendation& r) {
    VXSecurityRecommendation::ResolvedWarning what;
    what.securityType = r.warning()->issueTypes();
    return VXSecurityRecommendation(r.id(), r.savedAccount(), what, Status::resolved);
}

TEST(SecurityRecommendationBadgeTest, TheBadgeDependsOnTheListTheStatusAndTheHighlighting) {
    const auto leaked = SecurityListFixture::warned("leaked", KRTPasswordWarningIssueTypeCompromised);
    const auto weak = SecurityListFixture::warned("weak", KRTPasswordWarningIssueTypeWeak);
    struct Case {
        const char* name;
        std::optional<VXSecurityRecommendation> recommendation;
        std::optional<Status> status;
        bool inList;
        Badge::Badge badge;
    };
    const Case cases[] = {
        {"list, hidden", weak, Status::hidden, true, Badge::Badge::hidden},
        {"list, high priority", leaked, Status::highPriority, true, Badge::Badge::none},
        {"elsewhere, hidden even when highlighted", leaked, Status::hidden, false, Badge::Badge::none},
        {"elsewhere, highlighted without status", leaked, std::nullopt, false, Badge::Badge::highlightedWarning},
        {"elsewhere, nothing at all", std::nullopt, std::nullopt, false, Badge::Badge::none},
        {"elsewhere, standard", weak, Status::standard, false, Badge::Badge::plainWarning},
        {"elsewhere, resolved", resolved(weak), Status::resolved, false, Badge::Badge::plainWarning},
    };
    for (const auto& c : cases) EXPECT_EQ(Badge::chooseBadge(c.recommendation, c.status, c.inList), c.badge) << c.name;

    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::highPriority, true), "Security Recommendation, High Priority");
    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::highPriority, false), "High Priority");
    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::standard, true), "Security Recommendation");
    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::standard, false), "");
    EXPECT_EQ(Badge::rowAccessibilityLabel(std::nullopt, true), "");
    EXPECT_EQ(Badge::phrase(resolved(weak)), "Easily Guessed") << "a resolved one keeps the phrase of what it had";

    // The warning colour is sRGB 0.984375, 0.421875, 0.421875, fully opaque.
    const auto warning = Badge::warningColor();
    ASSERT_EQ(warning.kind, outside::ui::Color::Kind::custom);
    const double channels[] = {0.984375, 0.421875, 0.421875, 1.0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ((warning.rgba >> (24 - 8 * i)) & 0xFFu, static_cast<std::uint32_t>(std::lround(channels[i] * 255))) << "channel " << i;
    EXPECT_EQ(Badge::hiddenColor().kind, outside::ui::Color::Kind::tertiary) << "a hidden recommendation's mark is the third level, not the second";
}

TEST(SecurityRecommendationRowTest, StatusTextColourAndTitleLayout) {
    const auto leaked = SecurityListFixture::warned("leaked", KRTPasswordWarningIssueTypeCompromised | KRTPasswordWarningIssueTypeReused);
    const auto weak = SecurityListFixture::warned("weak", KRTPasswordWarningIssueTypeWeak);
    using Row = VXSecurityRecommendationsAccountRow;
    EXPECT_EQ(Row::statusText(leaked, Style::app), "Compromised, Reused");
    EXPECT_NE(Row::statusText(leaked, Style::passwordOptions), "Compromised, Reused") << "the long description elsewhere";
    EXPECT_EQ(Row::statusText(weak, Style::lumoraBreadcrumbs), "Easily Guessed") << "only high priority gets the long text";
    EXPECT_EQ(Row::statusText(SecurityListFixture::warned("none", 0), Style::app), std::nullopt);
    EXPECT_EQ(Row::statusColor(leaked), Badge::warningColor());
    EXPECT_EQ(Row::statusColor(weak), outside::ui::Color::secondary());
    EXPECT_EQ(Row::statusColor(resolved(leaked)), outside::ui::Color::secondary());
    // A resolved one tells what the account has now, not the warning it had.
    for (Style style : {Style::app, Style::passwordOptions}) EXPECT_EQ(Row::statusText(resolved(leaked), style), "Strong Password");

    using Kind = VXAccountRow::TitleLayout::Kind;
    KRTSavedAccount::Fields bare;
    bare.user = "u";
    KRTSavedAccount::Fields titled = bare;
    titled.customTitle = "Mine";
    struct Case {
        const char* name;
        VXAccount account;
        bool preferUser;
        Kind kind;
    };
    const Case cases[] = {
        {"custom title", VXAccount(KRTSavedAccount::make(titled)), true, Kind::title},
        {"user preferred", VXAccount(weak.savedAccount()), true, Kind::domainAndUsername},
        {"a site", VXAccount(weak.savedAccount()), false, Kind::domain},
        {"no site", VXAccount(KRTSavedAccount::make(bare)), false, Kind::domainAndUsername},
    };
    for (const auto& c : cases) EXPECT_EQ(VXSecurityAccountStatusRow::titleLayout(c.account, c.preferUser).kind, c.kind) << c.name;
}

}  // namespace
