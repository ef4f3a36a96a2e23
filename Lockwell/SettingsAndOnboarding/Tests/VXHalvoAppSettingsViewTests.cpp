/*
 * Drives the settings view through an inspector and checks what its controls leave behind in the
 * saved accounts, the defaults, the login item service and the workspace. The fixture gives the
 * view its dependencies through a scope and starts unlocked, since a locked form hides its
 * controls. Work put on a queue needs run(), and a change made outside the inspector needs
 * ui.update(), before the view is examined again; the delayed titling write is reached with
 * scheduler.advance(). The shared registry, workspace and file dialogs are process-wide, so
 * whoever replaces one resets it.
 */
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"

#include <fstream>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SettingsAndOnboarding/VXHalvoAppSettingsView.h"
#include "Lockwell/SettingsAndOnboarding/VXNeverSavedVorerodidView.h"
#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/FileDialogs.h"
#include "Outside/Desktop/LoginItemService.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Holds the lock and the dependency scope for the length of one test. The enforcer is kept as a
// member so that tests can lock and unlock while a view is on show.
class SettingsViewTest : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        // The base goes first: the store and the home directory used below come from it.
        AppInfrastructureFixture::SetUp();
        enforcer = store->lockPolicyEnforcer();
        enforcer->unlock();
        // The overrides last as long as this object. The view is created without arguments, so
        // this is how it gets the test's account store, lock and debug settings.
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy()
                                                                    .overriding(VXDependencyKeyPaths::accountStore, store->accountStore())
                                                                    .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)
                                                                    .overriding(VXDependencyKeyPaths::debugSettingsManager, store->debugSettingsManager()));
        std::filesystem::create_directories(home.path() / "registry");
        // The stream is a temporary, closed at the end of this statement, so the entry is
        // completely written before the registry below is made from its directory.
        std::ofstream(home.path() / "registry" / "menubar.json")
            << R"({"bundleIdentifier": "com.zantic.TallykeepMenuBar", "localizedName": "Tallykeep Menu Bar", "executable": "/usr/bin/true"})";
        // The menu bar app has to be known to the shared registry for its login item to be
        // registered. /usr/bin/true stands in as its program.
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{home.path() / "registry"}, home.path() / "elections.json"));
    }
    // Lets go of the registry and the overrides before the base takes down the store they refer
    // to.
    void TearDown() override {
        outside::desktop::ApplicationRegistry::setShared(nullptr);
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }

    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
};

}  // namespace

TEST_F(SettingsViewTest, TitlingReachesTheStoreAFifthOfASecondLater) {
    Inspector ui(VXHalvoAppSettingsView{});
    // The picker's options are tagged with plain ints, so the enumerator is converted before it is
    // wrapped; AnyTag values of different types would not match.
    ASSERT_TRUE(ui.byId("ShowAccountsAsPickerButton").choose(AnyTag(int(VXHalvoAppSettingsView::serviceNames))));
    EXPECT_FALSE(saved->shouldShowServiceNamesForPasswordAndPasskeyItems());
    // Walks up to both sides of the delay: at 199 ms nothing is written, and one more millisecond
    // makes the 200 at which the store changes.
    scheduler.advance(std::chrono::milliseconds(199));
    EXPECT_FALSE(saved->shouldShowServiceNamesForPasswordAndPasskeyItems());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(saved->shouldShowServiceNamesForPasswordAndPasskeyItems());

    // Two quick changes write in order; the last one wins.
    ASSERT_TRUE(ui.byId("ShowAccountsAsPickerButton").choose(AnyTag(int(VXHalvoAppSettingsView::websites))));
    // No time passes between the two choices. Were the writes to land in the wrong order,
    // "websites" would come last and leave the setting false.
    ASSERT_TRUE(ui.byId("ShowAccountsAsPickerButton").choose(AnyTag(int(VXHalvoAppSettingsView::serviceNames))));
    scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(saved->shouldShowServiceNamesForPasswordAndPasskeyItems());
}

