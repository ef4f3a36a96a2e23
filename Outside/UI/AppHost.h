// AppHost: runs an app's scenes headlessly: opens windows by group identifier and value
// (one window per value: opening it again brings it forward), the settings window and the
// menu-bar extra, each as an Inspector; evaluates the app's commands against the focused
// window (their focused values are read there) and lays them out as the menu bar. Tests use
// it directly; the Qt application host shows the same windows and menus for real. Beside the
// app's own commands the menus carry the platform's standard items: "Settings…", "New
// Window", "Quit <app>" and the Edit menu's "Delete" (the focused view's Delete command,
// DeleteCommand.h).
//
// The toolkit's hidden debug menu: when the process's standard defaults hold
// kShowDebugMenuDefaultsKey on as the app starts, the menu bar carries a "Debug" menu whose
// "Print View Tree" writes the focused window's view tree to the standard error. The key is
// read once, so a change takes effect at the next launch.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/ApplicationDelegate.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Scene.h"
#include "Outside/UI/ToolkitWindow.h"

namespace outside::ui {

inline constexpr const char* kShowDebugMenuDefaultsKey = "OutsideUIShowDebugMenu";

class AppHost {
public:
    struct Menu {
        std::string title;           // what finds the menu ("File"), whatever the language
        std::vector<NodeRef> items;  // buttons, toggles, dividers and submenus, in order
        std::string label = {};      // what the menu bar shows: the title in the user's language
    };

    // Opens a window of the first window group, as an app does when it starts.
    AppHost(std::string appName, std::vector<Scene> scenes, Element commands = {}, EnvironmentValues environment = {});
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    void openWindow(const std::string& id, const std::string& value = {});
    void openSettings();
    // Closes a window (as its close button or a dismiss action in it does).
    void closeWindow(std::size_t index);
    void focusWindow(std::size_t index);

    std::size_t windowCount();
    Inspector& window(std::size_t index);
    const std::string& windowSceneID(std::size_t index);
    const std::string& windowValue(std::size_t index);
    // The title its window group was declared with ("" when it has none).
    const std::string& windowSceneTitle(std::size_t index);
    std::optional<std::size_t> focusedWindow();
    // The settings window while open, the menu-bar extra's content (always there when the
    // app declares one); null otherwise.
    Inspector* settingsWindow();
    Inspector* menuBarExtra();
    const Scene* menuBarExtraScene() const;

    std::vector<Menu> menuBar();
    // The shortcuts the app offers system-wide (`CommandPlacement::appShortcuts`): not in the
    // menu bar (their items are the menus' own too), but their keys work.
    Menu appShortcuts();
    Menu menu(const std::string& title);
    // A shortcut goes to the menus first, then the app's shortcuts, then the focused window.
    bool shortcut(const KeyboardShortcut& shortcut);

    // The links the windows' views opened (env::openURL), in order.
    const std::vector<std::string>& openedURLs() const;
    // How such a link goes out: a host of real windows hands it to the desktop. Without an
    // opener a link is only recorded.
    void setURLOpener(std::function<void(const std::string& url)> opener);
    // Hands a link opened from outside the app to one window: the focused one, else the
    // others in order, that has `onOpenURL` views and takes external events. A window takes
    // them unless its content's `handlesExternalEvents` hint says otherwise ("*": every link,
    // "": none, other text: links containing it). When no window takes the link, a new
    // window of the first group opens and gets it, whatever its hint. False when that window
    // has no `onOpenURL` view either.
    bool openURL(const std::string& url);
    // The same for an activity handed to the app (a page continued from another device, say):
    // the app's delegate is asked first; when it declines, the activity goes to the first of
    // those windows with an `onContinueUserActivity` view for its type (the hint is matched
    // against the type). False when neither takes it.
    bool continueUserActivity(const desktop::UserActivity& activity);
    // The app's delegate (none by default), kept while it is installed.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    const std::shared_ptr<ApplicationDelegate>& delegate() const;
    // The app is about to quit: posts ApplicationWillTerminateNotification on the default
    // centre and then hands it to the delegate's applicationWillTerminate. Only the first call
    // does so.
    void terminate();
    bool quitRequested() const;
    // Called after windows open or close (a renderer opens and closes real ones then).
    void setWindowsChangedHandler(std::function<void()> handler);
    // Called just before a window's Inspector goes (closed or dismissed), so that a renderer
    // drawing it can let go of it first.
    void setWindowWillCloseHandler(std::function<void(Inspector&)> handler);
    Inspector& commands();
    // How a window (the value of env::window in it) is known to the window system; a renderer
    // of real windows sets it. Without one a window is known by its address in this process.
    void setWindowIdentityResolver(std::function<std::optional<WindowIdentity>(const void* window)> resolver);
    // The toolkit's view of a window (env::currentToolkitWindow in it), taken as it is drawn at
    // the moment of the call; a renderer of real windows sets it. Without one, none is handed out.
    void setToolkitWindowResolver(std::function<std::shared_ptr<const ToolkitWindow>(const void* window)> resolver);

private:
    // Offers a link or an activity to the windows in order, then to a new window.
    bool offerExternalEvent(const std::function<bool(Inspector&, bool openedForIt)>& offer);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::ui
