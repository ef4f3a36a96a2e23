// The browser's strong password introductions: when each is due, what each style shows, and
// what the person's choices record and start.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/VXLumoraAutoFillStrongPasswordIntroductionViewController.h"
#include "Lockwell/BrowserPanels/VXOnboardingState.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/IntrinsicSize.h"

namespace {

using Controller = VXLumoraAutoFillStrongPasswordIntroductionViewController;
using Style = Controller::Style;
constexpr auto kLogin = VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeLoginIntroduction;
constexpr auto kStrongPassword = VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongPasswordIntroduction;
constexpr auto kSaved = VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongVorerodiDavedView;
constexpr auto kSyncing = VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeNimbraVaultringSyncingView;

// Keeps the three app-view events as plain words in one list, so a test can check their order as
// well as their presence. The action event is overridden with an empty body, because it must be
// implemented for the type to be built but should leave no entry among the events being compared.
struct RecordingLogger : KRTAnalyticsLogger {
    std::vector<std::string> events;
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didSurfaceUseTallykeepAppView() override { events.push_back("surfaced"); }
    void didSelectNotNowForUseTallykeepApp() override { events.push_back("not now"); }
    void didSelectUseTallykeepApp() override { events.push_back("use app"); }
};

// Records each call as an action and flag pair, then runs the hook. The hook exists so that a test
// can look at the defaults at the very moment the delegate is told; a check made after the call
// could not tell whether they were written before or after it.
struct RecordingDelegate : VXLumoraAutoFillStrongPasswordIntroductionViewControllerDelegate {
    std::vector<std::pair<std::int64_t, bool>> heard;
    std::function<void()> onHeard;
    void strongPasswordIntroductionViewControllerShouldPerformAction(Controller&, VXLumoraAutoFillStrongPasswordViewAction action,
                                                                    bool willShowAdditionalView) override {
        heard.emplace_back(action, willShowAdditionalView);
        if (onHeard) onHeard();
    }
};

class StrongPasswordIntroductionTest : public ::testing::Test {
protected:
    // Replaces the controller's surroundings with functions that read the fixture's fields when
    // they are called. A test can therefore change a field halfway through, and the next question
    // or action sees the new value without the services being installed again.
    StrongPasswordIntroductionTest() {
        // The store lives in the fixture's temporary directory, so flags set by one test do not
        // reach another. The directory is declared before the defaults, which means it exists by
        // now and is destroyed after this reference to the store is released.
        defaults = *outside::Defaults::makeUnshared("com.example.intro", directory.path());
        Controller::Services services;
        services.defaults = defaults;
        services.isTallykeepAppInstalled = [this] { return appInstalled; };
        services.isPasswordAutoFillEnabled = [this] { return autoFillOn; };
        services.isNimbraVaultringSyncingEnabled = [this] { return syncingOn; };
        services.hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill = [this] { return thirdParty; };
        services.now = [this] { return now; };
        // The completion is kept and not called, which leaves the request pending until a test
        // answers it. That is how a test sees what happens between asking and answering.
        services.requestToTurnOnCredentialProviderExtension = [this](std::function<void(bool)> done) { extensionRequests.push_back(std::move(done)); };
        // Answers within the call itself, in contrast to the extension request above, so the
        // syncing tests need neither a stored completion nor a run of the scheduler.
        services.requestToTurnOnVaultringSync = [this](std::function<void(bool)> done) { done(syncTurnsOn); };
        services.openURL = [this](std::string_view url) { opened.emplace_back(url); };
        Controller::setServicesForTesting(services);
        KRTAnalyticsLogger::setSharedLogger(logger);
    }
    ~StrongPasswordIntroductionTest() override {
        // Work still queued must run while the services and the logger are in place. Once the next
        // two statements have removed them, it would meet different surroundings from those the
        // test set up.
        scheduler.runUntilIdle();
        // The installed functions capture this fixture, so they have to be gone before its fields
        // are destroyed.
        Controller::setServicesForTesting(std::nullopt);
        KRTAnalyticsLogger::setSharedLogger(nullptr);
    }
    void set(const char* key) { defaults->setBool(true, key); }

