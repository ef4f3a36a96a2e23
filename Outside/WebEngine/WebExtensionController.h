// The engine's side of the browser's tabs and windows as extensions see them: the interfaces
// the host's tabs and windows implement, an extension's toolbar action (per tab or the
// default), and the controller the host tells about opened, closed, moved, replaced, changed,
// activated and selected tabs and about opened and focused windows.
//
// In Chromium the pages are the browser's own tabs, so the extension events of a page the host
// shows (tabs.onUpdated, tabs.onActivated, ...) come from the browser itself; the controller
// keeps the host's view of the same tabs (which are open, which is active, which window has
// the focus) for the library and its observer.
//
// Not thread-safe: used on the main queue.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/WebExtensionMatchPattern.h"

namespace outside::webengine {

class WebExtension;
class WebExtensionContext;
class WebView;
class WebsiteDataStore;

// The host's tab and window, as the engine knows them.
class WebExtensionWindow;
class WebExtensionTab {
public:
    virtual ~WebExtensionTab() = default;
    // The view of the page the tab shows; none while it shows none.
    virtual std::shared_ptr<WebView> tabWebView() const { return nullptr; }
};
class WebExtensionWindow {
public:
    virtual ~WebExtensionWindow() = default;
};
using WebExtensionTabPtr = std::shared_ptr<WebExtensionTab>;
using WebExtensionWindowPtr = std::shared_ptr<WebExtensionWindow>;

// What changed in a tab (the tabs.onUpdated change info).
enum WebExtensionTabChangedProperties : std::uint64_t {
    WebExtensionTabChangedPropertiesNone = 0,
    WebExtensionTabChangedPropertiesLoading = 1 << 1,
    WebExtensionTabChangedPropertiesMuted = 1 << 2,
    WebExtensionTabChangedPropertiesPinned = 1 << 3,
    WebExtensionTabChangedPropertiesTitle = 1 << 7,
    WebExtensionTabChangedPropertiesURL = 1 << 8,
};

// An extension's toolbar action: what the manifest's action declares, changed by the
// extension per tab or for all tabs.
class WebExtensionAction {
public:
    // The action the manifest declares (title, icon, popup); enabled, no badge.
    WebExtensionAction(std::shared_ptr<const WebExtension> extension, const Value::Dictionary* manifestAction);

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    const std::string& badgeText() const { return badgeText_; }
    // A new non-empty badge text is unread until the host says it was seen.
    void setBadgeText(std::string text);
    bool hasUnreadBadgeText() const { return unreadBadgeText_; }
    void setHasUnreadBadgeText(bool unread) { unreadBadgeText_ = unread; }
    // The badge's colour as the extension set it (red, green, blue, alpha); none: the
    // browser's own.
    const std::optional<std::array<std::uint8_t, 4>>& badgeBackgroundColor() const { return badgeBackgroundColor_; }
    void setBadgeBackgroundColor(std::optional<std::array<std::uint8_t, 4>> color) { badgeBackgroundColor_ = color; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const std::optional<std::string>& popupPath() const { return popupPath_; }
    void setPopupPath(std::optional<std::string> path) { popupPath_ = std::move(path); }
    // The icon for a square of `size` pixels; none when the action declares no icon.
    imaging::ImagePtr iconForSize(int size) const;
    // The popup's web view while the host shows it.
    const std::shared_ptr<WebView>& popupWebView() const { return popupWebView_; }
    void setPopupWebView(std::shared_ptr<WebView> view) { popupWebView_ = std::move(view); }
    // Closes the popup's web view, when one is shown.
    void closePopup();
    // The tab whose own action this is; none for the default action.
    WebExtensionTabPtr associatedTab() const { return associatedTab_.lock(); }
    void setAssociatedTab(const WebExtensionTabPtr& tab) { associatedTab_ = tab; }

private:
    std::shared_ptr<const WebExtension> extension_;
    std::string label_;
    std::string badgeText_;
    std::optional<std::array<std::uint8_t, 4>> badgeBackgroundColor_;
    bool unreadBadgeText_ = false;
    bool enabled_ = true;
    std::optional<std::string> popupPath_;
    Value icons_;
    std::shared_ptr<WebView> popupWebView_;
    std::weak_ptr<WebExtensionTab> associatedTab_;
};
using WebExtensionActionPtr = std::shared_ptr<WebExtensionAction>;

class WebExtensionController;
using WebExtensionContextPtr = std::shared_ptr<WebExtensionContext>;

// What an extension asks for a new tab (tabs.create).
struct WebExtensionTabConfiguration {
    WebExtensionWindowPtr window;
    std::optional<std::size_t> index;
    std::optional<std::string> url;
    bool shouldBeActive = true;
    bool shouldBePinned = false;
    bool shouldBeMuted = false;
    bool shouldReaderModeBeActive = false;
    WebExtensionTabPtr parentTab;
};

// A long-lived channel between an extension and its native application (runtime.connectNative):
// the extension's messages reach `messageHandler`, what the browser sends reaches the extension,
// and either side may end it; `disconnectHandler` hears of the end once.
class WebExtensionMessagePort : public std::enable_shared_from_this<WebExtensionMessagePort> {
public:
    using Sender = std::function<void(const Value& message, std::function<void(std::optional<Error>)> completion)>;
    using MessageHandler = std::function<void(const Value& message, std::optional<Error> error)>;
    using DisconnectHandler = std::function<void(std::optional<Error> error)>;

