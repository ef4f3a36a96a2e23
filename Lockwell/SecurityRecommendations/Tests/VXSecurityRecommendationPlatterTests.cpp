/*
 * Checks the platter that heads a security recommendation's details, first through its static
 * functions with tables of expected results, then as a rendered view searched through an
 * Inspector. A ReportingManager takes the place of the automatic password change manager and
 * answers from fields the tests set. The static functions get it as an argument, while the view
 * finds it through a dependency store override, so a Scope has to be in place before the view is
 * built. When a view test alters the manager afterwards, it announces the change and then calls
 * ui.update() before looking at the view again.
 */
#include <gtest/gtest.h>

#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationPlatter.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Platter = VXSecurityRecommendationPlatter;
using Button = Platter::Button;
using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
using Phase = KRTAutomaticPasswordChangePhase;

// A manager that reports the account it is told to be working on, its phase and its result.
class ReportingManager : public lockwell::testing::RunningAutomaticPasswordChangeManager {
public:
    // Handed out through observed(), and a test that assigns it directly announces it with
    // changed() and this field's address. phase and result are returned plainly, so assigning them
    // announces nothing.
    std::optional<VXAccount> processing;
    std::optional<Phase> phase;
    // status() ignores the account it is asked about, so one result answers for whatever account
    // the platter shows.
    std::optional<TaskStatus> result;
    // Stays available unless a test replaces it, so the other tests needn't think about the
    // language model.
    Availability available = Availability::available();
    std::optional<VXAccount> accountInProcessing() const override { return observed(processing); }
    std::optional<Phase> currentPhase() const override { return phase; }
    std::optional<Task::Status> status(const VXAccount&) const override { return result; }
    Availability availability() const override { return available; }
};

// The account is built anew at each call and carries the recommendation with it. The button table
// sets a running account from one call and passes the platter another, so the two must be
// recognised as the same account by value.
VXAccount accountOf(const VXSecurityRecommendation& r) { return VXAccount(r.savedAccount(), r); }

// The dependency store hands out `manager` while the scope lives.
VXDependencyStoreProxy managing(const std::shared_ptr<ReportingManager>& manager) {
    // The pointer is converted to the interface type, but it still shares the test's object. What
    // a test sets on its own pointer later is therefore what the platter reads.
    return VXDependencyStoreProxy{}.overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(manager));
}

// A fixed result outranks a running change, and a running change outranks the recommendation's own
// title and body. A failed result ranks nowhere: the texts fall back to the recommendation's.
TEST(SecurityRecommendationPlatterTest, TextsSayFixedThenFollowTheRunningChangeThenTheRecommendation) {
    const auto leaked = SecurityListFixture::warned("ann", KRTPasswordWarningIssueTypeCompromised);
    const VXAccount ann = accountOf(leaked);
    const std::string fixed = "A new strong password has been created and saved.";
    const struct {
        const char* name;
        // Equals the third member of the expected texts in each case. The last case has both a
        // fixed result and a running change: the title says "Password Fixed" while that member
        // stays true.
        bool processing;
        // With no phase the texts are those of signing in, so a change that has just begun already
        // has something to show.
        std::optional<Phase> phase;
        std::optional<TaskStatus> result;
        Platter::Texts texts;
    } cases[] = {
        {"no change", false, std::nullopt, std::nullopt, {"Compromised Password", leaked.body(), false}},
        {"a failed change", false, std::nullopt, TaskStatus::failureFullyCommittedToVaultring({}), {"Compromised Password", leaked.body(), false}},
        {"running, no phase yet", true, std::nullopt, std::nullopt,
         {"Signing in…", "Tallykeep is attempting to sign in to this account and fix the password.", true}},
        {"running, waiting for a code", true, Phase::waitingForOneTimeCode, std::nullopt,
         {"Waiting for code…", "Tallykeep is waiting for a one-time code.", true}},
        {"running, navigating", true, Phase::navigating, std::nullopt, {"Navigating website…", "Tallykeep is navigating the website.", true}},
        {"running, changing", true, Phase::changingPassword, std::nullopt,
         {"Saving strong password…", "Tallykeep is saving a new strong password for this account.", true}},
        {"fixed", false, std::nullopt, TaskStatus::passwordFullyCommittedToVaultring(), {"Password Fixed", fixed, false}},
        {"fixed, still reported running", true, Phase::changingPassword, TaskStatus::passwordChangeStagedInVaultring("N3w-Pass"),
         {"Password Fixed", fixed, true}},
    };
    for (const auto& c : cases) {
        // A fresh manager for each case keeps the phase or result of one from reaching the next.
        ReportingManager manager;
        if (c.processing) manager.processing = ann;
        manager.phase = c.phase;
        manager.result = c.result;
        EXPECT_EQ(Platter::texts(leaked, manager, ann, false), c.texts) << c.name;
    }
    // The account passed here still carries the unresolved recommendation. The expected title can
    // therefore come only from the resolved one passed as the first argument, and there is no body
    // text beneath it.
    ReportingManager idle;
    const auto resolved = leaked.resolved(leaked.savedAccount());
    EXPECT_EQ(Platter::texts(resolved, idle, ann, false), (Platter::Texts{"No Issues Found", std::nullopt, false}))
        << "a resolved one is headed by what the account's password is now";
}

