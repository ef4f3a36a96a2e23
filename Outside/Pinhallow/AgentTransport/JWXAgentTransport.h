// How the agent proxy and the remote presenter reach the authentication agent: named
// invocations whose arguments and reply are plain values (securely coded objects travel as
// archive bytes inside them). The inter-process transport calls the agent's named service;
// tests install a transport of their own with setDefaultFactory().
//
// A transport may be called from any thread; replies arrive on a queue of its choosing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

class JWXAgentTransport {
public:
    using Reply = std::function<void(outside::Result<outside::Value::Array>)>;

    virtual ~JWXAgentTransport() = default;
    // Sends one invocation. With a reply handler the transport calls it exactly once: with the
    // reply arguments, or with an error when the agent cannot be reached or fails.
    virtual void invoke(std::string_view selector, outside::Value::Array arguments, Reply reply) = 0;

    using Factory = std::function<std::shared_ptr<JWXAgentTransport>()>;
    // The transport new proxies and presenters use: without an installed factory, a
    // connection to the agent's named service (JWXAgentConnection); an agent that cannot be
    // reached answers "The authentication agent is not available."
    static std::shared_ptr<JWXAgentTransport> makeDefault();
    // The same, to the agent's listener of that name (the installed factory wins).
    static std::shared_ptr<JWXAgentTransport> makeForService(std::string serviceName);
    // Installs (or, with nullptr, removes) the factory; returns the previous one.
    static Factory setDefaultFactory(Factory factory);
    // Grows with every setDefaultFactory(): a proxy kept for the process is made again when
    // it differs from the one the proxy was made under.
    static std::uint64_t defaultFactoryGeneration();
};

// The agent's selectors.
namespace JWXAgentSelector {
inline constexpr std::string_view performAuthorizationRequests = "performAuthorizationRequestsForContext:withClearanceHandler:";
inline constexpr std::string_view present = "presentWithWindow:daemonEndpoint:completionHandler:";
inline constexpr std::string_view performAutoFillAuthorizationRequests = "performAutoFillAuthorizationRequestsForContext:withCompletionHandler:";
inline constexpr std::string_view performSilentAuthorizationRequests = "performSilentAuthorizationRequestsForContext:withCompletionHandler:";
inline constexpr std::string_view cancelCurrentRequest = "cancelCurrentRequest";
inline constexpr std::string_view getPasskeysData = "getPasskeysDataForRelyingParty:withCompletionHandler:";
inline constexpr std::string_view deletePasskey = "deletePasskeyForRelyingParty:withCredentialID:completionHandler:";
inline constexpr std::string_view deleteAllPasskeys = "deleteAllPasskeysForRelyingParty:completionHandler:";
inline constexpr std::string_view preflightCanCreatePasskey = "preflightCanCreateNimbraVaultringPasskeyWithCompletionHandler:";
inline constexpr std::string_view browserPasskeys = "browserPasskeysForRelyingParty:testOptions:completionHandler:";
inline constexpr std::string_view isDeviceConfiguredForPasskeys = "isDeviceConfiguredForPasskeysWithTestOptions:";
inline constexpr std::string_view beginAuthorizationForApplicationIdentifier = "beginAuthorizationForApplicationIdentifier:fromEndpoint:";
inline constexpr std::string_view beginCABLEPresentation = "beginCABLEPresentationForOperationUUID:viewServiceEndpoint:";
inline constexpr std::string_view userSelectedLoginChoice = "userSelectedLoginChoice:authenticatedContext:completionHandler:";
inline constexpr std::string_view requestCompleted = "requestCompletedWithCredential:error:";
inline constexpr std::string_view openCredentialProviderAppSettings = "openCredentialProviderAppSettingsWithCompletionHandler:";
inline constexpr std::string_view openVerificationCodeAppSettings = "openVerificationCodeAppSettingsWithCompletionHandler:";
inline constexpr std::string_view requestToTurnOnCredentialProviderExtension = "requestToTurnOnCredentialProviderExtensionWithCompletionHandler:";
}  // namespace JWXAgentSelector
