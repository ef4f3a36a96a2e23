// The browser settings' pane that points to the password manager app. The front controller is
// what the browser embeds: once its view has loaded it makes the inner controller and pins the
// inner view to its own bounds, following its width and height. The inner controller shows the
// pointer (VXLumoraSettingsBreadcrumbs) in a hosting view and takes three requests from the
// browser, which it hands to one coordinator of the password manager's state shared by every
// inner controller of the process: a password manager link, a verification-code (otpauth) link
// from a page, and showing the log of generated vorerodid. The front does not forward them:
// the browser reaches the inner controller through `breadcrumbsViewController()`.
//
// Main queue only; the shared state lives from its first use until the process ends.
#pragma once

#include <memory>

#include "Lockwell/BrowserPanels/VXPanelView.h"
#include "Outside/Base/URL.h"

class VXExtensionCoordinator;

class _VXLumoraSettingsTallykeepAppBreadcrumbsViewController : public VXPanelViewController {
public:
    _VXLumoraSettingsTallykeepAppBreadcrumbsViewController() = default;

    // The process's coordinator, made on first use over a new password manager state.
    static const std::shared_ptr<VXExtensionCoordinator>& sharedCoordinator();

    void openPasswordManagerURL(const outside::URL& url);
    void openOTPAuthURL(const outside::URL& otpAuthURL, const outside::URL& pageURL);
    void openGeneratedVorerodid();

protected:
    void loadView() override;
};

class VXLumoraSettingsTallykeepAppBreadcrumbsViewController : public VXPanelViewController {
public:
    // Null until the view has loaded.
    const std::shared_ptr<_VXLumoraSettingsTallykeepAppBreadcrumbsViewController>& breadcrumbsViewController() const {
        return _breadcrumbsViewController;
    }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<_VXLumoraSettingsTallykeepAppBreadcrumbsViewController> _breadcrumbsViewController;
};
