// The automatic fix screens over a scripted manager: the account rows, the fix sheet (start,
// refusals, cancelling, retrying), the history and the list's way into them.
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Tests/Support/InstalledSecurityUpgradeStore.h"
#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticSecurityUpgradeAccountRow.h"
#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsList.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradePlatter.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryView.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesView.h"
#include "Lockwell/SecurityRecommendations/VXIncorrectVorerodidFoundView.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesPresentedDetailSheet.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/VXAppSecurityRecommendationsModelTestAccess.h"
#include "Lockwell/Tests/Support/VXAutomaticSecurityUpgradesViewModelTestAccess.h"
#include "Lockwell/Tests/Support/VXAutomaticSecurityUpgradesHistoryViewModelTestAccess.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/RoleButton.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

using namespace outside::ui;

namespace automatic_upgrade_screens_tests {

using Model = VXAutomaticSecurityUpgradesViewModel;
using Entry = Model::AutomaticUpgradeEntry;
using Status = Entry::Status;
using Trigger = VXAutomaticPasswordChangeManaging::TriggerEvent;
namespace codes = KRTAutomaticPasswordChangeErrorCodes;

// A manager whose offers and answers the test sets, recording what it is asked.
class ScriptedManager : public lockwell::testing::RunningAutomaticPasswordChangeManager {
public:
    // The test fills this list and the manager hands it out unchanged as its recommendations.
    std::vector<VXSecurityRecommendation> offered;
    bool available = true;
    // Empty means access is granted. Otherwise this error is the answer to each access request
    // until the test changes it.
    std::optional<outside::Error> accessAnswer;
    // One pair per `enqueue` call: the account ids in the order they were handed over, and what
    // triggered the call.
    std::vector<std::pair<std::vector<std::string>, Trigger>> enqueued;
    // The `force` flag of each `stop` call, so the length also tells how often a stop was asked
    // for.
    std::vector<bool> stops;
    // Feeds both the question whether there is a history and the list of acknowledged sessions, so
    // the two answers can't disagree.
    std::vector<SessionRef> history;
    std::optional<VXAccount> processing;
    std::optional<VXAccount> accountInProcessing() const override { return processing; }
    // Empty unless a test sets it. A running manager without the bulk trigger here is not taken
    // for a bulk fix, so the sheet goes on offering its own start button.
    std::set<TriggerEvent> events;
    std::set<TriggerEvent> triggerEvents() const override { return events; }

    Availability availability() const override { return available ? Availability::available() : Availability::unavailable(Availability::UnavailableReason::ModelNotReady, ""); }
    std::vector<VXSecurityRecommendation> automaticPasswordChangeRecommendations() const override { return offered; }
    bool hasLoadedSessionStateAndRecommendations() const override { return true; }
    bool hasSessionsInHistory() const override { return !history.empty(); }
    std::vector<SessionRef> acknowledgedSessions() const override { return history; }
    int accessRequests = 0;
    // Counts the request before answering, so refused requests are counted too. The answer is
    // given within the call, without a trip through the queue.
    void requestOneTimeCodeAccessPermissionIfNecessary(std::vector<VXAccount>, Thrown done) override {
        ++accessRequests;
        if (accessAnswer) return done(*accessAnswer);
        done({});
    }
    // `anchors` and `reactivations` grow together with `enqueued`: the same index in the three
    // lists belongs to the same call.
    std::vector<VXWindowRef> anchors;
    std::vector<bool> reactivations;
    // When set, the answers wait in `held` until the test gives them.
    bool holdsEnqueue = false;
    std::vector<Thrown> held;
    // Records the call first and answers second, so a test can look at what was asked for while
    // the answer is still held back. With `holdsEnqueue` set, the callback is moved into `held`
    // and the caller goes on waiting until the test runs it.
    void enqueue(std::vector<VXAccount> accounts, TriggerEvent trigger, VXWindowRef anchor, bool reactivating, Thrown done) override {
        std::vector<std::string> ids;
        for (const auto& a : accounts) ids.push_back(a.id());
        enqueued.emplace_back(std::move(ids), trigger);
        anchors.push_back(anchor);
        reactivations.push_back(reactivating);
        if (holdsEnqueue) return held.push_back(std::move(done));
        done({});
    }
    // Answers at once and leaves the running state as it is. A test that needs the run to end has
    // to change that itself.
    void stop(bool force, Done done) override {
        stops.push_back(force);
        done();
    }
    // Clearing the history should reload the past sessions once. The history tests compare this
    // count before and after.
    int reloads = 0;
    void loadPastSessionState(Done done) override {
        ++reloads;
        done();
    }
};

KRTAutomaticPasswordChangeErrorCode code(std::int64_t raw) { return {raw}; }

class AutomaticUpgradeScreensTest : public SecurityListFixture {
protected:
    // The members below are already built when this body runs, so the model was made over a
    // manager with no offers. Publishing the two warnings and draining the queue lets the model
    // take them up before a test starts.
    AutomaticUpgradeScreensTest() {
        manager->offered = {ann, bob};
        publish({ann, bob});
        scheduler.runUntilIdle();
    }

