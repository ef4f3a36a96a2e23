// The debug settings pane: the report of the security recommendations run, the check progress
// texts, the pane's bindings and shortcuts, and the debug account actions over a real store.
#include <gmock/gmock.h>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/Diagnostics/Tests/DebugViewsTest.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Diagnostics/VXDebugSettingsControls.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordEvaluationsCacheStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXDebugSettingsControlsTestAccess.h"

using namespace outside::ui;

namespace {

// The warning has no account, because the report is made from the issues and their severity alone.
KRTPasswordWarningPtr debugWarning(KRTPasswordWarningIssueTypes issues) { return std::make_shared<KRTPasswordWarning>(nullptr, issues); }

// Keeps each question unanswered until `answerAll`; keeps the hosts it was asked about.
struct HeldAnswers {
    std::vector<std::string> askedHosts;
    std::vector<std::function<void()>> answers;
    void answerAll() {
        // The list is moved out before the answers run, because an answer may lead to another
        // question, and adding to a vector while it is being walked would invalidate the loop.
        // Questions added meanwhile wait for the next call.
        auto pending = std::move(answers);
        for (auto& answer : pending) answer();
    }
};

// Finds every change-password address reliable, once answered.
class HoldingReliabilityService final : public KRTWebsitePasswordChangeURLReliabilityService {
public:
    explicit HoldingReliabilityService(std::shared_ptr<HeldAnswers> held) : held_(std::move(held)) {}
    // Does not complete within the call: the completion is copied into a stored closure, so a test
    // can look at the pane while the question is still open.
    void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) override {
        held_->askedHosts.push_back(site.host().value_or(""));
        held_->answers.push_back([completion] { completion(KRTWellKnownURLResponseCodeReliability::reliable); });
    }

private:
    std::shared_ptr<HeldAnswers> held_;
};

// Names no endpoints for any site, once answered.
class HoldingEndpointsService final : public KRTWebsitePasskeyEndpointsService {
public:
    // The base needs its full configuration even though fetchPasskeyEndpoints is overridden and
    // passes nothing on to it.
    explicit HoldingEndpointsService(std::shared_ptr<HeldAnswers> held)
        : KRTWebsitePasskeyEndpointsService(outside::URLSessionConfiguration::ephemeral(), 2048, 65536, std::chrono::seconds(6)),
          held_(std::move(held)) {}
    void fetchPasskeyEndpoints(const outside::URL& site, Completion completion) override {
        held_->askedHosts.push_back(site.host().value_or(""));
        // An answer of nullopt is still an answer, so the check can count the site as done without
        // any endpoints.
        held_->answers.push_back([completion] { completion(std::nullopt); });
    }

private:
    std::shared_ptr<HeldAnswers> held_;
};

// Counts how often the history of past sessions is loaded again.
class ReloadCountingManager final : public VXIdleAutomaticPasswordChangeManager {
public:
    // Calls done at once, so the deletion that waits for the reload can finish, and leaves the
    // base's own loading out.
    void loadPastSessionState(Done done) override {
        ++loads;
        done();
    }
    int loads = 0;
};

}  // namespace

TEST(SecurityRecommendationsReport, CountsWarningsBySeverityAndByEachIssue) {
    // The time has two decimals and follows the locale: 1234.5 becomes "1,234.50" in English, and
    // 3 becomes "3,00" in German. Without warnings both breakdowns are left out, headings
    // included.
    EXPECT_EQ(VXSecurityRecommendationsReport(1234.5, {}, "en_US"), "Execution time: 1,234.50 ms\nNumber of warnings: 0\n");
    EXPECT_EQ(VXSecurityRecommendationsReport(3, {}, "de_DE"), "Execution time: 3,00 ms\nNumber of warnings: 0\n");
    // Two warnings carry three issues between them. Each warning counts once by severity, which
    // gives 1 and 1, while the first counts under both weak and reused, so the issue lines add up
    // to 3.
    const std::vector<KRTPasswordWarningPtr> warnings{debugWarning(KRTPasswordWarningIssueTypeWeak | KRTPasswordWarningIssueTypeReused),
                                                      debugWarning(KRTPasswordWarningIssueTypeCompromised)};
    EXPECT_EQ(VXSecurityRecommendationsReport(2, warnings, "en_US"),
              "Execution time: 2.00 ms\nNumber of warnings: 2\n"
              "\nWarnings by severity:\n  highPriority: 1\n  standard: 1\n"
              "\nWarnings by issue type:\n  compromised: 1\n  reused: 1\n  weak: 1\n");
}

