/*
 * Checks how a security recommendation is worded, badged and laid out in account rows, and how its
 * status behaves when it is resolved or hidden. Static functions of the badge and the rows are
 * compared with tables of expected values, and a few tests render a view through an Inspector, two
 * of them with the navigation style set in the environment. The fixture's warned() makes the open
 * recommendations. Resolved ones come from the helper below when a test needs a certain security
 * type, or else from the recommendation's own resolved().
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXSecurityRecommendationTestAccess.h"
#include "Lockwell/Tests/Support/AccountRowTitleGuide.h"

namespace {

using Badge = VXSecurityRecommendationAccountRowBadgeView;
using Status = VXSecurityRecommendation::Status;
using Style = VXAccountsNavigationStyle;

// Lets a test choose the security type the recommendation was resolved to. The recommendation's
// own resolved() takes a saved account instead, and further down it leads to the description for
// noIssuesFound.
VXSecurityRecommendation resolved(const VXSecurityRecommendation& r, VXSecurityType::Kind now = VXSecurityType::Kind::strongPassword) {
    return VXSecurityRecommendationTestAccess::resolved(r, now);
}

TEST(SecurityRecommendationBadgeTest, TheBadgeDependsOnTheListTheStatusAndTheHighlighting) {
    const auto leaked = SecurityListFixture::warned("leaked", KRTPasswordWarningIssueTypeCompromised);
    const auto weak = SecurityListFixture::warned("weak", KRTPasswordWarningIssueTypeWeak);
    struct Case {
        const char* name;
        std::optional<VXSecurityRecommendation> recommendation;
        // Kept apart from the recommendation, so a case can pair a leaked password with a hidden
        // or missing status and show which of the two decides.
        std::optional<Status> status;
        bool inList;
        Badge::Badge badge;
    };
    // The list marks hidden recommendations and leaves a high priority one bare, while elsewhere
    // hidden ones are bare and the others get a warning. The leaked recommendation without a
    // status still gets the highlighted warning, so there the badge comes from the recommendation
    // itself; once its status is hidden, that wins.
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

    // The flag adds the words "Security Recommendation" in front, joined by a comma to what the
    // status adds. Standard adds nothing of its own, and without a status the flag has no effect.
    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::highPriority, true), "Security Recommendation, High Priority");
    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::highPriority, false), "High Priority");
    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::standard, true), "Security Recommendation");
    EXPECT_EQ(Badge::rowAccessibilityLabel(Status::standard, false), "");
    EXPECT_EQ(Badge::rowAccessibilityLabel(std::nullopt, true), "");
    // The badges' help texts: a warning's short descriptive phrase; for a resolved one the title
    // of the security its account has now; nothing without a recommendation.
    EXPECT_EQ(Badge::helpText(weak), "Weak password");
    EXPECT_EQ(Badge::helpText(leaked), "Compromised password");
    EXPECT_EQ(Badge::helpText(resolved(weak)), "Strong Password");
    // The same weak warning as above gives another help text here, so the text follows the type it
    // was resolved to and not the old warning.
    EXPECT_EQ(Badge::helpText(resolved(weak, VXSecurityType::Kind::passkey)), "Passkey");
    EXPECT_EQ(Badge::helpText(std::nullopt), "");

    // The warning colour is sRGB 0.984375, 0.421875, 0.421875, fully opaque.
    const auto warning = Badge::warningColor();
    // Asserted first because the channel values below are meaningful for comparison just when the
    // colour is a custom one.
    ASSERT_EQ(warning.kind, outside::ui::Color::Kind::custom);
    const double channels[] = {0.984375, 0.421875, 0.421875, 1.0};
    // The packed value holds red in the highest byte and opacity in the lowest, so the shifts run
    // 24, 16, 8, 0. The expected bytes are rounded: 0.984375 * 255 is 251.02, giving 251, and
    // 0.421875 * 255 is 107.58, giving 108.
    for (int i = 0; i < 4; ++i) EXPECT_EQ((warning.rgba() >> (24 - 8 * i)) & 0xFFu, static_cast<std::uint32_t>(std::lround(channels[i] * 255))) << "channel " << i;
    EXPECT_EQ(Badge::hiddenColor().kind, outside::ui::Color::Kind::tertiary) << "a hidden recommendation's mark is the third level, not the second";
}

TEST(SecurityRecommendationBadgeTest, TheHiddenBadgeAloneSaysNothingAfterItsLabel) {
    const auto weak = SecurityListFixture::warned("weak", KRTPasswordWarningIssueTypeWeak);
    const struct {
        std::optional<Status> status;
        bool inList;
        const char* badgeId;
        // Tells a hint that was set from one that was not set at all. The warning badge must have
        // none, so that a screen reader isn't given a hint for it.
        bool hasEmptyHint;
    } cases[] = {
        {Status::hidden, true, "HiddenRecommendationBadge", true},
        {Status::standard, false, "WarningBadge", false},
    };
    for (const auto& c : cases) {
        outside::ui::Inspector ui(outside::ui::Element(Badge{weak, c.status, true, c.inList, outside::ui::Text(std::string("row"))}));
        const auto badge = ui.byId(c.badgeId);
        ASSERT_TRUE(badge.exists()) << c.badgeId;
        // A pointer, null where the badge carries no such style. It is therefore tested before it
        // is read.
        const auto* hint = badge.style("accessibilityHint").get<std::string>();
        EXPECT_EQ(hint != nullptr, c.hasEmptyHint) << c.badgeId;
        if (hint) EXPECT_EQ(*hint, "");
    }
}

TEST(SecurityRecommendationRowTest, StatusTextColourAndTitleLayout) {
    // Two issue types are combined so that the short phrase and the long description have more
    // than one issue to deal with.
    const auto leaked = SecurityListFixture::warned("leaked", KRTPasswordWarningIssueTypeCompromised | KRTPasswordWarningIssueTypeReused);
    const auto weak = SecurityListFixture::warned("weak", KRTPasswordWarningIssueTypeWeak);
    using Row = VXSecurityRecommendationsAccountRow;
    // Compared with the warning's own phrase rather than a literal, so the test is about which
    // text is chosen. The wording itself is checked in other places.
    EXPECT_EQ(Row::statusText(leaked, Style::app), leaked.warning()->localizedShortDescriptivePhrase()) << "the warning's short phrase in the app";
    EXPECT_EQ(Row::statusText(leaked, Style::passwordOptions), leaked.messageWithIssueTypesDescription()) << "the long description elsewhere";
    // The short phrase is the warning's own; only high priority gets the long text.
    EXPECT_EQ(Row::statusText(weak, Style::lumoraBreadcrumbs), "Weak password");
    // For a weak password the style makes no difference, unlike for the leaked one above.
    EXPECT_EQ(Row::statusText(weak, Style::app), "Weak password");
    // A warning without issues yields no text at all, so the row has no status line to show.
    EXPECT_EQ(Row::statusText(SecurityListFixture::warned("none", 0), Style::app), std::nullopt);
    EXPECT_EQ(Row::statusColor(leaked), Badge::warningColor());
    EXPECT_EQ(Row::statusColor(weak), outside::ui::Color::secondary());
    // The leaked recommendation loses its warning colour once resolved, although its original
    // severity is still high priority.
    EXPECT_EQ(Row::statusColor(resolved(leaked)), outside::ui::Color::secondary());
    // A resolved one tells the security type it was resolved to, not the warning it had, nor
    // what the saved account alone would suggest.
    const struct {
        VXSecurityType::Kind kind;
        // Empty for the type that has no password and so nothing to report. The row then shows no
        // status text, just as for a warning without issues.
        std::optional<std::string> text;
    } resolvedCases[] = {
        {VXSecurityType::Kind::strongPassword, "Strong Password"},
        {VXSecurityType::Kind::signInWithZantic, "Sign in with Zantic"},
        {VXSecurityType::Kind::passkey, "Passkey"},
        {VXSecurityType::Kind::noPasswordThereforeNoIssue, std::nullopt},
    };
    for (const auto& c : resolvedCases) {
        // Both styles are tried with the leaked recommendation, whose text differs between them
        // while it is open. Once resolved it must read the same in both.
        for (Style style : {Style::app, Style::passwordOptions}) {
            EXPECT_EQ(Row::statusText(resolved(leaked, c.kind), style), c.text) << static_cast<int>(c.kind) << " " << static_cast<int>(style);
        }
    }

    using Kind = VXAccountRow::TitleLayout::Kind;
    KRTSavedAccount::Fields bare;
    bare.user = "u";
    // Copies the bare fields, applies the change to the copy and returns it, so bare stays as it
    // is and each account below differs from it just by what its lambda sets.
    const auto with = [&bare](auto change) {
        auto f = bare;
        change(f);
        return f;
    };
    using Record = KRTSavedAccount::SignInWithZanticRecord;
    const auto titled = with([](auto& f) { f.customTitle = "Mine"; });
    // The name that counts is the account's own: a sign-in record's name alone names nothing.
    const auto signInOnly = with([](auto& f) { f.signInWithZanticAccount = Record{{"client"}, {"user"}, "Tide Notes"}; });
    const auto emptySignInOnly = with([](auto& f) { f.signInWithZanticAccount = Record{{"client"}, {"user"}, ""}; });
    // Replaces the copy of bare with the sign-in account and then adds a service name. The two
    // accounts differ in that one field, and so do the layouts: title here, domain for the record
    // alone.
    const auto service = with([&](auto& f) {
        f = signInOnly;
        f.serviceName = "Tide Notes";
    });
    const auto unnamedService = with([&](auto& f) {
        f = signInOnly;
        f.serviceName = "";
    });
    // Has a service name but no sign-in record, to show that the name leads to the title layout by
    // itself.
    const auto namedLogin = with([](auto& f) { f.serviceName = "Tide Notes"; });
    // A sign-in account as it was stored before accounts kept a name of their own.
    const auto storedEarlier = [](KRTSavedAccount::Fields f) {
        // Encodes the account, takes the "form" entry out of the dictionary and decodes what is
        // left. The same sign-in fields then give the title layout, where signInOnly used directly
        // gives the domain.
        f.uniqueIdentifier = "earlier";
        auto stored = *KRTSavedAccount(f).encoded().asDictionary();
        // This removal is what makes the data look like the earlier kind. Without it the decoder
        // would be given the current form and the case would prove nothing about old data.
        stored.erase("form");
        return KRTSavedAccount::make(KRTSavedAccount::decodeFields(outside::Value(stored)).value());
    };
    struct Case {
        const char* name;
        VXAccount account;
        // Asks for the user name to be shown. It turns domain into domainAndUsername and title
        // into titleAndUsername, but a custom title stays alone.
        bool preferUser;
        Kind kind;
    };
    // Read together, the cases give the order: a custom title first, then the account's service
    // name, then the domain. The account without a site shows domainAndUsername even when the user
    // isn't preferred, since a domain alone would have nothing to show.
    const Case cases[] = {
        {"custom title", VXAccount(KRTSavedAccount::make(titled)), true, Kind::title},
        {"user preferred", VXAccount(weak.savedAccount()), true, Kind::domainAndUsername},
        {"a site", VXAccount(weak.savedAccount()), false, Kind::domain},
        {"no site", VXAccount(KRTSavedAccount::make(bare)), false, Kind::domainAndUsername},
        {"a service, user preferred", VXAccount(KRTSavedAccount::make(service)), true, Kind::titleAndUsername},
        {"a service", VXAccount(KRTSavedAccount::make(service)), false, Kind::title},
        {"a service with an empty name", VXAccount(KRTSavedAccount::make(unnamedService)), false, Kind::title},
        {"a service with an empty name, user preferred", VXAccount(KRTSavedAccount::make(unnamedService)), true, Kind::titleAndUsername},
        {"a sign-in record's name only", VXAccount(KRTSavedAccount::make(signInOnly)), false, Kind::domain},
        {"a sign-in record with an empty name only", VXAccount(KRTSavedAccount::make(emptySignInOnly)), false, Kind::domainAndUsername},
        {"a sign-in record's name only, user preferred", VXAccount(KRTSavedAccount::make(signInOnly)), true, Kind::domainAndUsername},
        {"a login with a service name", VXAccount(KRTSavedAccount::make(namedLogin)), false, Kind::title},
        {"a sign-in account stored before", VXAccount(storedEarlier(signInOnly)), false, Kind::title},
    };
    for (const auto& c : cases) EXPECT_EQ(VXSecurityAccountStatusRow::titleLayout(c.account, c.preferUser).kind, c.kind) << c.name;
}

TEST(SecurityRecommendationRowTest, OnlyAHighPriorityRowOutsideTheAppOffersToChangeThePasswordOnTheWebsite) {
    const auto leaked = SecurityListFixture::warned("leaked", KRTPasswordWarningIssueTypeCompromised);
    const auto weak = SecurityListFixture::warned("weak", KRTPasswordWarningIssueTypeWeak);
    // Both conditions are needed. The leaked password in the app fails on the style, the weak one
    // in passwordOptions fails on the priority, and neither row may have the button.
    const struct {
        VXSecurityRecommendation recommendation;
        Style style;
        bool offered;
    } cases[] = {
        {leaked, Style::passwordOptions, true}, {leaked, Style::lumoraBreadcrumbs, true}, {leaked, Style::app, false},
        {weak, Style::passwordOptions, false},
    };
    for (const auto& c : cases) {
        // The recommendation is passed twice, within the account and by itself. The style isn't an
        // argument of the row but reaches it through the environment.
        outside::ui::Inspector ui(outside::ui::Element(VXSecurityRecommendationsAccountRow{VXAccount(c.recommendation.savedAccount(), c.recommendation), c.recommendation, ""}),
                                  outside::ui::EnvironmentValues().with(accountsNavigationStyle, c.style));
        EXPECT_EQ(ui.byId("VXChangePasswordOnWebsiteButton").exists(), c.offered) << c.recommendation.id() << " " << static_cast<int>(c.style);
    }
}

TEST(SecurityRecommendationRowTest, InTheAppTheRowSeparatorStartsAtTheGuideItsTitleStates) {
    const auto leaked = SecurityListFixture::warned("leaked", KRTPasswordWarningIssueTypeCompromised);
    for (Style style : {Style::app, Style::passwordOptions}) {
        SCOPED_TRACE(static_cast<int>(style));
        outside::ui::Inspector ui(outside::ui::Element(VXSecurityAccountStatusRow{VXAccount(leaked.savedAccount(), leaked), false, "Compromised", std::nullopt, outside::ui::Color::secondary(), ""}),
                                  outside::ui::EnvironmentValues().with(accountsNavigationStyle, style));
        // The title line states the guide; the row's separator leading is that guide in the app.
        std::vector<outside::ui::NodeRef> titles;
        // Finds the title by the guide it states and not by its wording, so the test doesn't
        // depend on which title layout the row chose.
        for (const auto& text : ui.root().allByKind(outside::ui::Kind::text))
            if (lockwell::testing::statesAccountRowTitleGuide(text)) titles.push_back(text);
        // Stops the test before front() is called, which is undefined on an empty vector.
        ASSERT_FALSE(titles.empty()) << "no line states the title guide";
        const outside::ui::AnyTag separatorLeading = titles.front().style("listRowSeparatorLeading");
        // In the app the separator must use the very alignment the title states, so the two line
        // up. With passwordOptions it starts at the row's leading edge.
        if (style == Style::app) EXPECT_EQ(separatorLeading, outside::ui::AnyTag(VXAccountRowTitleAlignmentGuide::horizontalAlignment()));
        else EXPECT_EQ(separatorLeading, outside::ui::AnyTag(std::string("rowLeading")));
    }
}

TEST(SecurityRecommendationRowTest, TheLongDescriptionNamesEveryIssueTheGravestFirst) {
    // Goes through a whole recommendation rather than calling the text function with bare flags,
    // so the issues travel the same way as in the rows.
    const auto text = [](KRTPasswordWarningIssueTypes issues) { return SecurityListFixture::warned("u", issues).messageWithIssueTypesDescription(); };
    const std::string leak = "This password has appeared in a data leak, which puts this account at high risk of compromise. You should "
                             "change your password immediately.";
    const std::string reuse = "This password is used on other websites, so a data leak on any of them puts this account at risk. You "
                              "should change your password.";
    // The gravest issue gives the opening sentences, with compromised before reused and reused
    // before weak. The rest follow in one sentence: compromised, weak and reused together give the
    // leak text plus " It is also easily guessed and used on other websites."
    const struct {
        KRTPasswordWarningIssueTypes issues;
        std::string text;
    } cases[] = {
        {KRTPasswordWarningIssueTypeCompromised, leak},
        {KRTPasswordWarningIssueTypeCompromised | KRTPasswordWarningIssueTypeReused, leak + " It is also used on other websites."},
        {KRTPasswordWarningIssueTypeCompromised | KRTPasswordWarningIssueTypeWeak, leak + " It is also easily guessed."},
        {KRTPasswordWarningIssueTypeCompromised | KRTPasswordWarningIssueTypeWeak | KRTPasswordWarningIssueTypeReused,
         leak + " It is also easily guessed and used on other websites."},
        {KRTPasswordWarningIssueTypeReused | KRTPasswordWarningIssueTypeWeak, reuse + " It is also easily guessed."},
        {KRTPasswordWarningIssueTypeWeak, "This password is easily guessed, which puts this account at risk. You should change it to a strong password."},
        {0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.issues), c.text) << c.issues;
    const auto leaked = SecurityListFixture::warned("u", KRTPasswordWarningIssueTypeCompromised);
    // The issues of the old warning play no part once it is resolved, although the recommendation
    // was compromised.
    EXPECT_EQ(leaked.resolved(leaked.savedAccount()).messageWithIssueTypesDescription(), VXSecurityType(VXSecurityType::Kind::noIssuesFound).descriptionText())
        << "a resolved one explains what the account's password is now";
}

TEST(SecurityRecommendationTest, TheDomainFlagAndSeverityOutliveResolvingAndHidingFollowsTheSeverity) {
    // The last two arguments are the warning's hidden flag, off here, and the flag that this is
    // the sole saved account for its domain.
    const auto alone = SecurityListFixture::warned("alone", KRTPasswordWarningIssueTypeCompromised, false, true);
    const auto shared = SecurityListFixture::warned("shared", KRTPasswordWarningIssueTypeWeak);
    EXPECT_TRUE(alone.savedAccountIsOnlySavedAccountForHighLevelDomain());
    EXPECT_FALSE(shared.savedAccountIsOnlySavedAccountForHighLevelDomain());

    // Resolved with another account on purpose. The saved account changes to the new one, while
    // the id, domain flag and severity must stay those of the original.
    const auto once = alone.resolved(shared.savedAccount());
    // Resolving a second time starts from an already resolved recommendation, so anything the
    // first step dropped would be lost here.
    const auto twice = once.resolved(alone.savedAccount());
    for (const auto& r : {once, twice}) {
        EXPECT_EQ(r.id(), alone.id());
        EXPECT_EQ(r.status(), Status::resolved);
        EXPECT_TRUE(r.savedAccountIsOnlySavedAccountForHighLevelDomain());
        EXPECT_EQ(r.originalSeverity(), KRTPasswordWarningSeverityHighPriority);
        // The page is passed as known, so the refusal comes from the resolved state and not from a
        // missing page.
        EXPECT_FALSE(r.canAutomaticallyChangePassword(outside::Date::now(), true));
    }
    EXPECT_EQ(once.savedAccount(), shared.savedAccount());
    // The ids are equal, yet the recommendations are not, so equality takes in more than the id.
    // Code that compares them can notice a resolution.
    EXPECT_NE(once, alone);

    // A copy, so alone keeps its status while this one is hidden and shown again.
    auto hiding = alone;
    hiding.setHidden(true);
    EXPECT_EQ(hiding.status(), Status::hidden);
    hiding.setHidden(false);
    // The status returns to high priority and not to standard: it is worked out again from the
    // severity when the hidden flag goes.
    EXPECT_EQ(hiding.status(), Status::highPriority);
    auto resolvedOne = once;
    for (bool hidden : {true, false}) {
        // A resolved recommendation can't be hidden. After setHidden(true) it still reports
        // resolved and not hidden, and setHidden(false) doesn't bring back high priority.
        resolvedOne.setHidden(hidden);
        EXPECT_EQ(resolvedOne.status(), Status::resolved);
        EXPECT_FALSE(resolvedOne.isHidden());
    }
}

}  // namespace
