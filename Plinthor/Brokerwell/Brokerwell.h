// The identity service's object for one connection: it serves the requests of the identity
// service protocol, deciding per request which entitlement the caller needs, finding the
// caller's own store from what the kernel and the application registry say about it (never
// from an argument), and driving the stores.
//
// Reads never fail towards the caller: any failure answers an empty list. Writes answer
// (success, error) with errors of XJExternalCredentialIdentityStoreErrorDomain. Every reply
// block is called exactly once.
//
// Queue contract: requests may arrive on any thread (the connection's queue); writes and
// provider-state queries of one Brokerwell run one after the other, each holding its store
// until it has replied and closed it (for at most storeWorkDeadline), and the results of its
// reads are gathered behind the one in progress. The extension manager is asked
// asynchronously; its answers go on in the order the requests came, so one connection's
// requests reach its store in that order. Replies are called on the service's queues.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Plinthor/Brokerwell/ArrivalOrder.h"
#include "Plinthor/Brokerwell/BrokerwellCaller.h"
#include "Plinthor/Brokerwell/BrokerwellProviders.h"
#include "Plinthor/Brokerwell/StoreAccessQueue.h"
#include "Plinthor/IdentityStore/XJCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"

class XJExternalCredentialIdentityStore;
class XJExternalCredentialIdentityStoreManager;

namespace outside::brokerwell {

class Brokerwell : public std::enable_shared_from_this<Brokerwell> {
public:
    using IdentityList = std::vector<XJCredentialIdentityPtr>;
    using ListReply = std::function<void(IdentityList)>;
    using WriteReply = std::function<void(bool success, std::optional<outside::Error> error)>;
    using StateReply = std::function<void(std::shared_ptr<XJCredentialProviderExtensionState>)>;

    enum class AccessType : int { System = 0, Developer = 1 };

    // How long one write or state query may hold up the store work queued behind it.
    static constexpr std::chrono::seconds storeWorkDeadline{30};

    Brokerwell(std::shared_ptr<BrokerwellProviders> providers,
               std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager);

    void getCredentialProviderExtensionStateWithCompletion(const BrokerwellCaller& caller, StateReply reply);
    void saveCredentialIdentities(const BrokerwellCaller& caller, IdentityList identities, WriteReply reply);
    void removeCredentialIdentities(const BrokerwellCaller& caller, IdentityList identities, WriteReply reply);
    void removeAllCredentialIdentitiesWithCompletion(const BrokerwellCaller& caller, WriteReply reply);
    void replaceCredentialIdentitiesWithIdentities(const BrokerwellCaller& caller, IdentityList identities,
                                                   WriteReply reply);
    void fetchPasswordCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller, std::vector<std::string> domains,
                                                          std::string forExtension, ListReply reply);
    void fetchPasswordCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller, std::vector<std::string> domains,
                                                          ListReply reply);
    void fetchPasskeyCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller, std::vector<std::string> domains,
                                                         ListReply reply);
    void fetchAllPaskeyCredentialIdentitiesWithCompletion(const BrokerwellCaller& caller, ListReply reply);
    void fetchAllCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller, std::vector<std::string> domains,
                                                     std::string forExtension, ListReply reply);
    void fetchAllCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller, std::vector<std::string> domains,
                                                     ListReply reply);
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                             std::vector<std::string> domains, std::string forExtension,
                                                             ListReply reply);
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                             std::vector<std::string> domains, ListReply reply);
    void fetchCredentialIdentitiesForService(const BrokerwellCaller& caller, std::string service,
                                             std::int64_t serviceIdentifierType, std::int64_t credentialIdentityTypes,
                                             ListReply reply);
    void removeCredentialIdentityStoreForApplication(const BrokerwellCaller& caller, std::string bundleIdentifier,
                                                     WriteReply reply);