TEST(DebugCheckProgress, CountsUntilEverythingIsCheckedThenWrites) {
    EXPECT_EQ(VXCheckProgressText("websites", 3, 500), "Checked websites: 3 of 500");
    // When the count reaches the total the text changes from a number to the writing step, so "500
    // of 500" is never shown.
    EXPECT_EQ(VXCheckProgressText("websites", 500, 500), "Writing to disk…");
}

class DebugSettingsControlsTest : public DebugViewsTest {};

TEST_F(DebugSettingsControlsTest, DemoModeCarriesItsShortcutAndTheSheetShortcutsRaiseTheirFlags) {
    Inspector ui{Element(VXDebugSettingsControls{})};
    // Checked first, so that the toggle further down is known to have changed the setting.
    EXPECT_FALSE(manager->isDemoModeEnabled());
    NodeRef demoMode;
    for (const NodeRef& toggle : ui.root().allByKind(Kind::toggle))
        if (toggle.text() == "Demo Mode") demoMode = toggle;
    // The toggle is searched for by its text, so this assertion catches a renamed or missing one
    // before its modifiers are read.
    ASSERT_TRUE(demoMode);
    const Modifier* shortcut = demoMode->modifier(ModKind::shortcut);
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->as<KeyboardShortcut>(), (KeyboardShortcut{"d", EventModifiers::command | EventModifiers::shift}));
    ASSERT_TRUE(demoMode.toggle());
    EXPECT_TRUE(manager->isDemoModeEnabled());
    // Sent to the pane as a whole and not to a control, so the shortcut has to be found wherever
    // the pane declares it.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut{"p", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(manager->isShowingAccountPickerSheet.get());
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut{"r", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(manager->isShowingRevealElementSheet.get());
    ASSERT_TRUE(ui.byText("Domain Debugger").press());
    EXPECT_TRUE(manager->isShowingDomainDebuggerSheet.get());
    EXPECT_FALSE(ui.sheet().exists()) << "the window that shows the pane presents the sheets";
}

TEST_F(DebugSettingsControlsTest, NoOverrideIsNotTheNoTipChoice) {
    Inspector ui{Element(VXDebugSettingsControls{})};
    NodeRef picker;
    // The picker is recognized by one of its choices, because the pane may hold several pickers.
    for (const NodeRef& candidate : ui.root().allByKind(Kind::picker))
        if (candidate.byText("No Tip")) picker = candidate;
    ASSERT_TRUE(picker);
    // The tag has to be the optional type itself. An optional holding 0 is the "No Tip" choice,
    // and an empty optional means no override; a tag of the plain type would not tell the two
    // apart.
    ASSERT_TRUE(picker.choose(AnyTag(std::optional<HZAccountManagerTipType>{0})));
    EXPECT_EQ(manager->tipOverride(), std::optional<HZAccountManagerTipType>{0});
    ASSERT_TRUE(picker.choose(AnyTag(std::optional<HZAccountManagerTipType>{})));
    EXPECT_EQ(manager->tipOverride(), std::nullopt);
}

