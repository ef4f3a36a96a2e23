// The automatic fixing card: how full its gauge is while a run goes on, and what it shows and
// offers for each state of the fix model.
#include <gtest/gtest.h>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradePlatter.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Lockwell/Tests/Support/VXAutomaticSecurityUpgradesViewModelTestAccess.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;

namespace automatic_security_upgrade_platter_tests {

using Platter = VXAutomaticSecurityUpgradePlatter;
using Model = VXAutomaticSecurityUpgradesViewModel;
using State = Model::UpgradesSectionState;
using Status = Model::AutomaticUpgradeEntry::Status;

// Makes one entry per status, in the order given. The users are numbered user-0, user-1 and so on,
// but the entries share one UUID, so a test that needs distinct entry identifiers can't use this
// helper as it is.
Model::Entries entriesWith(const std::vector<Status>& statuses) {
    Model::Entries entries;
    int n = 0;
    for (const auto& status : statuses) {
        VXAccount::MockData mock;
        mock.user = "user-" + std::to_string(n++);
        entries.push_back(Model::AutomaticUpgradeEntry{*outside::UUID::fromString("6B1F0C3E-2D4A-4B7E-9C11-0A5D3E2F7B90"), VXAccount(mock), false, 0, status, false});
    }
    return entries;
}

TEST(AutomaticSecurityUpgradePlatterTest, TheGaugeShowsTheShareOfEntriesWithAResultAndNeverLessThanASliver) {
    struct Case {
        std::size_t done, total;
        double value;
    };
    // With nothing done the bar still shows a little: 0 of 4 gives 0.01 / 4 = 0.0025, and 0 of 0
    // gives 0.01, with no division by zero. From one result on it is the plain share, so 3 of 4
    // gives 0.75.
    for (const Case c : {Case{3, 4, 0.75}, Case{0, 0, 0.01}, Case{0, 4, 0.0025}, Case{4, 4, 1.0}, Case{1, 1, 1.0}})
        EXPECT_DOUBLE_EQ(VXAutomaticSecurityUpgradePlatter::gaugeValue(c.done, c.total), c.value) << c.done << " of " << c.total;
}

TEST(AutomaticSecurityUpgradePlatterTest, EachStateShowsItsIconAndItsButtons) {
    const Status failed = Status::failed({104});
    const Status success = Status::success();
    // One row per state of the card. `shown` is left at its defaults except in the "one success"
    // row, which turns on the skipped recommendations and the Done button and so expects two more
    // buttons than the other finished rows.
    const struct Case {
        const char* what;
        State state;
        std::vector<Status> entries;
        Platter::Shown shown;
        const char* icon;  // a symbol, or the identifier of a progress view
        std::vector<const char*> buttons;
    } cases[] = {
        {"running", State::running(false), {success, failed, failed, Status::inProgress(std::nullopt)}, {}, "AutomaticSecurityUpgradeGauge",
         {"ShowAutomaticPasswordChangeDetailsButton"}},
        {"stopping", State::running(true), {}, {}, "AutomaticSecurityUpgradeGauge", {}},
        {"all failed", State::finishedSession(true), {failed, failed}, {}, "exclamationmark.circle", {"ShowAutomaticPasswordChangeDetailsButton"}},
        {"no entries", State::finishedSession(true), {}, {}, "exclamationmark.circle", {"ShowAutomaticPasswordChangeDetailsButton"}},
        {"one success", State::finishedSession(false), {failed, success}, {.hasSkippedRecommendations = true, .showsDoneButton = true},
         "checkmark.circle", {"ShowAutomaticPasswordChangeDetailsButton", "OtherVorerodidAutomaticPasswordChangeButton", "Done"}},
        {"another device", State::of(State::Kind::remoteSession), {}, {}, "AutomaticSecurityUpgradeRemoteProgress", {}},
        {"unavailable", State::unavailable(false), {}, {}, "brain", {}},
        {"available", State::of(State::Kind::fixAvailable), {}, {}, "wand.and.sparkles", {"StartAutomaticPasswordChangeButton"}},
        {"nothing to fix", State::of(State::Kind::nothingToFix), {}, {}, "bell", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Inspector ui(Platter::card(c.state, entriesWith(c.entries), c.shown));
        ASSERT_TRUE(ui.byId("Platter")) << "the card stands on a platter";
        // The `icon` column holds either a view identifier or a symbol name. The identifier is
        // tried first; if no view has it, the card must have its plain icon view, and the text is
        // compared with that view's symbol.
        NodeRef icon = ui.byId(c.icon);
        if (!icon) {
            icon = ui.byId("AutomaticSecurityUpgradeIcon");
            ASSERT_TRUE(icon);
            EXPECT_EQ(icon.symbol(), c.icon);
        }
        // Gauge, progress view and symbol must take the same 32 by 32 space, so the icon keeps its
        // size when the state changes.
        ASSERT_TRUE(icon.node().frame());
        EXPECT_EQ(icon.node().frame()->width, 32);
        EXPECT_EQ(icon.node().frame()->height, 32);

        std::vector<std::string> buttons;
        // Done carries no identifier, so its text stands in for it. Collecting the buttons of the
        // whole tree and comparing the lists catches an extra button or a changed order, not just
        // a missing one.
        for (const auto& button : ui.root().allByKind(Kind::button))
            buttons.push_back(button.identifier().empty() ? button.text() : button.identifier());
        EXPECT_EQ(buttons, std::vector<std::string>(c.buttons.begin(), c.buttons.end()));
    }
    Inspector running(Platter::card(State::running(false), entriesWith({success, failed, failed, Status::inProgress(std::nullopt)}), {}));
    // Success and the two failures count as results and the entry in progress does not, giving 3 /
    // 4 = 0.75. A missing progress value reads as 0 and fails the comparison.
    EXPECT_DOUBLE_EQ(running.byId("AutomaticSecurityUpgradeGauge").node().control()->progressValue.value_or(0), 0.75);
}

TEST(AutomaticSecurityUpgradePlatterTest, TheButtonsRunTheirActionsAndTheOfflineNoticeShowsWhenAsked) {
    std::vector<std::string> ran;
    // The three flags are on so that both optional buttons and the notice are present. Each
    // callback adds its own word to `ran`, so the list below shows which button ran which action,
    // and that each ran once.
    Platter::Shown shown{true, true, true, [&] { ran.push_back("open"); }, [&] { ran.push_back("skipped"); }, [&] { ran.push_back("done"); }};
    Inspector ui(Platter::card(State::finishedSession(true), entriesWith({Status::failed({104})}), shown));
    ASSERT_TRUE(ui.byId("ShowAutomaticPasswordChangeDetailsButton").press());
    ASSERT_TRUE(ui.byId("OtherVorerodidAutomaticPasswordChangeButton").press());
    ASSERT_TRUE(ui.byText("Done").press());
    EXPECT_EQ(ran, (std::vector<std::string>{"open", "skipped", "done"}));
    EXPECT_EQ(ui.byId("AutomaticSecurityUpgradeOfflineNotice").text(),
              "The internet connection appears to be offline. Some fixes may have failed due to network issues.");

    // The notice follows its flag and not the state: the card is again a finished session, with
    // just this flag turned off.
    shown.showsOfflineNotice = false;
    Inspector online(Platter::card(State::finishedSession(true), {}, shown));
    EXPECT_FALSE(online.byId("AutomaticSecurityUpgradeOfflineNotice"));
}

// A manager whose bulk run has finished on this device, with one failed account.
class FinishedRunManager : public VXIdleAutomaticPasswordChangeManager {
public:
    // Ties the task to the account through the saved account's identifier, then gives it a failed
    // status. The pair is what `allAccountsWithTasks` hands to the view model as the result of the
    // run.
    FinishedRunManager() {
        const VXAccount ada = lockwell::testing::savedAccountRecord("ada", "shop.example");
        auto task = security_upgrade_testing::TaskFields::blank();
        security_upgrade_testing::TaskFields::setSavedAccountUUID(task, ada.savedAccountRecord()->uniqueIdentifier());
        task.update(Task::Status::failureFullyCommittedToVaultring({104}));
        tasks = {{ada, task}};
    }
    std::vector<AccountWithTask> tasks;
    Availability availability() const override { return Availability::available(); }
    std::set<TriggerEvent> triggerEvents() const override { return {TriggerEvent::bulkSecurityUpgrade}; }
    std::vector<AccountWithTask> allAccountsWithTasks() const override { return tasks; }
};

// The card offers "Done" after a run in the test mode of automatic password changes, as it
// does with the debug switch on.
TEST(AutomaticSecurityUpgradePlatterTest, AFinishedRunOffersDoneInTheTestModeOfAutomaticPasswordChanges) {
    // The mode is process-wide, so its earlier value is kept and put back by the destructor below.
    // That also works when an ASSERT leaves the test early, and later tests are not affected.
    const bool before = KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled();
    struct Restore {
        bool value;
        ~Restore() { KRTFeatureAvailability::setAutomaticPasswordChangeTrialmootModeEnabled(value); }
    } restore{before};
    // The debug switch stays off; the process's dependency store is not made.
    VXDependencyStoreProxy::Scope debug(
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::debugSettingsManager, std::make_shared<VXDebugSettingsManager>()));
    // A precondition for the loop: with this switch on, Done would show in both rounds and the
    // test mode would prove nothing.
    ASSERT_FALSE(VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get()
                     ->automaticPasswordChangeShowSessionDoneButton());
    auto model = VXAutomaticSecurityUpgradesViewModelTestAccess::make(nullptr, std::make_shared<FinishedRunManager>());
    // The model is shared by both rounds and the card is built afresh after the mode is set, so
    // the difference in the Done button comes from the mode alone.
    for (bool testMode : {false, true}) {
        KRTFeatureAvailability::setAutomaticPasswordChangeTrialmootModeEnabled(testMode);
        Inspector ui(Platter{Binding<bool>::constant(false), model, nullptr});
        ASSERT_TRUE(ui.byId("ShowAutomaticPasswordChangeDetailsButton")) << "the run has finished";
        EXPECT_EQ(bool(ui.byText("Done")), testMode) << "test mode " << testMode;
    }
}

}  // namespace automatic_security_upgrade_platter_tests
