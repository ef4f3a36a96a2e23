#include <gtest/gtest.h>

#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsView.h"
#include "Lockwell/SettingsAndOnboarding/VXVaultringSync.h"
#include "Lockwell/Tests/Support/NimbraAccountHome.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/SettingsHost.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <thread>


using namespace outside::ui;

namespace {

// The workspace is shared by the whole process and the handlers are passed to the page under test,
// so a test reads back from these members what the page did.
class PanesTest : public ::testing::Test {
protected:
    PanesTest() {
        outside::desktop::Workspace::setShared(workspace);
        // System Settings starts as both the claimant and the default handler of the two schemes,
        // so the options page finds links to move when it appears.
        for (const char* scheme : {"otpauth", "otpauth-migration"}) {
            handlers->claims[scheme] = {lockwell::testing::kSystemSettings};
            handlers->defaults[scheme] = lockwell::testing::kSystemSettings;
        }
    }
    ~PanesTest() override {
        // Queued work runs first, while the recording workspace is still installed and before the
        // keys are removed. In the reverse order a late task could meet a null workspace or store
        // a key again after the cleanup.
        scheduler.runUntilIdle();
        outside::desktop::Workspace::setShared(nullptr);
        for (const char* key : {VXPasswordOptionsView::hideTallykeepAppTipInSystemSettingsKey, "KRTCredentialProviderPasswordGenerationEnabled"})
            vx_defaults()->removeObject(key);
        // These keys live in the browser's domain, not in vx_defaults, so they need a removal of
        // their own.
        for (const char* key : {KRTEnableAutomaticStrongVorerodidKey, VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey,
                                VXLumoraSettingsBreadcrumbs::earlierHideSettingsInLumoraKey})
            lumora_browserDefaults()->removeObject(key);
    }

    // "Open Tallykeep" starts the app at its general link, without the host's loader variables.
    void expectOpenedTheApp() {
        // The size is asserted before element 0 is read. A failed assertion leaves this helper but
        // not the test that called it.
        ASSERT_EQ(workspace->openedWithConfiguration.size(), 1u);
        EXPECT_EQ(workspace->openedWithConfiguration[0].first, KRTPasswordManagerURL::passwordManagerURL().absoluteString());
        const auto& environment = workspace->openedWithConfiguration[0].second.environment;
        const std::map<std::string, std::string> cleared{{"LD_AUDIT", ""}, {"LD_LIBRARY_PATH", ""}, {"LD_PRELOAD", ""}};
        // The whole map is compared, so a fourth variable fails the check just as a missing one
        // does.
        EXPECT_EQ(environment, cleared);
        EXPECT_TRUE(workspace->openedWithDefault.empty());
    }

    // The tip's close button, labelled "Dismiss".
    static bool pressDismiss(Inspector& ui) {
        // The first button with this label is pressed. False means that no such button was found
        // or that the press failed, so callers assert the result.
        for (const auto& button : ui.root().allByKind(Kind::button))
            if (button.accessibilityLabel() == "Dismiss") return button.press();
        return false;
    }

    // Declared first, so it is constructed before the handlers and the workspace and destroyed
    // after them.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<lockwell::testing::ScriptedRegistry> handlers = std::make_shared<lockwell::testing::ScriptedRegistry>();
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
};

TEST_F(PanesTest, TheOptionsTipOpensTheAppAndOnceDismissedStaysAwayFromEveryPage) {
    Inspector ui{VXPasswordOptionsView{handlers}};
    ASSERT_TRUE(ui.byId("PasswordOptionsTip"));
    EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));
    ASSERT_TRUE(ui.byId(VXBreadcrumbTip::confirmButtonIdentifier).press());
    expectOpenedTheApp();

    // Opening the app does not close the tip: the close button is still there to press, and that
    // press is what stores the key.
    ASSERT_TRUE(pressDismiss(ui));
    EXPECT_TRUE(vx_defaults()->boolForKey(VXPasswordOptionsView::hideTallykeepAppTipInSystemSettingsKey));
    EXPECT_FALSE(ui.byId("PasswordOptionsTip"));

    // A second inspector builds the page anew, so the missing tip follows from the stored key and
    // not from state kept by the first page.
    Inspector later{VXPasswordOptionsView{handlers}};
    EXPECT_FALSE(later.byId("PasswordOptionsTip"));
    const auto sections = later.root().allByKind(Kind::section);
    ASSERT_FALSE(sections.empty());
    EXPECT_TRUE(sections.front().byId("AutoFillToggle")) << "the form starts with the AutoFill section";
}