TEST_F(DebugSettingsControlsTest, ClearingTheAutomaticPasswordChangeSettingsReturnsThemToTheirDefaults) {
    // The three settings are first moved away from their defaults; otherwise the checks at the end
    // would hold even if the button did nothing.
    manager->setAutomaticPasswordChangeShouldShowWebView(true);
    manager->setAutomaticPasswordChangeRecommendationSiteSetting(KRTAutomaticPasswordChangeRecommendationSiteSetting::allWebsites);
    manager->alwaysShowAutomaticSecurityUpgradesOnboarding.set(true);
    Inspector ui{Element(VXDebugSettingsControls{})};
    ASSERT_TRUE(ui.byText("Clear Automatic Password Changes Debug Settings").press());
    // The settings are read only after the queue is empty, so the test does not depend on whether
    // the button clears them at once or in a later task.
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
    // One saved account is reported by its site's name, several by their number, and none with a
    // text of its own. The cases use different sites, so together they save 1 + 2 + 0 = 3
    // accounts, the number expected after the loop.
    for (const Case& c : {Case{{sites[0]}, "Added account for " + std::string(sites[0].displayName())},
                          Case{{sites[1], sites[2]}, "Added 2 sites"},
                          Case{{}, "No accounts added"}}) {
        SCOPED_TRACE(c.result);
        bool finished = false;
        pane.addDebugSiteAccounts(c.sites, [&] { finished = true; });
        // The flag must be up as soon as the call returns, before the queue has run. This holds
        // for the empty list too, which has nothing to save.
        EXPECT_TRUE(pane._isModifyingDebugAccounts->get());
        scheduler.runUntilIdle();
        // A fatal check, because the result text means nothing if the completion never came.
        ASSERT_TRUE(finished);
        EXPECT_FALSE(pane._isModifyingDebugAccounts->get());
        EXPECT_EQ(pane._modifyDebugAccountsResults->get(), c.result);
    }
    // The accounts are read again from the underlying store, so the count below is of what was
    // really saved.
    accounts->reloadAccounts();
    scheduler.runUntilIdle();
    const auto saved = accounts->accounts.get();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_THAT(saved.front().userName(), ::testing::Optional(::testing::StartsWith("tester+")));
}