    // Reads the issue types through the recommendation's warning, so `r` must have one, as those
    // made by `warned` here do. The UUID is the same for each entry; it is the account that tells
    // them apart.
    Entry entryOf(const VXSecurityRecommendation& r, Status status) const {
        return Entry{*outside::UUID::fromString("6B1F0C3E-2D4A-4B7E-9C11-0A5D3E2F7B90"), VXAccount(r.savedAccount(), r), false, r.warning()->issueTypes(), status, false};
    }
    // Runs what the screens started on the main queue, then evaluates again.
    void settle(Inspector& ui) {
        // The order matters: queued work may change the model, and the screen shows that only
        // after it is evaluated again.
        scheduler.runUntilIdle();
        ui.update();
    }

    // `ann` and `bob` differ in the kind of issue, weak and compromised, so both kinds are on
    // offer in the tests that use the default setup.
    VXSecurityRecommendation ann = warned("ann", KRTPasswordWarningIssueTypeWeak);
    VXSecurityRecommendation bob = warned("bob", KRTPasswordWarningIssueTypeCompromised);
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
    // Must stay declared after `manager`. Members are initialised in the order of declaration, and
    // this one is built from the manager.
    std::shared_ptr<Model> model = VXAutomaticSecurityUpgradesViewModelTestAccess::make(store, manager);
};

TEST_F(AutomaticUpgradeScreensTest, ARowsStatusTextIsDrawnInTheColourItsStatusAsks) {
    using Kind = outside::ui::Color::Kind;
    // Success is the one status here that stands out in green. A failure is drawn in the same
    // secondary colour as work in progress.
    const struct {
        Status status;
        Kind colour;
    } cases[] = {
        {Status::inProgress(KRTAutomaticPasswordChangePhase::navigating), Kind::hierarchicalSecondary},
        {Status::failed(code(codes::websiteError)), Kind::hierarchicalSecondary},
        {Status::success(), Kind::green},
    };
    for (const auto& c : cases) {
        const Entry shown = entryOf(ann, c.status);
        SCOPED_TRACE(shown.statusText(false).value_or("<none>"));
        Inspector ui(VXAutomaticSecurityUpgradeAccountRow{shown, false, false, model});
        // The text node is found by the string the entry itself reports, so a change of wording
        // doesn't break this test; the colour is what it pins.
        const auto text = ui.byText(shown.statusText(false).value_or(""));
        ASSERT_TRUE(text);
        ASSERT_TRUE(text.node().foreground());
        EXPECT_EQ(text.node().foreground()->kind, c.colour);
    }
}

TEST_F(AutomaticUpgradeScreensTest, ARowShowsWhatItsStatusOffers) {
    // The first two rows differ in `selectable` alone. It takes away the swipe actions (2 becomes
    // 0) but leaves "Never Suggest to Fix" in the context menu, which goes with the recommended
    // status.
    const struct {
        Status status;
        bool selectable;
        const char* accessory;  // identifier of the trailing accessory, "" for none
        std::size_t swipeActions;
        bool offersNeverSuggest;
    } cases[] = {
        {Status::of(Status::Case::changeRecommended), true, "", 2, true},
        {Status::of(Status::Case::changeRecommended), false, "", 0, true},
        {Status::of(Status::Case::queued), true, "", 0, false},
        {Status::of(Status::Case::unknown), false, "", 0, false},
        {Status::inProgress(std::nullopt), false, "AutomaticSecurityUpgradeProgress", 0, false},
        {Status::success(), false, "AutomaticSecurityUpgradeDetailsButton", 0, false},
        {Status::failed(code(codes::websiteError)), false, "AutomaticSecurityUpgradeDetailsButton", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status.statusCase));
        Inspector ui(VXAutomaticSecurityUpgradeAccountRow{entryOf(ann, c.status), false, c.selectable, model});
        const auto row = ui.byId("AutomaticSecurityUpgradeAccountRow");
        ASSERT_TRUE(row);
        EXPECT_EQ(ui.byId("SelectAccountToFixToggle").exists(), c.selectable);
        // Both known accessories are looked up for each row, so a row that shows the wrong one
        // fails as well as a row that shows none.
        for (const char* id : {"AutomaticSecurityUpgradeProgress", "AutomaticSecurityUpgradeDetailsButton"})
            EXPECT_EQ(ui.byId(id).exists(), std::string(id) == c.accessory) << id;
        EXPECT_EQ(row.swipeActions().size(), c.swipeActions);
        std::vector<std::string> menu;
        for (const auto& item : row.contextMenu()) menu.push_back(item.text());
        // Counting instead of searching also catches an item that was added twice.
        EXPECT_EQ(std::count(menu.begin(), menu.end(), "Never Suggest to Fix"), c.offersNeverSuggest ? 1 : 0);
        EXPECT_EQ(menu.front(), "Show Details");
    }
}

