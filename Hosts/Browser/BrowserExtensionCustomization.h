// The browser's customization window of a generated extension: a window group of the host's
// AppHost that shows the extension's customization view (name, colour and symbol, the change
// asked in words, the websites it may run on, delete) over the controller's extension, opened
// by the controller over the page (the page's web view answers this host's view controller). What the window does is written
// to standard error, one line each, so a script can follow it.
//
// Main queue only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hosts/Browser/BrowserExtensionProgress.h"
#include "Hosts/Browser/BrowserExtensionPresenter.h"
#include "Outside/UI/Scene.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsWindow.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionFeedbackController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

class KRTWebExtensionsController;
class QWidget;

namespace lumora::browser {

class BrowserExtensionCustomization : public std::enable_shared_from_this<BrowserExtensionCustomization> {
public:
    static constexpr const char* kSceneID = "extension-customization";
    // The creation window's kind of window: made 440 by 440 points, it then takes the view's
    // own size (its scrolling area and toolbar).
    using Window = KRTVimbleExtensionsWindow<KRTVimbleExtensionsCustomizationView>;

    // A controller over `database` whose customization window is this one. The person's
    // feedback on the extension is kept in `feedbackFolder` (the shared feedback controller's
    // service becomes the desktop's, kept there); without one that service stays as it is.
    static std::shared_ptr<BrowserExtensionCustomization> make(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database,
                                                              std::shared_ptr<KRTWebExtensionsController> webExtensionsController,
                                                              std::optional<std::filesystem::path> feedbackFolder = std::nullopt);

    outside::ui::Scene scene();
    // The window that shows a refinement's progress.
    outside::ui::Scene progressScene() { return progress_->scene(); }
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    // Opens the window for a saved extension over the page, as the browser's extension settings do.
    void showCustomizationWindow(const KRTVimbleExtensionPtr& extension, const outside::webengine::WebViewPtr& page);
    bool isCustomizationWindowOpen() const;
    // The saved extension of that name or identifier; none when there is none.
    KRTVimbleExtensionPtr savedExtensionNamed(const std::string& nameOrIdentifier) const;

    const std::shared_ptr<KRTVimbleExtensionsController>& controller() const { return controller_; }
    // Each line the window reports; standard error unless set.
    std::function<void(const std::string&)> onReport;

private:
    BrowserExtensionCustomization() = default;
    void report(const std::string& line) const;

    std::shared_ptr<KRTVimbleExtensionsController> controller_;
    std::shared_ptr<KRTWebExtensionsController> webExtensionsController_;
    std::shared_ptr<KRTVimbleExtensionsControllerDelegate> delegate_;
    std::shared_ptr<KRTVimbleExtensionsControllerObserver> observer_;
    std::shared_ptr<BrowserExtensionProgress> progress_;
    // The page's view controller: the window goes over the page in its window group.
    std::shared_ptr<BrowserExtensionPresenter> presenter_;
};

}  // namespace lumora::browser
