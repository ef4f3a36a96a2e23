// Shows the agent's credential sheet for one modal request over the app's window and hands
// back the credential or the error once the agent finishes. Made empty; presents once.
//
// For a credential export it shows the picker of destination apps instead: the process's
// export flow host (installed with setExportFlowHost) is given the window and the endpoint of
// the agent's exchange operation, lets the person pick, and answers once with the negotiated
// format version's raw text or an error. This system has no picker of its own: without a host
// the export flow fails with code 1 of JWXAuthorizationErrorDomain.
//
// With an authorization host installed (setAuthorizationHost), a modal request's sheet is the
// host's instead: it is given the window, the agent's endpoint of the request and the
// completion, and answers once with the agent's credential or error. Without one the agent
// shows its own sheet.
//
// Used from the main queue; the completion arrives on the transport's reply queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"

class JWXAuthorizationRemotePresenter {
public:
    // Uses JWXAgentTransport::makeDefault().
    JWXAuthorizationRemotePresenter();
    explicit JWXAuthorizationRemotePresenter(std::shared_ptr<JWXAgentTransport> transport);

    void presentWithWindow(const JWXPresentationAnchorRef& window, const std::shared_ptr<const JWXListenerEndpoint>& endpoint,
                           JWXAgentProxy::CredentialCompletion completion);

    using ExportFlowCompletion = std::function<void(std::optional<std::string> formatVersion, std::optional<outside::Error>)>;
    // Brings up the picker for the exchange operation behind `daemonEndpoint` on `window`;
    // the completion runs once, on any queue.
    void presentExportFlowWithWindow(const JWXPresentationAnchorRef& window, const std::string& daemonEndpoint, ExportFlowCompletion completion);
    // Asks the flow to end; nothing is awaited. The flow's completion reports how it ended.
    void cancelExportFlow();

    // What shows the picker: given the window, the endpoint and the completion, it returns the
    // way to cancel that flow.
    using ExportFlowHost = std::function<std::function<void()>(const JWXPresentationAnchorRef&, const std::string&, ExportFlowCompletion)>;
    static void setExportFlowHost(ExportFlowHost host);

    // What shows the sheet of a modal request through the authorization view service: given
    // the window, the agent's endpoint of the request and the completion.
    using AuthorizationHost = std::function<void(const JWXPresentationAnchorRef&, const JWXListenerEndpoint&, JWXAgentProxy::CredentialCompletion)>;
    static void setAuthorizationHost(AuthorizationHost host);

private:
    std::shared_ptr<JWXAgentTransport> transport_;
    std::mutex flowLock_;
    std::function<void()> cancelFlow_;
};