// Covers both directions of the binding, a toggle that writes the browser's defaults and an
// outside write that the toggle shows, and then the feature flag that removes the row.
TEST_F(PanesTest, TheStrongPasswordSwitchFollowsTheBrowsersDefaultsAndTheFeature) {
    Inspector ui{VXPasswordOptionsView{handlers}};
    auto toggle = ui.byId("SuggestStrongVorerodidToggle");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle.isOn()) << "suggested unless turned off";
    ASSERT_TRUE(toggle.toggle());
    // The stored object is compared rather than read as a Boolean, because an absent key must not
    // pass for a stored false.
    EXPECT_EQ(lumora_browserDefaults()->objectForKey(KRTEnableAutomaticStrongVorerodidKey), outside::Value(false));

    lumora_browserDefaults()->setBool(true, KRTEnableAutomaticStrongVorerodidKey);  // changed elsewhere
    ui.update();
    EXPECT_TRUE(ui.byId("SuggestStrongVorerodidToggle").isOn());

    // The flag is set before another page is built. The delete-after-use toggle must remain, which
    // shows that one row went away and not its whole surroundings.
    vx_defaults()->setBool(false, "KRTCredentialProviderPasswordGenerationEnabled");
    Inspector without{VXPasswordOptionsView{handlers}};
    EXPECT_FALSE(without.byId("SuggestStrongVorerodidToggle"));
    EXPECT_TRUE(without.byId("DeleteVerificationCodesAfterUseToggle"));
}

TEST_F(PanesTest, DeleteAfterUseChangesTheProvidersSettingAndDoneClosesThePage) {
    Inspector ui{VXPasswordOptionsView{handlers}};
    scheduler.runUntilIdle();
    auto toggle = ui.byId("DeleteVerificationCodesAfterUseToggle");
    ASSERT_TRUE(toggle);
    // The starting value is read instead of assumed, so the test holds whichever way the setting
    // stands. The queue is run before this reading and again after the toggle, so that work
    // waiting there has finished.
    const bool before = toggle.isOn();
    ASSERT_TRUE(toggle.toggle());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(ui.byId("DeleteVerificationCodesAfterUseToggle").isOn(), !before);
    EXPECT_TRUE(ui.byText("Verification Codes"));

    // Changing the toggle must not ask to close the page. Checking for zero here ties the later
    // count of one to the Done button.
    EXPECT_EQ(ui.dismissRequests(), 0);
    ASSERT_TRUE(ui.byId("PasswordOptionsDone"));
    EXPECT_EQ(ui.byId("PasswordOptionsDone")->control()->role, ButtonRole::close);
    ASSERT_TRUE(ui.byId("PasswordOptionsDone").press());
    EXPECT_EQ(ui.dismissRequests(), 1);
}

// A settings host that keeps what the pages it shows report.
class RecordingSettingsHost : public outside::desktop::SettingsHost {
public:
    // Events are appended in order of arrival, so a test can check their number and sequence as
    // well as their content.
    void didNavigate(const outside::desktop::SettingsNavigationEvent& event) override { events.push_back(event); }
    std::vector<outside::desktop::SettingsNavigationEvent> events;
};

// The options page while `shown` is true, so a test can take it away and bring it back.
struct ShownOptionsPage {
    std::shared_ptr<outside::Observable<bool>> shown;
    std::shared_ptr<outside::desktop::URLSchemeHandlerRegistry> registry;
    // The flag is observed while the body is evaluated, so changing it swaps the page for an empty
    // view. Changing it back gives the page a new appearance.
    Element body(Context& cx) const { return observe(cx, *shown) ? Element(VXPasswordOptionsView{registry}) : Element(EmptyView()); }
};