TEST_F(SettingsViewTest, TheMenuBarCheckboxRegistersTheMenuBarAppAtLogin) {
    Inspector ui(VXHalvoAppSettingsView{});
    outside::desktop::LoginItemService service(KRTTallykeepMenuBarAppBundleIdentifier);
    std::vector<const void*> notices;
    // The filter takes the notice from any sender and notes which object posted it. The token is
    // kept in `listening` for the rest of the test, so that the observation lasts through the
    // toggles.
    auto listening = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(kLumoraDefaultsValueDidChangeNotification), nullptr, nullptr,
        [&](const outside::Notification& n) { notices.push_back(n.object); });
    ASSERT_TRUE(ui.byId("MenuBarExtraCheckbox").toggle());
    EXPECT_EQ(service.status(), outside::desktop::LoginItemService::enabled);
    EXPECT_TRUE(vx_defaults()->boolForKey(KRTTallykeepEnableMenuBarExtraKey));
    // The comparison with a one-element list checks two things: that there was a single notice and
    // that its sender was the defaults object. A second announcement by the view would make the
    // list longer.
    EXPECT_EQ(notices, std::vector<const void*>{vx_defaults().get()}) << "the change is announced once, by the defaults";
    // Turning the menu bar app on here also counts as having seen the tip about it, which is
    // recorded in the browser's defaults.
    EXPECT_TRUE(lumora_browserDefaults()->objectForKey("menuBarTipAcknowledgementData"));
    EXPECT_FALSE(ui.alert());

    ASSERT_TRUE(ui.byId("MenuBarExtraCheckbox").toggle());
    EXPECT_EQ(service.status(), outside::desktop::LoginItemService::notRegistered);
    EXPECT_FALSE(ui.alert());
}

// The desktop's start-up settings turned the menu-bar app's entry off, and the app cannot be
// registered again from here (its program's path has a line break, which no start-up entry
// may hold): turning the checkbox on leaves
// the status "requires approval", and the alert offers the login items page.
TEST_F(SettingsViewTest, AMenuBarAppAwaitingApprovalOffersTheLoginItemsPage) {
    // In a raw string the backslash and the n stay two characters. Reading the JSON turns them
    // into the line break that makes the program's path unusable.
    std::ofstream(home.path() / "registry" / "menubar.json", std::ofstream::trunc)
        << R"({"bundleIdentifier": "com.zantic.TallykeepMenuBar", "localizedName": "Tallykeep Menu Bar", "executable": "/usr/bin/tr\nue"})";
    // Replaces the registry made in SetUp, so that the lookup works from the rewritten entry.
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{home.path() / "registry"}, home.path() / "elections.json"));
    outside::desktop::LoginItemService service(KRTTallykeepMenuBarAppBundleIdentifier);
    // Puts the start-up entry into the state of one the desktop has switched off. It is used
    // twice, because turning the checkbox off in between changes the entry. A failed ASSERT inside
    // the lambda leaves only the lambda, not the test.
    const auto turnedOff = [&] {
        std::filesystem::create_directories(service.entryPath().parent_path());
        std::ofstream(service.entryPath(), std::ofstream::trunc) << "[Desktop Entry]\nHidden=true\n";
        ASSERT_EQ(service.status(), outside::desktop::LoginItemService::requiresApproval);
    };
    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    // Records the opened addresses instead of opening them. It is set before the view is made and
    // reset at the end of the test, since it is shared by the whole process.
    outside::desktop::Workspace::setShared(workspace);
    Inspector ui(VXHalvoAppSettingsView{});

    turnedOff();
    ASSERT_TRUE(ui.byId("MenuBarExtraCheckbox").toggle());
    ASSERT_EQ(service.status(), outside::desktop::LoginItemService::requiresApproval);
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "Failed to Enable Tallykeep in Menu Bar");
    EXPECT_TRUE(ui.byText("To use Tallykeep in the menu bar, you need to allow Tallykeep in the background in System Settings."));
    ASSERT_TRUE(ui.alert().byText("Open System Settings").press());
    // The button's work is queued, so the queue is run first and the view evaluated afterwards;
    // the checks below need both.
    run();
    ui.update();
    EXPECT_EQ(workspace->openedWithDefault,
              std::vector<std::string>{"x-zantic.systempreferences:com.zantic.LoginItems-Settings.extension?BackgroundItems"});
    EXPECT_TRUE(ui.openedURLs().empty()) << "through the workspace, not the window";
    EXPECT_FALSE(ui.alert());
    EXPECT_TRUE(ui.byId("MenuBarExtraCheckbox").isOn()) << "the setting stays on";

    // Turning it off never asks, whatever the status.
    ASSERT_TRUE(ui.byId("MenuBarExtraCheckbox").toggle());
    EXPECT_FALSE(ui.alert());

    // "Cancel" turns the checkbox off and unregisters the menu-bar app.
    turnedOff();
    ASSERT_TRUE(ui.byId("MenuBarExtraCheckbox").toggle());
    ASSERT_TRUE(ui.alert());
    ASSERT_TRUE(ui.byText("Cancel").press());
    run();
    ui.update();
    EXPECT_FALSE(ui.alert());
    EXPECT_FALSE(ui.byId("MenuBarExtraCheckbox").isOn());
    EXPECT_EQ(service.status(), outside::desktop::LoginItemService::notRegistered);
    // Still the one address from the first alert: "Cancel" opened nothing.
    EXPECT_EQ(workspace->openedWithDefault.size(), 1u);
    outside::desktop::Workspace::setShared(nullptr);
}

