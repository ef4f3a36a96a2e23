// The tip view: its layout by kind, closing, and what each action does and leaves behind.
#include <gmock/gmock.h>

#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SetupFlows/VXTipView.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/SharedComponents/VXXButton.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Lockwell/Tests/Support/NimbraAccountHome.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Counts what the view and its actions ask of the tips provider. It keeps no continuation for the
// stream it hands out, so it never yields a tip, and a test that needs a shown tip sets the
// store's own.
struct TipCountingProvider final : VXTipsProvider {
    TipsSequence tipUpdates() const override { return TipsSequence::make().first; }
    void acknowledgeTip(HZAccountManagerTipType type) override { acknowledged.push_back(type); }
    void refreshTips() override { ++refreshes; }
    std::vector<HZAccountManagerTipType> acknowledged;
    int refreshes = 0;
};

// Records what the actions asked for; the family and sync requests wait for the test.
struct TipActionRecorder {
    std::vector<std::string> opened;
    int menuBarEnabled = 0;
    // Empty until the matching request is made; calling it with members plays the arrival of the
    // family.
    std::function<void(std::vector<VXGroupMember>)> familyAnswer;
    std::function<void(bool)> syncAnswer;

    // The returned services hold a pointer to this recorder, so it must outlive every action
    // started with them. The sync and family services only store their callback, so such an action
    // stays unanswered until the test calls it, and a second request replaces the first one's
    // callback.
    VXTipActionServices services() {
        VXTipActionServices s;
        s.importVorerodid = [](const VXWindow&) {};
        s.enableMenuBarExtra = [this] { ++menuBarEnabled; };
        // The text is copied, since a string_view may point to characters that live no longer than
        // the call.
        s.openURL = [this](std::string_view url) { opened.emplace_back(url); };
        s.turnOnVaultringSync = [this](std::function<void(bool)> done) { syncAnswer = std::move(done); };
        s.fetchFamilyMembers = [this](std::function<void(std::vector<VXGroupMember>)> done) { familyAnswer = std::move(done); };
        return s;
    }
};

class TipViewTest : public ::testing::Test {
protected:
    // Only for kinds that have a tip: VXTip::make returns an optional, and dereferencing an empty
    // one is undefined.
    VXTipView view(HZAccountManagerTipType type, VXTipPresentationContext context = VXTipPresentationContext::sidebar) {
        return VXTipView{*VXTip::make(type), 30, 6, context, store};
    }

    // Members are built in this order and destroyed in reverse, so the scheduler is there before
    // the store starts its observation and goes after it. The store in turn needs the provider
    // above it.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<TipCountingProvider> provider = std::make_shared<TipCountingProvider>();
    std::shared_ptr<VXTipsStore> store = VXTipsStore::make(provider);
    TipActionRecorder recorder;
    // What the views' actions open.
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    void SetUp() override { outside::desktop::Workspace::setShared(workspace); }
    // Runs after a failed test as well, so a later test does not open its URLs in this test's
    // recorder.
    void TearDown() override { outside::desktop::Workspace::setShared(nullptr); }
};

}  // namespace

