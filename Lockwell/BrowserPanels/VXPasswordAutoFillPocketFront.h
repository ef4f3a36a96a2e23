// The AutoFill pocket as the browser embeds it: a plain view with the pocket controller's view
// pinned edge to edge inside it. The front makes the controller from the browser's whole
// request but without an authenticated context: a context reaches the controller only
// through setAuthenticatedContext. The search text, the context and the hint strings are the
// controller's, read and written through the front.
//
// Main queue only.
#pragma once

#include <memory>

#include "Lockwell/BrowserPanels/VXPanelView.h"
#include "Lockwell/BrowserPanels/VXPasswordAutoFillPocketViewController.h"

class VXPasswordAutoFillPocketViewController : public VXPanelViewController {
public:
    using Request = _VXPasswordAutoFillPocketViewController::Request;
    using History = _VXPasswordAutoFillPocketViewController::History;

    // The controller's errors (a persona out of range) are the front's.
    static outside::Result<std::shared_ptr<VXPasswordAutoFillPocketViewController>> make(Request request, History history = {});

    const std::shared_ptr<_VXPasswordAutoFillPocketViewController> controller;

    std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext() const { return controller->authenticatedContext(); }
    void setAuthenticatedContext(std::shared_ptr<const JWXLocalAuthenticationContext> context) { controller->setAuthenticatedContext(std::move(context)); }
    std::string searchQuery() const { return controller->searchQuery(); }
    void setSearchQuery(std::string query) { controller->setSearchQuery(std::move(query)); }
    void updateHintStrings(const std::vector<std::string>& serviceNameHintStrings, const std::vector<std::string>& domainNameHintStrings,
                           std::optional<std::string> suggestedDomainForNewAccount) {
        controller->updateHintStrings(serviceNameHintStrings, domainNameHintStrings, std::move(suggestedDomainForNewAccount));
    }

    explicit VXPasswordAutoFillPocketViewController(std::shared_ptr<_VXPasswordAutoFillPocketViewController> controller)
        : controller(std::move(controller)) {}

protected:
    void loadView() override;
};