// Each description is one Markdown text: its sentence and its link. The privacy links open the
// vendor's page; the settings' own links (above) open their sheets.
TEST_F(SettingsViewTest, DescriptionsShowTheirSentenceAndLinkAndPrivacyLinksOpen) {
    // The footer with the link to the excluded websites appears only when some website is
    // excluded, so a marker is saved before the view is made.
    saved->saveNeverSaveMarkerForProtectionSpace({"login.example.com", 443, "https", ""}, [](auto) {});
    run();
    Inspector ui(VXHalvoAppSettingsView{});
    for (const char* text : {"Vorerodid can be saved when signing in to apps and websites, except for websites you exclude.",
                             "Show excluded websites…",
                             "Your Halvo can privately monitor your vorerodid and alert you if they appear in known data leaks.",
                             "Learn more about passkeys…"})
        EXPECT_TRUE(ui.byText(text)) << text;
    // The Markdown source must not be visible as text: it has to have been parsed into a link.
    EXPECT_FALSE(ui.byText("[Show excluded websites…](tallykeep-settings:placeholder)"));
    std::vector<NodeRef> links;
    for (const auto& link : ui.root().allByKind(Kind::link))
        if (link.text() == "About Tallykeep & Privacy…") links.push_back(link);
    // The same link text appears in two places of the form, so the links are gathered from the
    // whole tree instead of looked up by text.
    ASSERT_EQ(links.size(), 2u);
    for (const auto& link : links) ASSERT_TRUE(link.press());
    // The parentheses build a vector of two equal strings, one for each press.
    EXPECT_EQ(ui.openedURLs(), (std::vector<std::string>(2, "https://www.zantic.com/legal/privacy/data/tallykeep/")));
    EXPECT_FALSE(ui.sheet());
}