// A change-password button needs a website and an account that isn't mock data. Hide or unhide is
// withheld while the change runs, and a fixed or resolved recommendation has no buttons left.
TEST(SecurityRecommendationPlatterTest, ButtonsFollowTheWebsiteTheWarningsOwnHiddenFlagAndTheChange) {
    const auto weak = SecurityListFixture::warned("ann", KRTPasswordWarningIssueTypeWeak);
    auto hiddenHere = SecurityListFixture::warned("bob", KRTPasswordWarningIssueTypeWeak, true);
    // The warning was made hidden and the recommendation is then set to not hidden, so the two
    // disagree. Unhide is still expected, which shows that the button follows the warning's flag.
    hiddenHere.setHidden(false);
    KRTSavedAccount::Fields noSite;
    noSite.user = "cy";
    noSite.password = "pw";
    // Built straight from a warning because the saved account must have no site. Without one there
    // is nowhere to change the password, and hiding is what remains.
    const VXSecurityRecommendation siteless(std::make_shared<const KRTPasswordWarning>(KRTSavedAccount::make(noSite), KRTPasswordWarningIssueTypeWeak));
    VXAccount::MockData mockData;
    mockData.user = "dee";
    // The mock account is given a domain and a site on purpose: its missing change-password button
    // then can't be put down to a missing website.
    mockData.userVisibleDomain = mockData.highLevelDomain = "shop.example";
    mockData.sites = {"shop.example"};
    const VXAccount mock(mockData);

    // The table below holds references to these three, so they must be declared before it and
    // outlive it.
    ReportingManager idle, running, done;
    running.processing = accountOf(weak);
    // No account is being processed here, so the result alone must empty the button list.
    done.result = TaskStatus::passwordFullyCommittedToVaultring();
    const struct {
        const char* name;
        VXSecurityRecommendation recommendation;
        const ReportingManager& manager;
        VXAccount account;
        std::vector<Button> buttons;
    } cases[] = {
        {"open", weak, idle, accountOf(weak), {Button::changePassword, Button::hide}},
        {"hidden by its warning", hiddenHere, idle, accountOf(hiddenHere), {Button::changePassword, Button::unhide}},
        {"no website", siteless, idle, accountOf(siteless), {Button::hide}},
        {"mock data", weak, idle, mock, {Button::hide}},
        {"running", weak, running, accountOf(weak), {Button::changePassword}},
        {"fixed", weak, done, accountOf(weak), {}},
        {"resolved", weak.resolved(weak.savedAccount()), idle, accountOf(weak), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Platter::buttons(c.recommendation, c.manager, c.account), c.buttons) << c.name;

}

TEST(SecurityRecommendationPlatterTest, HidingClosesTheDetailsByTheWindowsWidthAndWhetherHiddenOnesAreListed) {
    using SizeClass = UserInterfaceSizeClass;
    // The listing flag works in opposite ways for the two widths. A compact window closes the
    // details when hidden ones are listed, a regular one when they are not, and an unknown width
    // closes them in neither case. For example, regular with true gives false, and compact with
    // true gives true.
    const struct {
        std::optional<SizeClass> sizeClass;
        bool listed;
        bool dismisses;
    } cases[] = {
        {SizeClass::compact, true, true}, {SizeClass::compact, false, false}, {SizeClass::regular, true, false},
        {SizeClass::regular, false, true}, {std::nullopt, true, false},       {std::nullopt, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Platter::dismissesAfterHiding(c.sizeClass, c.listed), c.dismisses) << c.listed;
}

// The view tests use the fixture's store, scheduler and directory, whereas the plain tests above
// need just its static warned().
class SecurityRecommendationPlatterViewTest : public SecurityListFixture {};

TEST_F(SecurityRecommendationPlatterViewTest, HidingHidesThisRecommendationAndClosesARegularWindowsDetails) {
    const auto weak = warned("ann", KRTPasswordWarningIssueTypeWeak);
    auto manager = std::make_shared<ReportingManager>();
    // Must precede the Inspector, because the platter looks the manager up in the dependency store
    // rather than receiving it as a member.
    VXDependencyStoreProxy::Scope scope(managing(manager));
    // Captured by reference in the dismiss action, so the test can count how often the platter
    // asks to be closed.
    int dismissed = 0;
    const auto environment = EnvironmentValues()
                                 .with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular))
                                 .with(env::dismiss, DismissAction{[&] { ++dismissed; }});
    Inspector ui(Element(Platter{VXCombinedAccountDetailsModel::make(accountOf(weak)), weak, store, false}), environment);
    EXPECT_EQ(ui.byId("SecurityRecommendationPlatterTitle").text(), "Weak Password");
    EXPECT_TRUE(ui.byId("SecurityRecommendationPlatterChangePassword").exists());
    // Asserted rather than expected: if the press did nothing, the wait below would run to its
    // full time limit for no purpose.
    ASSERT_TRUE(ui.byId("SecurityRecommendationPlatterHide").press());
    // Hiding need not be finished when press() returns, so the scheduler is run until the details
    // are dismissed, for at most 20 seconds. The regular width leads to a dismissal only while
    // hidden ones aren't listed.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return dismissed > 0; }, std::chrono::seconds(20)));
    // Compares the whole list, so hiding another recommendation, or this one twice, would fail as
    // well.
    EXPECT_EQ(store->hidden, std::vector<std::string>{weak.id()});

    manager->processing = accountOf(weak);
    // The field was assigned directly, so the change has to be announced by its address before
    // update() can be expected to show the progress.
    manager->changed(&manager->processing);
    ui.update();
    EXPECT_TRUE(ui.byId("SecurityRecommendationPlatterProgress").exists());
    EXPECT_FALSE(ui.byId("SecurityRecommendationPlatterHide").exists()) << "no hiding while the change runs";
}

