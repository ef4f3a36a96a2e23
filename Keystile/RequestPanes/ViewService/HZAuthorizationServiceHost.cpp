/*
 * Answers authorization requests by running a view-service controller inside the requesting
 * process. A request hops to the main queue, where a new controller is published as the current
 * one, given a handler that unpublishes it on dismissal, and then started on the agent's endpoint.
 */
#include "Keystile/RequestPanes/ViewService/HZAuthorizationServiceHost.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"

namespace {

// The view service with this app as its host: the host's identity is this process's.
class InProcessService final : public HZAuthorizationServiceViewController {
public:
    outside::ipc::AuditToken hostAppAuditToken() const override { return outside::ipc::AuditToken::current(); }
};

}  // namespace

outside::Observable<std::shared_ptr<HZAuthorizationServiceViewController>>& HZAuthorizationServiceHost::current() {
    static outside::Observable<std::shared_ptr<HZAuthorizationServiceViewController>> shown{nullptr};
    return shown;
}

void HZAuthorizationServiceHost::install() {
    JWXAuthorizationRemotePresenter::setAuthorizationHost(
        [](const JWXPresentationAnchorRef&, const JWXListenerEndpoint& endpoint, JWXAgentProxy::CredentialCompletion completion) {
            outside::dispatch::Queue::main()->async([endpoint, completion = std::move(completion)]() mutable {
                auto service = std::make_shared<InProcessService>();
                std::shared_ptr<HZAuthorizationServiceViewController> shown = service;
                current().set(shown);
                // The handler is stored in the controller itself, so a strong pointer would keep
                // the controller alive through its own member.
                std::weak_ptr<HZAuthorizationServiceViewController> weak = shown;
                auto hide = [weak] {
                    auto strong = weak.lock();
                    // A later request may have taken the place meanwhile: if A is shown and then
                    // B, dismissing A must leave B published.
                    if (strong && current().get() == strong) current().set(nullptr);
                };
                // Registered before the start, so that a request which fails early still finds the
                // handler when it dismisses.
                service->awaitSheetDismissalWithHandler(hide);
                // The completion holds the service until the agent's end reaches it; the sheet
                // goes when the service dismisses it.
                service->beginAuthorizationOnEndpoint(
                    endpoint, [service, completion = std::move(completion)](std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                            std::optional<outside::Error> error) {
                        // The presenter's completion takes a pointer to a mutable credential,
                        // while the controller hands out a const one.
                        completion(std::const_pointer_cast<JWXCredentialProtocol>(std::move(credential)), std::move(error));
                    });
            });
        });
}

void HZAuthorizationServiceHost::remove() { JWXAuthorizationRemotePresenter::setAuthorizationHost(nullptr); }
