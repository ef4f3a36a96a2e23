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
// report that a credential was filled, and the sign-in event such a report left for the
// same user, password, service and host application.
//
// Sign-in events live in the agent's memory only, the newest kSignInEventLimit of them,
// keyed by a MAC of the password under a key of this run rather than the password itself.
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
#include "Keyminder/PinhallowAgent/HZWebAuthenticationManagerInterface.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"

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
    static constexpr std::size_t kSignInEventLimit = 256;

    // Whether a passkey assertion request runs for the frame, or (without one) the application.
    using PasskeyRequestProbe = std::function<bool(const std::optional<HZGlobalFrameIdentifier>& frame,
                                                   const std::optional<std::string>& applicationIdentifier)>;

    explicit HZAgentAutoFillListener(std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager);
    ~HZAgentAutoFillListener() override;

    // The interface callers use to reach this service.
    static std::shared_ptr<const outside::ipc::Interface> autoFillInterface();

    void setPeerIdentityResolver(JWXAgentListener::PeerIdentityResolver resolver) { resolver_ = std::move(resolver); }
    // Without one, no request counts as running.
    void setPasskeyRequestProbe(PasskeyRequestProbe probe) { probe_ = std::move(probe); }
    outside::Status start(std::string serviceName = std::string(kServiceName));
    void stop();

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    class SignInEvents;

private:
    std::shared_ptr<HZWebAuthenticationManagerInterface> manager_;
    JWXAgentListener::PeerIdentityResolver resolver_;
    PasskeyRequestProbe probe_;
    // Never null; shared with the connections' method tables.
    std::shared_ptr<SignInEvents> signInEvents_;
    outside::ipc::Listener::Ptr listener_;
};
