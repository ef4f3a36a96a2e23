// The listener of the agent's named service ("com.zantic.Pinhallow.Keyminder"): it accepts
// apps' connections, decodes their request contexts, checks what the caller may ask, and
// drives the web authentication manager (platform passkeys) and the public key credential
// manager (stored passkey management) for them. Each reply carries one credential archive or
// one error.
//
// Caller checks: identity comes from the connection (the caller's executable). An app may ask
// only for a relying party it is associated with: its entitlement
// "com.zantic.developer.associated-domains" lists "webcredentials:<domain>" and the domain is
// the relying party or lies within it. Identity
// fields a caller claims for another app (`proxiedClaims`), a bare client data hash (which
// could stand for any origin) and passkey management need the entitlement
// "com.zantic.private.authentication-services.internal-authorization-requests"; an origin,
// given or inside client data JSON, must lie within the relying party.
//
// The sheet is the Presenter: it picks the passkey, confirms a registration and asks for a
// security key's PIN. The agent has no window of its own, so the default presenter picks the
// most recently used passkey and, knowing no PIN, refuses a PIN question.
// Questions are asked off the connection's queue; a caller that cancels (or goes away) while
// one is up withdraws it, the presenter closes it, and the request answers once, cancelled.
//
// Requests for a security key, and requests carrying test options from a caller entitled to
// send them, run through the panel ceremonies (`setPanelCeremonies`); the same caller checks
// apply to them. Test options count only from such an internal caller; anyone else's are
// dropped, and the request is served as if it carried none.
//
// Thread-safe: connections are served on their own queues; managers answer on theirs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/IPC/Invocation.h"
#include "Outside/IPC/Listener.h"
#include "Keyminder/PinhallowAgent/HZPublicKeyCredentialManagerInterface.h"
#include "Keyminder/PinhallowAgent/HZWebAuthenticationManagerInterface.h"
#include "Keyminder/PinhallowAgent/PanelCeremonies.h"
#include "Keyminder/PinhallowAgent/QuestionCancellation.h"
#include "Keyminder/PinhallowAgent/SignInEventCollector.h"

class JWXAgentListener final : public outside::ipc::ListenerDelegate, public std::enable_shared_from_this<JWXAgentListener> {
public:
    static constexpr std::string_view kAssociatedDomainsEntitlement = "com.zantic.developer.associated-domains";

    class Presenter {
    public:
        virtual ~Presenter() = default;
        // The index of the chosen login choice, or nothing when the user cancels. A question
        // withdrawn through `cancellation` is closed and answers nothing.
        virtual std::optional<std::size_t> chooseLoginChoice(const std::vector<JWXPlatformPublicKeyCredentialLoginChoice>& choices,
                                                             outside::agent::QuestionCancellation& cancellation);
        // Whether the user agrees to create a passkey for the relying party; false once withdrawn.
        virtual bool confirmRegistration(const std::string& relyingParty, const std::string& userName,
                                         outside::agent::QuestionCancellation& cancellation);
        // The PIN a person typed for a security key, or nothing when they refused or the
        // question was withdrawn. Nobody but the person knows it: the default asks nobody.
        virtual std::optional<std::string> requestPIN(const outside::agent::PanelCeremonies::PINRequest& request,
                                                      outside::agent::QuestionCancellation& cancellation);
        // The login password the person typed to verify a request for the relying party that
        // requires it, or nothing when they refused or the question was withdrawn. The default
        // asks nobody.
        virtual std::optional<std::string> requestLoginPassword(const std::string& relyingParty,
                                                                outside::agent::QuestionCancellation& cancellation);
    };

    // The sheet of the authorization view service that the app shows for one modal request,
    // driven by the agent. With a factory installed, each modal request gets an endpoint of its
    // own (a listener whose name is the endpoint the app is given): the view service connects
    // to it and asks the agent to present the request through the listener the service names.
    // The agent connects there, and a presenter made for the connection asks the questions of
    // the request on the service's panel; the panel's pick and outcome come back on the
    // request's endpoint, and the request's end goes to the service.
    class ViewServicePresenter : public Presenter {
    public:
        // The panel's pick: the choice's keyed archive and the person's authentication, if
        // any. `reply` answers with the request's credential or error once it ends.
        virtual void userSelectedLoginChoice(const outside::Value& choice, std::optional<outside::Data> authenticatedContext,
                                             outside::ipc::ReplyBlock reply) = 0;
        // The panel's outcome as it reports it; an error while a question is up refuses it.
        virtual void requestCompleted(bool hasCredential, std::optional<outside::Error> error) = 0;
        // The request's end, as the app's reply would carry it (a credential archive or an
        // error): the service is told.
        virtual void finish(const outside::Value::Array& reply) = 0;
    };
    // Makes the presenter over the connection to the view service's listener (configured and
    // resumed by the presenter), for the request's context.
    using ViewServicePresenterFactory = std::function<std::shared_ptr<ViewServicePresenter>(
        outside::ipc::Connection::Ptr viewService, std::shared_ptr<const JWXCredentialRequestContext> context)>;
    // The request endpoints' names: this and the 32 hex digits of a new UUID.
    static constexpr std::string_view kRequestEndpointPrefix = "hzag.";