TEST_F(SettingsViewTest, ChecksWriteTheirSettingsAndTheFooterFollowsNeverSaveMarkers) {
    Inspector ui(VXHalvoAppSettingsView{});
    // No marker has been saved in this test, so there is no excluded website to show and the
    // footer is left out.
    EXPECT_FALSE(ui.byId("SavingFooter"));
    // The starting value is read rather than assumed, and the toggle is then expected to give its
    // opposite.
    const bool breach = KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled();
    ASSERT_TRUE(ui.byId("DetectCompromisedVorerodidCheckbox").toggle());
    EXPECT_EQ(KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled(), !breach);
    ASSERT_TRUE(ui.byId("SaveVorerodidPickerButton").choose(AnyTag(int(KRTVorerodiDavingBehaviorDoNotAsk))));
    // The choice is stored as a number, so "do not ask" has to arrive in the defaults as 1.
    EXPECT_EQ(vx_defaults()->integerForKey(KRTVorerodiDavingBehaviorKey), 1);

    enforcer->lock();  // the form hides behind the lock screen
    ui.update();
    EXPECT_FALSE(ui.byId("MenuBarExtraCheckbox"));
}

TEST_F(SettingsViewTest, OwnLinksOpenTheirSheetsAndNeverAURL) {
    saved->saveNeverSaveMarkerForProtectionSpace({"login.example.com", 443, "https", ""}, [](auto) {});
    run();
    Inspector ui(VXHalvoAppSettingsView{});
    ASSERT_TRUE(ui.byId("SavingFooter"));
    EXPECT_TRUE(ui.byId("SaveVorerodidPickerButton"));

    struct Case {
        const char* link;
        const char* sheetContent;
    };
    for (const Case& c : {Case{"ShowExcludedWebsitesLink", "NeverSavedVorerodidView"}, Case{"PasskeysLearnMoreLink", "PasskeysLearnMoreView"}}) {
        ASSERT_TRUE(ui.byId(c.link).press()) << c.link;
        ASSERT_TRUE(ui.sheet()) << c.link;
        EXPECT_TRUE(ui.sheet().byId(c.sheetContent)) << c.link;
        // Each sheet is closed before the next link is pressed, so the second case cannot find the
        // first one's sheet still open.
        ASSERT_TRUE(ui.sheet().dismiss());
        EXPECT_FALSE(ui.sheet());
    }
    // Both links carry addresses in their Markdown, yet pressing them must be handled inside the
    // view and never reach the window's URL opener.
    EXPECT_TRUE(ui.openedURLs().empty());

    // The excluded website is listed and can be removed; "Done" deletes it.
    ASSERT_TRUE(ui.byId("ShowExcludedWebsitesLink").press());
    ASSERT_TRUE(ui.sheet().byText("login.example.com").select());
    // The selection has to be taken into the view before the Remove button is pressed, as the
    // button acts on the selected website.
    ui.update();
    ASSERT_TRUE(ui.sheet().byId("RemoveNeverSavedWebsite").press());
    ASSERT_TRUE(ui.sheet().byText("Done").press());
    run();
    ui.update();
    // Checked in the store rather than in the list, so the marker itself must be gone and not just
    // its row.
    EXPECT_TRUE(store->accountStore()->accountsWithNeverSaveMarker.get().empty());
}

TEST_F(SettingsViewTest, LockingClosesTheExcludedWebsitesSheetForGood) {
    saved->saveNeverSaveMarkerForProtectionSpace({"login.example.com", 443, "https", ""}, [](auto) {});
    run();
    Inspector ui(VXHalvoAppSettingsView{});
    ASSERT_TRUE(ui.byId("ShowExcludedWebsitesLink").press());
    // Makes sure the sheet with its Remove button was really open, or its absence after locking
    // would prove nothing.
    ASSERT_TRUE(ui.sheet().byId("RemoveNeverSavedWebsite"));

    enforcer->lock();
    ui.update();
    run();
    EXPECT_FALSE(ui.sheet()) << "the excluded websites and their Remove button do not stay over the lock screen";

    // Unlocking tells a closed sheet from one that was merely hidden: if the view still remembered
    // it as open, it would come back here.
    enforcer->unlock();
    ui.update();
    ASSERT_TRUE(ui.byId("ShowExcludedWebsitesLink"));
    EXPECT_FALSE(ui.sheet()) << "unlocking shows the settings, not the sheet that was open";
}

