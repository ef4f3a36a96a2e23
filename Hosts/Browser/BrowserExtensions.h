// The browser host's web extensions: at start it moves old extension storage into the
// engine's layout, then makes the profile's extensions controller over the page's website data
// store and loads the enabled extensions (and unpacked folders given on the command line,
// turned on). Its one page is a tab in a window, told to the extensions as they open, become
// active and change; a state observer keeps the page informed of the enabled extensions; the
// exporter writes the enabled extensions to a file. Requests for access to websites wait on
// the extension and are answered in the site access prompt (`siteAccess`). The extensions'
// native messages reach the apps that contain them (BrowserNativeMessaging).
//
// Each extension with an action has a toolbar item: its icon at the toolbar's size, and the
// badge, title, enabled state and popup its background set for the page's tab, read from the
// engine after each page load, press and popup, and every two seconds while the bar is shown
// (the engine tells no change of an action by itself). A press shows the action's popup page
// in a window of the engine's own (a second press closes it), else hands the click to the
// extension's background.
//
// Lives on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace outside::webengine {
class WebView;
}
namespace outside::dispatch {
class Timer;
}
class KRTWebExtensionsController;
class KRTWebExtensionTab;
class KRTWebExtensionWindow;
class KRTLumoraExtensionStateObserver;
class KRTExtensionStateWebView;
class KRTTranslationContext;

namespace lumora::browser {

class BrowserNativeMessaging;
class BrowserPageTab;
class BrowserWindow;
class BrowserSiteAccess;

class BrowserExtensions : public std::enable_shared_from_this<BrowserExtensions> {
public:
    struct Options {
        // The profile folder: extension settings, preferences and old extension storage.
        std::filesystem::path profile;
        // Unpacked extension folders to load and turn on (developer mode).
        std::vector<std::filesystem::path> unpackedExtensions;
    };

    // Migrates old storage, makes the controller and loads the extensions; an error when an
    // unpacked folder holds no extension or is refused.
    static outside::Result<std::shared_ptr<BrowserExtensions>> start(Options options);
    ~BrowserExtensions();

    // Calls `completion` on the main queue once the engine has taken every load asked so far,
    // with its last error.
    void whenEngineIsIdle(std::function<void(std::optional<outside::Error>)> completion);

    // The page's web view: its window and tab open and become active for the extensions, and
    // the state observer starts for it.
    void attachPage(const std::shared_ptr<outside::webengine::WebView>& view);
    // The page committed a navigation (URL, loading) or finished it (title, loading).
    void pageDidCommitNavigation();
    void pageDidFinishNavigation();

    // Reads every loaded extension's action for the page's tab from the engine; `completion`
    // (main queue) once all have answered.
    void refreshToolbarActions(std::function<void()> completion = {});
    // Reads them again every `seconds` from now on (while the bar is shown).
    void refreshToolbarActionsEvery(double seconds);
    // The person pressed the toolbar item of the extension: its popup opens (or closes), or its
    // background gets the click.
    void pressToolbarItem(const std::string& composedIdentifier);

    // Writes the enabled extensions to `file` as an extensions export; the completion runs on
    // the main queue.
    void exportExtensions(const std::filesystem::path& file, std::function<void(std::optional<outside::Error>)> completion);

    const std::shared_ptr<KRTWebExtensionsController>& controller() const { return controller_; }
    // The toolbar items and the questions about website access the person answers.
    const std::shared_ptr<BrowserSiteAccess>& siteAccess() const { return siteAccess_; }
    std::shared_ptr<KRTWebExtensionTab> pageTab() const;
    // The translation context of the page, which its tab answers to the extensions (held
    // weakly: the host owns it); none before a page is attached.
    void setPageTranslationContext(const std::shared_ptr<KRTTranslationContext>& context);
    std::shared_ptr<KRTWebExtensionWindow> window() const;

    BrowserExtensions() = default;

private:
    std::shared_ptr<KRTWebExtensionsController> controller_;
    std::shared_ptr<BrowserSiteAccess> siteAccess_;
    std::shared_ptr<BrowserWindow> window_;
    std::shared_ptr<BrowserPageTab> tab_;
    std::shared_ptr<KRTExtensionStateWebView> stateWebView_;
    std::unique_ptr<KRTLumoraExtensionStateObserver> stateObserver_;
    std::shared_ptr<outside::dispatch::Timer> refreshTimer_;
    // The extensions' native messages, to the apps that contain them.
    std::shared_ptr<BrowserNativeMessaging> nativeMessaging_;
};

}  // namespace lumora::browser
