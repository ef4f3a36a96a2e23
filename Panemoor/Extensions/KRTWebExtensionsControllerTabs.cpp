// The host's tab and window events, forwarded to the engine's extension controller, and which
// tabs and windows an extension may see.
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

namespace engine = outside::webengine;

// The host's changed-property bits as the engine's; bits the engine has no flag for go.
std::uint64_t tabsEngineChangedProperties(std::uint64_t hostMask) {
    static constexpr std::pair<std::uint64_t, std::uint64_t> table[] = {
        {KRTWebExtensionTabChangedPropertyTitle, engine::WebExtensionTabChangedPropertiesTitle},
        {KRTWebExtensionTabChangedPropertyURL, engine::WebExtensionTabChangedPropertiesURL},
        {KRTWebExtensionTabChangedPropertyPinned, engine::WebExtensionTabChangedPropertiesPinned},
        {KRTWebExtensionTabChangedPropertyLoading, engine::WebExtensionTabChangedPropertiesLoading},
        {KRTWebExtensionTabChangedPropertyMuted, engine::WebExtensionTabChangedPropertiesMuted},
    };
    std::uint64_t out = 0;
    for (const auto& [host, engineFlag] : table)
        if (hostMask & host) out |= engineFlag;
    return out;
}

}  // namespace

void KRTWebExtensionsController::initializeWevcoreControllerIfNeededFromSettings(bool) {
    if (!wevcoreController_) wevcoreController_ = std::make_shared<engine::WebExtensionController>();
}

const outside::webengine::WebExtensionControllerPtr& KRTWebExtensionsController::wevcoreController() {
    initializeWevcoreControllerIfNeededFromSettings(false);
    return wevcoreController_;
}

void KRTWebExtensionsController::didOpenTab(const std::shared_ptr<KRTWebExtensionTab>& tab) { wevcoreController()->didOpenTab(tab); }

void KRTWebExtensionsController::didCloseTab(const std::shared_ptr<KRTWebExtensionTab>& tab, bool windowIsClosing) {
    wevcoreController()->didCloseTab(tab, windowIsClosing);
}

void KRTWebExtensionsController::didMoveTab(const std::shared_ptr<KRTWebExtensionTab>& tab, std::size_t fromIndex, std::size_t) {
    wevcoreController()->didMoveTab(tab, fromIndex, tab ? tab->webExtensionWindow() : nullptr);
}

void KRTWebExtensionsController::didMoveTab(const std::shared_ptr<KRTWebExtensionTab>& tab, double fromWindowWithID, std::size_t indexInOldWindow) {
    std::shared_ptr<KRTWebExtensionWindow> oldWindow;
    if (fromWindowWithID != KRTWebExtensionWindowIDNone) oldWindow = _findWindowWithID(fromWindowWithID);
    wevcoreController()->didMoveTab(tab, indexInOldWindow, oldWindow);
}

void KRTWebExtensionsController::didReplaceTab(const std::shared_ptr<KRTWebExtensionTab>& oldTab, const std::shared_ptr<KRTWebExtensionTab>& newTab) {
    wevcoreController()->didReplaceTab(oldTab, newTab);
}

void KRTWebExtensionsController::fireOnUpdatedEventForTab(const std::shared_ptr<KRTWebExtensionTab>& tab, std::uint64_t changedProperties) {
    wevcoreController()->didChangeTabProperties(tab, tabsEngineChangedProperties(changedProperties));
}

void KRTWebExtensionsController::didSelectTab(const std::shared_ptr<KRTWebExtensionTab>& tab, const std::shared_ptr<KRTWebExtensionTab>& previousTab) {
    wevcoreController()->didActivateTab(tab, previousTab);
    for (const auto& extension : enabledExtensions())
        if (auto data = extensionDataForExtension(extension))
            if (auto item = data->toolbarItem()) item->didSelectTab(tab);
}

void KRTWebExtensionsController::didHighlightTabs(const std::optional<std::vector<std::shared_ptr<KRTWebExtensionTab>>>& tabs) {
    std::vector<engine::WebExtensionTabPtr> list;
    if (tabs) list.assign(tabs->begin(), tabs->end());
    wevcoreController()->didSelectTabs(list);
}

void KRTWebExtensionsController::didOpenWindow(const std::shared_ptr<KRTWebExtensionWindow>& window) { wevcoreController()->didOpenWindow(window); }

void KRTWebExtensionsController::didActivateWindow(const std::shared_ptr<KRTWebExtensionWindow>& window) {
    wevcoreController()->didFocusWindow(window);
}

namespace {

bool tabsVisibleInProfileAndMode(const KRTWebExtensionsController& controller, const KRTWebExtensionData& data, const std::string& profile,
                                 bool isPrivate) {
    // Extensions of one profile never see another profile's tabs and windows.
    auto owner = data.extensionsController();
    if (profile != (owner ? owner->profileServerID() : controller.profileServerID())) return false;
    return data.allowedInPrivateBrowsing() || !isPrivate;
}

}  // namespace

bool KRTWebExtensionsController::isTabVisibleToExtension(const std::shared_ptr<KRTWebExtensionTab>& tab, const KRTWebExtensionData& data) const {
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
