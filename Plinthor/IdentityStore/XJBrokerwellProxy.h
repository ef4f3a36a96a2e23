// The client of the identity service: one connection to "com.zantic.Plinthor.Brokerwell"
// (started on demand), one method per request. Provider apps save, replace and remove their
// own identities; the browser and the agent fetch identities of the enabled providers.
//
// Every completion runs exactly once. Without a connection (after invalidate()) or when the
// service cannot be reached: writes answer (false, store error 0), the state request the
// disabled state, fetches an empty list. The blocking fetches (passkeys by domain, every
// passkey, all kinds for one provider or by domain, and the service-scoped fetch) are
// synchronous calls: the calling thread reads the reply itself and runs the completion before
// it returns, and gives up after blockingFetchTimeout(), answering an empty list, so a wedged
// service cannot hang its caller.
//
// Thread-safe: requests may come from any thread. Replies of the asynchronous requests run on
// the connection's queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/IPC/RemoteProxy.h"
#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

namespace outside::ipc {
class Connection;
}  // namespace outside::ipc
class XJCredentialProviderExtensionState;

class XJBrokerwellProxy : public std::enable_shared_from_this<XJBrokerwellProxy> {
public:
    using IdentityList = std::vector<XJCredentialIdentityPtr>;
    using FetchCompletion = std::function<void(IdentityList)>;
    using WriteCompletion = std::function<void(bool success, std::optional<outside::Error> error)>;
    using StateCompletion = std::function<void(std::shared_ptr<XJCredentialProviderExtensionState>)>;

    static constexpr std::chrono::milliseconds defaultBlockingFetchTimeout{10000};

    // Connects to the identity service (or to `serviceName`, for tests).
    static std::shared_ptr<XJBrokerwellProxy> make(std::string serviceName = {});
    virtual ~XJBrokerwellProxy();

    void invalidate();
    std::chrono::milliseconds blockingFetchTimeout() const;
    void setBlockingFetchTimeout(std::chrono::milliseconds timeout);

    // The requests a provider's own identity store makes (virtual, so tests can stand in for
    // the service).
    virtual void getCredentialProviderExtensionStateWithCompletion(StateCompletion completion);
    virtual void saveCredentialIdentities(IdentityList identities, WriteCompletion completion);
    virtual void removeCredentialIdentities(IdentityList identities, WriteCompletion completion);
    virtual void removeAllCredentialIdentitiesWithCompletion(WriteCompletion completion);
    virtual void replaceCredentialIdentitiesWithIdentities(IdentityList identities, WriteCompletion completion);
    void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, std::string forExtension,
                                                          FetchCompletion completion);
    void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion);
    void fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion);
    void fetchAllPaskeyCredentialIdentitiesWithCompletion(FetchCompletion completion);
    void fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, std::string forExtension,
                                                     FetchCompletion completion);
    void fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion);
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, std::string forExtension,
                                                             FetchCompletion completion);
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion);
    virtual void fetchCredentialIdentitiesForService(std::string service, std::int64_t serviceIdentifierType,
                                                     std::int64_t credentialIdentityTypes, FetchCompletion completion);
    void removeCredentialIdentityStoreForApplication(std::string bundleIdentifier, WriteCompletion completion);

protected:
    // Without a connection until one is made by make().
    XJBrokerwellProxy() = default;

private:
    std::shared_ptr<outside::ipc::Connection> connection() const;
    // An asynchronous proxy of the service's object on the current connection (none without
    // one). A transport error is logged, then `afterError()` runs. (A template, so that the
    // error handler holds the caller's small function object itself, without an allocation.)
    template <typename AfterError>
    outside::ipc::RemoteProxy _proxyObject(AfterError afterError) const;
    void write(const char* selector, outside::Value::Array arguments, WriteCompletion completion);
    void fetch(const char* selector, outside::Value::Array arguments, bool blocking, FetchCompletion completion);

    mutable std::mutex mutex_;
    // Guarded by mutex_; null once invalidated. Never held while calling out.
    std::shared_ptr<outside::ipc::Connection> connection_;
    std::chrono::milliseconds blockingFetchTimeout_{defaultBlockingFetchTimeout};
};
