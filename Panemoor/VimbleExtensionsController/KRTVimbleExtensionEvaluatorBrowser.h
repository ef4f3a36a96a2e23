// The simulated browser that a generated extension is evaluated in: one window with one tab
// showing the captured page, with the answers a host gives the web extension controller about
// windows and tabs. Requests to change things mostly report success and change nothing; opening
// tabs and windows makes new simulated ones.
//
// This desktop's engine never asks these objects: it runs the extension in its own browser (the
// controller's throwaway profile below), whose own tab model answers the extension's tab and
// window calls (tabs.query, tabs.update, windows.getAll, ...) with the one page there, the tab's
// web view showing the captured page. Those calls cannot be routed here: the engine offers its
// host no hook for them (the tab and window interfaces of WebExtensionController.h are empty,
// and it calls none of the delegate's methods). What is used is what the evaluator asks itself:
// the window's active tab (whose web view is shot and clicked in), the tab's simulated address
// (the page a click lends the extension), the delegate's popup presentation (closed at once)
// and the window, tab and activation the controller is told of. The other answers are kept as
// the host's side of those interfaces, and are tested as such.
//
// The controller owns a throwaway profile (a data store in a temporary folder, removed when the
// controller goes): the engine runs extensions only in a store's own browser, and nothing of an
// evaluation outlives it. Tabs and windows reach the controller and their window weakly.
//
// Main queue only; every completion runs exactly once, before the operation returns.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/WebEngine/WebExtensionController.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

class KRTVimbleExtensionEvaluatorWindow;

// The size of the page the extension sees, in points (the captured page's viewport).
using KRTVimbleExtensionEvaluatorSize = outside::imaging::Size;

struct KRTVimbleExtensionEvaluatorRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const KRTVimbleExtensionEvaluatorRect&) const = default;
};

// The web extension controller of one evaluation with its own throwaway data store.
class KRTVimbleExtensionEvaluatorController : public outside::webengine::WebExtensionController {
public:
    // Makes the store's folder under the temporary directory; fails when it cannot be made.
    static outside::Result<std::shared_ptr<KRTVimbleExtensionEvaluatorController>> make();
    ~KRTVimbleExtensionEvaluatorController();
    KRTVimbleExtensionEvaluatorController(const KRTVimbleExtensionEvaluatorController&) = delete;
    KRTVimbleExtensionEvaluatorController& operator=(const KRTVimbleExtensionEvaluatorController&) = delete;

    const outside::webengine::WebsiteDataStorePtr& websiteDataStore() const { return store_; }

private:
    KRTVimbleExtensionEvaluatorController(std::filesystem::path directory, outside::webengine::WebsiteDataStorePtr store);
    std::filesystem::path directory_;
    outside::webengine::WebsiteDataStorePtr store_;
};
using KRTVimbleExtensionEvaluatorControllerPtr = std::shared_ptr<KRTVimbleExtensionEvaluatorController>;