    // Who a connected caller is: its executable and its entitlements.
    struct PeerIdentity {
        std::string executable;
        outside::ipc::Entitlements entitlements;
    };
    // Reads a caller's identity. The default reads it through the connection; a sandboxed
    // agent that may not look into other processes installs one that asks a helper.
    using PeerIdentityResolver = std::function<outside::Result<PeerIdentity>(const outside::ipc::Connection&)>;

    JWXAgentListener(std::shared_ptr<HZPublicKeyCredentialManagerInterface> publicKeyCredentialManager,
                     std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager,
                     std::shared_ptr<HZWebAuthenticationManagerInterface> testWebAuthenticationManager);
    ~JWXAgentListener() override;

    // Opens the named service and starts accepting.
    outside::Status start(std::string serviceName);
    void stop();
    void setPresenter(std::shared_ptr<Presenter> presenter);
    // Configure before start().
    void setPeerIdentityResolver(PeerIdentityResolver resolver) { resolver_ = std::move(resolver); }
    // Without them, requests the panel serves are refused. Configure before start().
    void setPanelCeremonies(std::shared_ptr<outside::agent::PanelCeremonies> ceremonies) { panel_ = std::move(ceremonies); }
    // What the agent does for the password manager's settings helper, for the calling program
    // (its executable): open the settings of credential provider apps or of the
    // verification-code app (an error, or nothing), or ask to turn on the caller's own
    // credential provider extension (whether it is on afterwards). Each answers once, on any
    // thread. A request without its operation is refused. Configure before start().
    struct SettingsRequests {
        using OpenCompletion = std::function<void(std::optional<outside::Error>)>;
        std::function<void(const std::string& callerExecutable, OpenCompletion)> openCredentialProviderAppSettings;
        std::function<void(const std::string& callerExecutable, OpenCompletion)> openVerificationCodeAppSettings;
        std::function<void(const std::string& callerExecutable, std::function<void(bool)>)> requestToTurnOnCredentialProviderExtension;
    };
    void setSettingsRequests(SettingsRequests requests) { settingsRequests_ = std::move(requests); }
    // Without it, modal requests have no endpoint of their own and the app's `present` shows
    // the agent's own sheet. Configure before start().
    void setViewServicePresenterFactory(ViewServicePresenterFactory factory) { viewServicePresenterFactory_ = std::move(factory); }
    // Where the agent's AutoFill service keeps the sign-in events that fill reports leave;
    // made with the listener, never null.
    const std::shared_ptr<SignInEventCollector>& signInEventCollector() const { return signInEventCollector_; }

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    // A registration whose request came in the conditional style (2) without an authenticated
    // context: the app's own silent registrations bring one, and are verified by it.
    static bool isConditionalRegistration(const JWXCredentialRequestContext& context);

    struct Session;
    struct RequestEndpoint;

private:
    std::shared_ptr<Presenter> presenter() const;

    std::shared_ptr<HZPublicKeyCredentialManagerInterface> publicKeyCredentialManager_;
    std::shared_ptr<HZWebAuthenticationManagerInterface> manager_;
    std::shared_ptr<HZWebAuthenticationManagerInterface> testManager_;
    std::shared_ptr<outside::agent::PanelCeremonies> panel_;
    std::shared_ptr<SignInEventCollector> signInEventCollector_;
    mutable std::mutex mutex_;
    std::shared_ptr<Presenter> presenter_;
    outside::ipc::Listener::Ptr listener_;
    PeerIdentityResolver resolver_;
    SettingsRequests settingsRequests_;
    ViewServicePresenterFactory viewServicePresenterFactory_;
};
