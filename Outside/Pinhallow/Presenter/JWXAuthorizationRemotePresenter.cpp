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

namespace {

std::mutex& exportFlowHostLock() {
    static std::mutex lock;
    return lock;
}

JWXAuthorizationRemotePresenter::ExportFlowHost& installedExportFlowHost() {
    static JWXAuthorizationRemotePresenter::ExportFlowHost host;
    return host;
}

}  // namespace

void JWXAuthorizationRemotePresenter::setExportFlowHost(ExportFlowHost host) {
    std::lock_guard lock(exportFlowHostLock());
    installedExportFlowHost() = std::move(host);
}

void JWXAuthorizationRemotePresenter::presentExportFlowWithWindow(const JWXPresentationAnchorRef& window, const std::string& daemonEndpoint,
                                                                  ExportFlowCompletion completion) {
    ExportFlowHost host;
    {
        std::lock_guard lock(exportFlowHostLock());
        host = installedExportFlowHost();
    }
    if (!host) {
        completion(std::nullopt, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed,
                                                           "There is no picker of destination apps on this system."));
        return;
    }
    auto cancel = host(window, daemonEndpoint, std::move(completion));
    std::lock_guard lock(flowLock_);
    cancelFlow_ = std::move(cancel);
}

void JWXAuthorizationRemotePresenter::cancelExportFlow() {
    std::function<void()> cancel;
    {
        std::lock_guard lock(flowLock_);
        cancel = cancelFlow_;
    }
    if (cancel) cancel();
}