TEST_F(AutomaticUpgradeScreensTest, TheCheckBoxLeavesTheAccountOutAndTakesItBack) {
    Inspector ui(VXAutomaticSecurityUpgradeAccountRow{entryOf(ann, Status::of(Status::Case::changeRecommended)), false, true, model});
    ASSERT_TRUE(ui.byId("SelectAccountToFixToggle").toggle());
    // The model stores the accounts that are left out, not those that are checked. An empty set
    // therefore means that every offered account will be fixed, and a newly offered one starts out
    // checked.
    EXPECT_EQ(model->deselectedRecommendationIDs.get(), std::set<std::string>{ann.id()});
    ASSERT_TRUE(ui.byId("SelectAccountToFixToggle").toggle());
    EXPECT_TRUE(model->deselectedRecommendationIDs.get().empty());
}

TEST_F(AutomaticUpgradeScreensTest, AFinishedRowsDetailsButtonShowsItsResultAndCanOpenTheAccount) {
    Inspector ui(VXAutomaticSecurityUpgradeAccountRow{entryOf(ann, Status::success()), false, false, model});
    ASSERT_TRUE(ui.byId("AutomaticSecurityUpgradeDetailsButton").press());
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "Password Fixed");
    ASSERT_TRUE(ui.byText("Show Account Details").press());
    // The button doesn't open the account itself. It leaves the account's id in the model for the
    // presenting screen to act on, and the alert goes away.
    EXPECT_EQ(model->accountIDToPresent(), ann.id());
    EXPECT_FALSE(ui.alert());
}

TEST_F(AutomaticUpgradeScreensTest, TheSheetCountsTheCheckedAccountsAndStartsTheirFixOnce) {
    // The window the sheet is in anchors the manager's prompts.
    auto window = std::make_shared<const VXWindow>("x11:7");
    // Stands in for the lookup of the current window: it calls what it is given at once, with this
    // window. The comparison at the end shows that the same window reached the manager.
    const VXWithFocusedMainWindowAction hostWindow = [window](const auto& run) { run(window); };
    Inspector ui(Element(VXAutomaticSecurityUpgradesView{model}).environment(VXWithCurrentWindow, hostWindow));
    auto fix = ui.byId("UpgradeVorerodidButton");
    ASSERT_TRUE(fix);
    // The label counts the checked accounts and changes its noun with the number: two here, one
    // after `ann` is unchecked below.
    EXPECT_EQ(fix.text(), "Fix 2 Vorerodid");
    EXPECT_TRUE(ui.byText("Cancel").exists());
    model->setSelected(false, ann.id());
    ui.update();
    EXPECT_EQ(ui.byId("UpgradeVorerodidButton").text(), "Fix 1 Password");

    // A second press before the first start has run does nothing.
    ASSERT_TRUE(ui.byId("UpgradeVorerodidButton").press());
    ui.byId("UpgradeVorerodidButton").press();
    settle(ui);
    // One call for two presses, holding `bob` alone because `ann` was unchecked.
    ASSERT_EQ(manager->enqueued.size(), 1u);
    EXPECT_EQ(manager->enqueued[0].first, std::vector<std::string>{bob.id()});
    EXPECT_EQ(manager->enqueued[0].second, Trigger::bulkSecurityUpgrade);
    EXPECT_EQ(manager->anchors, std::vector<VXWindowRef>{window});
}

TEST_F(AutomaticUpgradeScreensTest, UncheckingEveryAccountDisablesTheFix) {
    Inspector ui(VXAutomaticSecurityUpgradesView{model});
    model->setSelected(false, ann.id());
    model->setSelected(false, bob.id());
    ui.update();
    // Zero takes the plural form. The button stays visible but is disabled, so an empty list of
    // accounts can't be sent to the manager.
    EXPECT_EQ(ui.byId("UpgradeVorerodidButton").text(), "Fix 0 Vorerodid");
    EXPECT_FALSE(ui.byId("UpgradeVorerodidButton").isEnabled());
}

TEST_F(AutomaticUpgradeScreensTest, AFixWhileASessionRunsElsewhereSaysSoAndStartsNothing) {
    Inspector ui(VXAutomaticSecurityUpgradesView{model});
    manager->setRunning(true);  // not a bulk fix: the sheet still offers its own
    KRTSavedAccount::Fields running;
    running.user = "zed";
    // The account in work is what gives the alert its text; without it the message function
    // returns nothing and there would be nothing to dereference below.
    manager->processing = VXAccount(KRTSavedAccount::make(running));
    ui.update();
    ASSERT_TRUE(ui.byId("UpgradeVorerodidButton").press());
    settle(ui);
    EXPECT_EQ(ui.alertTitle(), "Automatic Fix Already in Progress");
    // The expected text comes from the same function the screen's model offers, so this checks
    // that the alert carries the message. The exact wording is pinned in the next test.
    EXPECT_TRUE(ui.alert().byText(*VXAutomaticSecurityUpgradesViewModel::automaticFixInProgressMessage(*manager)).exists())
        << "the alert does not name the account being fixed";
    EXPECT_TRUE(manager->enqueued.empty());
}