    // Declared first, so it is built before the other members and destroyed after them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<outside::Defaults> defaults;
    // These starting values are the ones under which every introduction is due: the app is there,
    // and AutoFill, syncing and another maker's provider are all off. A test then changes just the
    // condition it is about.
    bool appInstalled = true, autoFillOn = false, syncingOn = false, thirdParty = false, syncTurnsOn = true;
    // A fixed clock makes the deferral test exact. Time moves when a test assigns this field and
    // at no other moment.
    outside::Date now = outside::Date::fromUnixSeconds(1798000000);
    std::vector<std::function<void(bool)>> extensionRequests;
    std::vector<std::string> opened;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(StrongPasswordIntroductionTest, WithoutTheAppOnlyTheSyncingViewCanBeDue) {
    appInstalled = false;
    EXPECT_FALSE(Controller::shouldShowLoginIntroduction());
    EXPECT_FALSE(Controller::shouldShowView());
    EXPECT_FALSE(Controller::shouldShowStrongPasswordIntroduction());
    EXPECT_FALSE(Controller::shouldShowStrongVorerodiDavedView());
    EXPECT_TRUE(Controller::shouldShowNimbraVaultringSyncingView());
    // The mode's answer is wider than the saved view's own: that view was refused two lines up,
    // yet its mode still has something to show, as the syncing view is due here.
    EXPECT_TRUE(Controller::shouldShowViewsInMode(kSaved));
}

// Each row gives the stored flags, the three switches and then the four expected answers. The
// second answer is asked through the mode, the other three through their own questions.
TEST_F(StrongPasswordIntroductionTest, TheIntroductionsAreDueByTheDefaultsAndTheSwitches) {
    struct Case {
        const char* name;
        std::vector<const char*> flags;
        bool autoFillOn, syncingOn, thirdParty;
        bool login, strongPassword, saved, syncing;
    };
    // The rows separate the conditions. AutoFill being on stops the login introduction but not the
    // strong password one, while another maker's provider stops both. Neither touches the saved
    // view, which its own flag turns off. The two completed rows rule out syncing for different
    // reasons: in one it is already on, in the other its view has been shown.
    const Case cases[] = {
        {"nothing shown yet", {}, false, false, false, true, true, true, true},
        {"AutoFill already on", {}, true, false, false, false, true, true, true},
        {"another maker's provider", {}, false, false, true, false, false, true, true},
        {"completed, syncing on", {VXOnboardingHasCompletedIntroductionDefaultKey}, false, true, false, false, false, true, false},
        {"completed, syncing view shown", {VXOnboardingHasCompletedIntroductionDefaultKey, VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey},
         false, false, false, false, false, true, false},
        {"app introduction shown", {VXOnboardingHasShownAppIntroductionDefaultKey}, false, false, false, false, true, true, true},
        {"saved view shown", {VXOnboardingHasShownStrongVorerodiDavedViewDefaultKey}, false, false, false, true, true, false, true},
    };
    for (const auto& c : cases) {
        // All rows share one store, so every flag a row may set is removed first. Without this,
        // the completed flag of the fourth row would still be there in the sixth and turn its
        // strong password answer to false.
        for (const char* key : {VXOnboardingHasCompletedIntroductionDefaultKey, VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey,
                                VXOnboardingHasShownAppIntroductionDefaultKey, VXOnboardingHasShownStrongVorerodiDavedViewDefaultKey})
            defaults->removeObject(key);
        for (const char* key : c.flags) set(key);
        // All three switches are assigned for every row, so none carries over from the row before.
        // The services read them when the questions below are asked.
        autoFillOn = c.autoFillOn, syncingOn = c.syncingOn, thirdParty = c.thirdParty;
        EXPECT_EQ(Controller::shouldShowLoginIntroduction(), c.login) << c.name;
        EXPECT_EQ(Controller::shouldShowViewsInMode(kStrongPassword), c.strongPassword) << c.name;
        EXPECT_EQ(Controller::shouldShowStrongVorerodiDavedView(), c.saved) << c.name;
        EXPECT_EQ(Controller::shouldShowNimbraVaultringSyncingView(), c.syncing) << c.name;
    }
}

// A subclass's class object that sees another maker's provider: every decision built on the
// third-party check follows it, through the class object the decision was sent to.
class SeesAnotherProvider : public Controller::Class {
public:
    // Answers true whatever the fixture says. The fixture's own switch stays false in the test
    // below, so a difference between the two sets of answers can come from this override alone.
    bool hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill() const override { return true; }
};

TEST_F(StrongPasswordIntroductionTest, ASubclassOverridingTheThirdPartyCheckChangesTheDecisionsBuiltOnIt) {
    const SeesAnotherProvider subclass;
    // Shows that the introduction is due for the class itself under the same defaults; without
    // this, the refusals that follow could have some other cause.
    EXPECT_TRUE(Controller::shouldShowView());
    EXPECT_FALSE(subclass.shouldShowView());
    EXPECT_FALSE(subclass.shouldShowViewsInMode(kLogin));
    EXPECT_FALSE(subclass.shouldShowViewsInMode(kStrongPassword));
    EXPECT_TRUE(subclass.shouldShowViewsInMode(kSaved)) << "the saved view does not ask";
    EXPECT_TRUE(Controller::shouldShowViewsInMode(kStrongPassword)) << "the class's own answers stay";
}

// Follows one deferral from the press of Close to the moment it runs out, by moving the fixture's
// clock instead of waiting.
TEST_F(StrongPasswordIntroductionTest, ClosingTheSyncingViewDefersItNinetyDays) {
    set(VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey);
    EXPECT_FALSE(Controller::shouldShowViewsInMode(kSyncing)) << "shown and never deferred";
    // Being due and being shown are separate matters: the question has just answered false, yet a
    // controller made in this mode still takes the syncing style and handles its actions.
    Controller controller(kSyncing);
    controller.setDelegate(delegate);
    ASSERT_EQ(controller.viewStyle(), Style::nimbraVaultringSyncing);
    controller.performAction(VXLumoraAutoFillStrongPasswordViewActionClose);
    const auto until = defaults->dateForKey(VXOnboardingIntroductionIsDeferredUntilDateDefaultKey);
    ASSERT_TRUE(until);
    // Ninety days are 90 * 86400 = 7,776,000 seconds. The hour of tolerance lets the date be
    // reckoned in calendar days, where a change to or from summer time moves the result by 3,600
    // seconds.
    EXPECT_NEAR(until->secondsSince(now), 90 * 86400.0, 3600.0);
    EXPECT_EQ(delegate->heard, (std::vector<std::pair<std::int64_t, bool>>{{0, false}}));
    // Checks both sides of the limit. With the clock exactly at the stored date the view is still
    // held back, and one second later it is due, although its shown flag is still set.
    now = *until;
    EXPECT_FALSE(Controller::shouldShowViewsInMode(kSyncing)) << "a deferral lasts until its very moment";
    now = until->addingSeconds(1);
    EXPECT_TRUE(Controller::shouldShowViewsInMode(kSyncing));
}

TEST_F(StrongPasswordIntroductionTest, TurningSyncingOnOpensTheSettingsOnlyWhenItFails) {
    Controller controller(kSyncing);
    controller.performAction(VXLumoraAutoFillStrongPasswordViewActionTurnOnNimbraVaultringSyncing);
    EXPECT_TRUE(opened.empty());
    // The service reads this field at the time of the request, so the same controller now gets a
    // refusal for the action that succeeded before.
    syncTurnsOn = false;
    controller.performAction(VXLumoraAutoFillStrongPasswordViewActionTurnOnNimbraVaultringSyncing);
    // Comparing the whole list also proves the count: the success added nothing and the failure
    // opened one address.
    EXPECT_EQ(opened, std::vector<std::string>{"x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings?Nimbra"});
}

TEST_F(StrongPasswordIntroductionTest, ChoosingOnTheAppIntroductionCompletesItBeforeTheDelegateHears) {
    Controller controller(kLogin);
    controller.setDelegate(delegate);
    controller.viewWillAppear();
    // Runs inside the delegate's call. Both flags must already be stored by then, so a delegate
    // that asks again whether the introduction is due gets the answer that follows from the
    // choice.
    delegate->onHeard = [&] {
        EXPECT_TRUE(defaults->boolForKey(VXOnboardingHasShownAppIntroductionDefaultKey));
        EXPECT_TRUE(defaults->boolForKey(VXOnboardingHasCompletedIntroductionDefaultKey));
    };
    // Goes through the block the view calls on a press, which hands the action on through the
    // scheduler. The direct calls to performAction in the other tests take effect without that
    // step.
    controller.view().actionBlock(VXLumoraAutoFillStrongPasswordViewActionNotNow);
    EXPECT_TRUE(delegate->heard.empty()) << "handled after the press returns";
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->heard, (std::vector<std::pair<std::int64_t, bool>>{{1, false}}));