    // `send` carries a message to the extension; `closed` ends the channel at the engine.
    WebExtensionMessagePort(std::string applicationIdentifier, Sender send, std::function<void()> closed = {})
        : applicationIdentifier_(std::move(applicationIdentifier)), send_(std::move(send)), closed_(std::move(closed)) {}

    // The application the extension named.
    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }
    void setDisconnectHandler(DisconnectHandler handler) { disconnectHandler_ = std::move(handler); }
    bool isDisconnected() const { return disconnected_; }

    // The browser's side.
    void sendMessage(const Value& message, std::function<void(std::optional<Error>)> completion = {});
    void disconnect();
    // The engine's side: the extension posted a message, or it went away.
    void receiveMessage(const Value& message);
    void remoteDidDisconnect(std::optional<Error> error = std::nullopt);

private:
    std::string applicationIdentifier_;
    Sender send_;
    std::function<void()> closed_;
    MessageHandler messageHandler_;
    DisconnectHandler disconnectHandler_;
    bool disconnected_ = false;
};
using WebExtensionMessagePortPtr = std::shared_ptr<WebExtensionMessagePort>;

// The browser's answers to what an extension context needs; called on the main queue.
class WebExtensionControllerDelegate {
public:
    virtual ~WebExtensionControllerDelegate() = default;
    using PermissionsCallback = std::function<void(std::set<std::string> allowed, std::optional<Date> expiry)>;
    using PatternsCallback = std::function<void(std::vector<WebExtensionMatchPatternPtr> allowed, std::optional<Date> expiry)>;

    virtual void webExtensionControllerDidUpdateAction(WebExtensionController&, const std::shared_ptr<WebExtensionAction>&,
                                                       const WebExtensionContextPtr&) {}
    virtual std::vector<WebExtensionWindowPtr> webExtensionControllerOpenWindows(WebExtensionController&, const WebExtensionContextPtr&) {
        return {};
    }
    virtual WebExtensionWindowPtr webExtensionControllerFocusedWindow(WebExtensionController&, const WebExtensionContextPtr&) { return nullptr; }
    virtual void webExtensionControllerOpenNewTab(WebExtensionController&, const WebExtensionTabConfiguration&, const WebExtensionContextPtr&,
                                                  std::function<void(WebExtensionTabPtr, std::optional<Error>)> completion) {
        completion(nullptr, std::nullopt);
    }
    virtual void webExtensionControllerPromptForPermissions(WebExtensionController&, const std::set<std::string>&, const WebExtensionTabPtr&,
                                                            const WebExtensionContextPtr&, PermissionsCallback completion) {
        completion({}, std::nullopt);
    }
    virtual void webExtensionControllerPromptForPermissionMatchPatterns(WebExtensionController&, const std::vector<WebExtensionMatchPatternPtr>&,
                                                                        const WebExtensionTabPtr&, const WebExtensionContextPtr&,
                                                                        PatternsCallback completion) {
        completion({}, std::nullopt);
    }
    // runtime.sendNativeMessage: one message for the extension's native application; the reply
    // (or the error) goes back to the extension. Without a browser to ask, nothing comes back.
    using ReplyHandler = std::function<void(std::optional<Value> reply, std::optional<Error> error)>;
    virtual void webExtensionControllerSendMessage(WebExtensionController&, const Value& /*message*/, const std::string& /*applicationIdentifier*/,
                                                   const WebExtensionContextPtr&, ReplyHandler reply) {
        reply(std::nullopt, std::nullopt);
    }
    // runtime.connectNative: a port to the extension's native application.
    virtual void webExtensionControllerConnectUsingMessagePort(WebExtensionController&, const WebExtensionMessagePortPtr&, const WebExtensionContextPtr&,
                                                               std::function<void(std::optional<Error>)> completion) {
        completion(std::nullopt);
    }
    // tabs.move: put `tabs` (in the extension's order) at `toIndex` of `window`. The completion
    // runs once, with no error only when every tab moved; a browser that cannot move tabs
    // says so rather than report a move that did not happen.
    virtual void webExtensionControllerMoveTabs(WebExtensionController&, const std::vector<WebExtensionTabPtr>& tabs, std::size_t toIndex,
                                                const WebExtensionWindowPtr& window, const WebExtensionContextPtr&,
                                                std::function<void(std::optional<Error>)> completion);
};

struct WebViewConfiguration;

// What an extension controller is made with: whether its extensions' storage lasts (the
// engine's default place, or the place kept for one identifier) or is thrown away, the
// configuration of the web views of its extension pages (none: the engine's own), and the
// folder its extensions' storage lives in (none: the engine's choice).
struct WebExtensionControllerConfiguration {
    static WebExtensionControllerConfiguration defaultConfiguration() { return {}; }
    static WebExtensionControllerConfiguration nonPersistentConfiguration() {
        WebExtensionControllerConfiguration configuration;
        configuration.persistent = false;
        return configuration;
    }
    static WebExtensionControllerConfiguration configurationWithIdentifier(const UUID& identifier) {
        WebExtensionControllerConfiguration configuration;
        configuration.identifier = identifier;
        return configuration;
    }