TEST_F(DebugSettingsControlsTest, RemovingWithoutDebugAccountsCallsNoStoreOperation) {
    VXDebugSettingsControls pane;
    bool finished = false;
    // The store is still empty at this point, so the removal has to complete by itself and leave
    // its own text, not one that reports a number of accounts.
    pane.removeAllDebugSiteAccounts([&] { finished = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(finished);
    EXPECT_EQ(pane._modifyDebugAccountsResults->get(), "No accounts to delete");
}

TEST_F(DebugSettingsControlsTest, ClearingDontChangeSettingsCountsTheMarkedAccounts) {
    VXDebugSettingsControls pane;
    // Two different sites give two accounts. No completion is passed, so the drain that follows is
    // what ensures they are saved.
    pane.addDebugSiteAccounts({VXAutomaticPasswordChangeDebugSite::allCases()[3], VXAutomaticPasswordChangeDebugSite::allCases()[4]});
    scheduler.runUntilIdle();
    accounts->reloadAccounts();
    scheduler.runUntilIdle();

    // Runs one clearing from start to end and returns its text. The completion captures a local
    // variable by reference, which works because the queue is drained before the lambda returns.
    auto clear = [&] {
        bool finished = false;
        pane.clearDontChangeVorerodiDettings([&] { finished = true; });
        EXPECT_TRUE(pane._isClearingDontChangeVorerodiDettings->get());
        scheduler.runUntilIdle();
        EXPECT_TRUE(finished);
        return pane._clearDontChangeVorerodiDettingsResults->get();
    };
    // Accounts without upgrade info do not say they support automatic changes: each is saved
    // with the setting lifted, and counted.
    EXPECT_EQ(clear(), "Cleared setting for 2 accounts");
    // The first clearing gave both accounts their upgrade info. They are read again so that the
    // second one sees it and finds nothing left to lift.
    accounts->reloadAccounts();
    scheduler.runUntilIdle();
    EXPECT_EQ(clear(), "No accounts had the setting enabled");

    auto marked = accounts->accounts.get().front().savedAccount();
    // The id is kept so that the marked account can be found again after the reloads without
    // relying on its position in the list.
    const std::string markedID = accounts->accounts.get().front().id();
    ASSERT_TRUE(marked);
    const KRTAutomaticPasswordChangeErrorCode lastError{KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue};
    // The first value, false, says that the account does not support automatic upgrades, which is
    // the state the clearing looks for. The error is stored with it so that the end of the test
    // can tell a lifted setting from info that was replaced as a whole.
    saved->saveAutomaticSecurityUpgradeInfo(KRTAutomaticSecurityUpgradeInfo{false, lastError, outside::Date::fromUnixSeconds(1000)}, marked,
                                            [](auto&&...) {});
    scheduler.runUntilIdle();
    accounts->reloadAccounts();
    scheduler.runUntilIdle();
    // One of the two accounts was marked again, and only that one is counted.
    EXPECT_EQ(clear(), "Cleared setting for 1 account");
    accounts->reloadAccounts();
    scheduler.runUntilIdle();
    for (const auto& account : accounts->accounts.get()) {
        const auto& info = account.savedAccount()->automaticSecurityUpgradeInfo();
        // Fatal, because the optional info is read through in the lines that follow.
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->supportsAutomaticUpgrades);
        // Only the setting is lifted; the last error stays where there was one.
        if (account.id() == markedID) EXPECT_EQ(info->lastUpgradeError, lastError);
        else EXPECT_EQ(info->lastUpgradeError, std::nullopt);
    }
}

// The checks walk the sites of the shared saved-account store, whatever else it holds: the
// test saves two of its own there and holds every answer until it has looked at the pane.
TEST_F(DebugSettingsControlsTest, EachCheckDisablesItsButtonUntilEverySiteOfTheSharedStoreIsChecked) {
    // Pointers to members let one test body run both checks: each names its button, its running
    // flag and its progress text.
    struct Check {
        const char* button;
        VXDebugSettingsControls::ViewState<bool> VXDebugSettingsControls::*checking;
        VXDebugSettingsControls::ViewState<std::string> VXDebugSettingsControls::*progress;
    };
    // The checks read the shared store and not the fixture's saved, so the two sites have to be
    // put there.
    const auto shared = KRTSavedAccountStore::sharedStore();
    for (const char* site : {"https://first-check.example", "https://second-check.example"}) {
        shared->saveUser("robin", "pw-check", site, std::nullopt, std::nullopt, std::nullopt, std::nullopt, [](auto&&...) {});
        // Drained after each save, so the first account is stored before the second is begun.
        scheduler.runUntilIdle();
    }
    for (const Check& check : {Check{"Run Password Change URL Check", &VXDebugSettingsControls::isCheckingPasswordChangeURLs,
                                     &VXDebugSettingsControls::passwordChangeURLProgressText},
                               Check{"Run Passkey Availability Check", &VXDebugSettingsControls::isCheckingPasskeyAvailability,
                                     &VXDebugSettingsControls::passkeyAvailabilityProgressText}}) {
        SCOPED_TRACE(check.button);
        auto held = std::make_shared<HeldAnswers>();
        VXDebugSettingsControls pane;
        // The services are put in before the element is made from the pane, so the check that the
        // button starts asks them and not real sites.
        VXDebugSettingsControlsTestAccess::setServices(pane, std::make_shared<HoldingReliabilityService>(held),
                                                       std::make_shared<HoldingEndpointsService>(held));
        Inspector ui{Element(pane)};
        ASSERT_TRUE(ui.byText(check.button).press());
        EXPECT_FALSE((pane.*check.checking)->get()) << "the run starts as a task of its own";
        // Runs one task only, to catch the moment when the flag is up and the text says
        // "Starting…". Draining the queue here would go past it.
        scheduler.runNext();
        EXPECT_TRUE((pane.*check.checking)->get());
        EXPECT_TRUE(ui.byText("Starting…").exists());
        scheduler.runUntilIdle();
        // Without an open question the loop below would end at once and the test would show
        // nothing about waiting.
        ASSERT_FALSE(held->answers.empty());
        EXPECT_TRUE((pane.*check.checking)->get());
        EXPECT_FALSE(ui.byText(check.button).isEnabled());
        // Answers come in rounds, since answering some questions may let the check ask about
        // further sites. The loop ends when a round leaves no new question.
        while (!held->answers.empty()) {
            held->answerAll();
            scheduler.runUntilIdle();
        }
        // A superset, because the shared store may hold other sites, and the check asks about
        // those as well.
        EXPECT_THAT(held->askedHosts, ::testing::IsSupersetOf({"first-check.example", "second-check.example"}));
        EXPECT_FALSE((pane.*check.checking)->get());
        // The last text stays in the state after the run; it is the lowered flag that takes it off
        // the pane.
        EXPECT_EQ((pane.*check.progress)->get(), "Writing to disk…");
        EXPECT_TRUE(ui.byText(check.button).isEnabled());
        EXPECT_FALSE(ui.byText("Writing to disk…").exists()) << "the progress shows only while the check runs";
    }
}

TEST(DebugCheckProgress, ReachesTheTextInTheOrderOfTheCallsOnTheMainQueue) {
    outside::dispatch::TestScheduler scheduler;
    auto text = std::make_shared<outside::Observable<std::string>>();
    std::vector<std::string> seen;
    // The observation is held in a variable for the length of the test, so that it is still in
    // place when the queue runs.
    auto watching = text->observe([&](const std::string&, const std::string& now) { seen.push_back(now); });
    // Both updates are made before the queue runs, and nothing may be seen until it does. The
    // first, 1 of 3, gives a count; the second, 3 of 3, gives the writing text, and they must
    // arrive in that order.
    VXDebugSettingsControls::updateCheckProgress("websites", 1, 3, text);
    VXDebugSettingsControls::updateCheckProgress("websites", 3, 3, text);
    EXPECT_TRUE(seen.empty());
    scheduler.runUntilIdle();
    EXPECT_THAT(seen, ::testing::ElementsAre("Checked websites: 1 of 3", "Writing to disk…"));
}

// The reload is a later step, after the store has answered: it reads the dependencies the
// deletion began with, not those bound where the answer arrives.
TEST_F(DebugSettingsControlsTest, DeletingTheSecurityUpgradeHistoryLoadsTheHistoryAgainThroughTheManagerItBeganWith) {
    auto changeManager = std::make_shared<ReloadCountingManager>();
    auto other = std::make_shared<ReloadCountingManager>();
    // The old overrides are ended by hand first. Plain assignment would build the new scope before
    // destroying the old one, so the two would overlap and end in the wrong order.
    scope.reset();
    scope = std::make_unique<VXDependencyStoreProxy::Scope>(
        VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::accountStore, accounts)
            .overriding(VXDependencyKeyPaths::debugSettingsManager, manager)
            .overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(other)));
    VXDebugSettingsControls pane;
    bool finished = false;
    {
        // This inner scope covers only the start of the deletion. It has ended by the time the
        // queue runs, so a manager looked up late would be the outer one, other.
        VXDependencyStoreProxy::Scope began(VXDependencyStoreProxy().overriding(
            VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(changeManager)));
        pane.deleteAllSecurityUpgradeHistory([&] { finished = true; });
    }
    scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    // The two counters tell the cases apart: 1 and 0 mean that the manager bound at the start was
    // used, and 0 and 1 would mean that it was looked up again when the answer came.
    EXPECT_EQ(changeManager->loads, 1);
    EXPECT_EQ(other->loads, 0);
}