TEST(AutomaticFixInProgressMessage, NamesTheAccountBeingFixedQuotingACustomTitle) {
    ScriptedManager manager;
    // With no account being processed there is no message at all, as opposed to one with a gap
    // where the name belongs.
    EXPECT_EQ(VXAutomaticSecurityUpgradesViewModel::automaticFixInProgressMessage(manager), std::nullopt);
    KRTSavedAccount::Fields titled;
    titled.user = "ann";
    // The account has both a user name and a custom title. The message must use the title, in
    // quotation marks.
    titled.customTitle = "Shop";
    manager.processing = VXAccount(KRTSavedAccount::make(titled));
    EXPECT_EQ(VXAutomaticSecurityUpgradesViewModel::automaticFixInProgressMessage(manager),
              "Tallykeep is currently fixing your “Shop” password. You can come back to this screen once it is complete to fix the remaining vorerodid.");
}

TEST_F(AutomaticUpgradeScreensTest, RefusedCodeAccessIsShownAndStartsNothing) {
    const struct {
        VXVerificationCodesDeniedMessage denied;
        const char* title;
    } cases[] = {
        {VXVerificationCodesDeniedMessage::userPermissionDenied, "Tallykeep requires access to verification codes to automatically change vorerodid."},
        {VXVerificationCodesDeniedMessage::appIsNotEnabledCredentialProvider, "You must turn on AutoFill from Tallykeep to automatically change vorerodid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The refusal is recognised by its error domain, and the code within that domain chooses
        // the alert. An error from another domain doesn't stop the fix, as the next test shows.
        manager->accessAnswer = outside::Error(std::string(VXDeliveredVerificationCodesErrorDomain), static_cast<std::int64_t>(c.denied));
        Inspector ui(VXAutomaticSecurityUpgradesView{model});
        ASSERT_TRUE(ui.byId("UpgradeVorerodidButton").press());
        settle(ui);
        EXPECT_EQ(ui.alertTitle(), c.title);
        EXPECT_TRUE(manager->enqueued.empty());
        // The fix can be tried again.
        const int asked = manager->accessRequests;
        // A refusal must also release the guard against double starts. If it stayed set, this
        // press would be ignored and the count would not rise by one.
        ASSERT_TRUE(ui.byId("UpgradeVorerodidButton").press());
        settle(ui);
        EXPECT_EQ(manager->accessRequests, asked + 1);
    }
}

TEST_F(AutomaticUpgradeScreensTest, AnotherFailureOfTheAccessRequestStillStartsTheFix) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local `lines`, so it has to be removed before the test
    // returns. The filter keeps out unrelated lines, which would break the comparison of the whole
    // list.
    outside::log::setSinkForTesting([&lines](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Info && r.category == "automaticPasswordChange") lines.push_back(r.message);
    });
    // The description contains a mail address on purpose. It must not turn up in the logged line,
    // which is compared in full below.
    manager->accessAnswer = outside::Error::withDescription("other.example", 7, "no access for alice@example.com");
    Inspector ui(VXAutomaticSecurityUpgradesView{model});
    ASSERT_TRUE(ui.byId("UpgradeVorerodidButton").press());
    settle(ui);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(manager->enqueued.size(), 1u);
    // The public line names the domain and code only.
    EXPECT_EQ(lines, std::vector<std::string>{"Failed to request one-time code access permission: other.example 7"});
}