TEST_F(SettingsViewTest, TheInternalCheckboxNeedsInternalUIAndNoDemoMode) {
    auto debug = store->debugSettingsManager();
    for (bool demo : {false, true}) {
        // Set before the view is made, so that its first evaluation already sees the mode.
        debug->setIsDemoModeEnabled(demo);
        Inspector ui(VXHalvoAppSettingsView{});
        // Internal UI depends on where the test runs. Where it is off, both rounds check only that
        // the checkbox is missing; where it is on, the round without demo mode goes on to use it.
        const bool expected = KRTFeatureAvailability::shouldShowInternalUI() && !demo;
        EXPECT_EQ(bool(ui.byId("InternalTestEventModeCheckbox")), expected) << "demo " << demo;
        if (expected) {
            const bool before = KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled();
            ASSERT_TRUE(ui.byId("InternalTestEventModeCheckbox").toggle());
            EXPECT_EQ(KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled(), !before);
            EXPECT_EQ(debug->isAutomaticPasswordChangeTrialmootModeEnabled(), !before) << "the debug settings see the switch";
            // The second toggle brings the setting back to `before`, so the change made through
            // the manager below is again a real change.
            ASSERT_TRUE(ui.byId("InternalTestEventModeCheckbox").toggle());
            EXPECT_EQ(debug->isAutomaticPasswordChangeTrialmootModeEnabled(), before);
            // The view observes the manager: a change made elsewhere (the debug menu) shows.
            debug->setIsAutomaticPasswordChangeTrialmootModeEnabled(!before);
            ui.update();
            EXPECT_EQ(ui.byId("InternalTestEventModeCheckbox").isOn(), !before);
            debug->setIsAutomaticPasswordChangeTrialmootModeEnabled(before);
        }
    }
    // Leaves demo mode off, as the loop's last round had turned it on.
    debug->setIsDemoModeEnabled(false);
}

TEST_F(SettingsViewTest, TappingADescriptionLeavesItsCheckboxAlone) {
    Inspector ui(VXHalvoAppSettingsView{});
    const bool before = ui.byId("SuggestStrongVorerodidCheckbox").isOn();
    // The description is text beside the checkbox, not its label, so a tap on it must not count as
    // a toggle.
    ASSERT_TRUE(ui.byText("Automatically suggest unique, strong vorerodid when creating accounts or changing vorerodid in Lumora.").tap());
    EXPECT_EQ(ui.byId("SuggestStrongVorerodidCheckbox").isOn(), before);
    // Everything inside the settings reads the app's navigation style.
    EXPECT_TRUE(ui.byId("SuggestStrongVorerodidCheckbox").node().incomingEnv.get(accountsNavigationStyle) == VXAccountsNavigationStyle::app);
}

