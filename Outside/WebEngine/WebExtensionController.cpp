/*
 * Records what the host reports about its tabs and windows, and holds the state behind an
 * extension's toolbar action and its native message port. Each report first updates the
 * controller's lists and pointers and then goes through one private function to the observer, so
 * an observer that reads the controller sees the new state. Reports are taken as facts: a tab's
 * closing or activation is recorded, not carried out. A port runs until either end disconnects it,
 * and one flag makes that end final for both directions.
 */
#include "Outside/WebEngine/WebExtensionController.h"

#include <algorithm>
#include <utility>

#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace outside::webengine {

// Runs the completion before returning, on the caller's stack. The completion must hold a
// function, since calling an empty std::function throws.
void WebExtensionControllerDelegate::webExtensionControllerMoveTabs(WebExtensionController&, const std::vector<WebExtensionTabPtr>&, std::size_t,
                                                                    const WebExtensionWindowPtr&, const WebExtensionContextPtr&,
                                                                    std::function<void(std::optional<Error>)> completion) {
    completion(makeWebEngineError(WebEngineError::Unknown, "The browser cannot move tabs."));
}

// The dictionary is only read here and its values are copied, so it need not outlive the
// constructor. A key that is missing or not a string leaves the default in place.
WebExtensionAction::WebExtensionAction(std::shared_ptr<const WebExtension> extension, const Value::Dictionary* manifestAction)
    : extension_(std::move(extension)) {
    if (!manifestAction) return;
    auto text = [&](std::string_view key) -> const std::string* {
        auto it = manifestAction->find(key);
        return it == manifestAction->end() ? nullptr : it->second.asString();
    };
    if (auto title = text("default_title")) label_ = *title;
    // An empty popup path counts as no popup, so popupPath_ stays unset rather than holding "".
    if (auto popup = text("default_popup"); popup && !popup->empty()) popupPath_ = *popup;
    if (auto it = manifestAction->find("default_icon"); it != manifestAction->end()) icons_ = it->second;
}

void WebExtensionAction::setBadgeText(std::string text) {
    // Compared before the move below overwrites the old text. Setting "3" again after it was seen
    // leaves it read, "4" makes it unread, and "" clears the mark.
    if (text != badgeText_) unreadBadgeText_ = !text.empty();
    badgeText_ = std::move(text);
}

void WebExtensionAction::closePopup() {
    // The member is emptied before close() runs, so a nested or repeated call finds nothing to
    // close, while the local pointer keeps the view alive during the call.
    if (auto view = std::exchange(popupWebView_, nullptr)) view->close();
}

imaging::ImagePtr WebExtensionAction::iconForSize(int size) const {
    if (!extension_ || icons_.isNull()) return nullptr;
    return extension_->iconFromSetForSize(icons_, size);
}