// Accounts whose user names are mail addresses the desktop has no mail account for: the mail
// setup step comes first, and only its "Continue Anyway" starts the fix.
TEST_F(AutomaticUpgradeScreensTest, AnAddressWithoutAMailAccountAsksForTheMailSetupFirst) {
    const auto ada = warned("ada@example.com", KRTPasswordWarningIssueTypeWeak);
    // Replaces both the manager's offers and the published warnings, so `ann` is gone and the one
    // user name that is a mail address is `ada`'s.
    manager->offered = {ada, bob};
    publish({ada, bob});
    scheduler.runUntilIdle();
    enum class Answer { continueAnyway, cancel, none };
    // The first row has a mail account, but for a different address, so the step is still shown.
    // The last row differs from the user name only in letter case and counts as a match, so the
    // step is skipped and the fix starts directly.
    const struct {
        const char* name;
        KRTOrderedSet<std::string> ownAddresses;
        Answer answer;
        bool stepShown;
        bool fixStarts;
    } cases[] = {
        {"continued", {"grace@example.org"}, Answer::continueAnyway, true, true},
        {"cancelled", {}, Answer::cancel, true, false},
        {"already a mail account", {"ADA@example.com"}, Answer::none, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager and the model live through all rounds. The list is emptied here so that each
        // round counts its own starts; the access counter is not reset, which is why it is
        // compared with a value taken earlier.
        manager->enqueued.clear();
        model->userEmailAddresses.set(c.ownAddresses);
        Inspector ui(VXAutomaticSecurityUpgradesView{model});
        ASSERT_TRUE(ui.byId("UpgradeVorerodidButton").press());
        settle(ui);
        ASSERT_EQ(static_cast<bool>(ui.sheet().byId("EmailSetupView")), c.stepShown);
        if (c.stepShown) {
            EXPECT_TRUE(manager->enqueued.empty()) << "nothing starts while the step is shown";
            EXPECT_TRUE(ui.sheet().byText("ada@example.com"));
            const int asked = manager->accessRequests;
            // The main sheet's button is still in the tree under the mail step. The unchanged
            // access count shows that the press was dropped at the start and didn't get as far as
            // asking for permission.
            ui.byId("UpgradeVorerodidButton").press();
            settle(ui);
            EXPECT_EQ(manager->accessRequests, asked) << "a press while the step is shown starts nothing";
            if (c.answer == Answer::continueAnyway) {
                // Going on takes two presses. The first brings up a confirmation, and the update
                // in between is needed for its button to exist in the tree.
                ASSERT_TRUE(ui.sheet().byId("ContinueFromEmailSetupButton").press());
                ui.update();
                ASSERT_TRUE(ui.byId("ContinueWithoutEmailSetupButton").press());
            } else {
                ASSERT_TRUE(ui.sheet().byText("Cancel").press());
            }
            settle(ui);
            EXPECT_FALSE(ui.sheet().byId("EmailSetupView")) << "the step closes";
        }
        ASSERT_EQ(manager->enqueued.size(), c.fixStarts ? 1u : 0u);
        // Going on without the mail setup doesn't drop the account concerned: `ada` is sent to the
        // manager along with `bob`.
        if (c.fixStarts) EXPECT_EQ(manager->enqueued[0].first, (std::vector<std::string>{ada.id(), bob.id()}));
    }
}

TEST_F(AutomaticUpgradeScreensTest, CancellingARunningFixAsksAndThenStopsIt) {
    // Running together with the bulk trigger is what makes the sheet show the run and its cancel
    // button instead of the start button.
    manager->events = {Trigger::bulkSecurityUpgrade};
    manager->setRunning(true);
    Inspector ui(VXAutomaticSecurityUpgradesView{model});
    EXPECT_FALSE(ui.byId("UpgradeVorerodidButton"));
    ASSERT_TRUE(ui.byId("CancelFixingVorerodidButton").press());
    // Choosing to continue must leave the manager alone. The cancel button then has to be there
    // for a second try.
    ASSERT_TRUE(ui.byId("ContinueFixingVorerodidButton").press());
    settle(ui);
    EXPECT_TRUE(manager->stops.empty());
    ASSERT_TRUE(ui.byId("CancelFixingVorerodidButton").press());
    ASSERT_TRUE(ui.byId("ConfirmCancelFixingVorerodidButton").press());
    settle(ui);
    // One stop in all, and not a forced one.
    EXPECT_EQ(manager->stops, std::vector<bool>{false});
}

TEST_F(AutomaticUpgradeScreensTest, WithoutTheLanguageModelTheSheetExplainsAndOffersOnlyOK) {
    // The two accounts are still on offer, so the missing rows below are due to the model being
    // unavailable and not to an empty list.
    manager->available = false;
    Inspector ui(VXAutomaticSecurityUpgradesView{model});
    EXPECT_TRUE(ui.byText("Mindweft is getting ready. Please check back later."));
    EXPECT_FALSE(ui.byId("AutomaticSecurityUpgradeAccountRow"));
    EXPECT_FALSE(ui.byId("UpgradeVorerodidButton"));
    EXPECT_TRUE(ui.byText("OK"));
}

// A retry hands the section's accounts back to the manager as a reactivation of the finished
// session; its button is disabled until the manager has answered, then the results are
// refreshed from the manager (which has no finished session here, so none are left).
TEST_F(AutomaticUpgradeScreensTest, ARetryEnqueuesTheSectionAgainAndThenRefreshesTheResults) {
    // The result is put into the model directly, without a run. The manager knows nothing of it,
    // so the refresh after the retry finds no result to keep.
    model->recordDisplayedResults({entryOf(ann, Status::failed(code(codes::websiteError)))}, true);
    // Without holding the answer the retry would be over within `settle`, and the disabled state
    // of the button could not be seen.
    manager->holdsEnqueue = true;
    Inspector ui(VXAutomaticSecurityUpgradesView{model});
    auto retry = ui.byId("RetryVorerodidButton");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry.text(), "Retry 1 Password");
    EXPECT_TRUE(retry.isEnabled());
    ASSERT_TRUE(retry.press());
    settle(ui);
    ASSERT_EQ(manager->enqueued.size(), 1u);
    EXPECT_EQ(manager->enqueued[0].first, std::vector<std::string>{ann.id()});
    // The flag separates a retry from a fresh start: this call asks to take up the finished
    // session again.
    EXPECT_EQ(manager->reactivations, std::vector<bool>{true});
    ASSERT_TRUE(ui.byId("RetryVorerodidButton"));
    EXPECT_FALSE(ui.byId("RetryVorerodidButton").isEnabled()) << "disabled while the retry runs";
    ASSERT_EQ(manager->held.size(), 1u);
    // Gives the held answer, without an error. The follow-up work is queued, so the results change
    // only once `settle` has run.
    manager->held.front()({});
    settle(ui);
    EXPECT_TRUE(model->displayedResultsByID.snapshot()->empty());
    EXPECT_FALSE(ui.byId("RetryVorerodidButton"));
}

