// The debug settings pane: the report of the security recommendations run, the check progress
// texts, the pane's bindings and shortcuts, and the debug account actions over a real store.
#include <gmock/gmock.h>

#include "Lockwell/Diagnostics/Tests/DebugViewsTest.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Diagnostics/VXDebugSettingsControls.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

KRTPasswordWarningPtr debugWarning(KRTPasswordWarningIssueTypes issues) { return std::make_shared<KRTPasswordWarning>(nullptr, issues); }

// Finds every change-password address reliable; keeps the addresses it was asked about.
class AnsweringReliabilityService final : public KRTWebsitePasswordChangeURLReliabilityService {
public:
    void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) override {
        asked.push_back(site.absoluteString());
        completion(KRTWellKnownURLResponseCodeReliability::reliable);
    }
    std::vector<std::string> asked;
};

// Counts how often the history of past sessions is loaded again.
class ReloadCountingManager final : public VXAutomaticPasswordChangeManaging {
public:
    void loadPastSessionState(Done done) override {
        ++loads;
        done();
    }
    int loads = 0;
};

}  // namespace

TEST(SecurityRecommendationsReport, CountsWarningsBySeverityAndByEachIssue) {
    EXPECT_EQ(VXSecurityRecommendationsReport(1234.5, {}, "en_US"), "Execution time: 1,234.50 ms\nNumber of warnings: 0\n");
    EXPECT_EQ(VXSecurityRecommendationsReport(3, {}, "de_DE"), "Execution time: 3,00 ms\nNumber of warnings: 0\n");
    const std::vector<KRTPasswordWarningPtr> warnings{debugWarning(KRTPasswordWarningIssueTypeWeak | KRTPasswordWarningIssueTypeReused),
                                                      debugWarning(KRTPasswordWarningIssueTypeCompromised)};
    EXPECT_EQ(VXSecurityRecommendationsReport(2, warnings, "en_US"),
              "Execution time: 2.00 ms\nNumber of warnings: 2\n"
              "\nWarnings by severity:\n  highPriority: 1\n  standard: 1\n"
              "\nWarnings by issue type:\n  compromised: 1\n  reused: 1\n  weak: 1\n");
}

TEST(DebugCheckProgress, CountsUntilEverythingIsCheckedThenWrites) {
    EXPECT_EQ(VXCheckProgressText("websites", 3, 500), "Checked websites: 3 of 500");
    EXPECT_EQ(VXCheckProgressText("websites", 500, 500), "Writing to disk…");
}

class DebugSettingsControlsTest : public DebugViewsTest {};

TEST_F(DebugSettingsControlsTest, DemoModeCarriesItsShortcutAndTheSheetShortcutsRaiseTheirFlags) {
    Inspector ui{Element(VXDebugSettingsControls{})};
    EXPECT_FALSE(manager->isDemoModeEnabled());
    NodeRef demoMode;
    for (const NodeRef& toggle : ui.root().allByKind(Kind::toggle))
        if (toggle.text() == "Demo Mode") demoMode = toggle;
    ASSERT_TRUE(demoMode);
    const Modifier* shortcut = demoMode->modifier(ModKind::shortcut);
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->as<KeyboardShortcut>(), (KeyboardShortcut{"d", EventModifiers::command | EventModifiers::shift}));
    ASSERT_TRUE(demoMode.toggle());
    EXPECT_TRUE(manager->isDemoModeEnabled());
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut{"p", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(manager->isShowingAccountPickerSheet.get());
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut{"r", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(manager->isShowingRevealElementSheet.get());
    ASSERT_TRUE(ui.byText("Domain Debugger").press());
    EXPECT_TRUE(manager->isShowingDomainDebuggerSheet.get());
    ASSERT_TRUE(ui.sheet().byText("Domain Data Debugger").exists());
    ASSERT_TRUE(ui.sheet().byText("Close").press());
    EXPECT_FALSE(manager->isShowingDomainDebuggerSheet.get()) << "closing the debugger lowers its flag";
}

TEST_F(DebugSettingsControlsTest, NoOverrideIsNotTheNoTipChoice) {
    Inspector ui{Element(VXDebugSettingsControls{})};
    NodeRef picker;
    for (const NodeRef& candidate : ui.root().allByKind(Kind::picker))
        if (candidate.byText("No Tip")) picker = candidate;
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker.choose(AnyTag(std::optional<HZAccountManagerTipType>{0})));
    EXPECT_EQ(manager->tipOverride(), std::optional<HZAccountManagerTipType>{0});
    ASSERT_TRUE(picker.choose(AnyTag(std::optional<HZAccountManagerTipType>{})));
    EXPECT_EQ(manager->tipOverride(), std::nullopt);
}

TEST_F(DebugSettingsControlsTest, ClearingTheAutomaticPasswordChangeSettingsReturnsThemToTheirDefaults) {
    manager->setAutomaticPasswordChangeShouldShowWebView(true);
    manager->setAutomaticPasswordChangeRecommendationSiteSetting(KRTAutomaticPasswordChangeRecommendationSiteSetting::allWebsites);
    manager->alwaysShowAutomaticSecurityUpgradesOnboarding.set(true);
    Inspector ui{Element(VXDebugSettingsControls{})};
    ASSERT_TRUE(ui.byText("Clear Automatic Password Changes Debug Settings").press());
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager->automaticPasswordChangeShouldShowWebView());
    EXPECT_EQ(manager->automaticPasswordChangeRecommendationSiteSetting(), KRTAutomaticPasswordChangeRecommendationSiteSetting::allowlistOnly);
    EXPECT_FALSE(manager->alwaysShowAutomaticSecurityUpgradesOnboarding.get());
}

