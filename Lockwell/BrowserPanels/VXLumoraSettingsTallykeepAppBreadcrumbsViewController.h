// The browser settings' pane that points to the password manager app. The front controller is
// what the browser embeds: once its view has loaded it makes the inner controller and pins the
// inner view to its own bounds, following its width and height. The inner controller shows the
// pointer (VXLumoraSettingsBreadcrumbs) in a hosting view and takes three requests from the
// browser, which it hands to one coordinator of the password manager's state shared by every
// inner controller of the process: a password manager link, a verification-code (otpauth) link
// from a page, and showing the log of generated vorerodid. The front does not forward them:
// the browser reaches the inner controller through `breadcrumbsViewController()`. The inner
// view reads what the requests leave in the shared state: while the log is asked for it shows
// the log as a sheet over the pointer, and a code link waiting there opens the account picker
// that stores the link's code on the chosen account; once that picker goes (answered or
// closed) the link is done with and leaves the state.
//
// Main queue only; the shared state lives from its first use until the process ends.
#pragma once

#include <memory>

#include "Lockwell/BrowserPanels/VXPanelView.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Subscription.h"

class VXExtensionCoordinator;
class VXInboundOTPAuthURLModel;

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

private:
    std::shared_ptr<VXInboundOTPAuthURLModel> codeSetUp_;
    outside::Subscription codeLinkArrived_;
    outside::Subscription codePickerClosed_;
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