// The platter opens with the account's header icon; its texts grow with the text size up to
// 400 points at the default size; its buttons sit side by side where they fit, else stacked.
TEST_F(SecurityRecommendationPlatterViewTest, TheIconTextWidthAndButtonArrangementsFollowTheAccountAndTheTextSize) {
    const auto weak = warned("ann", KRTPasswordWarningIssueTypeWeak);
    auto manager = std::make_shared<ReportingManager>();
    VXDependencyStoreProxy::Scope scope(managing(manager));
    auto model = VXCombinedAccountDetailsModel::make(accountOf(weak));
    // The larger size scales the limit by 23/17, giving about 541.18 points. The widths are
    // compared exactly as doubles, so the order of the multiplication and division can matter to
    // the last digit.
    for (const auto& [size, width] : {std::pair{DynamicTypeSize::large, 400.0}, std::pair{DynamicTypeSize::xxxLarge, 400.0 * 23 / 17}}) {
        Inspector ui(Element(Platter{model, weak, store, false}), EnvironmentValues().with(env::dynamicTypeSize, size));
        const auto icon = ui.byId("SecurityRecommendationPlatterIcon").byType<VXAccountIcon>();
        ASSERT_TRUE(icon.exists());
        // The cast is unchecked. It holds because byType() matched a VXAccountIcon and the
        // assertion above stops the test when none was found.
        const auto& drawn = static_cast<const ViewBoxOf<VXAccountIcon>&>(*icon->element->view).view();
        EXPECT_EQ(drawn.placement, VXAccountIcon::Placement::accountHeader);
        EXPECT_EQ(drawn.domain, accountOf(weak).userVisibleDomain());
        EXPECT_FALSE(drawn.sharedAccountBadgeConfiguration);

        std::optional<double> textWidth;
        // Climbs from the title towards the root and stops at the nearest ancestor whose frame has
        // a maximum width. If none has one, textWidth stays empty and the comparison fails.
        for (const Node* n = ui.byId("SecurityRecommendationPlatterTitle").shared().get(); n && !textWidth; n = n->parent)
            if (const auto frame = n->frame(); frame && frame->maxWidth) textWidth = frame->maxWidth;
        EXPECT_EQ(textWidth, width);

        const auto arrangements = ui.byId("SecurityRecommendationPlatterButtons").children();
        ASSERT_EQ(arrangements.size(), 2u) << "side by side, then stacked";
        // Both arrangements are present in the tree, so the button is looked up inside each of
        // them. A lookup from the root couldn't tell which one lacks it.
        for (const auto& arrangement : arrangements) EXPECT_TRUE(arrangement.byId("SecurityRecommendationPlatterHide").exists());
    }
}