TEST_F(DebugSettingsControlsTest, ThePasskeyCheckIsOfferedOnlyWhilePasskeyUpgradesArePromoted) {
    for (const bool promoted : {true, false}) {
        SCOPED_TRACE(promoted);
        manager->setIsPromotePasskeyUpgradesEnabled(promoted);
        // A new pane is drawn for each value, after the setting has changed, so the result does
        // not depend on a drawn pane following the change.
        Inspector ui{Element(VXDebugSettingsControls{})};
        EXPECT_EQ(ui.byText("Run Passkey Availability Check").exists(), promoted);
        // The other two buttons must be there for both values, so a pane that failed to draw
        // cannot pass as one that only hides the passkey check.
        EXPECT_TRUE(ui.byText("Run Password Change URL Check").exists());
        EXPECT_TRUE(ui.byText("Delete Password Evaluations Cache").exists());
    }
}

// Each press starts a deletion of its own as a later main-queue task, which clears the cache
// the warning managers use.
TEST_F(DebugSettingsControlsTest, EachDeletionOfTheEvaluationsCacheIsATaskOfItsOwnThatClearsTheManagersCache) {
    Inspector ui{Element(VXDebugSettingsControls{})};
    const auto& cache = KRTPasswordEvaluationsCache::shared();
    // The cache is shared by the whole process and may have been cleared before, so the test
    // compares with the present generation and not with a fixed number.
    const std::uint64_t before = cache->generation();
    ASSERT_TRUE(ui.byText("Delete Password Evaluations Cache").press());
    // Pressed twice without running the queue in between: the generation must rise by 2, so the
    // second press may neither be dropped nor joined to the first.
    ASSERT_TRUE(ui.byText("Delete Password Evaluations Cache").press());
    EXPECT_EQ(cache->generation(), before) << "the button only starts the deletions";
    scheduler.runUntilIdle();
    EXPECT_EQ(cache->generation(), before + 2);
}
