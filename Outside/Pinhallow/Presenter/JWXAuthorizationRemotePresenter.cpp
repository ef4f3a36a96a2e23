/*
 * Routes each presentation request to whoever can show it. A credential sheet goes to the
 * process's authorization host if one is installed, otherwise over the transport to the agent; an
 * export flow goes to its host or fails at once. Hosts are process-wide and looked up per call, so
 * installing one affects presenters that already exist. The cancel function an export host returns
 * is kept under a lock for cancelExportFlow to call.
 */
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"

#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Value;

JWXAuthorizationRemotePresenter::JWXAuthorizationRemotePresenter() : transport_(JWXAgentTransport::makeDefault()) {}

// A null transport falls back to the default one, so the present call below can use transport_
// without checking it.
JWXAuthorizationRemotePresenter::JWXAuthorizationRemotePresenter(std::shared_ptr<JWXAgentTransport> transport)
    : transport_(transport ? std::move(transport) : JWXAgentTransport::makeDefault()) {}

namespace {

// A process-wide host of one kind, set and read under its lock.
template <class Host>
class InstalledHost {
public:
    // Each host type gets its own instance, so the two kinds of host never share a lock or a slot.
    static InstalledHost& shared() {
        static InstalledHost installed;
        return installed;
    }
    void set(Host host) {
        std::lock_guard lock(mutex_);
        host_ = std::move(host);
    }
    // Returns a copy, so the caller runs the host after the lock is released. A host may therefore
    // install another host without deadlocking on this non-recursive mutex.
    Host get() {
        std::lock_guard lock(mutex_);
        return host_;
    }

private:
    std::mutex mutex_;
    Host host_;
};

}  // namespace

void JWXAuthorizationRemotePresenter::setAuthorizationHost(AuthorizationHost host) { InstalledHost<AuthorizationHost>::shared().set(std::move(host)); }

void JWXAuthorizationRemotePresenter::presentWithWindow(const JWXPresentationAnchorRef& window,
                                                        const std::shared_ptr<const JWXListenerEndpoint>& endpoint,
                                                        JWXAgentProxy::CredentialCompletion completion) {
    // Checked before either route, because both dereference the endpoint and the agent route also
    // reads the window's identifier.
    if (!window || !endpoint) {
        completion(nullptr, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed,
                                                      "Nothing to present on or no agent endpoint."));
        return;
    }
    if (auto host = InstalledHost<AuthorizationHost>::shared().get()) return host(window, *endpoint, std::move(completion));
    transport_->invoke(JWXAgentSelector::present, {Value(window->windowIdentifier), Value(endpoint->identifier)},
                       [completion = std::move(completion)](outside::Result<Value::Array> reply) {
        JWXAgentProxy::deliverCredential(std::move(reply), completion);
    });
}

void JWXAuthorizationRemotePresenter::setExportFlowHost(ExportFlowHost host) { InstalledHost<ExportFlowHost>::shared().set(std::move(host)); }

void JWXAuthorizationRemotePresenter::presentExportFlowWithWindow(const JWXPresentationAnchorRef& window, const std::string& daemonEndpoint,
                                                                  ExportFlowCompletion completion) {
    ExportFlowHost host = InstalledHost<ExportFlowHost>::shared().get();
    if (!host) {
        completion(std::nullopt, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed,
                                                           "There is no picker of destination apps on this system."));
        return;
    }
    // The host runs outside flowLock_, so a completion it calls straight away may use
    // cancelExportFlow. The cancel function is stored once the host returns, replacing that of an
    // earlier flow.
    auto cancel = host(window, daemonEndpoint, std::move(completion));
    std::lock_guard lock(flowLock_);
    cancelFlow_ = std::move(cancel);
}

void JWXAuthorizationRemotePresenter::cancelExportFlow() {
    std::function<void()> cancel;
    {
        std::lock_guard lock(flowLock_);
        // Copied so that the call happens without the lock held; the cancel function may then
        // re-enter this presenter.
        cancel = cancelFlow_;
    }
    if (cancel) cancel();
}