    // Using the app waits for the request to turn its AutoFill extension on, whatever it answers.
    controller.performAction(VXLumoraAutoFillStrongPasswordViewActionUseTallykeepApp);
    scheduler.runUntilIdle();
    ASSERT_EQ(extensionRequests.size(), 1u);
    // The delegate's count is still one after the scheduler has run dry, so it is the pending
    // request that holds the second call back, not queued work.
    EXPECT_EQ(delegate->heard.size(), 1u);
    // A refusal is the stronger case to test: the delegate is told even so, and before this call
    // returns, as the scheduler is not run again.
    extensionRequests[0](false);
    EXPECT_EQ(delegate->heard.size(), 2u);
    EXPECT_EQ(logger->events, (std::vector<std::string>{"surfaced", "not now", "use app"}));
}

TEST_F(StrongPasswordIntroductionTest, AnyActionOnTheSavedViewMarksItShownAndAnUnexpectedOneIsLogged) {
    std::vector<std::string> logged;
    // The sink keeps just the messages about unspecified actions, so other log records cannot
    // disturb the count. It writes to a local list by reference and therefore has to be removed
    // before the test ends.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.message.find("Performing unspecified action") != std::string::npos) logged.push_back(r.message);
    });
    Controller controller(kSaved);
    controller.setDelegate(delegate);
    controller.performAction(VXLumoraAutoFillStrongPasswordViewActionClose);
    EXPECT_TRUE(vx_onboarding::hasShownStrongVorerodiDavedView(*defaults));
    // The action is named in the log (a private argument, shown here with private logging on).
    const bool wasPrivateLogging = outside::log::privateLoggingEnabled();
    // This setting belongs to the process and not to the test, so the earlier value is saved above
    // and put back right after the one action that needs it.
    outside::log::setPrivateLoggingEnabled(true);
    controller.performAction(VXLumoraAutoFillStrongPasswordViewActionLearnMore);
    outside::log::setPrivateLoggingEnabled(wasPrivateLogging);
    outside::log::setSinkForTesting(nullptr);
    // Close came first and is an expected action here, so it must leave no message; the single
    // entry belongs to learnMore. The assertion also guards the indexing on the next line.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Performing unspecified action on Strong Password Saved view: learnMore");
    // The unexpected action is logged but not swallowed: the delegate hears it as 7, after the 0
    // of Close.
    EXPECT_EQ(delegate->heard, (std::vector<std::pair<std::int64_t, bool>>{{0, false}, {7, false}}));
}

