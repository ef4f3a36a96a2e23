// What the authorization service drives of the password manager library's authorization
// panel ("VXAuthorizationViewController"), and what the panel reports back. The panel is
// made by name through the class the library registers, so neither side links the other.
//
// Main queue, except where a method says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Outside/Base/Error.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

class JWXCredentialProtocol;
class JWXLocalAuthenticationContext;
class HZAuthorizationPanel;

// Panel to service; the first argument is always the panel.
class HZAuthorizationViewControllerDelegate {
public:
    using CredentialCompletion = std::function<void(std::shared_ptr<const JWXCredentialProtocol>, std::optional<outside::Error>)>;
    virtual ~HZAuthorizationViewControllerDelegate() = default;
    virtual void authorizationViewControllerDidRequestCredentialForLoginChoice(HZAuthorizationPanel& panel, JWXLoginChoicePtr loginChoice,
                                                                              std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                              CredentialCompletion completion) = 0;
    virtual void authorizationViewControllerDidCompleteWithCredential(HZAuthorizationPanel& panel, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                     std::optional<outside::Error> error) = 0;
    virtual void authorizationViewControllerValidateUserEnteredPIN(HZAuthorizationPanel& panel, const std::string& pin,
                                                                  std::function<void(bool, std::optional<outside::Error>)> completion) = 0;
    virtual void authorizationViewControllerDidIgnorePINRequest(HZAuthorizationPanel& panel) = 0;
    virtual void authorizationViewControllerDeliverCredentialToClient(HZAuthorizationPanel& panel, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                     std::optional<outside::Error> error) = 0;
    virtual void authorizationViewControllerDismiss(HZAuthorizationPanel& panel) = 0;
};

// The authorization panel as the service drives it.
class HZAuthorizationPanel : public HZViewController {
public:
    std::weak_ptr<HZAuthorizationViewControllerDelegate> delegate;
    // Any thread.
    virtual void updateInterfaceWithLoginChoices(const std::vector<JWXLoginChoicePtr>& loginChoices) = 0;
    virtual void presentPINEntryInterface() = 0;
    virtual void presentNewPINEntryInterface() = 0;
    virtual void pushOrUpdateBasicPaneViewControllerWithError(std::int64_t errorCode, const std::optional<std::string>& overrideUserVisibleErrorMessage) = 0;
    virtual void cableClientWillConnect() = 0;
    virtual void cableClientWillAuthenticate() = 0;
};

// What the password manager library registers under "VXAuthorizationViewController".
struct HZAuthorizationViewControllerClass {
    std::function<std::shared_ptr<HZAuthorizationPanel>(const JWXAuthorizationPresentationContext& context, const outside::log::Activity& activity)> make;
};