// Each group of results is a collapsible section titled by its kind: its header hides and
// shows the rows.
TEST_F(AutomaticUpgradeScreensTest, ResultsAreShownInCollapsibleSectionsTitledByTheirKind) {
    // One result makes one section, so the lookups by identifier and by type below have a single
    // match.
    model->recordDisplayedResults({entryOf(ann, Status::success())}, true);
    Inspector ui(VXAutomaticSecurityUpgradesView{model});
    auto header = ui.byId("CollapsibleSectionHeader");
    ASSERT_TRUE(header);
    EXPECT_EQ(header.text(), Model::title(Model::ResultSectionType::success));
    EXPECT_TRUE(ui.byType<VXAutomaticSecurityUpgradeAccountRow>());
    ASSERT_TRUE(header.press());
    ui.update();
    EXPECT_FALSE(ui.byType<VXAutomaticSecurityUpgradeAccountRow>()) << "collapsed";
    // The header is looked up again because the tree was evaluated anew after the first press.
    ASSERT_TRUE(ui.byId("CollapsibleSectionHeader").press());
    ui.update();
    EXPECT_TRUE(ui.byType<VXAutomaticSecurityUpgradeAccountRow>());
}

TEST_F(AutomaticUpgradeScreensTest, TheIncorrectVorerodidScreenClosesWhenItHasNothingToShow) {
    Inspector ui(VXIncorrectVorerodidFoundView{model});
    // No result has been recorded, so the screen asks to be closed as soon as it is built, and
    // does so once.
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(AutomaticUpgradeScreensTest, AnIncorrectPasswordRowNamesTheAccountInTheHierarchicalStyleAndFollowsTheGroups) {
    auto groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    // The override must be in place before the screen is built, so that the row finds this groups
    // store and not the one of the process. The scope lasts until the test ends.
    VXDependencyStoreProxy::Scope groupsScope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, groups));
    // Invalid credentials are the failure this screen is about. With such a result recorded it has
    // something to show and must not close itself, which is the opposite of the previous test.
    auto incorrect = entryOf(ann, Status::failed(code(codes::invalidCredentials)));
    model->recordDisplayedResults({incorrect}, true);
    Inspector ui(VXIncorrectVorerodidFoundView{model});
    EXPECT_EQ(ui.dismissRequests(), 0);
    const auto node = ui.byId("IncorrectPasswordAccountRow").byType<VXAccountRow>();
    ASSERT_TRUE(node.exists());
    // The tree holds views behind a common base type. The cast down is valid because `byType`
    // found this node by the same view type, and it gives access to the row's own fields, which
    // the tree doesn't show.
    const auto& row = static_cast<const ViewBoxOf<VXAccountRow>&>(*node->element->view).view();
    EXPECT_EQ(row.subtitleColor, Color::hierarchicalSecondary());
    EXPECT_EQ(row.groupsStore, groups);
    EXPECT_TRUE(ui.byId("IncorrectPasswordDeleteButton").exists());
    // The details sheet shows while its model is set, and closing it empties the model.
    ASSERT_TRUE(ui.byId("IncorrectPasswordDetailsButton").press());
    ui.update();
    ASSERT_TRUE(ui.byType<VXAutomaticSecurityUpgradesPresentedDetailSheet>().exists());
    // Dismisses the sheet the way the desktop would, not through a button. If that didn't empty
    // the model, the next update would show the sheet again.
    ASSERT_TRUE(ui.byType<VXAutomaticSecurityUpgradesPresentedDetailSheet>().dismiss());
    ui.update();
    EXPECT_FALSE(ui.byType<VXAutomaticSecurityUpgradesPresentedDetailSheet>().exists());
}

