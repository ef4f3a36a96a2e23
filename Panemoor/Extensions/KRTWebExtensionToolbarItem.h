// One web extension's toolbar item: reads the extension's action in a tab from the engine
// (badge text, title, enabled state, icon, whether to ask for access to the site) and names
// the popup's web view for inspection. The host derives its own item from it, which presents
// the popup and answers the action's changes.
//
// Holds the extension and its controller weakly, so it never keeps an extension or a profile
// alive. Used on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/WebExtensionController.h"
#include "Outside/WebEngine/WebView.h"

class KRTWebExtensionData;
class KRTWebExtensionTab;
class KRTWebExtensionsController;

class KRTWebExtensionToolbarItem : public outside::webengine::NavigationDelegate {
public:
    // Reads the extension's default action (its label and enabled state) and its toolbar image.
    KRTWebExtensionToolbarItem(const std::shared_ptr<KRTWebExtensionData>& webExtension,
                               const std::shared_ptr<KRTWebExtensionsController>& extensionsController);

    bool enabled = false;

    std::shared_ptr<KRTWebExtensionsController> extensionsController() const { return controller_.lock(); }
    std::shared_ptr<KRTWebExtensionData> webExtension() const { return webExtension_.lock(); }
    const outside::webengine::WebExtensionActionPtr& wevcoreAction() const { return wevcoreAction_; }
    void setWevcoreAction(outside::webengine::WebExtensionActionPtr action) { wevcoreAction_ = std::move(action); }
    virtual bool showingExtensionPopup() const { return false; }
    virtual std::shared_ptr<outside::webengine::WebView> popupWebView() const { return nullptr; }
    const std::string& label() const { return label_; }
    const outside::imaging::ImagePtr& image() const { return image_; }

    // The action in `tab`; none or false once the extension is gone.
    std::optional<std::string> badgeTextForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const;
    std::optional<std::string> titleForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const;
    bool isEnabledForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const;
    bool hasUpdatedBadgeTextInTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const;
    void didViewBadgeInTab(const std::shared_ptr<KRTWebExtensionTab>& tab);
    outside::imaging::ImagePtr iconForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const;
    // Whether to offer the user access to the tab's site: a web page the administrator does
    // not decide for this extension, that the extension asked for or was denied.
    bool shouldRequestAccessForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const;
    virtual void didSelectTab(const std::shared_ptr<KRTWebExtensionTab>&) {}

    // "<short name> — [<profile> — ]Extension Popup Page — <page>".
    std::string popupWebViewInspectionNameForAction(const outside::webengine::WebExtensionAction& action) const;

    // The host's item presents a change of the action in a tab.
    virtual void wevcoreExtensionActionDidChangeForTab(const outside::webengine::WebExtensionActionPtr&,
                                                       const std::shared_ptr<KRTWebExtensionTab>&) {}

private:
    outside::webengine::WebExtensionActionPtr actionForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) const;

    std::weak_ptr<KRTWebExtensionsController> controller_;
    std::weak_ptr<KRTWebExtensionData> webExtension_;
    outside::webengine::WebExtensionActionPtr wevcoreAction_;
    std::string label_;
    outside::imaging::ImagePtr image_;
};
