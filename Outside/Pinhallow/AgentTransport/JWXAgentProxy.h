// The app side of the authentication agent: sends a request context (securely coded) and
// gets back a credential or an error, and forwards cancellation and passkey management. Every
// call with a completion calls it exactly once: an unreachable agent or an answer that does
// not decode to an allowed credential class becomes an error of JWXAuthorizationErrorDomain.
//
// May be used from any thread; completions arrive on the transport's reply queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXAgentTransport;
class JWXCredentialProtocol;
class JWXCredentialRequestContext;
class JWXCredentialRequestTestOptions;
class JWXLocalAuthenticationContext;

// Where the agent waits for a presenter to show its sheet for one request.
struct JWXListenerEndpoint {
    std::string identifier;
};

class JWXAgentProxy {
public:
    using ClearanceHandler =
        std::function<void(std::shared_ptr<const JWXListenerEndpoint> endpoint, std::optional<outside::Error> error)>;
    using CredentialCompletion =
        std::function<void(std::shared_ptr<JWXCredentialProtocol> credential, std::optional<outside::Error> error)>;
    using ErrorCompletion = std::function<void(std::optional<outside::Error> error)>;

    // Uses JWXAgentTransport::makeDefault().
    JWXAgentProxy();
    explicit JWXAgentProxy(std::shared_ptr<JWXAgentTransport> transport);
    // The view service's proxy: reaches the agent that handed out `endpoint`; the calls below
    // run inside `activity`, and `failureHandler` is called once, on the transport's queue,
    // when a call cannot reach the agent.
    JWXAgentProxy(const JWXListenerEndpoint& endpoint, outside::log::Activity activity, std::function<void()> failureHandler);
    virtual ~JWXAgentProxy() = default;

    // The view service's calls. The agent runs the pending authorization of the application
    // (or the hybrid-transport operation) and presents it through `endpoint`.
    virtual void beginAuthorizationForApplicationIdentifier(const std::string& applicationIdentifier, const JWXListenerEndpoint& fromEndpoint);
    virtual void beginCABLEPresentationForOperationUUID(const outside::UUID& operationUUID, const JWXListenerEndpoint& viewServiceEndpoint);
    virtual void userSelectedLoginChoice(const JWXLoginChoicePtr& loginChoice, const std::shared_ptr<JWXLocalAuthenticationContext>& authenticatedContext,
                                         CredentialCompletion completion);
    virtual void requestCompletedWithCredential(const std::shared_ptr<const JWXCredentialProtocol>& credential, const std::optional<outside::Error>& error);

    void performAuthorizationRequestsForContext(const JWXCredentialRequestContext& context, ClearanceHandler handler);
    void performAutoFillAuthorizationRequestsForContext(const JWXCredentialRequestContext& context,
                                                       CredentialCompletion completion);
    void performSilentAuthorizationRequestsForContext(const JWXCredentialRequestContext& context,
                                                     CredentialCompletion completion);
    void cancelCurrentRequest();

    // Passkey records of the relying party as dictionaries (name, credentialID, userHandle, ...).
    void getPasskeysDataForRelyingParty(const std::string& relyingParty,
                                        std::function<void(std::optional<outside::Value::Array>, std::optional<outside::Error>)> completion);
    void deletePasskeyForRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                      ErrorCompletion completion);
    void deleteAllPasskeysForRelyingParty(const std::string& relyingParty, ErrorCompletion completion);
    // The settings requests of the password manager's settings helper, answered by the agent
    // for the calling app: opening the settings of credential provider apps or of the
    // verification-code app (an error, or nothing), and asking to turn on the caller's own
    // credential provider extension (whether it is on afterwards; false when the agent cannot
    // be reached).
    void openCredentialProviderAppSettingsWithCompletionHandler(ErrorCompletion completion);
    void openVerificationCodeAppSettingsWithCompletionHandler(ErrorCompletion completion);
    void requestToTurnOnCredentialProviderExtensionWithCompletionHandler(std::function<void(bool)> completion);
    void preflightCanCreateNimbraVaultringPasskeyWithCompletionHandler(
        std::function<void(bool, std::optional<outside::Error>)> completion);

    // The platform passkeys of a relying party as a web browser lists them (dictionaries of
    // KRTWebBrowserPasskey). Always completes, with an empty list when the agent cannot answer.
    void browserPasskeysForRelyingParty(const std::string& relyingParty, const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions,
                                        std::function<void(outside::Value::Array)> completion);
    // Whether the device is set up for passkeys; waits for the agent's answer, at most
    // `timeout` (false when it cannot be reached or does not answer in time: a hung agent must
    // not hang its caller). Not for the main queue of a process whose transport replies there.
    static constexpr std::chrono::milliseconds kDeviceConfiguredTimeout{10000};
    bool isDeviceConfiguredForPasskeysWithTestOptions(const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions,
                                                      std::chrono::milliseconds timeout = kDeviceConfiguredTimeout);

    const std::shared_ptr<JWXAgentTransport>& transport() const { return transport_; }

    // Turns an agent reply holding one credential archive into the credential or an error.
    static void deliverCredential(outside::Result<outside::Value::Array> reply, const CredentialCompletion& completion);

private:
    void performWithCredentialReply(std::string_view selector, const JWXCredentialRequestContext& context,
                                    CredentialCompletion completion);
    // Never null.
    std::shared_ptr<JWXAgentTransport> transport_;
    std::optional<outside::log::Activity> activity_;
    std::shared_ptr<std::function<void()>> failureHandler_;
};