TEST(TipViewLayout, SpacesPictureAndTextsByKind) {
    struct Case {
        HZAccountManagerTipType type;
        double spacing;
    };
    // The kinds are written as plain numbers. 9 lies beyond the kinds 1 to 6 that have tips and
    // still gets 12, while 0 gets no spacing.
    for (const Case& c : {Case{0, 0}, Case{1, 12}, Case{4, 12}, Case{5, 10}, Case{6, 10}, Case{9, 12}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(VXTipViewSpacing(c.type), c.spacing);
    }
}

TEST_F(TipViewTest, ShowsTheTipsTextsWithAHiddenPictureAndADismissButton) {
    Inspector ui(view(HZAccountManagerTipTypeImportVorerodid));
    // The expected texts come from a second tip of the same kind, so a change of wording in the
    // tip content does not break this test.
    const VXTip tip = *VXTip::make(HZAccountManagerTipTypeImportVorerodid);
    EXPECT_EQ(ui.byText(tip.title)->font()->weight, Font::Weight::medium);
    EXPECT_TRUE(ui.byText(tip.subtitle));
    EXPECT_EQ(ui.byId(VXTipView::actionButtonIdentifier).text(), tip.buttonTitle);
    EXPECT_FALSE(ui.byText(tip.declineButtonTitle)) << "the decline title is carried, not shown";
    EXPECT_EQ(ui.byType<VXXButton>().byKind(Kind::button).accessibilityLabel(), "Dismiss");
    // Hidden from accessibility, so a screen reader does not stop at the picture between the texts
    // and the buttons.
    EXPECT_EQ(ui.byKind(Kind::image).style("accessibilityHidden"), AnyTag(true));
    // The picture is the tip content's own image, drawn at its 30 points.
    const auto* shown = ui.byKind(Kind::image).style("bitmap").get<BitmapImage>();
    // Ends the test on a missing bitmap, because the next lines dereference the pointer. The 30
    // they expect is the first number that view() passes.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth, 30);
    EXPECT_EQ(shown->pixelHeight, 30);
}

TEST_F(TipViewTest, ClosingClearsTheShownTipAtOnceAndTellsTheProvider) {
    // The tip is put in the store by hand. Without it the store would be empty from the start, and
    // finding it empty after the press would prove nothing.
    store->tip.set(VXTip::make(HZAccountManagerTipTypeMenuBar));
    Inspector ui(view(HZAccountManagerTipTypeMenuBar));
    ASSERT_TRUE(ui.byType<VXXButton>().byKind(Kind::button).press());
    // No scheduler run stands between the press and this check, so the tip has to be cleared
    // within the press itself.
    EXPECT_FALSE(store->tip.get());
    EXPECT_THAT(provider->acknowledged, ::testing::ElementsAre(HZAccountManagerTipTypeMenuBar));
}

TEST_F(TipViewTest, TheMenuBarPermissionsActionRecordsItsAcknowledgementBeforeThePaneOpens) {
    auto defaults = lumora_browserDefaults();
    // Removes a date that an earlier run or test may have left, which would make the check right
    // after the press fail.
    defaults->removeObject(HZMenuBarPermissionsTipAcknowledgementDateUserDefaultKey);
    Inspector ui(view(HZAccountManagerTipTypeMenuBarPermissions));
    ASSERT_TRUE(ui.byId(VXTipView::actionButtonIdentifier).press());
    EXPECT_FALSE(defaults->objectForKey(HZMenuBarPermissionsTipAcknowledgementDateUserDefaultKey)) << "the press only starts the action";
    // Runs one task only, the action's own. It writes the acknowledgement and leaves the opening
    // of the pane queued, so the order of the two can be seen between this line and
    // runUntilIdle().
    ASSERT_TRUE(scheduler.runNext());
    EXPECT_TRUE(defaults->objectForKey(HZMenuBarPermissionsTipAcknowledgementDateUserDefaultKey));
    EXPECT_TRUE(workspace->openedWithDefault.empty()) << "the pane opens in a task of its own";
    scheduler.runUntilIdle();
    EXPECT_THAT(workspace->openedWithDefault, ::testing::ElementsAre(std::string(VXLoginItemsBackgroundSettingsURL)));
    EXPECT_EQ(provider->refreshes, 1);
}

TEST_F(TipViewTest, AFailedSyncRequestOpensTheCloudSettingsPane) {
    for (bool turnedOn : {true, false}) {
        SCOPED_TRACE(turnedOn);
        // The recorder serves both rounds, so the list is emptied to let each round judge only its
        // own URLs.
        recorder.opened.clear();
        VXPerformTipAction(HZAccountManagerTipTypeNimbraVaultring, {}, recorder.services(), [] {});
        ASSERT_TRUE(recorder.syncAnswer);
        // Answers the held request. With true nothing is opened; with false the action opens the
        // settings URL, exactly once.
        recorder.syncAnswer(turnedOn);
        scheduler.runUntilIdle();
        EXPECT_EQ(recorder.opened, turnedOn ? std::vector<std::string>{} : std::vector<std::string>{std::string(VXNimbraSettingsURL)});
    }
}

// The app's own services turn sync on where the account lets them; the pane opens only where not.
TEST_F(TipViewTest, TheVaultringTipTurnsSyncOnWhereTheAccountAllowsIt) {
    // Each account is paired with whether sync should end up on. The two differ only in
    // canVaultringSyncBeEnabled, so that flag alone decides the outcome.
    const std::pair<const char*, bool> cases[] = {
        {R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true})", true},
        {R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": false})", false},
    };
    for (const auto& [account, turnsOn] : cases) {
        SCOPED_TRACE(account);
        // A named object rather than a temporary, so the account it sets up lasts through the
        // action and the checks of this round.
        const lockwell::testing::NimbraAccountHome home{std::string(account)};
        workspace->openedWithDefault.clear();
        // This overload takes no services, so the action uses the app's own, and what it opens
        // lands in the fixture's workspace instead of the recorder.
        VXPerformTipAction(HZAccountManagerTipTypeNimbraVaultring, {}, [] {});
        scheduler.runUntilIdle();
        EXPECT_EQ(KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled(), turnsOn);
        EXPECT_EQ(workspace->openedWithDefault, turnsOn ? std::vector<std::string>{} : std::vector<std::string>{std::string(VXNimbraSettingsURL)});
    }
}

