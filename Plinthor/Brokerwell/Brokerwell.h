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
// reads are gathered behind the one in progress; replies are called on the service's queues.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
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

    // Entitlement check of one access type (a boolean true is required).
    static bool hasEntitlementToProceedWithAccessType(const BrokerwellCaller& caller, AccessType accessType);

private:
    struct CallerInformation {
        pid_t processIdentifier;
        std::optional<std::string> credentialIdentityStoreIdentifier;
        bool associatedExtensionEnabled;
    };
    struct Criteria {
        std::vector<std::string> domains;
        bool matchAll;
    };
    using StoreWork = std::function<void(std::shared_ptr<XJExternalCredentialIdentityStore>, std::optional<outside::Error>,
                                         std::function<void()> done)>;

    CallerInformation callerInformation(const BrokerwellCaller& caller) const;
    void fetchOverEnabledProviders(const BrokerwellCaller& caller, Criteria criteria, std::int64_t type, ListReply reply);
    void fetchForProvider(const BrokerwellCaller& caller, Criteria criteria, std::int64_t type,
                          const std::string& containingAppBundleIdentifier, AccessType accessType, ListReply reply);
    void fetchFromStore(Criteria criteria, std::int64_t type, const std::string& storeIdentifier,
                        const outside::desktop::BundleRecord& extension, ListReply reply);
    void write(const BrokerwellCaller& caller, const char* operation,
               std::function<void(XJExternalCredentialIdentityStore&, std::function<void(bool)>)> run, WriteReply reply);
    // Runs `work` with the caller's opened store once earlier store work of this connection is
    // done; the queue stays suspended until `work` calls its done block (or lets it go).
    void prepareAndOpenStore(CallerInformation caller, bool createIfNeeded, StoreWork work);

    std::shared_ptr<BrokerwellProviders> providers_;
    std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager_;
    std::shared_ptr<StoreAccessQueue> storeAccessQueue_;
};

}  // namespace outside::brokerwell
