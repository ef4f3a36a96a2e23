/*
 * Answers what a toolbar button shows for one web extension in a tab, asking the engine anew on
 * each call instead of keeping a copy. The badge, title, state and icon queries go through
 * actionForTab, which locks the weak extension reference and yields no action once the extension
 * is gone, so each of them has a plain answer for that case. The label, enabled state and image of
 * the default action are read once, in the constructor, and are not refreshed here.
 */
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;

KRTWebExtensionToolbarItem::KRTWebExtensionToolbarItem(const std::shared_ptr<KRTWebExtensionData>& webExtension,
                                                       const std::shared_ptr<KRTWebExtensionsController>& extensionsController)
    : controller_(extensionsController), webExtension_(webExtension) {
    // Without an extension the item keeps its defaults: disabled, an empty label and no image.
    if (!webExtension) return;
    if (auto action = webExtension->wevcoreContext()->actionForTab(nullptr)) {
        label_ = action->label();
        enabled = action->isEnabled();
    }
    image_ = webExtension->toolbarImage();
}

outside::webengine::WebExtensionActionPtr KRTWebExtensionToolbarItem::actionForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const {
    auto data = webExtension();
    if (!data) return nullptr;
    return data->wevcoreContext()->actionForTab(tab);
}

std::optional<std::string> KRTWebExtensionToolbarItem::badgeTextForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const {
    auto action = actionForTab(tab);
    // An action without a badge may still give an empty string; nullopt means there is no action
    // at all.
    return action ? std::optional(action->badgeText()) : std::nullopt;
}

std::optional<std::string> KRTWebExtensionToolbarItem::titleForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const {
    auto action = actionForTab(tab);
    return action ? std::optional(action->label()) : std::nullopt;
}

bool KRTWebExtensionToolbarItem::isEnabledForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const {
    auto action = actionForTab(tab);
    return action && action->isEnabled();
}

bool KRTWebExtensionToolbarItem::hasUpdatedBadgeTextInTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const {
    auto action = actionForTab(tab);
    return action && action->hasUnreadBadgeText();
}

void KRTWebExtensionToolbarItem::didViewBadgeInTab(const std::shared_ptr<KRTWebExtensionTab>& tab) {
    // Clears the flag that hasUpdatedBadgeTextInTab reads, for this tab's action.
    if (auto action = actionForTab(tab)) action->setHasUnreadBadgeText(false);
}

outside::imaging::ImagePtr KRTWebExtensionToolbarItem::iconForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const {
    auto data = webExtension();
    auto action = actionForTab(tab);
    if (!data || !action) return nullptr;
    auto controller = extensionsController();
    // With the controller gone no ideal size is known and 0 is asked for; the extension's toolbar
    // image still steps in when the action has no icon.
    const int size = controller ? static_cast<int>(controller->toolbarItemIdealPointSize()) : 0;
    if (auto icon = action->iconForSize(size)) return icon;
    return data->toolbarImage();
}

bool KRTWebExtensionToolbarItem::shouldRequestAccessForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const {
    auto data = webExtension();
    if (!data || !tab) return false;
    auto text = tab->urlForExtensions();
    auto url = text ? outside::URL::parse(*text) : std::nullopt;
    // Only http and https pages with a host can be offered, so a tab showing a file: or about:
    // address ends here.
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host()) return false;
    auto controller = extensionsController();
    // The local `controller` keeps its object alive while this reference into it is used.
    auto& managed = controller ? controller->managedExtensionsController() : *KRTManagedExtensionsController::sharedController();
    if (managed.domainIsManaged(*url->host(), data->composedIdentifier())) return false;
    const auto state = data->permissionStateForURL(text, tab);
    // Other states need no request, among them -2, which KRTWebExtensionsController treats as
    // neither requested nor held.
    return state == -1 || state == 0;
}

std::string KRTWebExtensionToolbarItem::popupWebViewInspectionNameForAction(const outside::webengine::WebExtensionAction& action) const {
    std::string page;
    // The page stays empty when the popup has no web view yet or its address does not parse;
    // "popup/main.html" at the end of the address gives "main.html".
    if (auto view = action.popupWebView())
        if (auto url = outside::URL::parse(view->url())) page = url->lastPathComponent();
    auto data = webExtension();
    const std::string shortName = data ? data->displayShortName().value_or(data->composedIdentifier()) : std::string();
    auto controller = extensionsController();
    // Tries the translated format first; if that one cannot take the arguments, the untranslated
    // format is filled instead, and an empty string is the last resort.
    auto fill = [](std::string_view format, std::initializer_list<Value> arguments) {
        if (auto text = outside::formatLocalized(KRTLookUpLocalizedString(format), arguments)) return *text;
        return outside::formatLocalized(format, arguments).valueOr(std::string());
    };
    // The profile is named only when there are named profiles to tell apart, giving for example
    // "Notes — Work — Extension Popup Page — main.html".
    if (controller && controller->hasNamedProfiles())
        return fill("%@ \u2014 %@ \u2014 Extension Popup Page \u2014 %@",
                    {Value(shortName), Value(controller->profileName().value_or(std::string())), Value(page)});
    return fill("%@ \u2014 Extension Popup Page \u2014 %@", {Value(shortName), Value(page)});
}