class KRTVimbleExtensionEvaluatorTab : public outside::webengine::WebExtensionTab,
                                       public std::enable_shared_from_this<KRTVimbleExtensionEvaluatorTab> {
public:
    using Completion = std::function<void(std::optional<outside::Error>)>;
    using TabCompletion = std::function<void(std::shared_ptr<KRTVimbleExtensionEvaluatorTab>, std::optional<outside::Error>)>;

    // The address every tab reports until told otherwise.
    static const outside::URL& startingURL();
    static constexpr const char* kStartingTitle = "Example Page";

    static std::shared_ptr<KRTVimbleExtensionEvaluatorTab> make(const std::shared_ptr<KRTVimbleExtensionEvaluatorWindow>& window,
                                                                const KRTVimbleExtensionEvaluatorControllerPtr& extensionController,
                                                                KRTVimbleExtensionEvaluatorSize viewportSize);

    std::shared_ptr<KRTVimbleExtensionEvaluatorWindow> window() const { return window_.lock(); }
    KRTVimbleExtensionEvaluatorControllerPtr extensionController() const { return extensionController_.lock(); }
    const outside::webengine::WebViewPtr& webView() const { return webView_; }
    outside::webengine::WebViewPtr tabWebView() const override { return webView_; }
    KRTVimbleExtensionEvaluatorSize viewportSize() const { return viewportSize_; }

    const outside::URL& simulatedURL() const { return simulatedURL_; }
    void setSimulatedURL(outside::URL url) { simulatedURL_ = std::move(url); }
    const std::string& simulatedTitle() const { return simulatedTitle_; }
    void setSimulatedTitle(std::string title) { simulatedTitle_ = std::move(title); }

    // What the engine asks of a tab.
    const outside::URL& url() const { return simulatedURL_; }
    const std::string& title() const { return simulatedTitle_; }
    std::optional<outside::URL> pendingURL() const { return std::nullopt; }
    KRTVimbleExtensionEvaluatorSize size() const { return viewportSize_; }
    double zoomFactor() const { return 1.0; }
    bool isLoadingComplete() const;
    bool isSelected() const;
    bool isPinned() const { return false; }
    bool isMuted() const { return false; }
    bool isPlayingAudio() const { return false; }
    bool isReaderModeAvailable() const { return false; }
    bool isReaderModeActive() const { return false; }
    bool shouldBypassPermissions() const { return true; }
    bool shouldGrantPermissionsOnUserGesture() const { return true; }
    std::shared_ptr<KRTVimbleExtensionEvaluatorTab> parentTab() const { return nullptr; }

    void activate(const Completion& completion);
    void close(const Completion& completion);
    void duplicate(const outside::webengine::WebExtensionTabConfiguration& configuration, const TabCompletion& completion);
    void reload(bool fromOrigin, const Completion& completion);
    void goBack(const Completion& completion);
    void goForward(const Completion& completion);
    void loadURL(const outside::URL& url, const Completion& completion);
    void setPinned(bool pinned, const Completion& completion);
    void setMuted(bool muted, const Completion& completion);
    void setSelected(bool selected, const Completion& completion);
    void setZoomFactor(double zoomFactor, const Completion& completion);
    void setReaderModeActive(bool active, const Completion& completion);
    void detectWebpageLocale(const std::function<void(std::optional<std::string>, std::optional<outside::Error>)>& completion);

private:
    KRTVimbleExtensionEvaluatorTab(const std::shared_ptr<KRTVimbleExtensionEvaluatorWindow>& window,
                                   const KRTVimbleExtensionEvaluatorControllerPtr& extensionController, KRTVimbleExtensionEvaluatorSize viewportSize);

    std::weak_ptr<KRTVimbleExtensionEvaluatorWindow> window_;
    std::weak_ptr<KRTVimbleExtensionEvaluatorController> extensionController_;
    outside::webengine::WebViewPtr webView_;
    const KRTVimbleExtensionEvaluatorSize viewportSize_;
    outside::URL simulatedURL_;
    std::string simulatedTitle_;
};
using KRTVimbleExtensionEvaluatorTabPtr = std::shared_ptr<KRTVimbleExtensionEvaluatorTab>;

