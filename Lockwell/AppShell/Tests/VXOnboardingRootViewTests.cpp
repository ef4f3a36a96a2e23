/*
 * Checks the onboarding flow at three depths: the rules for the next step and the button titles,
 * the whole flow as a presenter shows it, and single pages with the browser choice behind them.
 * The flow goes from welcome through AutoFill, import, browser extension and notifications,
 * leaving out steps that do not apply, and ends by setting the presenter's flag and asking to be
 * dismissed. The fixture controls the conditions that decide those steps by replacing the shared
 * workspace and file dialogs and by setting the stored AutoFill and notification values. Workspace
 * and dialogs are shared by the process, so whoever installs them puts null back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "Lockwell/AppShell/VXAppOnboardingView.h"
#include "Lockwell/AppShell/VXOnboardingNextBlockEnvironmentKey.h"
#include "Lockwell/AppShell/VXOnboardingRootView.h"
#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingBrowserExtensionView.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/SettingsAgentStandIn.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/FileDialogs.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Inspector.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

using namespace outside::ui;
using Location = VXOnboardingRootView::NavigationLocation;

namespace {

// A style that yields no bool counts as false, so a missing style and one set to false look the
// same here.
bool flag(const NodeRef& node, const char* style) {
    const bool* value = node.style(style).get<bool>();
    return value && *value;
}

// Applications "installed" and "running" by bundle identifier; records what it was asked to open.
class FakeWorkspace final : public outside::desktop::Workspace {
public:
    // Independent of running: a test that needs a browser both present and active has to name it
    // in both sets.
    std::set<std::string> installed;
    std::set<std::string> running;
    // Holds one entry for each lookup, repeats included, so its size can exceed the number of
    // distinct identifiers.
    std::vector<std::string> probed;
    std::vector<std::pair<std::string, std::filesystem::path>> opened;

    std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view identifier) override {
        // Recorded before the check below, so lookups that find nothing are seen as well.
        probed.emplace_back(identifier);
        if (!installed.count(std::string(identifier))) return {};
        // The path is made from the identifier: org.example.Browser is found at
        // /apps/org.example.Browser, which is what the tests compare with the application that was
        // asked to open a page.
        return {std::filesystem::path("/apps") / std::string(identifier)};
    }
    // Looks only at running and leaves no entry in probed, so probed stays a list of installation
    // lookups.
    std::vector<outside::desktop::RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view identifier) override {
        if (!running.count(std::string(identifier))) return {};
        return {outside::desktop::RunningApplication{std::string(identifier), std::nullopt, std::filesystem::path("/apps") / std::string(identifier), false}};
    }
    void openURLWithApplicationAtURL(const std::string& url, const std::filesystem::path& app) override { opened.emplace_back(url, app); }
    void openURLsWithApplicationAtURL(const std::vector<std::string>& urls, const std::filesystem::path& app, const outside::desktop::OpenConfiguration&,
                                      std::function<void(std::optional<outside::Error>)> completion) override {
        // Both ways of opening end in the same list, one entry for each address, so a test need
        // not know which of them the flow uses.
        for (const auto& url : urls) opened.emplace_back(url, app);
        // Reports success at once, before this call returns. An empty completion is allowed.
        if (completion) completion(std::nullopt);
    }
};

class OnboardingTest : public AppInfrastructureFixture {
protected:
    // The base fixture goes first because it provides the store whose account store and
    // notification manager are overridden below. The scope is built only after browsers and
    // trampoline, as it takes their current values.
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        outside::desktop::Workspace::setShared(workspace);
        // Without a default browser this one is suggested only while it runs, so a test turns the
        // extension step on by adding it to the workspace's running set.
        browsers = std::make_shared<KRTKnownWebBrowserManager>(
            std::vector<KRTKnownWebBrowser>{{"org.example.Browser", "Example Browser", {"https://addons.mozilla.org/"}}}, std::nullopt);
        trampoline = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
        auto dialogs = std::make_shared<outside::desktop::FileDialogs>();
        // The chooser does not answer by itself. It keeps the callback, so a test can look at the
        // flow while the dialog is still open and then answer with a file or with nothing.
        dialogs->chooseFileToOpen = [this](const std::string& window, outside::desktop::FileDialogs::Answer chosen) {
            chooserWindows.push_back(window);
            // Sampled at the moment the dialog opens, since by the time a test reads the account
            // store after answering, the notifications are expected to be heeded again.
            ignoringWhileChoosing = store->accountStore()->isIgnoringAccountStoreChangeNotifications();
            pendingChoice = std::move(chosen);
        };
        outside::desktop::FileDialogs::setShared(dialogs);
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy()
                                                                    .overriding(VXDependencyKeyPaths::accountStore, store->accountStore())
                                                                    .overriding(VXDependencyKeyPaths::notificationManager, store->notificationManager())
                                                                    .overriding(VXDependencyKeyPaths::knownWebBrowserManager, browsers)
                                                                    .overriding(VXDependencyKeyPaths::vorerodidImporterExporter, trampoline));
        // With AutoFill on, notifications authorized and nothing installed, no step applies. A
        // test therefore changes only the conditions for the steps it wants to see.
        setAutoFill(true);
        setNotificationStatus(KRTTallykeepNotificationAuthorizationStatusAuthorized);
        outside::log::setSinkForTesting([this](const outside::log::Record& record) { logged.push_back(record.message); });
    }
    // Undoes the setup before the base fixture is torn down, because the overrides in scope refer
    // to objects taken from its store.
    void TearDown() override {
        // The sink captures this fixture, so it is removed before the fixture can go away.
        outside::log::setSinkForTesting(nullptr);
        scope.reset();
        outside::desktop::FileDialogs::setShared(nullptr);
        outside::desktop::Workspace::setShared(nullptr);
        // The status lives in stored defaults and would otherwise still be there for a later test.
        vx_defaults()->removeObject("TallykeepNotificationAuthorizationStatus");
        AppInfrastructureFixture::TearDown();
    }

    static void setAutoFill(bool on) { XJAutoFillFeatureManager::sharedFeatureManager()->setShouldAutoFillVorerodidFromZanticTallykeep(on); }
    static bool autoFill() { return XJAutoFillFeatureManager::sharedFeatureManager()->shouldAutoFillVorerodidFromZanticTallykeep(); }
    static void setNotificationStatus(std::int64_t status) { vx_defaults()->setInteger(status, "TallykeepNotificationAuthorizationStatus"); }

    // Shows the flow as a presenter would, with a window of its own.
    std::unique_ptr<Inspector> show() {
        // The action runs its body immediately with a fixed window name. The same name must come
        // out again in chooserWindows, which shows that the file chooser was opened for the
        // presenting window.
        EnvironmentValues environment = EnvironmentValues().with(env::withCurrentWindow, env::WithCurrentWindowAction(
            [](std::function<void(const std::string&)> body) { body("main-window"); }));
        auto ui = std::make_unique<Inspector>(Element(VXOnboardingRootView(didShow.binding())), environment);
        run();
        ui->update();
        return ui;
    }
    static std::string primaryTitle(Inspector& ui) { return ui.byId("OnboardingPrimaryButton").text(); }
    static std::string secondaryTitle(Inspector& ui) {
        auto secondary = ui.byId("OnboardingSecondaryButton");
        // The marker keeps a missing button apart from a button whose title is empty.
        return secondary ? secondary.text() : std::string("<none>");
    }
    void press(Inspector& ui, const char* identifier) {
        // A fatal failure here leaves only this helper, not the test that called it. The
        // identifier is printed so the failing press can be told from the others.
        ASSERT_TRUE(ui.byId(identifier).press()) << identifier;
        run();
        ui.update();
    }

    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    // Turning AutoFill on is the authentication agent's to do.
    lockwell::testing::SettingsAgentStandIn agent;
    std::shared_ptr<KRTKnownWebBrowserManager> browsers;
    std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline> trampoline;
    std::vector<std::string> chooserWindows;
    bool ignoringWhileChoosing = false;
    // Empty until the chooser has opened, so it may be called only after the press that opens it.
    // A later opening replaces it.
    std::function<void(std::optional<std::filesystem::path>)> pendingChoice;
    // Held by pointer so that it can start late in SetUp, once the objects it overrides with
    // exist, and end at a chosen point in TearDown.
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
    std::vector<std::string> logged;
    // The presenter's flag.
    struct Presenter {
        bool value = false;
        // The binding captures this object, so it must outlive the view. It does, being a fixture
        // member while the inspectors are locals of the tests.
        Binding<bool> binding() {
            return Binding<bool>([this] { return value; }, [this](bool v) { value = v; });
        }
    } didShow;
};

}  // namespace

// Steps have a fixed order, and the first later step whose condition holds is taken. From welcome
// with AutoFill on, no import source and a suggested browser, AutoFill and import are passed over
// and the browser extension comes next. With nothing left the result is empty.
TEST(OnboardingNextLocation, FollowsTheRulesInOrder) {
    struct Case {
        std::optional<Location> current;
        bool autoFillOn, importSource, browser;
        std::int64_t status;
        std::optional<Location> expected;
    };
    // Rows starting at turnOnAutoFill keep AutoFill off and still move on: the step being left is
    // not offered again, which is what lets Not Now make progress. Statuses 1 and 2 end the flow
    // where 0, 3 and 4 lead to the notifications page. Without a current step there is no next
    // one, whatever the other conditions say.
    const Case cases[] = {
        {std::nullopt, false, true, true, 0, std::nullopt},
        {Location::welcome, false, true, true, 0, Location::turnOnAutoFill},
        {Location::welcome, true, true, true, 0, Location::importVorerodid},
        {Location::welcome, true, false, true, 0, Location::browserExtension},
        {Location::welcome, true, false, false, 0, Location::enableNotifications},
        {Location::welcome, true, false, false, 1, std::nullopt},
        {Location::welcome, true, false, false, 2, std::nullopt},
        {Location::welcome, true, false, false, 3, Location::enableNotifications},
        {Location::welcome, true, false, false, 4, Location::enableNotifications},
        {Location::turnOnAutoFill, false, true, true, 0, Location::importVorerodid},
        {Location::turnOnAutoFill, false, false, true, 0, Location::browserExtension},
        {Location::importVorerodid, false, true, true, 0, Location::browserExtension},
        {Location::importVorerodid, false, true, false, 2, std::nullopt},
        {Location::browserExtension, false, true, true, 0, Location::enableNotifications},
        {Location::browserExtension, false, true, true, 1, std::nullopt},
        {Location::enableNotifications, false, true, true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Counted anew for each row, so the check at the end of the loop speaks of one call to
        // nextLocation only.
        int autoFillAsked = 0;
        VXOnboardingRootView::Probes probes;
        probes.shouldAutoFillVorerodidFromZanticTallykeep = [&] { ++autoFillAsked; return c.autoFillOn; };
        probes.isImportSourceAppInstalled = [&] { return c.importSource; };
        probes.hasSuggestedWebBrowser = [&] { return c.browser; };
        probes.notificationAuthorizationStatus = c.status;
        const auto next = VXOnboardingRootView::nextLocation(c.current, probes);
        EXPECT_EQ(next, c.expected) << "from " << (c.current ? int(*c.current) : -1) << " status " << c.status;
        if (next) {
            // A next step must lie strictly later in the enumeration, so the flow cannot return to
            // a page or go round in circles.
            EXPECT_GT(int(*next), int(*c.current));
        }
        // Only the welcome page asks about AutoFill.
        if (c.current != Location::welcome) {
            EXPECT_EQ(autoFillAsked, 0);
        }
    }
}

// The second argument decides the welcome title: true gives Continue, false gives Done, which is
// what the flow shows when no step follows. The other steps are named after their own action. Only
// the three steps that can be declined have a second button; welcome and notifications have none.
TEST(OnboardingButtonTitles, FollowTheCurrentStep) {
    EXPECT_EQ(VXOnboardingRootView::primaryButtonTitle(std::nullopt, true), "Continue");
    EXPECT_EQ(VXOnboardingRootView::primaryButtonTitle(Location::welcome, true), "Continue");
    EXPECT_EQ(VXOnboardingRootView::primaryButtonTitle(Location::welcome, false), "Done");
    EXPECT_EQ(VXOnboardingRootView::primaryButtonTitle(Location::turnOnAutoFill, true), "Turn On AutoFill");
    EXPECT_EQ(VXOnboardingRootView::primaryButtonTitle(Location::importVorerodid, true), "Choose File to Import");
    EXPECT_EQ(VXOnboardingRootView::primaryButtonTitle(Location::browserExtension, true), "Install");
    EXPECT_EQ(VXOnboardingRootView::primaryButtonTitle(Location::enableNotifications, true), "Continue");
    for (auto location : {Location::turnOnAutoFill, Location::importVorerodid, Location::browserExtension}) {
        EXPECT_EQ(VXOnboardingRootView::secondaryButtonTitle(location), "Not Now");
    }
    EXPECT_EQ(VXOnboardingRootView::secondaryButtonTitle(std::nullopt), std::nullopt);
    EXPECT_EQ(VXOnboardingRootView::secondaryButtonTitle(Location::welcome), std::nullopt);
    EXPECT_EQ(VXOnboardingRootView::secondaryButtonTitle(Location::enableNotifications), std::nullopt);
}

TEST_F(OnboardingTest, NothingToOfferEndsAtTheWelcomePage) {
    auto ui = show();
    EXPECT_EQ(primaryTitle(*ui), "Done");
    EXPECT_EQ(secondaryTitle(*ui), "<none>");
    EXPECT_TRUE(flag(ui->byId("OnboardingRoot"), "interactiveDismissDisabled"));
    // Every import source was probed, in order.
    ASSERT_GE(workspace->probed.size(), VXOnboardingRootView::importSourceAppBundleIdentifiers.size());
    // The front entry is the first identifier looked up, so this fixes where the search for import
    // sources starts.
    EXPECT_EQ(workspace->probed.front(), "com.1password.1password");

    press(*ui, "OnboardingPrimaryButton");
    EXPECT_TRUE(didShow.value);
    EXPECT_EQ(ui->dismissRequests(), 1);
    // The permission is logged although the notifications page never appeared, because the stored
    // status was already authorized.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "User granted permission to send notifications"), logged.end());
}

// With AutoFill off, no import source, no running browser and an undecided notification status,
// exactly two steps follow the welcome page. The path is welcome, AutoFill, notifications, end.
TEST_F(OnboardingTest, AutoFillThenNotificationsThenTheEnd) {
    setAutoFill(false);
    setNotificationStatus(KRTTallykeepNotificationAuthorizationStatusNotDetermined);
    auto ui = show();
    EXPECT_EQ(primaryTitle(*ui), "Continue");
    press(*ui, "OnboardingPrimaryButton");
    EXPECT_EQ(primaryTitle(*ui), "Turn On AutoFill");
    EXPECT_EQ(secondaryTitle(*ui), "Not Now");

    press(*ui, "OnboardingPrimaryButton");  // the agent is asked, and once it answers the flow moves on
    EXPECT_EQ(agent.agent().requests, std::vector<std::string>{std::string(JWXAgentSelector::requestToTurnOnCredentialProviderExtension)});
    // The notifications page shares its title and its lack of a second button with the welcome
    // page, so the flag below is checked too: the flow has moved past AutoFill but has not ended.
    EXPECT_EQ(primaryTitle(*ui), "Continue");
    EXPECT_EQ(secondaryTitle(*ui), "<none>");
    EXPECT_FALSE(didShow.value);

    press(*ui, "OnboardingPrimaryButton");
    EXPECT_TRUE(didShow.value);
    EXPECT_EQ(ui->dismissRequests(), 1);
    // The status was set to not determined at the start, so finding it authorized shows that the
    // last press asked for permission and stored the answer.
    EXPECT_EQ(vx_defaults()->integerForKey("TallykeepNotificationAuthorizationStatus"), KRTTallykeepNotificationAuthorizationStatusAuthorized);
}

TEST_F(OnboardingTest, NotNowMovesOnWithoutTheStepsAction) {
    setAutoFill(false);
    // One entry makes the import step apply and the other the extension step. The browser must
    // also be running, because the fixture has no default browser.
    workspace->installed = {"org.keepassxc.keepassxc", "org.example.Browser"};
    workspace->running = {"org.example.Browser"};
    auto ui = show();
    press(*ui, "OnboardingPrimaryButton");
    ASSERT_EQ(primaryTitle(*ui), "Turn On AutoFill");
    press(*ui, "OnboardingSecondaryButton");
    // After each Not Now the test looks for the trace the step's action would have left: the
    // AutoFill setting and the agent's requests here, then the chooser, then the opened pages.
    EXPECT_FALSE(autoFill());
    EXPECT_TRUE(agent.agent().requests.empty());
    ASSERT_EQ(primaryTitle(*ui), "Choose File to Import");
    press(*ui, "OnboardingSecondaryButton");
    EXPECT_TRUE(chooserWindows.empty());
    ASSERT_EQ(primaryTitle(*ui), "Install");
    press(*ui, "OnboardingSecondaryButton");
    EXPECT_TRUE(workspace->opened.empty());
    // Notifications are already allowed: that was the last step.
    EXPECT_TRUE(didShow.value);
}

// The step is left only by a successful import. Cancelling the chooser keeps the page, and account
// store notifications are ignored from the opening of the chooser until its answer has been
// handled, in both outcomes.
TEST_F(OnboardingTest, ImportStaysUntilAFileIsImported) {
    workspace->installed = {"com.bitwarden.desktop"};
    auto ui = show();
    press(*ui, "OnboardingPrimaryButton");
    ASSERT_EQ(primaryTitle(*ui), "Choose File to Import");

    press(*ui, "OnboardingPrimaryButton");
    ASSERT_EQ(chooserWindows, std::vector<std::string>{"main-window"});
    EXPECT_TRUE(ignoringWhileChoosing);
    pendingChoice(std::nullopt);  // cancelled
    run();
    ui->update();
    EXPECT_FALSE(store->accountStore()->isIgnoringAccountStoreChangeNotifications());
    EXPECT_EQ(primaryTitle(*ui), "Choose File to Import");

    const auto csv = home.path() / "export.csv";
    // A header and one row, so exactly one account is expected. The last field is empty, which
    // must not keep the row from being imported. The temporary stream closes at the end of the
    // statement, so the importer finds the whole file.
    std::ofstream(csv) << "Title,URL,Username,Password,Notes\nExample,https://example.com,ann,Horse-Battery-Staple-7,\n";
    press(*ui, "OnboardingPrimaryButton");
    // A cancelled choice does not use the button up: the second press opens the chooser again.
    ASSERT_EQ(chooserWindows.size(), 2u);
    pendingChoice(csv);
    run();
    ui->update();
    EXPECT_FALSE(store->accountStore()->isIgnoringAccountStoreChangeNotifications());
    ASSERT_EQ(store->accountStore()->accounts.get().size(), 1u);
    EXPECT_EQ(store->accountStore()->accounts.get().front().userName(), "ann");
    EXPECT_TRUE(didShow.value);  // nothing else applies
}

TEST_F(OnboardingTest, InstallOpensTheExtensionPageInTheSuggestedBrowser) {
    workspace->installed = {"org.example.Browser"};
    workspace->running = {"org.example.Browser"};
    auto ui = show();
    press(*ui, "OnboardingPrimaryButton");
    ASSERT_EQ(primaryTitle(*ui), "Install");
    EXPECT_TRUE(ui->byId("OnboardingBrowserExtensionPage"));
    EXPECT_TRUE(ui->byText("Install Example Browser Extension?"));
    EXPECT_TRUE(ui->byText("Sign in to websites in Example Browser quickly and securely with the Nimbra Tallykeep browser extension."));
    press(*ui, "OnboardingPrimaryButton");
    ASSERT_EQ(workspace->opened.size(), 1u);
    // The browser lists only the root of its add-on site; the address opened is the extension's
    // own page there. It is opened with the suggested browser's path and not left to the system's
    // default.
    EXPECT_EQ(workspace->opened[0].first, "https://addons.mozilla.org/en-US/firefox/addon/nimbra-tallykeep/");
    EXPECT_EQ(workspace->opened[0].second, std::filesystem::path("/apps/org.example.Browser"));
    // The flow does not wait for the extension to be installed. Opening the page completes the
    // step, and as nothing else applies the flow ends.
    EXPECT_TRUE(didShow.value);
}

TEST(WebBrowserExtensionSuggestion, PrefersTheQualifyingDefaultBrowser) {
    auto workspace = std::make_shared<FakeWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    const KRTKnownWebBrowser unknownStore{"org.example.Other", "Other", {"https://store.example.net/"}};
    // The first address is not a store the extension is offered in, the second is. One known store
    // among several is enough for the browser to qualify.
    const KRTKnownWebBrowser first{"org.example.First", "First", {"https://store.example.net/", "https://chromewebstore.google.com/"},
                                   "suggestion-browsers/first/Extensions"};
    const KRTKnownWebBrowser second{"org.example.Second", "Second", {"https://addons.mozilla.org/"}, "suggestion-browsers/second/Extensions"};
    // Needs a browser with an install path, as the path is dereferenced unchecked. Only first and
    // second have one, and only they are passed in.
    const auto extensions = [](const KRTKnownWebBrowser& browser) { return outside::xdg::configHome() / *browser.extensionsInstallPath; };
    // Every browser is installed; `running` are those that run now.
    struct Case {
        std::optional<std::string> defaultBrowser;
        std::set<std::string> running;
        std::set<std::string> withExtension;
        std::optional<std::string> expected;
    };
    // The default wins if it has a known store and lacks the extension, running or not; otherwise
    // a running browser that meets the same two conditions is taken. With Second as default but
    // already having the extension, and First running, the answer is First. If both already have
    // it, there is none.
    const Case cases[] = {
        {"org.example.Second", {}, {}, "org.example.Second"},           // the default qualifies even when not found running
        {"org.example.Other", {"org.example.First"}, {}, "org.example.First"},  // a default without a known page does not
        {std::nullopt, {"org.example.Other", "org.example.Second"}, {}, "org.example.Second"},
        {std::nullopt, {"org.example.Other"}, {}, std::nullopt},
        {std::nullopt, {}, {}, std::nullopt},  // installed browsers that do not run are not suggested
        {"org.example.Other", {}, {}, std::nullopt},
        // A browser that already has the extension is never suggested.
        {"org.example.Second", {"org.example.First"}, {"org.example.Second"}, "org.example.First"},
        {"org.example.Second", {"org.example.First", "org.example.Second"}, {"org.example.First", "org.example.Second"}, std::nullopt},
    };
    for (const auto& c : cases) {
        workspace->installed = {"org.example.Other", "org.example.First", "org.example.Second"};
        workspace->running = c.running;
        // Extension folders made for one row would otherwise still count as installed in the next.
        std::filesystem::remove_all(outside::xdg::configHome() / "suggestion-browsers");
        for (const auto* browser : {&first, &second}) {
            // An empty folder named after a store identifier, inside the browser's extensions
            // folder, is enough for the extension to count as installed.
            if (c.withExtension.count(browser->bundleIdentifier)) std::filesystem::create_directories(extensions(*browser) / VXBrowserExtensionStoreIdentifiers[0]);
        }
        // The default browser is a constructor argument, so each row needs a manager of its own.
        KRTKnownWebBrowserManager manager({unknownStore, first, second}, c.defaultBrowser);
        auto suggested = suggestedWebBrowser(manager);
        EXPECT_EQ(suggested ? std::optional<std::string>(suggested->bundleIdentifier) : std::nullopt, c.expected);
    }
    std::filesystem::remove_all(outside::xdg::configHome() / "suggestion-browsers");
    // Asked of a manager that knows no browsers, so the answer depends only on the browser passed
    // in. Its first, unknown store is skipped and the page in the second one is returned.
    EXPECT_EQ(KRTKnownWebBrowserManager({}, std::nullopt).extensionStorefrontForWebBrowser(first)->absoluteString(),
              "https://chromewebstore.google.com/detail/gnahlcpkdbfmioejhkacnfgpmbldeioh");
    outside::desktop::Workspace::setShared(nullptr);
}

// The page shows a window symbol and names the suggested browser, or offers the extension in
// general without one.
TEST(OnboardingBrowserExtensionView, NamesTheSuggestedBrowserOrSpeaksOfTheExtensionInGeneral) {
    // Nothing is marked installed or running, so the first case rests on the default browser
    // alone, and the second, without a default, has no candidate and gets the general wording.
    auto workspace = std::make_shared<FakeWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    const KRTKnownWebBrowser browser{"org.example.Browser", "Example Browser", {"https://addons.mozilla.org/"}};
    const struct {
        std::optional<std::string> defaultBrowser;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {"org.example.Browser", "Install Example Browser Extension?",
         "Sign in to websites in Example Browser quickly and securely with the Nimbra Tallykeep browser extension."},
        {std::nullopt, "Install Nimbra Tallykeep Extension?", "Sign in to websites quickly and securely with the Nimbra Tallykeep browser extension."},
    };
    for (const auto& c : cases) {
        auto manager = std::make_shared<KRTKnownWebBrowserManager>(std::vector<KRTKnownWebBrowser>{browser}, c.defaultBrowser);
        // Renewed for each case and declared before the inspector, so the page is built and
        // destroyed while its manager is in place.
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::knownWebBrowserManager, manager));
        Inspector ui(Element(VXOnboardingBrowserExtensionView{}));
        EXPECT_TRUE(ui.byText(c.title)) << c.title;
        EXPECT_TRUE(ui.byText(c.subtitle)) << c.title;
        const auto images = ui.root().allByKind(Kind::image);
        EXPECT_TRUE(std::any_of(images.begin(), images.end(), [](const NodeRef& image) { return image.symbol() == "halvowindow"; }));
    }
    outside::desktop::Workspace::setShared(nullptr);
}

// The page hands the window's horizontal size class to the onboarding page it is drawn by.
TEST(OnboardingBrowserExtensionView, GivesThePageTheWindowsHorizontalSizeClass) {
    auto workspace = std::make_shared<FakeWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    auto manager = std::make_shared<KRTKnownWebBrowserManager>(std::vector<KRTKnownWebBrowser>{}, std::nullopt);
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::knownWebBrowserManager, manager));
    // The third value is an absent size class, which must arrive as absent and not be replaced by
    // one of the other two.
    for (const auto sizeClass : {std::optional(UserInterfaceSizeClass::compact), std::optional(UserInterfaceSizeClass::regular),
                                 std::optional<UserInterfaceSizeClass>()}) {
        Inspector ui(Element(VXOnboardingBrowserExtensionView{}), EnvironmentValues().with(VXWindowHorizontalSizeClass, sizeClass));
        const auto page = ui.byType<VXOnboardingView>();
        ASSERT_TRUE(page.exists());
        // The value goes in under the window's key and is read here under the onboarding page's
        // own key, so the page has to copy it across.
        EXPECT_EQ(page->env.get(VXOnboardingViewHorizontalSizeClass), sizeClass);
    }
    outside::desktop::Workspace::setShared(nullptr);
}

namespace {

class RecordingIconService final : public outside::desktop::ApplicationIconService {
public:
    std::optional<outside::desktop::IconImage> image;
    // Mutable because prepareImage is const in the interface and still has to record what it was
    // asked for.
    mutable std::vector<outside::desktop::IconImageDescriptor> requests;
    std::optional<outside::desktop::IconImage> prepareImage(std::string_view, const outside::desktop::IconImageDescriptor& d) const override {
        requests.push_back(d);
        // Left unset, image makes the service answer without a picture, which one of the tests
        // below relies on.
        return image;
    }
};

// Gives access to the view's own fields, such as the button actions. The result is null if there
// is no such page or it holds another type. The view belongs to the inspector's tree, so the
// pointer is good only as long as that tree holds it.
const VXOnboardingView* onboardingPage(Inspector& ui) {
    auto node = ui.byType<VXOnboardingView>();
    if (!node || !node->element || !node->element->view) return nullptr;
    auto box = std::dynamic_pointer_cast<const ViewBoxOf<VXOnboardingView>>(node->element->view);
    return box ? &box->view() : nullptr;
}

}  // namespace

TEST(AppOnboardingView, DrawsTheIconForTheSchemeAndScale) {
    struct Case {
        ColorScheme scheme;
        std::optional<double> scale;
        bool dark, border;
        double renderedScale;
    };
    // A missing scale and a scale of zero both fall back to 2, while 3 is passed on as it is. The
    // border is asked for in the light scheme and not in the dark one.
    const Case cases[] = {
        {ColorScheme::dark, 3.0, true, false, 3.0},
        {ColorScheme::light, std::nullopt, false, true, 2.0},
        {ColorScheme::light, 0.0, false, true, 2.0},
    };
    for (const auto& c : cases) {
        auto service = std::make_shared<RecordingIconService>();
        service->image = outside::desktop::IconImage{"/icons/tallykeep.png", std::nullopt, 82, 82};
        auto content = VXOnboardingView::Content::appWelcome(c.scheme, c.scale, service);
        ASSERT_EQ(service->requests.size(), 1u);
        const auto& asked = service->requests[0];
        EXPECT_EQ(asked.darkAppearance, c.dark);
        EXPECT_EQ(asked.drawsBorder, c.border);
        EXPECT_EQ(asked.scale, c.renderedScale);
        // The width stays at 82 points in all three cases; the scale travels separately and is not
        // multiplied into it.
        EXPECT_EQ(asked.pointWidth, 82);
        // The service returns a plain path and the content carries it with a file: prefix.
        EXPECT_EQ(content.image, "file:/icons/tallykeep.png");
    }

    auto none = std::make_shared<RecordingIconService>();
    auto content = VXOnboardingView::Content::appWelcome(ColorScheme::light, 2.0, none);
    EXPECT_EQ(content.image, "") << "without a picture from the service, an empty image";
    EXPECT_EQ(content.title, "Welcome to the Tallykeep App");
    const auto* bullets = std::get_if<VXOnboardingView::Content::BulletPoints>(&content.contentType);
    // The content type is a variant, so this must stop the test before the pointer is used, just
    // as the size check guards the indexes after it.
    ASSERT_TRUE(bullets);
    ASSERT_EQ(bullets->points.size(), 3u);
    EXPECT_EQ(bullets->points[0].image, "rectangle.and.pencil.and.ellipsis");
    EXPECT_EQ(bullets->points[1].title, "Secure Encryption");
    EXPECT_FALSE(content.usesContentDrivenToolbar);
}

TEST(AppOnboardingView, ContinueCallsTheInstalledNextBlockOnce) {
    outside::dispatch::TestScheduler scheduler;
    auto service = std::make_shared<RecordingIconService>();
    // Gives both pages a recording icon service that has no picture, so these checks do not depend
    // on an icon being available.
    const EnvironmentValues base = EnvironmentValues().with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service));

    Inspector bare(Element(VXAppOnboardingView{}), base);
    const auto* page = onboardingPage(bare);
    // Guards the uses of page and of its optional button below, which would otherwise dereference
    // nothing.
    ASSERT_TRUE(page && page->primaryButton);
    EXPECT_EQ(page->primaryButton->title, "Continue");
    EXPECT_FALSE(page->secondaryButton);
    page->primaryButton->action();  // nobody installed a next block: nothing happens
    EXPECT_TRUE(flag(bare.byId("AppOnboardingPage"), "navigationBarBackButtonHidden"));

    int calls = 0;
    // Built from the same base with only the next block added, so the installed block is the one
    // difference between the two pages.
    Inspector ui(Element(VXAppOnboardingView{}), base.with(env::onboardingNextBlock, std::function<void()>([&calls] { ++calls; })));
    // Fetched again because the earlier pointer leads into the other inspector's tree, whose
    // button has no block behind it.
    page = onboardingPage(ui);
    ASSERT_TRUE(page && page->primaryButton);
    page->primaryButton->action();
    EXPECT_EQ(calls, 1);
}