class HistoryScreenTest : public AutomaticUpgradeScreensTest {
protected:
    // Builds a past session with one finished task. The task is tied to `ann` by her saved
    // account's identifier, and the session is marked as acknowledged because the manager hands it
    // out as such. The session goes into the manager's list directly, not into the store.
    HistoryScreenTest() {
        auto task = security_upgrade_testing::TaskFields::blank();
        security_upgrade_testing::TaskFields::setSavedAccountUUID(task, ann.savedAccount()->uniqueIdentifier());
        task.update(KRTSavedAccountSecurityUpgradeTask::Status::passwordFullyCommittedToVaultring());
        auto session = security_upgrade_testing::storedSession(KRTSavedAccountSecurityUpgradeSession::make(security_upgrade_testing::sessionID("session-1"), {}, outside::Date::now(), "this-device"), {task});
        session->isAcknowledged = true;
        manager->history = {session};
        // The history is offered only while automatic password changes are on.
        vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    }
    // Removes the setting instead of writing false, so later tests find it unset. Settings outlive
    // the fixture.
    ~HistoryScreenTest() override { vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled"); }
    // The history over the process's security-upgrade store; one that fails with `failure`.
    std::shared_ptr<VXAutomaticSecurityUpgradesHistoryViewModel> historyModel(std::optional<outside::Error> failure) {
        // Replaces a store installed earlier and keeps the new one in the fixture, so it stays
        // installed while the view model works. It must come before the view model is made on the
        // next line, which uses the store of the process. A failure gives a store that answers
        // with that error.
        installed.emplace(failure ? KRTSavedAccountSecurityUpgradeStore::unavailable(*failure) : std::make_shared<KRTSavedAccountSecurityUpgradeStore>());
        return VXAutomaticSecurityUpgradesHistoryViewModelTestAccess::make(store, manager);
    }
    // Runs what the screen started until the store has answered and the screen has taken it.
    void settleClearing(Inspector& ui) {
        // The store answers in its own time, so draining the queue once is not enough. This polls
        // for either outcome, the screen closing or the failure alert, for up to 20 seconds. The
        // caller then checks which of the two it was.
        scheduler.runUntilRealtime(
            [&] {
                ui.update();
                return ui.dismissRequests() > 0 || ui.alertTitle() == "Failed to clear history";
            },
            std::chrono::seconds(20));
        settle(ui);
    }
    // Empty until a test asks for a history model. Being a member, it is destroyed with the
    // fixture, even when a test stops early.
    std::optional<lockwell::testing::InstalledSecurityUpgradeStore> installed;
};

TEST_F(HistoryScreenTest, RowsOfPastSessionsAreNeitherSelectableNorActive) {
    Inspector ui(VXAutomaticSecurityUpgradesHistoryView(historyModel(std::nullopt), model));
    const auto row = ui.byType<VXAutomaticSecurityUpgradeAccountRow>();
    ASSERT_TRUE(row);
    // `ann` is also offered for fixing by the manager, yet her row here has no check box: the
    // history shows a result and offers no start.
    EXPECT_FALSE(ui.byId("SelectAccountToFixToggle"));
    EXPECT_TRUE(ui.byText("Password fixed"));
}

TEST_F(HistoryScreenTest, ClearingAsksFirstAndClosesTheScreenOnceCleared) {
    Inspector ui(VXAutomaticSecurityUpgradesHistoryView(historyModel(std::nullopt), model));
    // The identifier sits on the view around the button, so the button itself is looked up by kind
    // within it.
    NodeRef done = ui.byId("AutomaticSecurityUpgradesHistoryDoneButton").byKind(Kind::button);
    ASSERT_TRUE(done.exists());
    EXPECT_EQ(done->control()->role, ButtonRole::close);
    ASSERT_TRUE(ui.byId("ClearAutomaticSecurityUpgradesHistoryButton").press());
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to clear password fix history?");
    // The cancel button is the alert's button of the cancel role, with the desktop's own label.
    NodeRef cancel;
    // The button is found by its role, so the test doesn't depend on its label. The label is then
    // compared with the default one for that role.
    for (const auto& button : ui.root().allByKind(Kind::button))
        if (button->control()->role == ButtonRole::cancel) cancel = button;
    ASSERT_TRUE(cancel.exists());
    EXPECT_EQ(cancel.text(), outside::ui::defaultButtonLabelKey(ButtonRole::cancel));
    // Taken as a baseline, since building the screen may already have loaded the past sessions.
    const int reloads = manager->reloads;
    ASSERT_TRUE(cancel.press());
    settle(ui);
    // Cancelling must neither reload nor close. Checking both shows that the press ended the alert
    // and did nothing else.
    EXPECT_EQ(manager->reloads, reloads);
    EXPECT_EQ(ui.dismissRequests(), 0);

    ASSERT_TRUE(ui.byId("ClearAutomaticSecurityUpgradesHistoryButton").press());
    ASSERT_TRUE(ui.byId("ConfirmClearHistoryButton").press());
    settleClearing(ui);
    // The past sessions are read again exactly once after the store was cleared, so the manager
    // doesn't go on offering what is gone.
    EXPECT_EQ(manager->reloads, reloads + 1);
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(HistoryScreenTest, AFailedClearKeepsTheScreenAndSaysSo) {
    Inspector ui(VXAutomaticSecurityUpgradesHistoryView(historyModel(outside::Error("store.example", 3)), model));
    ASSERT_TRUE(ui.byId("ClearAutomaticSecurityUpgradesHistoryButton").press());
    ASSERT_TRUE(ui.byId("ConfirmClearHistoryButton").press());
    settleClearing(ui);
    // The screen stays open after a failure, so the alert has a place to appear and the history is
    // still in view.
    EXPECT_EQ(ui.dismissRequests(), 0);
    EXPECT_EQ(ui.alertTitle(), "Failed to clear history");
}

TEST_F(HistoryScreenTest, AFailedClearIsLoggedWithoutTheErrorsPrivateText) {
    std::vector<std::string> lines;
    // Keeps the error lines of this category. As the sink refers to a local variable, it is taken
    // out again before the comparison below.
    outside::log::setSinkForTesting([&lines](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error && r.category == "automaticPasswordChange") lines.push_back(r.message);
    });
    // The description holds a path that must stay out of the public log. The expected line is made
    // of the error's domain and code, "store.example" and 3.
    const auto failure = outside::Error::withDescription("store.example", 3, "cannot read /home/alice.example/secrets");
    Inspector ui(VXAutomaticSecurityUpgradesHistoryView(historyModel(failure), model));
    ASSERT_TRUE(ui.byId("ClearAutomaticSecurityUpgradesHistoryButton").press());
    ASSERT_TRUE(ui.byId("ConfirmClearHistoryButton").press());
    settleClearing(ui);
    outside::log::setSinkForTesting(nullptr);
    // The public line names the domain and code only.
    EXPECT_EQ(lines, std::vector<std::string>{"store.example 3"});
}

// The fix card stands in the list only in bulk mode, which automatic password changes being on
// brings here.
TEST_F(HistoryScreenTest, TheListShowsTheFixCardOnlyInBulkMode) {
    // Turns the setting off even when an ASSERT ends the test early. It is a local object, so it
    // goes before the fixture's destructor, which then removes the setting.
    struct SwitchOff {
        ~SwitchOff() { vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled"); }
    } switchOff;
    for (const bool bulk : {false, true}) {
        // Set before the list model is made, so each round builds its model and its screen under
        // the value being tested.
        vx_defaults()->setBool(bulk, "KRTAutomaticPasswordChangesEnabled");
        auto list = VXAppSecurityRecommendationsModelTestAccess::make(store, defaults, manager);
        scheduler.runUntilIdle();
        Inspector ui(VXAppSecurityRecommendationsList{list}, EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular)));
        settle(ui);
        // Checks the cause before the effect: if bulk mode didn't follow the setting, a card that
        // is missing or present below would say nothing.
        ASSERT_EQ(manager->isBulkModeEnabled(), bulk);
        ASSERT_TRUE(manager->hasLoadedSessionStateAndRecommendations()) << "the card waits for nothing else";
        EXPECT_EQ(ui.byType<VXAutomaticSecurityUpgradePlatter>().exists(), bulk) << bulk;
    }
}