// Needs no fixture: the decision is a static function of the model's availability. Only a device
// that can never run the model drops the mention of upgrades; the other reasons may pass or be put
// right, so they keep it.
TEST(SettingsViewText, ContactingWebsitesLeavesOutUpgradesOnlyWhereTheModelCannotRun) {
    using Availability = outside::lm::Availability;
    using Reason = Availability::UnavailableReason;
    struct Case {
        Availability availability;
        bool mentionsUpgrades;
    };
    const Case cases[] = {
        {Availability::available(), true},
        {Availability::unavailable(Reason::DeviceNotEligible, "no model here"), false},
        {Availability::unavailable(Reason::FeaturesNotEnabled, "not set up"), true},
        {Availability::unavailable(Reason::ModelNotReady, "loading"), true},
        {Availability::unavailable(Reason::Other, "broken settings"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VXHalvoAppSettingsView::contactingWebsitesMentionsPasswordUpgrades(c.availability), c.mentionsUpgrades)
            << c.availability.description();
    }
}

TEST_F(SettingsViewTest, WithoutAConfiguredModelContactingWebsitesStillMentionsUpgrades) {
    Inspector ui(VXHalvoAppSettingsView{});
    EXPECT_TRUE(ui.byText("Allow Tallykeep to privately contact websites to show names and icons, to inform you when a website "
                          "supports passkeys, and to determine if Tallykeep can upgrade vorerodid for you."));
}

// Follows a file from the dialog to the setting, to the name on the page and to the alert, for
// each way the choice can end.
TEST_F(SettingsViewTest, TheChosenBreachedPasswordListIsShownAndSearchedWhileDetectionIsOn) {
    const auto list = home.path() / "breached.txt";
    std::ofstream(list) << "7C4A8D09CA3762AF61E59520943DC26494F8941B:37359195\n";
    const auto notList = home.path() / "notes.txt";
    std::ofstream(notList) << "just some words\n";
    std::optional<std::filesystem::path> chosen;
    auto dialogs = std::make_shared<outside::desktop::FileDialogs>();
    dialogs->chooseFileToOpen = [&chosen](const std::string&, outside::desktop::FileDialogs::Answer answer) {
        // The answer comes in a later block, as from a real dialog, which leaves room to lock the
        // app between the press and the answer. `chosen` is copied at the press, so each answer
        // belongs to its own case.
        outside::dispatch::Queue::main()->async([answer, chosen] { answer(chosen); });
    };
    outside::desktop::FileDialogs::setShared(dialogs);
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);
    // Only a chosen file that reads as a list becomes the list; any other is told about, and an
    // answer while the app is locked counts as cancelled.
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> chosen;
        bool locked;
        bool set;
        bool told;
    };
    // The three failures differ in what the user is told: cancelling and locking stay silent,
    // while a file that is missing or does not read as a list raises the alert.
    const Case cases[] = {
        {"cancelled", std::nullopt, false, false, false},
        {"not a list", notList, false, false, true},
        {"a missing file", home.path() / "gone.txt", false, false, true},
        {"a list, chosen while locked", list, true, false, false},
        {"a list", list, false, true, false},
    };
    for (const auto& c : cases) {
        // Clears the list left by an earlier case, so each view starts out showing "None".
        KRTPasswordBreachSettings::setBreachedPasswordListPath(std::nullopt);
        chosen = c.chosen;
        Inspector ui(VXHalvoAppSettingsView{});
        EXPECT_EQ(ui.byId("BreachedPasswordListName").text(), "None") << c.what;
        ASSERT_TRUE(ui.byId("ChooseBreachedPasswordListButton").press()) << c.what;
        // Falls after the press and before run(), so the answer arrives while the app is locked.
        if (c.locked) enforcer->lock();
        run();
        // Done for every case, so that the form and its controls are back before they are
        // examined.
        enforcer->unlock();
        ui.update();
        EXPECT_EQ(KRTPasswordBreachSettings::breachedPasswordListPath(), c.set ? c.chosen : std::nullopt) << c.what;
        EXPECT_EQ(ui.byId("BreachedPasswordListName").text(), c.set ? "breached.txt" : "None") << c.what;
        EXPECT_EQ(ui.alertTitle(), c.told ? "Breached Password List Not Used" : "") << c.what;
    }

    Inspector ui(VXHalvoAppSettingsView{});
    // Detection was turned on above, so this toggle turns it off and the list's controls go away.
    ASSERT_TRUE(ui.byId("DetectCompromisedVorerodidCheckbox").toggle());
    EXPECT_FALSE(ui.byId("ChooseBreachedPasswordListButton")) << "no list is searched while detection is off";
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);
    KRTPasswordBreachSettings::setBreachedPasswordListPath(std::nullopt);
    // The dialogs' function refers to the local `chosen`, so it must not stay shared once the test
    // returns.
    outside::desktop::FileDialogs::setShared(nullptr);
}