    bool persistent = true;
    std::optional<UUID> identifier;
    std::shared_ptr<WebViewConfiguration> webViewConfiguration;
    std::optional<std::filesystem::path> defaultStorageDirectory;
};

class WebExtensionController {
public:
    WebExtensionController() = default;
    explicit WebExtensionController(WebExtensionControllerConfiguration configuration) : configuration_(std::move(configuration)) {}
    const WebExtensionControllerConfiguration& configuration() const { return configuration_; }
    // The store the controller's extensions run in, which keeps their storage. A configuration
    // that is not persistent has a store of the controller's own that keeps nothing on disk
    // (made on first use and kept while the controller lives, so every extension of it runs
    // there); any other runs them in `profileStore`, the store of the profile the controller
    // serves (for a configuration with an identifier, the store that identifier names).
    //
    // A storage folder of the configuration moves nothing (the platform cannot have it): the
    // engine, an outside browser, keeps an extension's storage inside the browser profile the
    // extension runs in, and a store over that folder would be a second browser that shows none
    // of the profile's tabs.
    std::shared_ptr<WebsiteDataStore> dataStoreForExtensions(const std::shared_ptr<WebsiteDataStore>& profileStore);
    // For extension tests: the extension APIs the engine does not support answer as stubs
    // instead of failing. Off unless set.
    bool testingMode() const { return testingMode_; }
    void setTestingMode(bool testingMode) { testingMode_ = testingMode; }

    struct Event {
        enum class Kind { TabOpened, TabClosed, TabMoved, TabReplaced, TabPropertiesChanged, TabActivated, TabsSelected, WindowOpened, WindowClosed, WindowFocused };
        Kind kind = Kind::TabOpened;
        std::vector<WebExtensionTabPtr> tabs{}; // the tab; for a replacement the old, then the new; the selected tabs
        WebExtensionTabPtr previousTab{};      // activated: the tab active before
        WebExtensionWindowPtr window{};        // opened, closed, focused; moved: the old window
        std::uint64_t changedProperties = 0;
        std::size_t oldIndex = 0;
        bool windowIsClosing = false;
    };
    using Observer = std::function<void(const Event&)>;

    void didOpenTab(const WebExtensionTabPtr& tab);
    void didCloseTab(const WebExtensionTabPtr& tab, bool windowIsClosing);
    // The tab's new place is read from the tab itself.
    void didMoveTab(const WebExtensionTabPtr& tab, std::size_t oldIndex, const WebExtensionWindowPtr& oldWindow);
    void didReplaceTab(const WebExtensionTabPtr& oldTab, const WebExtensionTabPtr& newTab);
    void didChangeTabProperties(const WebExtensionTabPtr& tab, std::uint64_t properties);
    void didActivateTab(const WebExtensionTabPtr& tab, const WebExtensionTabPtr& previousTab);
    void didSelectTabs(const std::vector<WebExtensionTabPtr>& tabs);
    void didOpenWindow(const WebExtensionWindowPtr& window);
    // The window leaves the open windows (and the focus, when it had it).
    void didCloseWindow(const WebExtensionWindowPtr& window);
    void didFocusWindow(const WebExtensionWindowPtr& window);

    // The host's view as told so far.
    const std::vector<WebExtensionTabPtr>& openTabs() const { return openTabs_; }
    const WebExtensionTabPtr& activeTab() const { return activeTab_; }
    const std::vector<WebExtensionTabPtr>& selectedTabs() const { return selectedTabs_; }
    const std::vector<WebExtensionWindowPtr>& openWindows() const { return openWindows_; }
    const WebExtensionWindowPtr& focusedWindow() const { return focusedWindow_; }

    // Told of every event after the controller's own view was updated.
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // The browser that answers the extensions' needs (held weakly).
    void setDelegate(std::weak_ptr<WebExtensionControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebExtensionControllerDelegate> delegate() const { return delegate_.lock(); }

private:
    void announce(Event event);

    WebExtensionControllerConfiguration configuration_;
    std::shared_ptr<WebsiteDataStore> nonPersistentStore_;
    bool testingMode_ = false;
    std::vector<WebExtensionTabPtr> openTabs_;
    WebExtensionTabPtr activeTab_;
    std::vector<WebExtensionTabPtr> selectedTabs_;
    std::vector<WebExtensionWindowPtr> openWindows_;
    WebExtensionWindowPtr focusedWindow_;
    Observer observer_;
    std::weak_ptr<WebExtensionControllerDelegate> delegate_;
};
using WebExtensionControllerPtr = std::shared_ptr<WebExtensionController>;

}  // namespace outside::webengine
