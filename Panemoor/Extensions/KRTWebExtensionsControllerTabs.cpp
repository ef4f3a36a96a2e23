// The host's tab and window events, forwarded to the engine's extension controller; which
// tabs and windows an extension may see; and the answers to the engine's questions about them
// (windows, new tabs, tab moves, action changes, permission requests).
#include <algorithm>
#include <limits>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionTabMoves.h"
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

namespace engine = outside::webengine;

// The host's changed-property bits as the engine's; bits the engine has no flag for go.
std::uint64_t tabsEngineChangedProperties(std::uint64_t hostMask) {
    // The two sides number their flags independently, so each bit is looked up here and not cast.
    // A new property needs a row of its own, or a change to it reaches the engine as no change at
    // all.
    static constexpr std::pair<std::uint64_t, std::uint64_t> table[] = {
        {KRTWebExtensionTabChangedPropertyTitle, engine::WebExtensionTabChangedPropertiesTitle},
        {KRTWebExtensionTabChangedPropertyURL, engine::WebExtensionTabChangedPropertiesURL},
        {KRTWebExtensionTabChangedPropertyPinned, engine::WebExtensionTabChangedPropertiesPinned},
        {KRTWebExtensionTabChangedPropertyLoading, engine::WebExtensionTabChangedPropertiesLoading},
        {KRTWebExtensionTabChangedPropertyMuted, engine::WebExtensionTabChangedPropertiesMuted},
    };
    std::uint64_t out = 0;
    // A mask holding the title and muted bits matches two rows and yields those two engine flags
    // or-ed together. A mask of 0, or one with only unlisted bits, yields 0.
    for (const auto& [host, engineFlag] : table)
        if (hostMask & host) out |= engineFlag;
    return out;
}

}  // namespace

// Builds the engine controller once. The configuration is settled first, then the controller is
// made from it, then the delegate and testing mode are set on the result.
void KRTWebExtensionsController::initializeWevcoreControllerIfNeededFromSettings(bool fromSettings) {
    // Later calls change nothing, so the first caller's fromSettings decides for good whether the
    // web view configuration is put in.
    if (wevcoreController_) return;
    // A profile named by a UUID keeps its extensions' storage in that identifier's place, also
    // under automation; otherwise automation stores nothing that lasts.
    auto configuration = isControlledByAutomation() ? engine::WebExtensionControllerConfiguration::nonPersistentConfiguration()
                                                    : engine::WebExtensionControllerConfiguration::defaultConfiguration();
    // This replaces the whole configuration object, so it has to come before the property
    // assignments below, which would otherwise be lost. An identifier that does not parse as a
    // UUID leaves the choice made above in place.
    if (auto identifier = outside::UUID::fromString(profileServerID()))
        configuration = engine::WebExtensionControllerConfiguration::configurationWithIdentifier(*identifier);
    // The settings interface shows no extension pages.
    if (!fromSettings) configuration.webViewConfiguration = _webViewConfiguration();
    if (lumora_isWebAppProxy()) configuration.defaultStorageDirectory = _urlForWevcoreExtensionsDirectory();
    wevcoreController_ = std::make_shared<engine::WebExtensionController>(std::move(configuration));
    // shared_from_this() needs this object to be owned by a shared_ptr already. Run from a
    // constructor, this line would throw std::bad_weak_ptr.
    wevcoreController_->setDelegate(std::static_pointer_cast<KRTWebExtensionsController>(shared_from_this()));
    const auto defaults = _extensionDefaults();
    // The stored setting is applied first, and without a defaults object it counts as off.
    // Automation then turns testing mode on whatever the setting says.
    wevcoreController_->setTestingMode(defaults && defaults->boolForKey(KRTDebugStubUnsupportedWebExtensionAPIsKey));
    if (isControlledByAutomation()) wevcoreController_->setTestingMode(true);
}

// The event forwarders below all go through this getter, so the first event builds the engine
// controller if nothing has yet. It passes false, so a settings caller must run the initializer
// with true before anything comes through here.
const outside::webengine::WebExtensionControllerPtr& KRTWebExtensionsController::wevcoreController() {
    initializeWevcoreControllerIfNeededFromSettings(false);
    return wevcoreController_;
}

void KRTWebExtensionsController::didOpenTab(const std::shared_ptr<KRTWebExtensionTab>& tab) { wevcoreController()->didOpenTab(tab); }

void KRTWebExtensionsController::didCloseTab(const std::shared_ptr<KRTWebExtensionTab>& tab, bool windowIsClosing) {
    wevcoreController()->didCloseTab(tab, windowIsClosing);
}

