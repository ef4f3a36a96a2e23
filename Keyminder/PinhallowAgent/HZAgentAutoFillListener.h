// The listener of the agent's AutoFill service ("com.zantic.Pinhallow.Keyminder.AutoFill"):
// the AutoFill machinery of a credential field asks which passkeys of a running operation it
// may offer there, and reports the passkey the user picked, which answers the request that
// waits for it. Only a caller holding
// "com.zantic.private.authentication-services.internal-authorization-requests" is served.
//
// Selectors and replies:
//   "autoFillPasskeysForRunningOperation:webPageURL:withCompletionHandler:" (application
//     identifier, page URL text or null) -> [array of {"username", "customTitle",
//     "relyingPartyIdentifier", "credentialID", "groupID", "operationUUID",
//     "shouldRequireUserVerification", "requestUsedNonEmptyAllowList"}]
//   "performAssertionUsingAutoFillPasskeyWithIdentifier:groupID:operationUUID:withCompletionHandler:"
//     (credential identifier as Base64 text, group, operation UUID text) -> []
// It also serves the client protocol the AutoFill side of apps speaks
// (KRTKeyminderAutoFillProtocol): the offers for an application identifier (the frame is not
// needed: the running operation already knows its origin), the user's pick as an encoded
// passkey (answered true once handled, false when the passkey does not decode), whether a
// passkey assertion request runs for a frame ("<page>.<frame>") or else an application, the
// report that a credential was filled, the sign-in event such a report left for the
// same user, password, service and host application, and the request parameters a provider
// extension gets for the public key credential manager's running assertion of a frame
// ({"webPageID", "frameID"}), of an application, or of a hybrid-transport request (an archive
// of the authorization library's HZPasskeyCredentialRequestParameters, or null).
//
// The running operations are the web authentication manager's and, on an internal
// installation, the test manager's, and the public key credential manager's AutoFill
// assertions (of the caller's frame, when the app client names one, else of the
// application): offers list the manager's first, then the test manager's, then the
// credential manager's, and a pick goes to the manager that runs its operation. Whether a
// passkey request runs is the public key credential manager's answer. Sign-in events go to the
// collector the agent listener keeps (SignInEventCollector.h); without one the listener
// keeps its own.
//
// Thread-safe: connections are served on their own queues.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/IPC/Listener.h"
#include "Keyminder/PinhallowAgent/HZGlobalFrameIdentifier.h"
#include "Keyminder/PinhallowAgent/HZPublicKeyCredentialManagerInterface.h"
#include "Keyminder/PinhallowAgent/HZWebAuthenticationManagerInterface.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Keyminder/PinhallowAgent/SignInEventCollector.h"

class HZAgentAutoFillListener final : public outside::ipc::ListenerDelegate,
                                      public std::enable_shared_from_this<HZAgentAutoFillListener> {
public:
    static constexpr std::string_view kServiceName = "com.zantic.Pinhallow.Keyminder.AutoFill";
    static constexpr std::string_view kOffersSelector = "autoFillPasskeysForRunningOperation:webPageURL:withCompletionHandler:";
    static constexpr std::string_view kPickSelector =
        "performAssertionUsingAutoFillPasskeyWithIdentifier:groupID:operationUUID:withCompletionHandler:";
    static constexpr std::string_view kClientOffersSelector = "getAutoFillPasskeysForApplicationIdentifier:frameIdentifier:completionHandler:";
    static constexpr std::string_view kClientPickSelector =
        "userSelectedAutoFillPasskey:authenticatedContext:savedAccountContext:completionHandler:";
    static constexpr std::string_view kClientDidFillSelector =
        "didFillCredentialForUsername:password:serviceIdentifierType:serviceIdentifier:providerApplicationBundleIdentifier:"
        "providerExtensionBundleIdentifier:hostApplicationBundleIdentifier:";
    static constexpr std::string_view kClientPasskeyRequestRunningSelector =
        "getIsPasskeyAssertionRequestRunningForWebFrameIdentifier:orApplicationIdentifier:completionHandler:";
    static constexpr std::string_view kClientSignInEventSelector =
        "signInEventForAutoFillOfUsername:password:serviceIdentifierType:serviceIdentifier:hostApplicationBundleIdentifier:"
        "completionHandler:";
    static constexpr std::string_view kClientFrameRequestParametersSelector =
        "getPasskeyAssertionRequestParametersForWebFrameIdentifier:completionHandler:";
    static constexpr std::string_view kClientApplicationRequestParametersSelector =
        "getPasskeyAssertionRequestParametersForApplicationIdentifier:completionHandler:";
    static constexpr std::string_view kClientCABLERequestParametersSelector = "getPasskeyAssertionRequestParametersForCABLEWithCompletionHandler:";
    static constexpr std::size_t kSignInEventLimit = SignInEventCollector::kLimit;

    // Whether a passkey assertion request runs for the frame, or (without one) the application.
    using PasskeyRequestProbe = std::function<bool(const std::optional<HZGlobalFrameIdentifier>& frame,
                                                   const std::optional<std::string>& applicationIdentifier)>;

    // Any but the web authentication manager may be absent: the test manager off an internal
    // installation, the credential manager (then no passkey request counts as running, unless
    // a probe is set) and the collector (then the listener keeps its own).
    HZAgentAutoFillListener(std::shared_ptr<HZPublicKeyCredentialManagerInterface> publicKeyCredentialManager,
                            std::shared_ptr<SignInEventCollector> signInEventCollector,
                            std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager,
                            std::shared_ptr<HZWebAuthenticationManagerInterface> testWebAuthenticationManager);
    ~HZAgentAutoFillListener() override;

    // The interface callers use to reach this service.
    static std::shared_ptr<const outside::ipc::Interface> autoFillInterface();

    void setPeerIdentityResolver(JWXAgentListener::PeerIdentityResolver resolver) { resolver_ = std::move(resolver); }
    // Replaces the credential manager's answer whether a passkey request runs. Configure before start().
    void setPasskeyRequestProbe(PasskeyRequestProbe probe) { probe_ = std::move(probe); }
    outside::Status start(std::string serviceName = std::string(kServiceName));
    void stop();

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

private:
    std::shared_ptr<HZPublicKeyCredentialManagerInterface> publicKeyCredentialManager_;
    std::shared_ptr<HZWebAuthenticationManagerInterface> manager_;
    std::shared_ptr<HZWebAuthenticationManagerInterface> testManager_;
    JWXAgentListener::PeerIdentityResolver resolver_;
    PasskeyRequestProbe probe_;
    // Never null; shared with the connections' method tables.
    std::shared_ptr<SignInEventCollector> signInEvents_;
    outside::ipc::Listener::Ptr listener_;
};