// Where the warning allows an automatic change, the platter's control is the menu of the
// automatic and the manual change; else it is the manual button alone.
TEST_F(SecurityRecommendationPlatterViewTest, TheChangePasswordControlOffersTheAutomaticChangeOnlyWhereTheWarningAllowsIt) {
    // The home is redirected before the setting is written, and the setting is removed before the
    // home is restored, so both act under the fixture's directory.
    outside::xdg::setHomeOverrideForTesting(directory.path());
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised);
    auto manager = std::make_shared<ReportingManager>();
    VXDependencyStoreProxy::Scope scope(managing(manager));
    // The switch is on and the warning is the same in both rounds, so the platter's last member
    // alone decides whether the automatic item appears.
    for (bool pageKnown : {true, false}) {
        Inspector ui(Element(Platter{VXCombinedAccountDetailsModel::make(accountOf(leaked)), leaked, store, pageKnown}));
        EXPECT_EQ(bool(ui.byId("ChangePasswordAutomaticallyMenuItem")), pageKnown) << pageKnown;
        EXPECT_TRUE(ui.byId("VXChangePasswordOnWebsiteButton")) << "the manual change is always there";
    }
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

// The offer follows the feature switch and the warning; whether the language model can be used
// now is for the manager to tell when the change is asked for.
TEST_F(SecurityRecommendationPlatterViewTest, TheAutomaticChangeIsOfferedByTheFeatureSwitchAndTheWarningWhateverTheLanguageModel) {
    outside::xdg::setHomeOverrideForTesting(directory.path());
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised);
    // The first two cases differ just in the model's availability and expect the same offer. Each
    // of the other three spoils one condition: the switch, the known page or the unresolved state.
    const struct {
        const char* name;
        bool featureOn;
        bool modelAvailable;
        VXSecurityRecommendation recommendation;
        bool pageKnown;
        bool offers;
    } cases[] = {
        {"on, model available", true, true, leaked, true, true},
        {"on, model unavailable", true, false, leaked, true, true},
        {"off, model available", false, true, leaked, true, false},
        {"on, no change-password page", true, true, leaked, false, false},
        {"on, resolved", true, true, leaked.resolved(leaked.savedAccount()), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in each round, so the case with the switch off meets an explicit false and not
        // the value left by the round before.
        vx_defaults()->setBool(c.featureOn, "KRTAutomaticPasswordChangesEnabled");
        auto manager = std::make_shared<ReportingManager>();
        if (!c.modelAvailable) manager->available = outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::DeviceNotEligible, "");
        // Declared before the Inspector, so it is destroyed after it at the end of the round and
        // the view has its manager for as long as it lives.
        VXDependencyStoreProxy::Scope scope(managing(manager));
        // The static rule and the rendered menu are held to the same expectation, so the view
        // can't drift from the rule unnoticed.
        EXPECT_EQ(Platter::offersAutomaticChange(*manager, c.recommendation, c.pageKnown, outside::Date::now()), c.offers);
        Inspector ui(Element(Platter{VXCombinedAccountDetailsModel::make(accountOf(c.recommendation)), c.recommendation, store, c.pageKnown}));
        EXPECT_EQ(bool(ui.byId("ChangePasswordAutomaticallyMenuItem")), c.offers);
    }
    // The loop uses expectations, which don't leave the test when they fail, so this clean-up is
    // still reached and later tests don't inherit the switch.
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST_F(SecurityRecommendationPlatterViewTest, AnAutomaticChangeOfTheAccountThatFailedForGoodIsReportedOnThePlatter) {
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised);
    auto manager = std::make_shared<ReportingManager>();
    VXDependencyStoreProxy::Scope scope(managing(manager));
    // Built before the change starts, so the platter sees it begin and end, as it would with the
    // details open.
    Inspector ui(Element(Platter{VXCombinedAccountDetailsModel::make(accountOf(leaked)), leaked, store, true}));
    manager->processing = accountOf(leaked);
    manager->setRunning(true);
    // Lets the platter take in the running state before the failure arrives. No alert may show
    // yet.
    ui.update();
    EXPECT_FALSE(ui.alert());
    manager->processing.reset();
    // The account is cleared and the result stored before setRunning(false), so that whoever
    // reacts to the end of the change already finds the final outcome.
    manager->result = TaskStatus::failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue});
    manager->setRunning(false);
    ui.update();
    // Asserted because the title read next needs an alert to belong to. That title comes from the
    // error code in the result, not from the recommendation.
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "Incorrect Password");
    EXPECT_EQ(ui.byId("SecurityRecommendationPlatterTitle").text(), "Compromised Password") << "the platter stays beneath the alert";
}

}  // namespace