// For a move inside one window: the window the tab is in now is also the one it came from, so it
// is passed as the old window. The new index is not passed on.
void KRTWebExtensionsController::didMoveTab(const std::shared_ptr<KRTWebExtensionTab>& tab, std::size_t fromIndex, std::size_t) {
    wevcoreController()->didMoveTab(tab, fromIndex, tab ? tab->webExtensionWindow() : nullptr);
}

// For a move between windows. The two overloads differ only in the type of the second argument: a
// std::size_t there is an index, a double is a window ID. Callers must pass the exact type, since
// an int converts equally well to both and the call would be ambiguous.
void KRTWebExtensionsController::didMoveTab(const std::shared_ptr<KRTWebExtensionTab>& tab, double fromWindowWithID, std::size_t indexInOldWindow) {
    std::shared_ptr<KRTWebExtensionWindow> oldWindow;
    // The "none" ID skips the lookup, and the engine then gets a null old window.
    if (fromWindowWithID != KRTWebExtensionWindowIDNone) oldWindow = _findWindowWithID(fromWindowWithID);
    wevcoreController()->didMoveTab(tab, indexInOldWindow, oldWindow);
}

void KRTWebExtensionsController::didReplaceTab(const std::shared_ptr<KRTWebExtensionTab>& oldTab, const std::shared_ptr<KRTWebExtensionTab>& newTab) {
    wevcoreController()->didReplaceTab(oldTab, newTab);
}

void KRTWebExtensionsController::fireOnUpdatedEventForTab(const std::shared_ptr<KRTWebExtensionTab>& tab, std::uint64_t changedProperties) {
    wevcoreController()->didChangeTabProperties(tab, tabsEngineChangedProperties(changedProperties));
}

// The engine hears of the activation before the toolbar items do, so whatever an item reads from
// the engine in its own didSelectTab dates from after the switch. Extensions without a data object
// or without a toolbar item are passed over.
void KRTWebExtensionsController::didSelectTab(const std::shared_ptr<KRTWebExtensionTab>& tab, const std::shared_ptr<KRTWebExtensionTab>& previousTab) {
    wevcoreController()->didActivateTab(tab, previousTab);
    for (const auto& extension : enabledExtensions())
        if (auto data = webExtensionForExtension(extension))
            if (auto item = data->toolbarItem()) item->didSelectTab(tab);
}

void KRTWebExtensionsController::didHighlightTabs(const std::optional<std::vector<std::shared_ptr<KRTWebExtensionTab>>>& tabs) {
    // The list stays empty both when no value was given and when the given list is empty, so the
    // engine cannot tell the two apart.
    std::vector<engine::WebExtensionTabPtr> list;
    if (tabs) list.assign(tabs->begin(), tabs->end());
    wevcoreController()->didSelectTabs(list);
}

void KRTWebExtensionsController::didOpenWindow(const std::shared_ptr<KRTWebExtensionWindow>& window) { wevcoreController()->didOpenWindow(window); }

void KRTWebExtensionsController::didActivateWindow(const std::shared_ptr<KRTWebExtensionWindow>& window) {
    wevcoreController()->didFocusWindow(window);
}

namespace {

// The rule shared by tabs and windows: the profile must match, and a private tab or window also
// needs the extension to be allowed in private browsing.
bool tabsVisibleInProfileAndMode(const KRTWebExtensionsController& controller, const KRTWebExtensionData& data, const std::string& profile,
                                 bool isPrivate) {
    // Extensions of one profile never see another profile's tabs and windows.
    auto owner = data.extensionsController();
    // The profile compared is that of the controller owning the data. Only data without an owner
    // falls back to the controller being asked. For data owned by profile "A", a tab of profile
    // "B" fails here, even if the extension is allowed in private browsing.
    if (profile != (owner ? owner->profileServerID() : controller.profileServerID())) return false;
    return data.allowedInPrivateBrowsing() || !isPrivate;
}

}  // namespace

// A tab in a window hidden from extensions is hidden with it, whatever its own profile. A tab
// without a window is judged by its profile and private state alone.
bool KRTWebExtensionsController::isTabVisibleToExtension(const std::shared_ptr<KRTWebExtensionTab>& tab, const KRTWebExtensionData& data) const {
    // A null tab counts as visible, so true does not mean there is a tab. Callers must check the
    // pointer themselves, as webExtensionControllerFocusedWindow does for its window.
    if (!tab) return true;
    auto window = tab->webExtensionWindow();
    if (window && !window->isVisibleToExtensions()) return false;
    return tabsVisibleInProfileAndMode(*this, data, tab->profile(), tab->isPrivate());
}

