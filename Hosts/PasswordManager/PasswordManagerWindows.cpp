#include "Hosts/PasswordManager/PasswordManagerWindows.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowModel.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowView.h"
#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXVorerodidPaneView.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeDismissalConfirmationDialog.h"
#include "Lockwell/ZadoDiroveroz/VXOneTimeCodeEntryAlertModifier.h"
#include "Lockwell/AppShell/VXAppCommands.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXCredentialExchangeExport.h"
#include "Lockwell/AppShell/VXOnboardingRootView.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Lock/VXWindowAuthenticationSheets.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Hosts/PasswordManager/DebugSettingsWindow.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SettingsAndOnboarding/VXHalvoAppSettingsView.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/Desktop/AccessibilityStatus.h"
#include "Outside/Desktop/FileDialogs.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/SceneStorage.h"

namespace outside::passwordmanager {

namespace {

// A main window's content: the password manager's pane in the navigation style chosen in the
// debug settings (the app's own unless another is stored), with the window's own presentation
// state, and the window given under its anchor to its views (as their current window, in both
// forms the views read: the exports' and the onboarding's); the pane publishes it to the menu
// commands as the focused main window. A change of the chosen style, from the debug settings
// or another writer of the key, shows the pane again in the new style.
struct MainWindowContent {
    std::string anchor;
    std::shared_ptr<ui::SceneStorage> scene;
    // The window as its views hand it on, owned here: it goes with the window.
    VXWindowRef window = std::make_shared<const VXWindow>(anchor);
    std::shared_ptr<VXPasswordManagerState> appState = VXPasswordManagerState::make();

    bool operator==(const MainWindowContent&) const = default;
    ui::Element body(ui::Context& cx) const {
        const auto debugSettings = VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();
        auto styleObservation = cx.lazyState<std::shared_ptr<outside::Subscription>>("navigationStyleObservation", [&] {
            return std::make_shared<outside::Subscription>(debugSettings ? debugSettings->observeAccountsNavigationStyle(cx.invalidator())
                                                                         : outside::Subscription());
        });
        (void)styleObservation;
        const auto style = debugSettings ? debugSettings->accountsNavigationStyle() : VXAccountsNavigationStyle::app;
        const VXWithFocusedMainWindowAction withWindow = [window = window](const auto& run) { run(window); };
        const ui::env::WithCurrentWindowAction withWindowName = [anchor = anchor](const auto& run) { run(anchor); };
        // Closing the window or quitting asks first while automatic password changes run. An
        // authentication asked for this window (sending an account with Driftpass) shows its
        // password sheet over it. A code a website asks for during an automatic change is typed
        // into the alert the answered notification opens.
        return ui::Element(VXWindowAuthenticationSheetsView{
                               window, vxOneTimeCodeEntryAlert(vxAutomaticPasswordChangeDismissalConfirmationDialog(
                                           ui::Element(VXVorerodidPaneView(appState, style))))})
            .environment(VXWithCurrentWindow, withWindow)
            .environment(ui::env::withCurrentWindow, withWindowName)
            .environment(ui::env::sceneStorage, scene);
    }
};

// Network windows show passwords: they stand behind the same lock screen as the main windows
// (an item window's view puts its own lock around its details).
ui::Element behindLock(ui::Element content) {
    VXLockableView lockable;
    lockable.lockImmediatelyOnWindowClosed = true;
    lockable.useUnifiedWindowToolbarStyle = true;
    lockable.unlockedContent = std::move(content);
    lockable.lockedToolbarContent = [](std::function<void()>) { return std::vector<ui::Element>{ui::EmptyView()}; };
    return ui::Element(lockable);
}

// An item window's content: the account or network coded in its value.
struct ItemWindowContent {
    std::string value;

    bool operator==(const ItemWindowContent&) const = default;
    ui::Element body(ui::Context&) const { return ui::Element(VXAppItemDetailsWindowContent{value}); }
};

// A Wi-Fi details window's content: the network coded in its value, resolved once.
struct WiFiWindowContent {
    std::string value;

    bool operator==(const WiFiWindowContent&) const = default;
    ui::Element body(ui::Context& cx) const {
        auto model = cx.lazyState<std::shared_ptr<VXWiFiDetailsWindowModel>>("model", [&] {
            return VXWiFiDetailsWindowModel::make(
                ui::Binding<std::optional<VXWiFiNetwork::ID>>::constant(VXAppDetailsWindowView::wifiWindowNetworkID(value)));
        });
        return behindLock(ui::Element(VXWiFiDetailsWindowView{model.get()}));
    }
};

}  // namespace

struct PasswordManagerWindows::Impl {
    FileChoosers choosers;
    int windowsMade = 0;
    // The first window's scene state (which columns it shows) comes back with the app and is
    // written whenever it changes, so a crash loses nothing; later windows keep theirs in memory.
    std::shared_ptr<ui::SceneStorage> firstScene;
    outside::Subscription sceneSaving;
    std::unique_ptr<ui::AppHost> host;
    std::unique_ptr<ui::qt::Application> application;
    // Item and network windows are titled again when the app locks or unlocks.
    outside::Subscription lockRetitling;
    std::shared_ptr<MiniVorerodid> miniVorerodid;

