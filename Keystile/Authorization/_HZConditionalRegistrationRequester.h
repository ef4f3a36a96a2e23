// Creates a passkey for an account right after the user signed in with a password another
// app's credential provider supplied, without a sheet. The browser hands this requester along
// with the filled password; the authentication agent connects to the listener it serves and
// asks it to have that provider's extension register a passkey for the login choice. The
// answer is the core library's platform passkey registration, or an error.
//
// Only the agent may connect. The agent is never left waiting: every request is answered
// exactly once, by the extension's passkey (checked first), its error, or an error of
// "com.zantic.Pinhallow.AuthorizationError" when the provider is unsuitable, answers with
// anything but a passkey, is replaced by a newer request, or the requester goes away.
//
// No lock: each operation runs on the thread that calls it, and the caller keeps them on one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Outside/Base/Error.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/IPC/Listener.h"

class HZPasskeyCredentialRequest;
class JWXPlatformPublicKeyCredentialLoginChoice;
class JWXPlatformPublicKeyCredentialRegistration;
namespace outside::ipc {
class Interface;
}

// What the requester needs of the credential provider extension manager: its enabled
// extensions, as the registry hands them out, in its order.
class HZConditionalRegistrationExtensionSource {
public:
    virtual ~HZConditionalRegistrationExtensionSource() = default;
    virtual std::vector<outside::desktop::ExtensionPtr> getEnabledExtensionsSynchronously() = 0;
    virtual bool extensionSupportsPasskeys(const outside::desktop::Extension& extension) = 0;
};

class _HZConditionalRegistrationRequester final : public outside::ipc::ListenerDelegate,
                                                  public _HZCredentialAuthenticationViewControllerDelegate,
                                                  public std::enable_shared_from_this<_HZConditionalRegistrationRequester> {
public:
    using RegistrationHandler =
        std::function<void(std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration, std::optional<outside::Error> error)>;
    // Starts the extension without interface for a conditional registration (the last argument).
    using HostFactory = std::function<std::shared_ptr<_HZCredentialAuthenticationViewController>(
        const outside::desktop::ExtensionPtr& extension, std::shared_ptr<HZPasskeyCredentialRequest> request, bool forConditionalRegistration)>;

    static constexpr std::string_view requestSelector = "requestAutomaticPasskeyUpgradeWithLoginChoice:completionHandler:";
    static std::shared_ptr<const outside::ipc::Interface> requesterInterface();

    static std::shared_ptr<_HZConditionalRegistrationRequester> make(std::shared_ptr<HZConditionalRegistrationExtensionSource> extensions,
                                                                     HostFactory hostFactory);
    // Over the process's credential provider extension manager: its enabled extensions, and the
    // extension host started without interface for the one that matches.
    static std::shared_ptr<_HZConditionalRegistrationRequester> make();
    ~_HZConditionalRegistrationRequester() override;

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    void requestAutomaticPasskeyUpgradeWithLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice,
                                                       RegistrationHandler completionHandler);

    void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        _HZCredentialAuthenticationViewController& host, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
        std::optional<outside::Error> error, std::function<void()> completion) override;
    void credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController& host,
                                                                      std::shared_ptr<const HZPasswordCredential> credential,
                                                                      std::optional<outside::Error> error,
                                                                      std::function<void()> completion) override;

    // The extension host of the pending request; null when none is pending. A host that
    // answers is let go after the agent and the host's completion have heard the answer.
    const std::shared_ptr<_HZCredentialAuthenticationViewController>& credentialProviderViewController() const { return host_; }

private:
    _HZConditionalRegistrationRequester(std::shared_ptr<HZConditionalRegistrationExtensionSource> extensions, HostFactory hostFactory)
        : extensions_(std::move(extensions)), hostFactory_(std::move(hostFactory)) {}
    // Answers the pending request once and forgets it and its host.
    void finish(std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration, std::optional<outside::Error> error);
    // The pending request's answer from its host: the agent hears it, then the host's completion
    // runs, then the host is let go (unless a newer request has put its own in place meanwhile).
    void answerFromHost(_HZCredentialAuthenticationViewController& host, std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration,
                        std::optional<outside::Error> error, const std::function<void()>& completion);

    std::shared_ptr<HZConditionalRegistrationExtensionSource> extensions_;
    HostFactory hostFactory_;
    RegistrationHandler registrationHandler_;
    std::shared_ptr<_HZCredentialAuthenticationViewController> host_;
};
