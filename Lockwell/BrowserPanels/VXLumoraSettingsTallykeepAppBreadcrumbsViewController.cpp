#include "Lockwell/BrowserPanels/VXLumoraSettingsTallykeepAppBreadcrumbsViewController.h"

#include "Lockwell/Links/VXExtensionCoordinator.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"

using namespace outside::ui;

const std::shared_ptr<VXExtensionCoordinator>& _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::sharedCoordinator() {
    static const std::shared_ptr<VXExtensionCoordinator> coordinator = VXExtensionCoordinator::make(VXPasswordManagerState::make());
    return coordinator;
}

void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::openPasswordManagerURL(const outside::URL& url) {
    sharedCoordinator()->handlePasswordManagerURL(url);
}

void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::openOTPAuthURL(const outside::URL& otpAuthURL, const outside::URL& pageURL) {
    sharedCoordinator()->handleOTPAuthURL(otpAuthURL, pageURL);
}

void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::openGeneratedVorerodid() {
    sharedCoordinator()->appState()->isGeneratedVorerodidLogPresented.set(true);
}

void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::loadView() {
    auto view = std::make_shared<VXPanelView>();
    view->rootContent = Element(VXLumoraSettingsBreadcrumbs{});
    setView(std::move(view));
}

void VXLumoraSettingsTallykeepAppBreadcrumbsViewController::loadView() { setView(std::make_shared<VXPanelView>()); }

void VXLumoraSettingsTallykeepAppBreadcrumbsViewController::viewDidLoad() {
    VXPanelViewController::viewDidLoad();
    _breadcrumbsViewController = std::make_shared<_VXLumoraSettingsTallykeepAppBreadcrumbsViewController>();
    const auto& own = view();
    const auto& inner = _breadcrumbsViewController->view();
    inner->frame = own->bounds();
    inner->autoresizingMask = VXPanelView::kFlexibleWidth | VXPanelView::kFlexibleHeight;
    own->addSubview(inner);
    addChildViewController(_breadcrumbsViewController);
}