class KRTVimbleExtensionEvaluatorWindow : public outside::webengine::WebExtensionWindow,
                                          public std::enable_shared_from_this<KRTVimbleExtensionEvaluatorWindow> {
public:
    using Completion = KRTVimbleExtensionEvaluatorTab::Completion;
    enum class WindowType { normal };
    enum class WindowState { normal };

    // A window with one tab, which is active.
    static std::shared_ptr<KRTVimbleExtensionEvaluatorWindow> make(const KRTVimbleExtensionEvaluatorControllerPtr& extensionController,
                                                                   KRTVimbleExtensionEvaluatorSize viewportSize);

    const std::vector<KRTVimbleExtensionEvaluatorTabPtr>& tabs() const { return tabs_; }
    const KRTVimbleExtensionEvaluatorTabPtr& activeTab() const { return activeTab_; }
    KRTVimbleExtensionEvaluatorControllerPtr extensionController() const { return extensionController_.lock(); }
    KRTVimbleExtensionEvaluatorSize viewportSize() const { return viewportSize_; }

    WindowType windowType() const { return WindowType::normal; }
    WindowState windowState() const { return WindowState::normal; }
    bool isPrivate() const { return false; }
    KRTVimbleExtensionEvaluatorRect screenFrame() const { return {0, 0, 1920, 1080}; }
    KRTVimbleExtensionEvaluatorRect frame() const { return {100, 50, viewportSize_.width, viewportSize_.height}; }
    void focus(const Completion& completion);
    void close(const Completion& completion);
    void setWindowState(WindowState state, const Completion& completion);
    void setFrame(KRTVimbleExtensionEvaluatorRect frame, const Completion& completion);

    // Takes this very tab out of `tabs`; the first remaining tab becomes active when it was.
    // The controller is told by the tab.
    void removeTab(const KRTVimbleExtensionEvaluatorTabPtr& tab);

private:
    friend class KRTVimbleExtensionEvaluatorTab;
    friend class KRTVimbleExtensionEvaluatorDelegate;
    KRTVimbleExtensionEvaluatorWindow(const KRTVimbleExtensionEvaluatorControllerPtr& extensionController, KRTVimbleExtensionEvaluatorSize viewportSize);

    std::vector<KRTVimbleExtensionEvaluatorTabPtr> tabs_;
    KRTVimbleExtensionEvaluatorTabPtr activeTab_;
    std::weak_ptr<KRTVimbleExtensionEvaluatorController> extensionController_;
    const KRTVimbleExtensionEvaluatorSize viewportSize_;
};
using KRTVimbleExtensionEvaluatorWindowPtr = std::shared_ptr<KRTVimbleExtensionEvaluatorWindow>;

class KRTVimbleExtensionEvaluatorDelegate : public outside::webengine::WebExtensionControllerDelegate {
public:
    std::vector<KRTVimbleExtensionEvaluatorWindowPtr> windows;
    KRTVimbleExtensionEvaluatorSize viewportSize;

    // The controller that asks (new windows are made for it); set when made its delegate.
    void setExtensionController(const KRTVimbleExtensionEvaluatorControllerPtr& controller) { controller_ = controller; }

    std::vector<outside::webengine::WebExtensionWindowPtr> webExtensionControllerOpenWindows(
        outside::webengine::WebExtensionController&, const outside::webengine::WebExtensionContextPtr&) override;
    outside::webengine::WebExtensionWindowPtr webExtensionControllerFocusedWindow(outside::webengine::WebExtensionController&,
                                                                                  const outside::webengine::WebExtensionContextPtr&) override;
    void webExtensionControllerOpenNewTab(outside::webengine::WebExtensionController&, const outside::webengine::WebExtensionTabConfiguration& configuration,
                                          const outside::webengine::WebExtensionContextPtr&,
                                          std::function<void(outside::webengine::WebExtensionTabPtr, std::optional<outside::Error>)> completion) override;
    // The configuration is not used.
    void webExtensionControllerOpenNewWindow(outside::webengine::WebExtensionController&, const outside::webengine::WebExtensionContextPtr&,
                                             const std::function<void(KRTVimbleExtensionEvaluatorWindowPtr, std::optional<outside::Error>)>& completion);
    // No popup is ever shown: it is closed again at once.
    void webExtensionControllerPresentPopup(outside::webengine::WebExtensionController&, const outside::webengine::WebExtensionActionPtr& action,
                                            const outside::webengine::WebExtensionContextPtr&, const std::function<void(std::optional<outside::Error>)>& completion);

private:
    std::weak_ptr<KRTVimbleExtensionEvaluatorController> controller_;
};
