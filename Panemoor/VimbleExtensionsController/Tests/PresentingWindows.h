// What the windows' tests present on: a page's view controller whose window records the sheets
// and alerts attached to it, and a window server that records the windows it makes.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/ViewController.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsAvailability.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

namespace presenting_windows {

namespace ui = outside::ui;

struct PageWindow final : ui::PresentationWindow {
    std::vector<ui::Element> sheets;  // attached now, in order
    std::vector<ui::AlertMessage> alerts;
    std::vector<std::function<void()>> alertEnds;
    int sheetsEnded = 0;
    void beginSheet(ui::Element content) override { sheets.push_back(std::move(content)); }
    void beginAlertSheet(ui::AlertMessage alert, std::function<void()> ended) override {
        alerts.push_back(std::move(alert));
        alertEnds.push_back(std::move(ended));
    }
    std::size_t attachedSheetCount() const override { return sheets.size(); }
    void endAttachedSheet() override {
        if (sheets.empty()) return;
        sheets.erase(sheets.begin());
        ++sheetsEnded;
    }
};

struct PageViewController final : ui::ViewController {
    std::shared_ptr<PageWindow> window = std::make_shared<PageWindow>();
    bool inWindow = true;
    std::shared_ptr<ui::PresentationWindow> viewWindow() const override { return inWindow ? window : nullptr; }
};

struct OwnWindow final : ui::StandaloneWindow {
    ui::WindowStyle style;
    std::string title;
    std::vector<ui::Element> contents;
    bool centered = false, shown = false, closed = false;
    void setContentViewController(ui::Element content) override { contents.push_back(std::move(content)); }
    void center() override { centered = true; }
    void makeKeyAndOrderFront() override { shown = true; }
    void close() override { closed = true; }
};

struct Windows final : ui::WindowServer {
    std::vector<std::shared_ptr<OwnWindow>> made;
    std::vector<ui::AlertMessage> modalAlerts;
    std::shared_ptr<ui::StandaloneWindow> makeWindow(const ui::WindowStyle& style, std::string title) override {
        auto window = std::make_shared<OwnWindow>();
        window->style = style;
        window->title = std::move(title);
        made.push_back(window);
        return window;
    }
    void runModalAlert(ui::AlertMessage alert) override { modalAlerts.push_back(std::move(alert)); }
};

// Installs `windows` as the process's window server while it lives.
struct InstalledWindows {
    std::shared_ptr<Windows> windows = std::make_shared<Windows>();
    std::shared_ptr<ui::WindowServer> previous = ui::WindowServer::setShared(windows);
    ~InstalledWindows() { ui::WindowServer::setShared(previous); }
};

// A page's web view (no page loaded) held by `controller`, when given.
inline outside::webengine::WebViewPtr pageView(const std::shared_ptr<ui::ViewController>& controller) {
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 320, 240}, configuration);
    if (controller) view->setNextResponder(controller);
    return view;
}

}  // namespace presenting_windows

namespace presenting_windows {

// The availability check's services: unrestricted, the network there, the model `model`.
inline KRTVimbleExtensionsAvailability::Services availability(KRTFeatureAvailability::LanguageModelResult model) {
    using Result = KRTFeatureAvailability::LanguageModelResult;
    return {[] { return false; }, [model](const std::vector<std::string>&) { return model; },
            [model](const std::vector<std::string>&, bool) { return model == Result::available; },
            [] {
                return outside::desktop::NetworkPathMonitor::replaying({{outside::desktop::NetworkPathMonitor::Status::satisfied, {}}});
            }};
}

// Where a test's page stands, and whether a view is then a sheet on the page's window.
enum class Page { inWindow, notInWindow, withoutViewController, none };
struct Placement {
    Page page;
    bool sheet;
};

struct PageFixture {
    std::shared_ptr<PageViewController> viewController = std::make_shared<PageViewController>();
    outside::webengine::WebViewPtr view;
    // Places the controller's page as `page` says (the web extension controller is kept).
    void place(KRTVimbleExtensionsController& controller, Page page) {
        viewController->inWindow = page == Page::inWindow;
        view = page == Page::none ? nullptr : pageView(page == Page::withoutViewController ? nullptr : viewController);
        controller.configure(view, controller.webExtensionsController());
    }
    // A new presentation: the page placed, no window made yet, a creation attempt open.
    void presentAnew(KRTVimbleExtensionsController& controller, Page page, Windows& windows) {
        windows.made.clear();
        place(controller, page);
        controller.ensureCreationFunnelTracker();
    }
    // The one view shown: as the one sheet of the page's window, or else in the one window of
    // its own `windows` made (floating, "Extension Assistant", 440 by 440, centred and shown);
    // none when it is shown otherwise.
    std::optional<ui::Element> shownView(const Windows& windows, bool asSheet) const {
        const auto& sheets = viewController->window->sheets;
        if (asSheet) return sheets.size() == 1 && windows.made.empty() ? std::optional(sheets[0]) : std::nullopt;
        if (!sheets.empty() || windows.made.size() != 1) return std::nullopt;
        const auto& own = *windows.made[0];
        const bool looks = own.title == "Extension Assistant" && own.style.level == ui::WindowStyle::Level::floating &&
                           own.style.contentSize == std::pair{440, 440} && own.centered && own.shown;
        return looks && own.contents.size() == 1 ? std::optional(own.contents[0]) : std::nullopt;
    }
};

}  // namespace presenting_windows
