// Shows the agent's credential sheet for one modal request over the app's window and hands
// back the credential or the error once the agent finishes. Made empty; presents once.
//
// Used from the main queue; the completion arrives on the transport's reply queue.
#pragma once

#include <memory>

#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"

class JWXAuthorizationRemotePresenter {
public:
    // Uses JWXAgentTransport::makeDefault().
    JWXAuthorizationRemotePresenter();
    explicit JWXAuthorizationRemotePresenter(std::shared_ptr<JWXAgentTransport> transport);

    void presentWithWindow(const JWXPresentationAnchorRef& window, const std::shared_ptr<const JWXListenerEndpoint>& endpoint,
                           JWXAgentProxy::CredentialCompletion completion);

private:
    std::shared_ptr<JWXAgentTransport> transport_;
};
