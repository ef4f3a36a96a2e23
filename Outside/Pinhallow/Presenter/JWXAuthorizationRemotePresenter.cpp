#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"

#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Value;

JWXAuthorizationRemotePresenter::JWXAuthorizationRemotePresenter() : transport_(JWXAgentTransport::makeDefault()) {}

JWXAuthorizationRemotePresenter::JWXAuthorizationRemotePresenter(std::shared_ptr<JWXAgentTransport> transport)
    : transport_(transport ? std::move(transport) : JWXAgentTransport::makeDefault()) {}

void JWXAuthorizationRemotePresenter::presentWithWindow(const JWXPresentationAnchorRef& window,
                                                        const std::shared_ptr<const JWXListenerEndpoint>& endpoint,
                                                        JWXAgentProxy::CredentialCompletion completion) {
    if (!window || !endpoint) {
        completion(nullptr, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed,
                                                      "Nothing to present on or no agent endpoint."));
        return;
    }
    transport_->invoke(JWXAgentSelector::present, {Value(window->windowIdentifier), Value(endpoint->identifier)},
                       [completion = std::move(completion)](outside::Result<Value::Array> reply) {
        JWXAgentProxy::deliverCredential(std::move(reply), completion);
    });
}
