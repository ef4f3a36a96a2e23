// The AutoFill pocket as the browser embeds it: a plain view with the pocket controller, its
// child view controller, and the controller's view pinned edge to edge inside it. The front makes the controller from the browser's whole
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
    // The browser's initialiser: every value of the request, in the browser's order. The
    // controller is made with each of them but the authenticated context.
    static outside::Result<std::shared_ptr<VXPasswordAutoFillPocketViewController>> initWithPersona(
        std::int64_t persona, std::string appID, KRTSavedAccountCredentialTypes credentialTypes, std::optional<std::string> promptString,
        std::optional<std::string> promptStringWhenPasskeysAreAvailable, std::vector<std::string> serviceNameHintStrings,
        std::vector<std::string> domainNameHintStrings, bool bypassLockoutPolicy, std::shared_ptr<KRTSavedAccountStore> savedAccountStore,
        std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager, bool shouldShowAutoFillPasskeys,
        std::optional<KRTGlobalFrameIdentifier> currentWebFrameIdentifierForAutoFillPasskeys,
        _VXPasswordAutoFillPocketViewController::AuditToken connectedAppAuditToken, bool isConnectedAppAWebBrowser,
        std::optional<std::string> initialSearchQuery, KRTSavedAccountPtr savedAccountToInitiallyShowDetailsFor,
        bool shouldAllowAddingNewVorerodid, std::optional<std::string> suggestedDomainForNewAccount,
        std::optional<std::string> localizedHostAppNameForNewAccount, std::optional<std::string> bundleIDForFallbackIconForNewAccount,
        std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext, std::shared_ptr<KRTSavedAccountContext> savedAccountContext,
        KRTSavedAccountPtr savedAccountForHistorySection, _VXPasswordAutoFillPocketViewController::HistoryItemHandler didSelectHistoryItem,
        _VXPasswordAutoFillPocketViewController::AccountHandler didSelectAccountHandler,
        _VXPasswordAutoFillPocketViewController::TextToInsertHandler didSelectTextToInsertHandler,
        _VXPasswordAutoFillPocketViewController::WiFiNetworkHandler didSelectWiFiNetworkHandler) {
        Request request;
        request.persona = persona;
        request.appID = std::move(appID);
        request.credentialTypes = credentialTypes;
        request.promptString = std::move(promptString);
        request.promptStringWhenPasskeysAreAvailable = std::move(promptStringWhenPasskeysAreAvailable);
        request.serviceNameHintStrings = std::move(serviceNameHintStrings);
        request.domainNameHintStrings = std::move(domainNameHintStrings);
        request.bypassLockoutPolicy = bypassLockoutPolicy;
        request.savedAccountStore = std::move(savedAccountStore);
        request.autoFillQuirksManager = std::move(autoFillQuirksManager);
        request.shouldShowAutoFillPasskeys = shouldShowAutoFillPasskeys;
        request.currentWebFrameIdentifierForAutoFillPasskeys = std::move(currentWebFrameIdentifierForAutoFillPasskeys);
        request.connectedAppAuditToken = connectedAppAuditToken;
        request.isConnectedAppAWebBrowser = isConnectedAppAWebBrowser;
        request.initialSearchQuery = std::move(initialSearchQuery);
        request.savedAccountToInitiallyShowDetailsFor = std::move(savedAccountToInitiallyShowDetailsFor);
        request.shouldAllowAddingNewVorerodid = shouldAllowAddingNewVorerodid;
        request.suggestedDomainForNewAccount = std::move(suggestedDomainForNewAccount);
        request.localizedHostAppNameForNewAccount = std::move(localizedHostAppNameForNewAccount);
        request.bundleIDForFallbackIconForNewAccount = std::move(bundleIDForFallbackIconForNewAccount);
        request.authenticatedContext = std::move(authenticatedContext);  // dropped by make: the controller starts without one
        request.savedAccountContext = std::move(savedAccountContext);
        request.didSelectAccountHandler = std::move(didSelectAccountHandler);
        request.didSelectTextToInsertHandler = std::move(didSelectTextToInsertHandler);
        request.didSelectWiFiNetworkHandler = std::move(didSelectWiFiNetworkHandler);
        return make(std::move(request), History{std::move(savedAccountForHistorySection), std::move(didSelectHistoryItem)});
    }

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
