/*
 * Answers window and tab requests from in-memory lists, so that an extension can be given a
 * browser with no real windows behind it. Ownership runs one way: the delegate holds windows, a
 * window holds its tabs and its active tab, and tabs and windows point back only weakly, so each
 * step upwards must be locked and may find nothing. Requests that change the lists do so first,
 * then tell the controller, then run the completion. A tab's web view is built on the controller's
 * data store, so the controller has to exist before the window and tab made for it.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluatorBrowser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "Outside/Base/POSIXError.h"

namespace we = outside::webengine;

// MARK: Controller

outside::Result<KRTVimbleExtensionEvaluatorControllerPtr> KRTVimbleExtensionEvaluatorController::make() {
    std::error_code code;
    // The error_code overload reports a missing temporary directory as a value instead of
    // throwing, so the failure leaves through the Result.
    auto base = std::filesystem::temp_directory_path(code);
    if (code) return outside::posixError(code.value(), "No temporary directory for an evaluation");
    // mkdtemp creates the folder and writes its unique name over the six X characters in this same
    // buffer, so "KRTVimbleExtensionEvaluator-XXXXXX" may become
    // "KRTVimbleExtensionEvaluator-a1B2c3". The string must therefore be writable, and it holds
    // the real path only after the call succeeds.
    std::string pattern = (base / "KRTVimbleExtensionEvaluator-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return outside::posixError(errno, "Could not make an evaluation's profile folder");
    std::filesystem::path directory(pattern);
    // The browser removes the folder once it has ended; the destructor removes it when no
    // browser ever ran on it.
    auto store = we::WebsiteDataStore::throwawayDataStore(directory);
    // The constructor is private, which std::make_shared could not reach, hence the plain new. The
    // store was made from the path above, before the path is moved away here.
    return KRTVimbleExtensionEvaluatorControllerPtr(new KRTVimbleExtensionEvaluatorController(std::move(directory), std::move(store)));
}

KRTVimbleExtensionEvaluatorController::KRTVimbleExtensionEvaluatorController(std::filesystem::path directory, we::WebsiteDataStorePtr store)
    : directory_(std::move(directory)), store_(std::move(store)) {}

KRTVimbleExtensionEvaluatorController::~KRTVimbleExtensionEvaluatorController() {
    // Lets go of the store before its folder is deleted; as a member it would otherwise be
    // released only after this body. Removal uses the error_code form because a destructor must
    // not throw, and a folder that is already gone is not an error.
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

// MARK: Tab

const outside::URL& KRTVimbleExtensionEvaluatorTab::startingURL() {
    // Parsed once, on first use, and shared by all tabs. The result is dereferenced unchecked,
    // which relies on the literal being a valid address.
    static const outside::URL url = *outside::URL::parse("https://example.com/");
    return url;
}

KRTVimbleExtensionEvaluatorTab::KRTVimbleExtensionEvaluatorTab(const KRTVimbleExtensionEvaluatorWindowPtr& window,
                                                               const KRTVimbleExtensionEvaluatorControllerPtr& extensionController,
                                                               KRTVimbleExtensionEvaluatorSize viewportSize)
    : window_(window), extensionController_(extensionController), viewportSize_(viewportSize), simulatedURL_(startingURL()),
      simulatedTitle_(kStartingTitle) {
    // Without a controller the configuration keeps its default data store. The view gets the
    // viewport's size, so the page is laid out at the size the tab reports.
    we::WebViewConfiguration configuration;
    if (extensionController) configuration.websiteDataStore = extensionController->websiteDataStore();
    webView_ = we::WebView::make({0, 0, viewportSize.width, viewportSize.height}, std::move(configuration));
}

KRTVimbleExtensionEvaluatorTabPtr KRTVimbleExtensionEvaluatorTab::make(const KRTVimbleExtensionEvaluatorWindowPtr& window,
                                                                       const KRTVimbleExtensionEvaluatorControllerPtr& extensionController,
                                                                       KRTVimbleExtensionEvaluatorSize viewportSize) {
    // The shared pointer must own the tab before shared_from_this() works, so activate() and
    // close() depend on tabs being made here and not in the constructor's own code.
    return KRTVimbleExtensionEvaluatorTabPtr(new KRTVimbleExtensionEvaluatorTab(window, extensionController, viewportSize));
}

bool KRTVimbleExtensionEvaluatorTab::isLoadingComplete() const { return !webView_->isLoading(); }

bool KRTVimbleExtensionEvaluatorTab::isSelected() const {
    // Selection is not stored in the tab but derived from the window's active tab, so the two
    // cannot disagree. A tab whose window is gone is not selected.
    auto window = window_.lock();
    return window && window->activeTab().get() == this;
}

void KRTVimbleExtensionEvaluatorTab::activate(const Completion& completion) {
    auto window = window_.lock();
    // Read before the active tab is overwritten, since the controller is told both. It is this
    // same tab when it was already active, and null when the window is gone.
    KRTVimbleExtensionEvaluatorTabPtr previous = window ? window->activeTab_ : nullptr;
    if (window) window->activeTab_ = shared_from_this();
    if (auto controller = extensionController_.lock()) controller->didActivateTab(shared_from_this(), previous);
    completion(std::nullopt);
}

void KRTVimbleExtensionEvaluatorTab::close(const Completion& completion) {
    auto self = shared_from_this();  // the window may hold the last reference
    if (auto window = window_.lock()) window->removeTab(self);
    if (auto controller = extensionController_.lock()) controller->didCloseTab(self, false);
    completion(std::nullopt);
}

void KRTVimbleExtensionEvaluatorTab::duplicate(const we::WebExtensionTabConfiguration&, const TabCompletion& completion) {
    auto window = window_.lock();
    auto windowController = window ? window->extensionController() : nullptr;
    // With the window or its controller gone, the answer is a null tab without an error, so
    // callers must check the tab itself.
    if (!windowController) return completion(nullptr, std::nullopt);
    auto copy = make(window, windowController, window->viewportSize());
    // The copy goes to the end of the list and the active tab stays as it was.
    window->tabs_.push_back(copy);
    if (auto controller = extensionController_.lock()) controller->didOpenTab(copy);
    completion(copy, std::nullopt);
}

void KRTVimbleExtensionEvaluatorTab::reload(bool, const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::goBack(const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::goForward(const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::loadURL(const outside::URL&, const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::setPinned(bool, const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::setMuted(bool, const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::setSelected(bool, const Completion& completion) { completion(std::nullopt); }
// Nothing is stored: zoomFactor() still answers 1.0 after a call with 2.0.
void KRTVimbleExtensionEvaluatorTab::setZoomFactor(double, const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::setReaderModeActive(bool, const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorTab::detectWebpageLocale(
    const std::function<void(std::optional<std::string>, std::optional<outside::Error>)>& completion) {
    completion(std::nullopt, std::nullopt);
}

// MARK: Window

KRTVimbleExtensionEvaluatorWindow::KRTVimbleExtensionEvaluatorWindow(const KRTVimbleExtensionEvaluatorControllerPtr& extensionController,
                                                                     KRTVimbleExtensionEvaluatorSize viewportSize)
    : extensionController_(extensionController), viewportSize_(viewportSize) {}

KRTVimbleExtensionEvaluatorWindowPtr KRTVimbleExtensionEvaluatorWindow::make(const KRTVimbleExtensionEvaluatorControllerPtr& extensionController,
                                                                             KRTVimbleExtensionEvaluatorSize viewportSize) {
    // The window comes first because its tab needs a pointer to it. The tab keeps that pointer
    // weakly, so the pair does not keep itself alive.
    auto window = KRTVimbleExtensionEvaluatorWindowPtr(new KRTVimbleExtensionEvaluatorWindow(extensionController, viewportSize));
    auto tab = KRTVimbleExtensionEvaluatorTab::make(window, extensionController, viewportSize);
    window->tabs_ = {tab};
    window->activeTab_ = tab;
    return window;
}

void KRTVimbleExtensionEvaluatorWindow::focus(const Completion& completion) { completion(std::nullopt); }

void KRTVimbleExtensionEvaluatorWindow::close(const Completion& completion) {
    if (auto controller = extensionController_.lock()) controller->didCloseWindow(shared_from_this());
    completion(std::nullopt);
}

void KRTVimbleExtensionEvaluatorWindow::setWindowState(WindowState, const Completion& completion) { completion(std::nullopt); }
void KRTVimbleExtensionEvaluatorWindow::setFrame(KRTVimbleExtensionEvaluatorRect, const Completion& completion) { completion(std::nullopt); }

void KRTVimbleExtensionEvaluatorWindow::removeTab(const KRTVimbleExtensionEvaluatorTabPtr& tab) {
    // Matches by pointer, so a tab of another window changes nothing. The argument must not be a
    // reference to an element of tabs_, which the erase would alter; close() passes its own
    // pointer.
    std::erase_if(tabs_, [&](const KRTVimbleExtensionEvaluatorTabPtr& element) { return element == tab; });
    // activeTab_ is a second owner and would keep the removed tab alive. With tabs A, B, C and B
    // active, removing B leaves A, C and activates A; removing the last tab leaves null.
    if (activeTab_ == tab) activeTab_ = tabs_.empty() ? nullptr : tabs_.front();
}

// MARK: Delegate

std::vector<we::WebExtensionWindowPtr> KRTVimbleExtensionEvaluatorDelegate::webExtensionControllerOpenWindows(we::WebExtensionController&,
                                                                                                          const we::WebExtensionContextPtr&) {
    return {windows.begin(), windows.end()};
}

we::WebExtensionWindowPtr KRTVimbleExtensionEvaluatorDelegate::webExtensionControllerFocusedWindow(we::WebExtensionController&,
                                                                                                  const we::WebExtensionContextPtr&) {
    // The first window counts as focused; focus() does not reorder the list.
    return windows.empty() ? nullptr : windows.front();
}

void KRTVimbleExtensionEvaluatorDelegate::webExtensionControllerOpenNewTab(
    we::WebExtensionController& asking, const we::WebExtensionTabConfiguration& configuration, const we::WebExtensionContextPtr&,
    std::function<void(we::WebExtensionTabPtr, std::optional<outside::Error>)> completion) {
    // A missing window, or one that is not of the simulated type, casts to null and falls back to
    // the first window.
    auto window = std::dynamic_pointer_cast<KRTVimbleExtensionEvaluatorWindow>(configuration.window);
    if (!window && !windows.empty()) window = windows.front();
    auto controller = window ? window->extensionController() : nullptr;
    if (!controller) return completion(nullptr, std::nullopt);
    auto tab = KRTVimbleExtensionEvaluatorTab::make(window, controller, window->viewportSize());
    window->tabs_.push_back(tab);
    // The controller hears that the tab opened before it hears of its activation, so it is never
    // told to activate a tab it does not know.
    asking.didOpenTab(tab);
    if (configuration.shouldBeActive) {
        auto previous = window->activeTab_;
        window->activeTab_ = tab;
        asking.didActivateTab(tab, previous);
    }
    completion(tab, std::nullopt);
}

void KRTVimbleExtensionEvaluatorDelegate::webExtensionControllerOpenNewWindow(
    we::WebExtensionController& asking, const we::WebExtensionContextPtr&,
    const std::function<void(KRTVimbleExtensionEvaluatorWindowPtr, std::optional<outside::Error>)>& completion) {
    auto controller = controller_.lock();
    // A window needs a shared pointer to its controller, but the caller arrives as a plain
    // reference. The stored pointer is used only if it is that same object; otherwise the window
    // is made without a controller, and its tab's view uses the default data store.
    auto window = KRTVimbleExtensionEvaluatorWindow::make(controller.get() == &asking ? controller : nullptr, viewportSize);
    windows.push_back(window);
    asking.didOpenWindow(window);
    completion(window, std::nullopt);
}

void KRTVimbleExtensionEvaluatorDelegate::webExtensionControllerPresentPopup(we::WebExtensionController&, const we::WebExtensionActionPtr& action,
                                                                             const we::WebExtensionContextPtr&,
                                                                             const std::function<void(std::optional<outside::Error>)>& completion) {
    if (action) action->closePopup();
    completion(std::nullopt);
}
