// The extension side of one credential provider request: the context a provider extension
// finishes its request through, and the receiver of the host's requests, which it hands to the
// extension's principal view controller on the main queue.
//
// Both travel over the request's connection (HZCredentialProviderInterfaces.h): the context
// serves the extension interface on it and calls the host interface. Finishing sends the
// chosen credential to the host and, once the host has answered, ends the request (the raw
// message {"extensionRequest": "completed"}); the host's raw message {"hostWindow": <id>}
// names the window the extension's interface goes in (hostWindow()); the host's request for the
// view service's "HZExtensionServiceViewController" makes the context's service view controller
// (serviceViewController()), to which the host's connect message then goes; when the host is gone the request is cancelled
// with the connection's error and the extension's completion handler gets true (expired).
// A list or interface preparation is answered only once the interface it drew has been
// committed, so the host shows it drawn. Requests that reach a principal object which is not a
// provider view controller are dropped, except that preparations are still answered.
//
// Thread-safe: the host's requests and the finishing calls may come on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Keystile/RequestPanes/HZCredentialProviderViewController.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionContextProtocol.h"
#include "Keystile/RequestPanes/HZCredentialProviderInterfaces.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Observable.h"

namespace outside::ipc {
class Connection;
class Message;
}
class HZExtensionServiceViewController;

class HZCredentialProviderExtensionContext : public _HZCredentialProviderExtensionContextProtocol,
                                             public std::enable_shared_from_this<HZCredentialProviderExtensionContext> {
public:
    using CompletionHandler = std::function<void(bool expired)>;

    // The same two interfaces the host context reports: the extension side of a request's
    // connection serves the vendor interface and calls the host interface.
    static const std::shared_ptr<const outside::ipc::Interface>& auxiliaryHostInterface() { return _hz_credentialProviderHostInterface(); }
    static const std::shared_ptr<const outside::ipc::Interface>& auxiliaryVendorInterface() { return _hz_credentialProviderExtensionInterface(); }

    // Serves the request on `connection` (resumed here) for `principalObject`.
    static std::shared_ptr<HZCredentialProviderExtensionContext> make(std::shared_ptr<outside::ipc::Connection> connection,
                                                                      std::shared_ptr<HZExtensionPrincipalObject> principalObject);
    // The context of the request this program was started for (its descriptor 3).
    static outside::Result<std::shared_ptr<HZCredentialProviderExtensionContext>> makeForThisProcess(
        std::shared_ptr<HZExtensionPrincipalObject> principalObject);

    const std::shared_ptr<HZExtensionPrincipalObject>& principalObject() const { return principalObject_; }
    // The window the host keeps for this extension's interface (its window-system identifier,
    // 0 while there is none): the extension shows its interface inside it, as the host names no
    // other place for it. Set from the connection's thread.
    outside::Observable<std::uint64_t>& hostWindow() { return hostWindow_; }
    // The service view controller the host asked for; none before. Main queue.
    const std::shared_ptr<HZExtensionServiceViewController>& serviceViewController() const { return serviceViewController_; }

    // Finishing, called by the extension.
    void completeRequestWithSelectedCredential(std::shared_ptr<const HZPasswordCredential> credential, CompletionHandler completionHandler);
    void completeAssertionRequestWithSelectedPasskeyCredential(std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                               CompletionHandler completionHandler);
    void completeRegistrationRequestWithSelectedPasskeyCredential(std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
                                                                  CompletionHandler completionHandler);
    void completeOneTimeCodeRequestWithSelectedCredential(std::shared_ptr<const HZOneTimeCodeCredential> credential,
                                                          CompletionHandler completionHandler);
    void cancelRequestWithError(outside::Error error);
    void completeExtensionConfigurationRequest();

    // From the host.
    void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList services, Completion completion) override;
    void prepareOneTimeCodeCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList services, Completion completion) override;
    void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList services,
                                                    std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters,
                                                    Completion completion) override;
    void provideCredentialWithoutUserInteractionForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity> identity) override;
    void provideCredentialWithoutUserInteractionForRequest(std::shared_ptr<const HZCredentialRequest> request) override;
    void prepareInterfaceToProvideCredentialForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity> identity,
                                                        Completion completion) override;
    void prepareInterfaceToProvideCredentialForRequest(std::shared_ptr<const HZCredentialRequest> request, Completion completion) override;
    void prepareInterfaceForPasskeyRegistration(std::shared_ptr<const HZCredentialRequest> request, Completion completion) override;
    void prepareInterfaceForExtensionConfiguration() override;
    void performPasskeyRegistrationWithoutUserInteractionIfPossible(std::shared_ptr<const HZPasskeyCredentialRequest> request) override;
    void reportPublicKeyCredentialUpdateForRelyingParty(std::string relyingParty, outside::Data userHandle, std::string newName) override;
    void reportUnknownPublicKeyCredentialForRelyingParty(std::string relyingParty, outside::Data credentialID) override;
    void reportAllAcceptedPublicKeyCredentialsForRelyingParty(std::string relyingParty, outside::Data userHandle,
                                                              std::vector<outside::Data> accepted) override;
    void reportUnusedPasswordCredentialForDomain(std::string domain, std::string username) override;

private:
    HZCredentialProviderExtensionContext(std::shared_ptr<outside::ipc::Connection> connection,
                                         std::shared_ptr<HZExtensionPrincipalObject> principalObject)
        : connection_(std::move(connection)), principalObject_(std::move(principalObject)) {}
    void serve();
    void complete(const char* selector, outside::Value argument, CompletionHandler completionHandler);
    void endRequest(std::optional<outside::Error> cancelledWith);
    // On the main queue: the view controller's call, then (for a preparation) the completion
    // after the interface has been committed; without a provider view controller only that.
    void onViewController(std::function<void(HZCredentialProviderViewController&)> call, Completion completion = nullptr,
                          bool answersWithoutViewController = false);

    std::shared_ptr<outside::ipc::Connection> connection_;
    // The host's requests for the view service (on the connection's queue).
    void answerViewServiceMessage(const outside::ipc::Message& message);

    std::shared_ptr<HZExtensionPrincipalObject> principalObject_;
    outside::Observable<std::uint64_t> hostWindow_{0};
    std::shared_ptr<HZExtensionServiceViewController> serviceViewController_;  // main queue
};