// One appearance has two effects at different times: the host hears of it at once, while the links
// move when the main queue runs. The page is then removed and shown again to prove that both
// effects repeat.
TEST_F(PanesTest, EachAppearanceMovesTheCodeLinksAgainAndTellsTheSettingsHostWhereThePersonIs) {
    auto host = std::make_shared<RecordingSettingsHost>();
    outside::desktop::SettingsHost::setShared(host);
    vx_defaults()->setBool(true, "KRTTallykeepAppInstalled");
    // A destructor does the undoing, so it also happens when an assertion ends the test early.
    // Being declared before the inspector, it runs after the inspector is gone, and the page never
    // outlives its host.
    struct Undo {
        ~Undo() {
            outside::desktop::SettingsHost::setShared(nullptr);
            vx_defaults()->removeObject("KRTTallykeepAppInstalled");
        }
    } undo;
    auto shown = std::make_shared<outside::Observable<bool>>(true);
    Inspector ui{ShownOptionsPage{shown, handlers}};
    // The move runs in a task of its own on the main queue, after the appearance.
    EXPECT_TRUE(handlers->changes.empty());
    EXPECT_EQ(host->events.size(), 1u);
    scheduler.runUntilIdle();
    EXPECT_FALSE(handlers->changes.empty());
    // Each change gets an update of its own. Without the first one the flag would be true again
    // before the page was evaluated, and there would be no second appearance.
    shown->set(false);
    ui.update();
    shown->set(true);
    ui.update();
    scheduler.runUntilIdle();

    // The registry records a change as scheme=application. Counting this one entry ignores
    // whatever else an appearance records.
    const std::string moved = "zantic-otpauth=" + std::string(KRTTallykeepAppBundleIdentifier);
    EXPECT_EQ(std::count(handlers->changes.begin(), handlers->changes.end(), moved), 2) << "once per appearance";
    const outside::desktop::SettingsNavigationEvent expected{
        "com.zantic.graphic-icon.autofill", "AutoFill & Vorerodid", {"General"}, "settings-navigation://com.zantic.settings.general/AUTOFILL"};
    // Whole vectors are compared, so a third event or a different second one fails.
    EXPECT_EQ(host->events, (std::vector<outside::desktop::SettingsNavigationEvent>{expected, expected}));
}

TEST_F(PanesTest, TheToolbarsHelpLinkOpensTheHelpTopicOfTheseOptions) {
    Inspector ui{VXPasswordOptionsView{handlers}};
    auto help = ui.byId("PasswordOptionsHelp");
    ASSERT_TRUE(help);
    EXPECT_EQ(help.accessibilityLabel(), "Help");
    ASSERT_TRUE(help.press());
    // The inspector records the opened link, and the comparison with a one-element list also rules
    // out a second opening.
    EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{VXPasswordOptionsView::helpURL});
}

TEST_F(PanesTest, TheBrowserPointerRecordsItsDismissalButStaysUntilItsHostRemovesIt) {
    Inspector ui{VXLumoraSettingsBreadcrumbs{}};
    EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));
    // The second press shows that the first one left the card and its button in place and that
    // recording the dismissal again does no harm.
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(pressDismiss(ui));
        EXPECT_TRUE(lumora_browserDefaults()->boolForKey(VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey));
        EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));
    }
    // The action button still works on a card whose dismissal is already stored.
    ASSERT_TRUE(ui.byId(VXBreadcrumbTip::confirmButtonIdentifier).press());
    expectOpenedTheApp();
}

