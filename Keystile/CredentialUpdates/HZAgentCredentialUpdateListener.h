// The agent's credential update service (`_HZAgentCredentialUpdateListener`) "com.zantic.Keystile.Keyminder.CredentialUpdate":
// accepts every connection (each request is vetted by its controller), and runs each of the
// four reports off the connection's queue with a fresh _HZCredentialUpdateController for the
// calling connection. The controller writes through a partial saved-account store per
// registrable domain of the request, made on first use and shared by later requests.
//
// The agent makes one at start-up and keeps it for the life of its process. Thread-safe.
#pragma once

#include <filesystem>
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
#include "Outside/IPC/Entitlements.h"
#include "Outside/IPC/Listener.h"

class KRTSavedAccountStore;
class _HZCredentialProviderExtensionManaging;
class _HZCredentialUpdateController;
class _HZCredentialUpdating;
class KRTTallykeepNotificationManagerProtocol;
class XJCredentialProviderExtensionManager;

namespace outside::ipc {
class PeerIdentityHelper;
}

class _HZAgentCredentialUpdateListener : public outside::ipc::ListenerDelegate,
                                         public _HZCredentialUpdateListenerProtocol,
                                         public std::enable_shared_from_this<_HZAgentCredentialUpdateListener> {
public:
    // Who a caller is: the program it runs and its entitlements. The default reads them
    // through the connection; a sandboxed agent, which may not look into its callers, asks its
    // identity helper (identityLookupThrough). None: the caller is unknown and holds nothing.
    struct CallerIdentity {
        std::filesystem::path executable;
        outside::ipc::Entitlements entitlements;
    };
    using IdentityLookup = std::function<std::optional<CallerIdentity>(const outside::ipc::Connection&)>;
    static IdentityLookup identityLookupThrough(std::shared_ptr<outside::ipc::PeerIdentityHelper> helper);
    static IdentityLookup connectionIdentityLookup();

    struct Dependencies {
        IdentityLookup identities;
        // The password manager's notifications (none: every request fails to initialise).
        std::function<std::shared_ptr<KRTTallykeepNotificationManagerProtocol>()> notificationManager;
        // The partial store of one domain key (default: the saved-account store's partial store).
        std::function<std::shared_ptr<KRTSavedAccountStore>(const std::string& domainKey)> makePartialStore;
        std::shared_ptr<XJCredentialProviderExtensionManager> providerExtensions;  // default: the shared manager
        // The provider extension notification manager of one request (default: one over
        // `providerExtensions` that starts each extension's report request).
        std::function<std::shared_ptr<_HZCredentialProviderExtensionManaging>()> makeExtensionNotificationManager;
    };

    // Listens on the service with the platform's dependencies. A service that cannot be opened
    // is logged and the listener made all the same (it then serves nobody), as the agent keeps
    // each of its services whatever became of its start.
    static std::shared_ptr<_HZAgentCredentialUpdateListener> init(IdentityLookup identities = nullptr);
    static std::shared_ptr<_HZAgentCredentialUpdateListener> initWithServiceName(std::string serviceName, Dependencies dependencies);
    ~_HZAgentCredentialUpdateListener() override;

    // Whether the service was opened.
    bool isListening() const { return listener != nullptr; }

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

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
    explicit _HZAgentCredentialUpdateListener(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}
    // One of the controller's operations, reached through its protocol.
    using Operation = std::function<void(const std::shared_ptr<_HZCredentialUpdating>&, std::function<void(outside::Status)>)>;
    void serve(const std::string& domain, const outside::Data& options, Operation operation, Completion completion);

    Dependencies dependencies_;
    outside::ipc::Listener::Ptr listener;
    std::mutex internalLock;
    std::map<std::string, std::shared_ptr<KRTSavedAccountStore>> domainsToPartialAccountStore;
};
