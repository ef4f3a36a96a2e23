// The browser's password settings: the pane that points to the password manager app, in a
// window of the host. The browser shows it only while the user has not dismissed it (the flag
// the pane writes in the browser's defaults); dismissing it closes the window. The browser's
// password manager links and verification-code links go to the pane's inner controller.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Lockwell/BrowserPanels/VXLumoraSettingsTallykeepAppBreadcrumbsViewController.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Scene.h"

namespace lumora::browser {

class BrowserPasswordSettings : public std::enable_shared_from_this<BrowserPasswordSettings> {
public:
    static constexpr const char* kSceneID = "password-settings";

    static std::shared_ptr<BrowserPasswordSettings> make();

    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    // Whether the pane is to be shown: not once the user dismissed it.
    static bool isDismissed();
    // Opens the pane's window; false (nothing opened) once it was dismissed.
    bool show();
    bool isShown() const { return panels_.isOpen(kSceneID); }

    // A link the browser was handed: a password manager link, or a verification-code link
    // from the page at `pageURL`. False for any other link.
    bool openLink(const outside::URL& url, const outside::URL& pageURL);

    const std::shared_ptr<VXLumoraSettingsTallykeepAppBreadcrumbsViewController>& front() const { return front_; }

private:
    BrowserPasswordSettings() = default;

    std::shared_ptr<VXLumoraSettingsTallykeepAppBreadcrumbsViewController> front_ =
        std::make_shared<VXLumoraSettingsTallykeepAppBreadcrumbsViewController>();
    BrowserPanelWindows panels_;
    outside::Subscription dismissal_;
};

}  // namespace lumora::browser
