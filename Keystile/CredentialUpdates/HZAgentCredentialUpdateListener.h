// The agent's credential update service (`_HZAgentCredentialUpdateListener`) "com.zantic.Keystile.Keyminder.CredentialUpdate":
// accepts every connection (each request is vetted by its controller), and runs each of the
// four reports off the connection's queue with a fresh _HZCredentialUpdateController for the
// calling connection. The controller writes through a partial saved-account store per
// registrable domain of the request, made on first use and shared by later requests.
//
// The agent makes one at start-up and keeps it for the life of its process. Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"
#include "Keystile/CredentialUpdates/HZCredentialUpdateOptions.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"

class KRTSavedAccountStore;
class _HZCredentialProviderExtensionManaging;
class _HZCredentialUpdateController;
class _HZCredentialUpdating;
class KRTTallykeepNotificationManagerProtocol;

class _HZAgentCredentialUpdateListener : public outside::ipc::ListenerDelegate,
                                         public outside::ipc::ExportedObject,
                                         public _HZCredentialUpdateListenerProtocol,
                                         public std::enable_shared_from_this<_HZAgentCredentialUpdateListener> {
public:
    // Listens on the service "com.zantic.Keystile.Keyminder.CredentialUpdate". A service that
    // cannot be opened is logged and the listener made all the same (it then serves nobody),
    // as the agent keeps each of its services whatever became of its start.
    static std::shared_ptr<_HZAgentCredentialUpdateListener> init();
    ~_HZAgentCredentialUpdateListener() override;

    // Accepts every connection and is its exported object.
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    // The protocol's messages as they arrive; arguments of the wrong kind are answered with
    // initializationFailed before any of the four methods runs.
    void invoke(outside::ipc::Invocation& invocation) override;

    // The four reports as the service receives them, for the connection whose message this
    // thread handles (none: authorization error 1000, empty details). Each returns at once and
    // completes once, from a task of its own.
    void reportPublicKeyCredentialUpdateForRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                        const std::string& newName, const outside::Data& options, Completion completion) override;
    void reportUnknownPublicKeyCredentialForRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                         const outside::Data& options, Completion completion) override;
    void reportAllAcceptedPublicKeyCredentialsForRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                              const std::vector<outside::Data>& acceptedCredentialIDs,
                                                              const outside::Data& options, Completion completion) override;
    void reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName, const outside::Data& options,
                                                 Completion completion) override;

    // The shared partial store for a domain: keyed by its registrable domain, or by the domain
    // itself when it has none (an address literal).
    std::shared_ptr<KRTSavedAccountStore> partialAccountStore(const std::string& domain);
    // The controller for one request; fails with initializationFailed without a notification
    // manager, or with the decoding error of bad options (before any store is touched).
    outside::Result<std::shared_ptr<_HZCredentialUpdateController>> makeCredentialUpdateController(
        const outside::ipc::Connection::Ptr& connection, const std::string& domain, const outside::Data& optionsData);

private:
    friend struct _HZCredentialUpdateTesting;
    // Whether the service was opened (for tests, through the friend).
    bool isListening() const { return listener != nullptr; }

    // Where the listener's requests find the platform (_HZAgentCredentialUpdateListenerDependencies.h).
    // init() takes the platform's own; only tests give others.
    struct Dependencies;
    static std::shared_ptr<_HZAgentCredentialUpdateListener> initWithServiceName(std::string serviceName, Dependencies dependencies);
    explicit _HZAgentCredentialUpdateListener(std::shared_ptr<const Dependencies> dependencies) : dependencies_(std::move(dependencies)) {}
    // One of the controller's operations, reached through its protocol.
    using Operation = std::function<void(const std::shared_ptr<_HZCredentialUpdating>&, std::function<void(outside::Status)>)>;
    void serve(const std::string& domain, const outside::Data& options, Operation operation, Completion completion);

    std::shared_ptr<const Dependencies> dependencies_;
    outside::ipc::Listener::Ptr listener;
    std::mutex internalLock;
    std::map<std::string, std::shared_ptr<KRTSavedAccountStore>> domainsToPartialAccountStore;
};