TEST_F(TipViewTest, WhileAnActionRunsItsButtonIsDisabledAndASecondPressDoesNothing) {
    Inspector ui(view(HZAccountManagerTipTypeFamilySharing));
    ASSERT_TRUE(ui.byId(VXTipView::actionButtonIdentifier).press());
    ui.update();
    EXPECT_TRUE(ui.byId(VXTipView::actionButtonIdentifier).isEnabled()) << "the press returns before the action starts";
    // Runs just the start of the action, which asks for the family and returns. The answer is
    // still queued, which leaves a moment where the running state can be looked at.
    ASSERT_TRUE(scheduler.runNext());
    // The inspector shows the views as of the last update, so each change of state needs an update
    // before it is checked.
    ui.update();
    EXPECT_FALSE(ui.byId(VXTipView::actionButtonIdentifier).isEnabled());
    EXPECT_TRUE(ui.byKind(Kind::progress));
    EXPECT_FALSE(ui.byId(VXTipView::actionButtonIdentifier).press()) << "no second action while the first runs";

    // The family's members come on the main queue. In the sidebar without a focused window
    // nothing shows, yet the tips refresh, once.
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(ui.byId(VXTipView::actionButtonIdentifier).isEnabled());
    EXPECT_FALSE(ui.byKind(Kind::progress));
    EXPECT_EQ(provider->refreshes, 1);
}

// In the system settings the app state presents the flow; elsewhere the focused window's
// navigation model does (its tests are the app shell's, which builds that model), and with no
// window focused nothing is presented.
TEST_F(TipViewTest, SharingTipsInTheSystemSettingsStartTheNewGroupFlowOfTheAppState) {
    auto state = VXPasswordManagerState::make();
    // Only the app state is passed, with nothing for the window, so the flow can show up nowhere
    // else. General sharing asks for no data first and sets the flow within this call, without a
    // scheduler run.
    VXPerformTipAction(HZAccountManagerTipTypeGeneralSharing, {state, nullptr, std::nullopt, VXTipPresentationContext::systemSettings},
                       recorder.services(), [] {});
    EXPECT_EQ(state->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());

    VXGroupMember member;
    member.handle = VXUserHandle{"ada@example.com"};
    // The state still holds the general flow from above, so the check below also shows that the
    // family flow replaces it.
    VXPerformTipAction(HZAccountManagerTipTypeFamilySharing, {state, nullptr, std::nullopt, VXTipPresentationContext::systemSettings},
                       recorder.services(), [] {});
    // The family flow starts only with this answer, and its context carries the very members given
    // here.
    recorder.familyAnswer({member});
    EXPECT_EQ(state->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::family({member}));

    // A fresh state is needed, since the first one already holds a flow and could not show that
    // none was set.
    auto unfocused = VXPasswordManagerState::make();
    VXPerformTipAction(HZAccountManagerTipTypeGeneralSharing, {unfocused, nullptr, std::nullopt, VXTipPresentationContext::appList},
                       recorder.services(), [] {});
    EXPECT_FALSE(unfocused->contextForPresentedNewGroupFlow.get()) << "outside the system settings the app state is not used";
}

// The action reads the app state when it runs: a state the environment holds by then is the
// one that presents the flow, not the one it held when the button was pressed.
TEST_F(TipViewTest, TheActionReadsTheAppStateWhenItRuns) {
    auto pressedUnder = VXPasswordManagerState::make();
    auto runsUnder = VXPasswordManagerState::make();
    Inspector ui(Element(view(HZAccountManagerTipTypeGeneralSharing, VXTipPresentationContext::systemSettings)),
                 EnvironmentValues().with(passwordManagerState, pressedUnder));
    ASSERT_TRUE(ui.byId(VXTipView::actionButtonIdentifier).press());
    // Swaps the state after the press, which only queues the action, and before the scheduler runs
    // it. An action that captured its state at the press would present the flow in pressedUnder.
    ui.graph().setEnvironment(ui.graph().environment().with(passwordManagerState, runsUnder));
    ui.update();
    scheduler.runUntilIdle();
    EXPECT_EQ(runsUnder->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());
    EXPECT_FALSE(pressedUnder->contextForPresentedNewGroupFlow.get());
    EXPECT_EQ(provider->refreshes, 1);
}