bool KRTWebExtensionsController::isWindowVisibleToExtension(const std::shared_ptr<KRTWebExtensionWindow>& window, const KRTWebExtensionData& data) const {
    if (!window) return true;
    if (!window->isVisibleToExtensions()) return false;
    return tabsVisibleInProfileAndMode(*this, data, window->profile(), window->isPrivate());
}

// MARK: The engine's questions

std::vector<std::shared_ptr<KRTExtensionsController>> KRTWebExtensionsController::allProfileExtensionsControllers() {
    // None while the controller is going (the verifier may ask from another thread then).
    auto self = weak_from_this().lock();
    // Locking the weak pointer gives null once the last owner has let go, where shared_from_this()
    // would throw. The returned list holds a strong reference, so the controller lives at least as
    // long as the caller keeps the list.
    if (!self) return {};
    return {std::move(self)};
}

void KRTWebExtensionsController::webExtensionControllerDidUpdateAction(engine::WebExtensionController&, const engine::WebExtensionActionPtr& action,
                                                                       const engine::WebExtensionContextPtr& context) {
    auto data = KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context);
    if (!data || !action) return;
    // A change of the default action is shown as each tab's action is read again.
    auto tab = std::dynamic_pointer_cast<KRTWebExtensionTab>(action->associatedTab());
    // The cast gives null both for an action tied to no tab and for a tab that is not one of the
    // host's own type. Neither is forwarded.
    if (!tab) return;
    if (auto item = data->toolbarItem()) item->wevcoreExtensionActionDidChangeForTab(action, tab);
}

std::vector<engine::WebExtensionWindowPtr> KRTWebExtensionsController::webExtensionControllerOpenWindows(engine::WebExtensionController&,
                                                                                                        const engine::WebExtensionContextPtr& context) {
    auto data = KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context);
    if (!data) return {};
    auto windows = _allWindowsForWebExtension(data);
    return {windows.begin(), windows.end()};
}

// When the last focused window is hidden from this extension the answer is null. No other visible
// window is offered in its place.
engine::WebExtensionWindowPtr KRTWebExtensionsController::webExtensionControllerFocusedWindow(engine::WebExtensionController&,
                                                                                             const engine::WebExtensionContextPtr& context) {
    auto data = KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context);
    if (!data) return nullptr;
    auto window = lastFocusedWindow();
    return window && isWindowVisibleToExtension(window, *data) ? window : nullptr;
}

// The tab is created first and the rest of the configuration is applied in the callback. The
// completion runs after pinning, muting, reader mode and the parent link have been requested, so
// the engine is not handed the tab before those calls are made.
void KRTWebExtensionsController::webExtensionControllerOpenNewTab(engine::WebExtensionController&, const engine::WebExtensionTabConfiguration& configuration,
                                                                  const engine::WebExtensionContextPtr&,
                                                                  std::function<void(engine::WebExtensionTabPtr, std::optional<outside::Error>)> completion) {
    auto window = std::dynamic_pointer_cast<KRTWebExtensionWindow>(configuration.window);
    // The callback holds the controller weakly, so a pending tab creation does not keep it alive.
    // The configuration is captured by value because the reference parameter may be gone by the
    // time the callback runs.
    std::weak_ptr<KRTWebExtensionsController> weakSelf = std::static_pointer_cast<KRTWebExtensionsController>(shared_from_this());
    _createNewTabInWindow(window, configuration.index, configuration.url, configuration.shouldBeActive,
                          [weakSelf, configuration, completion](std::shared_ptr<KRTWebExtensionTab> tab) {
                              auto self = weakSelf.lock();
                              // The completion is called on this path too, with no tab and no
                              // error, so that the engine is not left waiting for an answer.
                              if (!tab || !self) return completion(nullptr, std::nullopt);
                              if (configuration.shouldBePinned) self->_pinTab(tab);
                              if (configuration.shouldBeMuted) tab->mute();
                              // toggleReader() flips the state, so the current mode is checked
                              // first. Without the check, a tab already in reader mode would be
                              // taken out of it.
                              if (configuration.shouldReaderModeBeActive && !tab->isInReaderMode()) tab->toggleReader();
                              if (auto parent = std::dynamic_pointer_cast<KRTWebExtensionTab>(configuration.parentTab))
                                  self->_relateParentTab(parent, tab);
                              completion(tab, std::nullopt);
                          });
}