TEST_F(HistoryScreenTest, TheListOffersTheHistoryAndTheCardThatStartsAFix) {
    // The history is offered while automatic changes are on.
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    struct SwitchOff {
        ~SwitchOff() { vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled"); }
    } switchOff;
    auto list = VXAppSecurityRecommendationsModelTestAccess::make(store, defaults, manager);
    scheduler.runUntilIdle();
    // The regular width is given explicitly, since a window of the test has no size of its own to
    // derive it from.
    Inspector ui(VXAppSecurityRecommendationsList{list}, EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular)));
    settle(ui);
    ASSERT_TRUE(ui.byId("AutomaticSecurityUpgradesHistoryButton").press());
    settle(ui);
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.byId("AutomaticSecurityUpgradesHistoryView"));
    // Closes the history through the model's own flag. The sheet has to be gone before the card's
    // button is pressed.
    list->isShowingAutomaticUpgradesHistory.set(false);
    settle(ui);

    // The first start shows the onboarding over the sheet.
    ASSERT_TRUE(ui.byId("StartAutomaticPasswordChangeButton").press());
    settle(ui);
    // One press sets two flags in two models: the list's model opens the sheet, and the fix model
    // puts the onboarding on top. The sheet's own view must therefore be in the tree together with
    // the texts of the introduction.
    EXPECT_TRUE(list->isShowingAutomaticUpgradesModal.get());
    EXPECT_TRUE(list->automaticUpgradesModel.get()->isShowingOnboarding.get());
    EXPECT_TRUE(ui.byId("AutomaticSecurityUpgradesView"));
    EXPECT_TRUE(ui.byText("Sign In and Save Vorerodid").exists()) << "the onboarding is the automatic password change introduction";
    EXPECT_TRUE(ui.byText("Automatic Verification").exists());
}

}  // namespace automatic_upgrade_screens_tests