private:
    // Who is calling, as one request finds it.
    class IPCCallerInformation {
    public:
        IPCCallerInformation(pid_t processIdentifier, std::optional<std::string> credentialIdentityStoreIdentifier,
                             bool associatedExtensionEnabled)
            : processIdentifier_(processIdentifier),
              credentialIdentityStoreIdentifier_(std::move(credentialIdentityStoreIdentifier)),
              associatedExtensionEnabled_(associatedExtensionEnabled) {}
        static IPCCallerInformation callerInformationWithProcessIdentifier(pid_t processIdentifier,
                                                                           std::optional<std::string> credentialIdentityStoreIdentifier,
                                                                           bool associatedExtensionEnabled) {
            return IPCCallerInformation(processIdentifier, std::move(credentialIdentityStoreIdentifier), associatedExtensionEnabled);
        }
        pid_t processIdentifier() const { return processIdentifier_; }
        // Absent when the caller's program names no application or app extension.
        const std::optional<std::string>& credentialIdentityStoreIdentifier() const { return credentialIdentityStoreIdentifier_; }
        // True when an enabled provider extension has exactly this store identifier.
        bool associatedExtensionEnabled() const { return associatedExtensionEnabled_; }

    private:
        pid_t processIdentifier_;
        std::optional<std::string> credentialIdentityStoreIdentifier_;
        bool associatedExtensionEnabled_;
    };
    // What to ask a store for: all its identities of the requested kinds, or those matching
    // the domains. (The property reads isMatchAll(): matchAll() makes match-all criteria.)
    class _XJMatchCriteria {
    public:
        _XJMatchCriteria(std::optional<std::vector<std::string>> domains, bool matchAll)
            : domains_(std::move(domains)), matchAll_(matchAll) {}
        static _XJMatchCriteria matchAll() { return _XJMatchCriteria(std::nullopt, true); }
        static _XJMatchCriteria matchDomains(std::vector<std::string> domains) { return _XJMatchCriteria(std::move(domains), false); }
        const std::optional<std::vector<std::string>>& domains() const { return domains_; }
        bool isMatchAll() const { return matchAll_; }

    private:
        std::optional<std::vector<std::string>> domains_;
        bool matchAll_;
    };
    using StoreCompletion = std::function<void(std::shared_ptr<XJExternalCredentialIdentityStore>, std::optional<outside::Error>,
                                               std::function<void()> done)>;

    // Entitlement checks of one access type (a boolean true is required): on the connection the
    // request came from, or on a given one.
    static bool _hasEntitlementToProceedWithAccessType(const BrokerwellCaller& currentConnection, AccessType accessType);
    static bool _connection(const BrokerwellCaller& connection, AccessType hasEntitlementToProceedWithAccessType);
    // Answers once the extension manager has, in the order of this connection's requests.
    void _fetchIPCCallerInformationWithCompletion(const BrokerwellCaller& currentConnection,
                                                  std::function<void(IPCCallerInformation)> completion) const;
    // Over every enabled provider (it answers asynchronously, whatever its name).
    void _fetchCredentialIdentitiesMatchingCriteriaSync(const BrokerwellCaller& currentConnection, _XJMatchCriteria criteria,
                                                        std::int64_t credentialIdentityType, AccessType accessType, ListReply completion);
    // For the provider whose containing app has this bundle identifier (asked of the extension
    // manager, whose answer goes on in the order of this connection's requests).
    void _fetchCredentialIdentitiesMatchingCriteria(_XJMatchCriteria criteria, std::int64_t credentialIdentityType,
                                                    const std::string& forExtension, const BrokerwellCaller& connection,
                                                    AccessType accessType, ListReply completion);
    // From one store; never creates it.
    void _fetchCredentialIdentitiesMatchingCriteria(_XJMatchCriteria criteria, std::int64_t credentialIdentityType,
                                                    const std::string& fromStoreWithIdentifier,
                                                    const outside::desktop::BundleRecord& forExtension, ListReply completion);
    void write(const BrokerwellCaller& caller, const char* operation,
               std::function<void(XJExternalCredentialIdentityStore&, std::function<void(bool)>)> run, WriteReply reply);
    // Hands the caller's opened store to `completion` once earlier store work of this
    // connection is done; the queue stays suspended until `completion` calls its done block
    // (or lets it go).
    void _prepareAndOpenCredentialIdentityStoreForCaller(IPCCallerInformation caller, bool createIfNeeded, StoreCompletion completion);
    void _queue_prepareAndOpenCredentialIdentityStoreForCaller(const IPCCallerInformation& caller, bool createIfNeeded,
                                                               StoreCompletion completion);
    void _credentialIdentityStoreForCaller(const IPCCallerInformation& caller,
                                           std::function<void(std::shared_ptr<XJExternalCredentialIdentityStore>)> withCompletion);

    std::shared_ptr<BrokerwellProviders> providers_;
    std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager_;
    std::shared_ptr<StoreAccessQueue> storeAccessQueue_;
    // The extension manager's answers go on in the order this connection's requests came, so
    // that a request never overtakes an earlier one of its connection on the way to the store.
    std::shared_ptr<ArrivalOrder> requestOrder_;
};

}  // namespace outside::brokerwell