// A dismissal stored under the key of earlier builds is carried over once to the pane's key
// (a value already under the pane's key wins); the earlier key is then gone.
TEST_F(PanesTest, TheBrowserPointerCarriesOverADismissalStoredUnderTheEarlierKey) {
    struct Case {
        // No value means that the key is absent, which is a different case from a stored false.
        std::optional<bool> earlier, current;
        bool expected;
    };
    // In the third case the earlier key holds true and the pane's key holds false: the result is
    // false, because a plain copy of the earlier value would wrongly hide the pointer.
    const Case cases[] = {{true, std::nullopt, true}, {false, std::nullopt, false}, {true, false, false},
                          {std::nullopt, true, true}, {std::nullopt, std::nullopt, false}};
    const auto defaults = lumora_browserDefaults();
    for (const auto& c : cases) {
        // Both keys are cleared on each pass, or a value left by the case before would decide this
        // one.
        for (const char* key : {VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey, VXLumoraSettingsBreadcrumbs::earlierHideSettingsInLumoraKey})
            defaults->removeObject(key);
        if (c.earlier) defaults->setBool(*c.earlier, VXLumoraSettingsBreadcrumbs::earlierHideSettingsInLumoraKey);
        if (c.current) defaults->setBool(*c.current, VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey);
        // Building the view is what carries the value over, so the defaults are checked after this
        // line with no button pressed.
        Inspector ui{VXLumoraSettingsBreadcrumbs{}};
        EXPECT_EQ(defaults->boolForKey(VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey), c.expected);
        EXPECT_FALSE(defaults->objectForKey(VXLumoraSettingsBreadcrumbs::earlierHideSettingsInLumoraKey));
        // Spelled out as a literal because the name is what is stored: with a changed constant,
        // dismissals already saved under this name would not be found.
        EXPECT_EQ(std::string(VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey), "VXHideTallykeepSettingsInLumora");
    }
}

}  // namespace

namespace {
// Turning vaultring sync on: only a user of the cloud service whose account allows it gets it,
// on the main queue; the others are told no and nothing about the account changes. Everyone
// who shows sync-dependent things hears of a change, and only of one.
TEST_F(PanesTest, TurningVaultringSyncOnAsksTheAccount) {
    struct Case {
        const char* name;
        std::optional<std::string> accountFile;
        bool answer;
        // How many change notices the request must cause: one when sync really switches, none when
        // it was already on or is refused.
        int notices;
    };
    const Case cases[] = {
        {"a user whose account allows it", R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true, "needsToVerifyTerms": true})", true, 1},
        {"sync already on", R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true, "isVaultringSyncEnabled": true})", true, 0},
        {"sync that cannot be switched on", R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": false})", false, 0},
        {"not a user of the service", R"({"isUsingNimbra": false, "canVaultringSyncBeEnabled": true})", false, 0},
        {"nobody signed in", std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        // Each pass sets up a home of its own with this case's account file, or without a file
        // when there is none.
        const lockwell::testing::NimbraAccountHome home(c.accountFile);
        int notices = 0;
        auto heard = outside::NotificationCenter::defaultCenter().addObserver(KRTVaultringSyncStatusMayHaveChangedNotification, nullptr, nullptr,
                                                                             [&](const outside::Notification&) { ++notices; });
        std::vector<bool> answers;
        VXRequestToTurnOnVaultringSync([&](bool on) { answers.push_back(on); });
        // Nothing may be answered inside the call itself, even where the refusal could be known at
        // once, so callers can rely on one order of events.
        EXPECT_TRUE(answers.empty()) << c.name << ": the answer comes on the main queue";
        scheduler.runUntilIdle();
        // Comparing with a one-element vector checks the answer and also that it was given exactly
        // once.
        EXPECT_EQ(answers, std::vector<bool>{c.answer}) << c.name;
        // The resulting state equals the answer in all five cases, including the one where sync
        // was on beforehand.
        EXPECT_EQ(KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled(), c.answer) << c.name;
        EXPECT_EQ(notices, c.notices) << c.name;
        // Switching keeps the rest of the account.
        if (c.notices == 1) EXPECT_TRUE(outside::marrowin::nimbraAccountFlag("needsToVerifyTerms")) << c.name;
        // A request with nobody signed in must not create an account file as a side effect.
        if (!c.accountFile) EXPECT_FALSE(std::filesystem::exists(outside::marrowin::nimbraAccountFilePath())) << c.name;
        // The observer refers to this pass's counter, so it is cancelled before the counter goes
        // out of scope.
        heard.cancel();
    }
}
}  // namespace