namespace {

template <typename T>
void webExtensionControllerRemove(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    // Compares pointers, not contents. Every occurrence goes and the rest keep their order.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

void WebExtensionController::announce(Event event) {
    if (observer_) observer_(event);
}

std::shared_ptr<WebsiteDataStore> WebExtensionController::dataStoreForExtensions(const std::shared_ptr<WebsiteDataStore>& profileStore) {
    // A persistent configuration hands `profileStore` back as it came, null included; otherwise
    // the argument is ignored.
    if (configuration_.persistent) return profileStore;
    if (!nonPersistentStore_) nonPersistentStore_ = WebsiteDataStore::nonPersistentDataStore();
    return nonPersistentStore_;
}

void WebExtensionController::didOpenTab(const WebExtensionTabPtr& tab) {
    if (!tab) return;
    // A tab reported twice keeps one entry, but the event is still announced each time.
    if (std::find(openTabs_.begin(), openTabs_.end(), tab) == openTabs_.end()) openTabs_.push_back(tab);
    announce({.kind = Event::Kind::TabOpened, .tabs = {tab}});
}

void WebExtensionController::didCloseTab(const WebExtensionTabPtr& tab, bool windowIsClosing) {
    if (!tab) return;
    webExtensionControllerRemove(openTabs_, tab);
    webExtensionControllerRemove(selectedTabs_, tab);
    // No neighbour is promoted: the active tab stays null until the host reports the next
    // activation.
    if (activeTab_ == tab) activeTab_.reset();
    announce({.kind = Event::Kind::TabClosed, .tabs = {tab}, .windowIsClosing = windowIsClosing});
}

// openTabs_ keeps the order in which tabs were reported, so a move changes nothing in it and is
// only announced.
void WebExtensionController::didMoveTab(const WebExtensionTabPtr& tab, std::size_t oldIndex, const WebExtensionWindowPtr& oldWindow) {
    if (!tab) return;
    announce({.kind = Event::Kind::TabMoved, .tabs = {tab}, .window = oldWindow, .oldIndex = oldIndex});
}

void WebExtensionController::didReplaceTab(const WebExtensionTabPtr& oldTab, const WebExtensionTabPtr& newTab) {
    if (!oldTab || !newTab) return;
    auto it = std::find(openTabs_.begin(), openTabs_.end(), oldTab);
    // The new tab takes the old one's position; if the old one was never reported, the new one is
    // appended. Selection and active tab follow without events of their own.
    if (it != openTabs_.end()) *it = newTab;
    else openTabs_.push_back(newTab);
    std::replace(selectedTabs_.begin(), selectedTabs_.end(), oldTab, newTab);
    if (activeTab_ == oldTab) activeTab_ = newTab;
    announce({.kind = Event::Kind::TabReplaced, .tabs = {oldTab, newTab}});
}

void WebExtensionController::didChangeTabProperties(const WebExtensionTabPtr& tab, std::uint64_t properties) {
    if (!tab) return;
    announce({.kind = Event::Kind::TabPropertiesChanged, .tabs = {tab}, .changedProperties = properties});
}

void WebExtensionController::didActivateTab(const WebExtensionTabPtr& tab, const WebExtensionTabPtr& previousTab) {
    if (!tab) return;
    activeTab_ = tab;
    // `previousTab` is the host's word, not the earlier activeTab_, and may be null.
    announce({.kind = Event::Kind::TabActivated, .tabs = {tab}, .previousTab = previousTab});
}

void WebExtensionController::didSelectTabs(const std::vector<WebExtensionTabPtr>& tabs) {
    // Replaces the whole selection; an empty list clears it and is announced too.
    selectedTabs_ = tabs;
    announce({.kind = Event::Kind::TabsSelected, .tabs = tabs});
}

void WebExtensionController::didOpenWindow(const WebExtensionWindowPtr& window) {
    if (!window) return;
    if (std::find(openWindows_.begin(), openWindows_.end(), window) == openWindows_.end()) openWindows_.push_back(window);
    announce({.kind = Event::Kind::WindowOpened, .window = window});
}

void WebExtensionController::didCloseWindow(const WebExtensionWindowPtr& window) {
    if (!window) return;
    // Only the window is dropped. Its tabs stay in openTabs_ until didCloseTab is called for them.
    std::erase(openWindows_, window);
    if (focusedWindow_ == window) focusedWindow_ = nullptr;
    announce({.kind = Event::Kind::WindowClosed, .window = window});
}

void WebExtensionController::didFocusWindow(const WebExtensionWindowPtr& window) {
    // Null is accepted here, unlike in the other window reports: it records that no window has the
    // focus.
    focusedWindow_ = window;
    announce({.kind = Event::Kind::WindowFocused, .window = window});
}

void WebExtensionMessagePort::sendMessage(const Value& message, std::function<void(std::optional<Error>)> completion) {
    if (disconnected_ || !send_) {
        if (completion) completion(Error::withDescription("com.zantic.outside.WebEngine.MessagePort", 1, "The message port is disconnected"));
        return;
    }
    // An absent completion becomes one that does nothing, so send_ can call it without a check.
    send_(message, completion ? std::move(completion) : [](std::optional<Error>) {});
}

void WebExtensionMessagePort::disconnect() {
    // The flag is set before any callback runs, so a callback that calls disconnect() or
    // remoteDidDisconnect() returns at once and the handler is not run twice.
    if (std::exchange(disconnected_, true)) return;
    if (auto closed = std::exchange(closed_, nullptr)) closed();
    if (auto handler = std::exchange(disconnectHandler_, nullptr)) handler(std::nullopt);
}

void WebExtensionMessagePort::receiveMessage(const Value& message) {
    if (disconnected_) return;
    // A copy: the handler may replace itself.
    if (auto handler = messageHandler_) handler(message, std::nullopt);
}

void WebExtensionMessagePort::remoteDidDisconnect(std::optional<Error> error) {
    if (std::exchange(disconnected_, true)) return;
    // Dropped without being called: the other side has already ended the channel, and closed_ is
    // for an end that starts here.
    closed_ = nullptr;
    if (auto handler = std::exchange(disconnectHandler_, nullptr)) handler(error);
}

}  // namespace outside::webengine