void KRTWebExtensionsController::webExtensionControllerMoveTabs(engine::WebExtensionController&, const std::vector<engine::WebExtensionTabPtr>& tabs,
                                                                std::size_t toIndex, const engine::WebExtensionWindowPtr& window,
                                                                const engine::WebExtensionContextPtr&,
                                                                std::function<void(std::optional<outside::Error>)> completion) {
    // The index is clamped before the signed cast so that it cannot turn negative. With a 64-bit
    // size_t, 3 stays 3, while the largest size_t becomes 9223372036854775807 and not -1.
    const auto index = static_cast<std::int64_t>(std::min<std::size_t>(toIndex, std::numeric_limits<std::int64_t>::max()));
    KRTWebExtensionsMoveTabs(tabs, index, window, std::move(completion));
}

void KRTWebExtensionsController::webExtensionControllerPromptForPermissions(engine::WebExtensionController&, const std::set<std::string>& permissions,
                                                                            const engine::WebExtensionTabPtr&, const engine::WebExtensionContextPtr&,
                                                                            PermissionsCallback completion) {
    // Named permissions an extension asks for at run time are granted at once, without expiry.
    completion(permissions, std::nullopt);
}

// Decides in stages: an unknown extension or an all-hosts pattern is refused before any alert, and
// otherwise the user's response settles it. Refusal is an empty pattern list without an expiry.
// One all-hosts pattern refuses the whole request, including the narrower patterns beside it.
void KRTWebExtensionsController::webExtensionControllerPromptForPermissionMatchPatterns(engine::WebExtensionController&,
                                                                                        const std::vector<engine::WebExtensionMatchPatternPtr>& patterns,
                                                                                        const engine::WebExtensionTabPtr&,
                                                                                        const engine::WebExtensionContextPtr& context,
                                                                                        PatternsCallback completion) {
    auto data = KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context);
    if (!data) return completion({}, std::nullopt);
    // Access to every site is never granted from a run-time request: denied without asking.
    for (const auto& pattern : patterns)
        if (pattern && pattern->matchesAllHosts()) return completion({}, std::nullopt);
    std::vector<std::string> domains;
    for (const auto& pattern : patterns)
        if (pattern && !pattern->host().empty()) domains.push_back(lumora_stringByRemovingWwwAndWildcardDotPrefixes(pattern->host()));
    std::weak_ptr<KRTWebExtensionsController> weakSelf = std::static_pointer_cast<KRTWebExtensionsController>(shared_from_this());
    // The alert is answered later, so the patterns and the completion are copied into the
    // callback. The data is held strongly and outlives the wait, while the controller is held
    // weakly and may be gone by then.
    _showAccessRequestAlertForExtension(data, domains, "permissions.request()", [weakSelf, data, patterns, completion](int response) {
        auto self = weakSelf.lock();
        if (!self || (response != 0 && response != 1)) return completion({}, std::nullopt);
        // Response 0 grants without a practical end, and response 1 for a limited time counted
        // from the answer, not from when the alert appeared. With an interval of 3600 seconds, an
        // answer at 10:00 expires at 11:00.
        const outside::Date expiry = response == 0 ? engine::WebExtensionContext::distantFuture()
                                                   : outside::dispatch::wallNow().addingSeconds(temporarySiteAccessTimeInterval());
        KRTWebExtensionMatchPatternSet granted;
        for (const auto& pattern : patterns)
            if (auto wrapped = KRTWebExtensionMatchPattern::matchPatternWithWevcorePattern(pattern)) granted.insert(wrapped);
        // The grant is recorded with every profile's controller that has a data object for this
        // extension, not just with the one that asked.
        for (const auto& controller : self->_allProfileWebExtensionsControllers()) {
            auto same = controller->webExtensionForExtension(data->extension());
            if (same) same->grantPermissions({}, granted, expiry);
        }
        // The engine is answered after the host's own records are updated, and with the same
        // expiry, so both sides hold the grant until the same moment.
        completion(patterns, expiry);
    });
}

void KRTWebExtensionsController::webExtensionControllerPromptForPermissionToAccessURLs(engine::WebExtensionController&,
                                                                                      const std::set<std::string>& urls,
                                                                                      const engine::WebExtensionTabPtr& tab,
                                                                                      const engine::WebExtensionContextPtr& context,
                                                                                      URLsCallback completion) {
    auto data = KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context);
    if (!data) return completion({}, std::nullopt);
    // The completion is handed over here, so promptForAccessToURLs has the duty of answering the
    // engine. The tab passed on is null when the engine names none.
    data->promptForAccessToURLs(urls, std::dynamic_pointer_cast<KRTWebExtensionTab>(tab), std::move(completion));
}