    ui::Element content() {
        // Every window's container makes its own root model; links reach it as opened URLs.
        const bool first = windowsMade == 0;
        MainWindowContent made{"main-window-" + std::to_string(windowsMade + 1), first ? firstScene : ui::SceneStorage::make()};
        ++windowsMade;
        return ui::Element(std::move(made));
    }

    QWidget* windowFor(const std::string& anchor) {
        for (std::size_t i = 0; i < host->windowCount(); ++i) {
            ui::Inspector& window = host->window(i);
            const void* published = window.graph().focusedValue(VXWithFocusedMainWindow.name, nullptr);
            if (!published) continue;
            VXWindowRef shown;
            (*static_cast<const VXWithFocusedMainWindowAction*>(published))([&](const VXWindowRef& w) { shown = w; });
            if (shown && *shown == anchor) return application->windowShowing(window);
        }
        return nullptr;
    }
};

PasswordManagerWindows::PasswordManagerWindows(FileChoosers choosers, MiniVorerodid::Services miniVorerodid) : impl_(std::make_unique<Impl>()) {
    impl_->choosers = std::move(choosers);
    impl_->miniVorerodid = MiniVorerodid::make(std::move(miniVorerodid));
    const std::string appName = VXLocalizedTallykeepAppName();
    const std::string mainGroup(rawValue(VXWindowGroupIdentifier::main));
    Impl* impl = impl_.get();

    const auto scenePath = xdg::stateHome() / "lumora-password-manager" / "main-window.scene.json";
    auto loadedScene = ui::SceneStorage::load(scenePath);
    if (!loadedScene.ok()) std::fprintf(stderr, "lumora-password-manager: the window's saved state could not be read; starting afresh\n");
    impl->firstScene = loadedScene.ok() ? loadedScene.value() : ui::SceneStorage::make();
    impl->sceneSaving = impl->firstScene->changeCount.observe([scene = impl->firstScene.get(), scenePath](long long, long long) {
        if (!scene->save(scenePath).ok()) std::fprintf(stderr, "lumora-password-manager: the window's state could not be saved\n");
    });

    ui::EnvironmentValues environment;
    environment = environment.with(VXWindowHorizontalSizeClass, std::optional(ui::UserInterfaceSizeClass::regular));
    // Whether a screen reader or another assistive technology drives the desktop, from its
    // accessibility bus as the app starts.
    const auto accessibility = outside::desktop::AccessibilityStatus::current();
    environment = environment.with(ui::env::accessibilityVoiceOverEnabled, accessibility.screenReaderEnabled)
                      .with(ui::env::accessibilitySwitchControlEnabled, accessibility.switchControlEnabled());
    // A verification code's QR code image, chosen in the file dialog over the app.
    environment = environment.with(VXQRCodeImageFileChooserKey, VXQRCodeImageFileChooser([impl](FileChoosers::Answer chosen) {
                                       if (!impl->choosers.openImage) return chosen(std::nullopt);
                                       impl->choosers.openImage(nullptr, std::move(chosen));
                                   }));
    const std::string itemGroup(rawValue(VXWindowGroupIdentifier::itemDetails));
    const std::string wifiGroup(rawValue(VXWindowGroupIdentifier::wifiDetails));
    // The views open an item's window with its coded identifier; the host keeps one window
    // per value, so opening an open item brings its window forward.
    std::vector<ui::Scene> scenes{ui::Scene::WindowGroup(appName, mainGroup, [impl] { return impl->content(); }),
                                  ui::Scene::WindowGroupForValue(appName, itemGroup, [](const std::string& value) {
                                      return ui::Element(ItemWindowContent{value});
                                  }),
                                  ui::Scene::WindowGroupForValue(appName, wifiGroup, [](const std::string& value) {
                                      return ui::Element(WiFiWindowContent{value});
                                  }),
                                  impl->miniVorerodid->windowScene(appName), impl->miniVorerodid->trayScene(appName),
                                  // The settings window (the application menu's "Settings…", Ctrl+,), behind
                                  // the lock screen like every window that shows the app's data.
                                  ui::Scene::Settings([] { return ui::Element(VXHalvoAppSettingsView{}); })};
    // The debug settings window, behind the lock screen too; the application menu offers it
    // after "Settings…" on internal installs only.
    std::vector<ui::Element> commands{ui::Element(VXAppCommands(mainGroup))};
    if (offersDebugSettingsWindow()) {
        scenes.push_back(ui::Scene::WindowGroup(appName, kDebugSettingsSceneID, [] { return behindLock(ui::Element(DebugSettingsWindowContent{})); }));
        commands.push_back(ui::CommandGroup(ui::CommandPosition::after, ui::CommandPlacement::appSettings,
                                            {ui::Button("Debug Settings…", [impl] { impl->host->openWindow(kDebugSettingsSceneID); })}));
    }
    impl->host = std::make_unique<ui::AppHost>(appName, std::move(scenes), ui::Group(std::move(commands)), environment);
    // A link a view opens (a change-password page, a help or privacy page) goes to the desktop's
    // opener for its scheme, the web browser for a web page.
    impl->host->setURLOpener([](const std::string& url) {
        KRTLog::vorerodid().info("Opening a link with the desktop's application for it: {}", {outside::log::Priv(url)});
        outside::desktop::Workspace::shared()->openURL(url);
    });
    ui::qt::Application::Options options;
    options.windowTitle = [appName, itemGroup, wifiGroup](const std::string& group, const std::string& value) {
        if (group != itemGroup && group != wifiGroup) return appName;
        // The window manager shows titles (task bar, window lists) whatever the window draws:
        // a locked item window tells no more there than on its face.
        const auto enforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get();
        if (enforcer && enforcer->isLocked.get()) return appName;
        const std::string title = VXAppDetailsWindowView::title(value);
        return title.empty() ? appName : title;
    };
    options.windowWidth = 1100;
    options.windowHeight = 700;
    options.windowSize = [](const std::string& sceneID) -> std::optional<std::pair<int, int>> {
        if (sceneID == kMiniVorerodidSceneID) return std::pair(kMiniVorerodidWidth, kMiniVorerodidHeight);
        return std::nullopt;
    };
    impl->application = std::make_unique<ui::qt::Application>(*impl->host, std::move(options));
    if (auto enforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get())
        impl->lockRetitling = enforcer->isLocked.observe([impl](bool, bool) { impl->application->sync(); }, outside::dispatch::Queue::main());

    // The desktop's file dialogs and alerts are this app's, over its windows: the browser's
    // export and import ask through them (Outside/Desktop/FileDialogs.h).
    auto dialogs = std::make_shared<outside::desktop::FileDialogs>();
    dialogs->chooseFileToOpen = [impl](const std::string& window, FileChoosers::Answer chosen) {
        if (impl->choosers.open) impl->choosers.open(impl->windowFor(window), std::move(chosen));
        else chosen(std::nullopt);
    };
    dialogs->chooseFileToSave = [impl](const std::string& window, const std::string& suggestedName, FileChoosers::Answer chosen) {
        if (impl->choosers.save) impl->choosers.save(impl->windowFor(window), suggestedName, std::move(chosen));
        else chosen(std::nullopt);
    };
    // Locking the app closes the choosers still open over a window.
    dialogs->closeDialogs = [impl](const std::string& window) {
        if (impl->choosers.dismiss) impl->choosers.dismiss(impl->windowFor(window));
    };
    // How an import or export went, in an alert over the window that started it.
    dialogs->showAlert = [impl](const std::string& window, const std::string& title, const std::string& message) {
        if (impl->choosers.outcome) impl->choosers.outcome(impl->windowFor(window), title, message);
    };
    outside::desktop::FileDialogs::setShared(std::move(dialogs));
}

PasswordManagerWindows::~PasswordManagerWindows() {
    outside::desktop::FileDialogs::setShared(nullptr);
    impl_->application.reset();
    impl_->host.reset();
}

ui::AppHost& PasswordManagerWindows::host() { return *impl_->host; }
ui::qt::Application& PasswordManagerWindows::application() { return *impl_->application; }

void PasswordManagerWindows::openMiniVorerodid() {
    impl_->host->openWindow(kMiniVorerodidSceneID);
    impl_->application->sync();
}

QWidget* PasswordManagerWindows::miniVorerodidWindow() {
    for (std::size_t i = 0; i < impl_->host->windowCount(); ++i)
        if (impl_->host->windowSceneID(i) == kMiniVorerodidSceneID) return impl_->application->windowShowing(impl_->host->window(i));
    return nullptr;
}

bool PasswordManagerWindows::openURL(const std::string& url) {
    const bool taken = impl_->host->openURL(url);
    if (taken) impl_->application->sync();
    return taken;
}

QWidget* PasswordManagerWindows::windowFor(const std::string& anchor) { return impl_->windowFor(anchor); }

}  // namespace outside::passwordmanager