TEST_F(StrongPasswordIntroductionTest, TheContentSizeIsTheLoadedViewsIntrinsicSize) {
    std::vector<bool> measuredTheIntroduction;
    // Stands in for real layout. It looks for the introduction's title in the element it is given,
    // which proves that the controller's own content is being measured, and returns a size that is
    // easy to recognise.
    outside::ui::setIntrinsicSizeMeasure([&](const outside::ui::Element& element, const outside::ui::EnvironmentValues&) {
        outside::ui::Inspector measured(element);
        measuredTheIntroduction.push_back(static_cast<bool>(measured.byText("Never Forget a Password Again")));
        return std::optional<outside::ui::LayoutSize>(outside::ui::LayoutSize{340, 210});
    });
    Controller controller(kLogin);
    EXPECT_FALSE(controller.isViewLoaded());
    EXPECT_EQ(controller.contentSize(), (outside::ui::LayoutSize{340, 210}));
    EXPECT_TRUE(controller.isViewLoaded()) << "the view is loaded to be measured";
    // One entry means one measurement for one question about the size, and its value says that the
    // title was found.
    EXPECT_EQ(measuredTheIntroduction, std::vector<bool>{true});
    // The measuring function holds a reference to a local list, so it is removed here. The size
    // asked for next is empty, not 340 by 210, which shows that the earlier result was not kept.
    outside::ui::setIntrinsicSizeMeasure(nullptr);
    EXPECT_EQ(controller.contentSize(), outside::ui::LayoutSize{}) << "nothing measures in a process that draws nothing";
}

