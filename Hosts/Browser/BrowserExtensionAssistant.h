// The browser's generated extensions: the one controller over the person's store of generated
// extensions, the creation window ("Extension Assistant", a window group of the host's AppHost)
// that the controller presents over the page (the page's web view answers this host's view
// controller), the staged extension's customization window the controller presents there after
// a creation (its view's Try tries the extension on the page, the host's Save under it keeps
// it), and the browser's side of the controller (its web extension controller, the
// authorizations). What the controller tells its observers is
// written to standard error, one line each, so a script can follow a creation.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hosts/Browser/BrowserExtensionProgress.h"
#include "Hosts/Browser/BrowserExtensionPresenter.h"
#include "Outside/UI/Scene.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsWindow.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

class KRTWebExtensionsController;

namespace lumora::browser {

class BrowserExtensionAssistant : public std::enable_shared_from_this<BrowserExtensionAssistant> {
public:
    static constexpr const char* kSceneID = "extension-assistant";
    using Window = KRTVimbleExtensionsWindow<KRTVimbleExtensionsCreationView>;

    static std::shared_ptr<BrowserExtensionAssistant> make(std::shared_ptr<KRTWebExtensionsController> webExtensionsController);

    outside::ui::Scene scene();
    // The window that shows a creation's progress.
    outside::ui::Scene progressScene() { return progress_->scene(); }
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    // Opens the creation window for the page, as the browser's "create an extension" command does.
    void showCreationWindow(const outside::webengine::WebViewPtr& page, std::optional<std::string> startingPrompt = std::nullopt);
    bool isCreationWindowOpen() const;

    const std::shared_ptr<KRTVimbleExtensionsController>& controller() const { return controller_; }
    // Each line the host reports; standard error unless set.
    std::function<void(const std::string&)> onReport;

    // The staged extension's customization window over its page (its first presentation right
    // after the creation), with the host's Save under the view.
    void showStagedExtension();
    // Save: keeps the staged extension and closes its window.
    void saveStagedExtension();

private:
    BrowserExtensionAssistant() = default;
    void report(const std::string& line) const;

    std::shared_ptr<KRTVimbleExtensionsController> controller_;
    std::shared_ptr<KRTWebExtensionsController> webExtensionsController_;
    std::shared_ptr<KRTVimbleExtensionsControllerDelegate> delegate_;
    std::shared_ptr<KRTVimbleExtensionsControllerObserver> observer_;
    std::shared_ptr<BrowserExtensionProgress> progress_;
    // The page's view controller: the creation window goes over the page in its window group.
    std::shared_ptr<BrowserExtensionPresenter> presenter_;
    // The next view shown is the staged extension's customization window.
    bool offersSave_ = false;
};

}  // namespace lumora::browser
