// Where the browser host presents a generated extension window (the creation or customization
// view the controller makes): the page's view controller, set as the next responder of the
// page's web view, whose window is the host's window group `sceneID` over the page. A view the
// controller attaches as a sheet shows in that window, the window's own dialogs (a question the
// view asks, its pickers) listed before it; an alert attached to it is a dialog of its own over
// the browser. The same window group serves as the window server's free-standing window (a
// page that is in no window of this host). Without an AppHost (no screen) nothing is shown.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Outside/UI/Scene.h"
#include "Outside/UI/ViewController.h"
#include "Outside/WebEngine/WebView.h"

class QWidget;

namespace lumora::browser {

class BrowserExtensionPresenter final : public outside::ui::ViewController, public std::enable_shared_from_this<BrowserExtensionPresenter> {
public:
    // `title` is the window group's; `style` the style its window takes once open.
    static std::shared_ptr<BrowserExtensionPresenter> make(std::string sceneID, std::string title, outside::ui::WindowStyle style);

    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    // The page's web view answers this view controller, and windows of their own open here.
    void holdPage(const outside::webengine::WebViewPtr& page);

    std::shared_ptr<outside::ui::PresentationWindow> viewWindow() const override;
    bool isOpen() const;
    // The window on the screen; none while it is closed or there is no screen.
    QWidget* window() const;

    // Told each time a view is shown, and each alert shown (its texts).
    std::function<void()> onShown;
    // The host's own controls around the view about to be shown; none shows the view alone.
    std::function<outside::ui::Element(outside::ui::Element view)> frame;
    std::function<void(const outside::ui::AlertMessage&)> onAlert;

private:
    class PageWindow;
    class OwnWindows;
    BrowserExtensionPresenter(std::string sceneID, std::string title, outside::ui::WindowStyle style);
    void show(outside::ui::Element content);
    void close();
    void runAlert(const outside::ui::AlertMessage& alert, std::function<void()> ended);

    const std::string sceneID_, title_;
    const outside::ui::WindowStyle style_;
    BrowserPanelWindows windows_;
    struct Shown {
        outside::ui::Element content;
        int generation = 0;
    };
    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
    std::shared_ptr<PageWindow> pageWindow_;
    std::shared_ptr<OwnWindows> ownWindows_;
};

}  // namespace lumora::browser