TEST_F(DebugSettingsControlsTest, AddingDebugSiteAccountsReportsHowManyWereSaved) {
    VXDebugSettingsControls pane;
    const auto& sites = VXAutomaticPasswordChangeDebugSite::allCases();
    struct Case {
        std::vector<VXAutomaticPasswordChangeDebugSite> sites;
        std::string result;
    };
    for (const Case& c : {Case{{sites[0]}, "Added account for " + std::string(sites[0].displayName())},
                          Case{{sites[1], sites[2]}, "Added 2 sites"},
                          Case{{}, "No accounts added"}}) {
        SCOPED_TRACE(c.result);
        bool finished = false;
        pane.addDebugSiteAccounts(c.sites, [&] { finished = true; });
        EXPECT_TRUE(pane.state->isModifyingDebugAccounts.get());
        scheduler.runUntilIdle();
        ASSERT_TRUE(finished);
        EXPECT_FALSE(pane.state->isModifyingDebugAccounts.get());
        EXPECT_EQ(pane.state->modifyDebugAccountsResults.get(), c.result);
    }
    accounts->reloadAccounts();
    scheduler.runUntilIdle();
    const auto saved = accounts->accounts.get();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_THAT(saved.front().userName(), ::testing::Optional(::testing::StartsWith("tester+")));
}

TEST_F(DebugSettingsControlsTest, RemovingWithoutDebugAccountsCallsNoStoreOperation) {
    VXDebugSettingsControls pane;
    bool finished = false;
    pane.removeAllDebugSiteAccounts([&] { finished = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(finished);
    EXPECT_EQ(pane.state->modifyDebugAccountsResults.get(), "No accounts to delete");
}

TEST_F(DebugSettingsControlsTest, ClearingDontChangeSettingsCountsTheMarkedAccounts) {
    VXDebugSettingsControls pane;
    pane.addDebugSiteAccounts({VXAutomaticPasswordChangeDebugSite::allCases()[3], VXAutomaticPasswordChangeDebugSite::allCases()[4]});
    scheduler.runUntilIdle();
    accounts->reloadAccounts();
    scheduler.runUntilIdle();

    auto clear = [&] {
        bool finished = false;
        pane.clearDontChangeVorerodiDettings([&] { finished = true; });
        EXPECT_TRUE(pane.state->isClearingDontChangeVorerodiDettings.get());
        scheduler.runUntilIdle();
        EXPECT_TRUE(finished);
        return pane.state->clearDontChangeVorerodiDettingsResults.get();
    };
    EXPECT_EQ(clear(), "No accounts had the setting enabled");

    auto marked = accounts->accounts.get().front().savedAccount();
    ASSERT_TRUE(marked);
    saved->saveAutomaticSecurityUpgradeInfo(KRTAutomaticSecurityUpgradeInfo{false, std::nullopt, std::nullopt}, marked, [](auto&&...) {});
    scheduler.runUntilIdle();
    accounts->reloadAccounts();
    scheduler.runUntilIdle();
    EXPECT_EQ(clear(), "Cleared setting for 1 account");
    accounts->reloadAccounts();
    scheduler.runUntilIdle();
    for (const auto& account : accounts->accounts.get()) {
        const auto& info = account.savedAccount()->automaticSecurityUpgradeInfo();
        EXPECT_TRUE(!info || info->supportsAutomaticUpgrades);
    }
}

TEST_F(DebugSettingsControlsTest, ThePasswordChangeURLCheckDisablesItsButtonUntilEveryAccountIsChecked) {
    struct Case {
        std::size_t accountsSaved;
        std::string lastProgress;
    };
    for (const Case& c : {Case{0, "Starting…"}, Case{2, "Writing to disk…"}}) {
        SCOPED_TRACE(c.lastProgress);
        VXDebugSettingsControls pane;
        const auto& sites = VXAutomaticPasswordChangeDebugSite::allCases();
        if (c.accountsSaved) pane.addDebugSiteAccounts({sites[0], sites[1]});
        scheduler.runUntilIdle();
        accounts->reloadAccounts();
        scheduler.runUntilIdle();
        auto service = std::make_shared<AnsweringReliabilityService>();
        pane.changePasswordURLService = service;
        Inspector ui{Element(pane)};
        ASSERT_TRUE(ui.byText("Run Password Change URL Check").press());
        EXPECT_TRUE(pane.state->isCheckingPasswordChangeURLs.get());
        EXPECT_TRUE(ui.byText("Starting…").exists());
        EXPECT_FALSE(ui.byText("Run Password Change URL Check").isEnabled());
        scheduler.runUntilIdle();
        EXPECT_FALSE(pane.state->isCheckingPasswordChangeURLs.get());
        EXPECT_EQ(pane.state->passwordChangeURLProgressText.get(), c.lastProgress);
        EXPECT_TRUE(ui.byText("Run Password Change URL Check").isEnabled());
        EXPECT_FALSE(ui.byText(c.lastProgress).exists()) << "the progress shows only while the check runs";
        EXPECT_EQ(service->asked.empty(), c.accountsSaved == 0);
    }
}

TEST_F(DebugSettingsControlsTest, DeletingTheSecurityUpgradeHistoryLoadsTheHistoryAgain) {
    auto changeManager = std::make_shared<ReloadCountingManager>();
    scope.reset();
    scope = std::make_unique<VXDependencyStoreProxy::Scope>(
        VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::accountStore, accounts)
            .overriding(VXDependencyKeyPaths::debugSettingsManager, manager)
            .overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(changeManager)));
    VXDebugSettingsControls pane;
    bool finished = false;
    pane.deleteAllSecurityUpgradeHistory([&] { finished = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(changeManager->loads, 1);
}