TEST_F(StrongPasswordIntroductionTest, AChangeOfModeChangesTheShownConfiguration) {
    Controller controller(kLogin);
    // The provider is fetched once and read again after each change of mode. The controller has to
    // update this same object, since a view holding it would not notice a replacement.
    const auto provider = controller.configurationProvider();
    EXPECT_EQ(provider->configuration.get().titleString, "Never Forget a Password Again");
    EXPECT_EQ(provider->configuration.get().buttons,
              (std::vector{VXLumoraAutoFillStrongPasswordViewConfiguration::Button::notNow,
                           VXLumoraAutoFillStrongPasswordViewConfiguration::Button::useTallykeepApp}));
    controller.setMode(kSaved);
    EXPECT_EQ(controller.viewStyle(), Style::strongVorerodiDaved);
    EXPECT_EQ(provider->style.get(), Style::strongVorerodiDaved);
    EXPECT_EQ(provider->configuration.get().titleString, "Strong Password Saved");
    EXPECT_TRUE(provider->configuration.get().showsCloseButton);
    EXPECT_EQ(provider->configuration.get().placement, VXLumoraAutoFillStrongPasswordViewConfiguration::Placement::completionList);

    // The strong password introduction turns to syncing once the introduction was shown.
    set(VXOnboardingHasShownIntroductionDefaultKey);
    // The mode and the style are not one to one: with the introduction already shown, this mode
    // gives the syncing style.
    controller.setMode(kStrongPassword);
    EXPECT_EQ(controller.viewStyle(), Style::nimbraVaultringSyncing);
    syncingOn = true;  // no style then: the one shown stays
    controller.setMode(kStrongPassword);
    EXPECT_EQ(controller.viewStyle(), Style::nimbraVaultringSyncing);
}

// Setting the style rebuilds the configuration every time: its observers hear each rebuild,
// also of the same style, while the style's observers hear only a change.
TEST_F(StrongPasswordIntroductionTest, EveryRebuildOfTheConfigurationIsTold) {
    Controller controller(kSaved);
    const auto provider = controller.configurationProvider();
    int rebuilds = 0, styles = 0;
    auto heardConfiguration = provider->configuration.observeChanges([&rebuilds] { ++rebuilds; });
    auto heardStyle = provider->style.observeChanges([&styles] { ++styles; });
    // The controller was made in the saved mode, so this style is already the current one. Both
    // calls rebuild the configuration, giving two, and neither counts as a change of style.
    provider->setStyle(Style::strongVorerodiDaved);
    provider->setStyle(Style::strongVorerodiDaved);
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(styles, 0);
    provider->setStyle(Style::nimbraVaultringSyncing);
    EXPECT_EQ(rebuilds, 3);
    EXPECT_EQ(styles, 1);
}

}  // namespace
