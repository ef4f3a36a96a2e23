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
// passkey (answered true once handled, false when the passkey does not decode), and the
// report that a credential was filled, which the agent only acknowledges.
//
// Thread-safe: connections are served on their own queues.
#pragma once

#include <memory>

#include "Outside/IPC/Listener.h"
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

    explicit HZAgentAutoFillListener(std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager);
    ~HZAgentAutoFillListener() override;

    // The interface callers use to reach this service.
    static std::shared_ptr<const outside::ipc::Interface> autoFillInterface();

    void setPeerIdentityResolver(JWXAgentListener::PeerIdentityResolver resolver) { resolver_ = std::move(resolver); }
    outside::Status start(std::string serviceName = std::string(kServiceName));
    void stop();

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

private:
    std::shared_ptr<HZWebAuthenticationManagerInterface> manager_;
    JWXAgentListener::PeerIdentityResolver resolver_;
    outside::ipc::Listener::Ptr listener_;
};
