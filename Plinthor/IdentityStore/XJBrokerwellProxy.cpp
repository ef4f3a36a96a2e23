#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"

#include <atomic>
#include <optional>

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/IPCError.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJBrokerwellProtocol.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"

using outside::log::Pub;
using outside::plinthor::credentialsLog;
namespace protocol = XJBrokerwellProtocol;

namespace {

// Calls the wrapped completion at most once, whichever of reply or error comes first.
template <typename... Args>
class OnceCompletion {
public:
    explicit OnceCompletion(std::function<void(Args...)> f) : f_(std::move(f)) {}
    void operator()(Args... args) {
        if (claimed_.exchange(true)) return;
        if (f_) f_(std::move(args)...);
        f_ = nullptr;
    }

private:
    std::function<void(Args...)> f_;
    std::atomic<bool> claimed_{false};
};

outside::Error noStoreError() {
    return outside::Error(XJExternalCredentialIdentityStoreErrorDomain, XJExternalCredentialIdentityStoreErrorNoStore);
}

void logProxyError(const outside::Error& error) {
    credentialsLog().error("Failed to get a remote proxy object with error: {}", {Pub(error.debugDescription())});
}

}  // namespace

std::shared_ptr<XJBrokerwellProxy> XJBrokerwellProxy::make(std::string serviceName) {
    std::shared_ptr<XJBrokerwellProxy> proxy(new XJBrokerwellProxy());
    auto connection = outside::ipc::Connection::makeForService(serviceName.empty() ? protocol::serviceName : serviceName);
    connection->setRemoteObjectInterface(protocol::clientInterface());
    std::weak_ptr<XJBrokerwellProxy> weak = proxy;
    connection->setInvalidationHandler([weak] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->connection_.reset();
        }
    });
    proxy->connection_ = connection;
    connection->resume();
    return proxy;
}

XJBrokerwellProxy::~XJBrokerwellProxy() {
    std::shared_ptr<outside::ipc::Connection> connection;
    {
        std::lock_guard lock(mutex_);
        connection.swap(connection_);
    }
    if (connection) connection->invalidate();
}

void XJBrokerwellProxy::invalidate() {
    std::shared_ptr<outside::ipc::Connection> connection;
    {
        std::lock_guard lock(mutex_);
        connection.swap(connection_);
    }
    if (connection) connection->invalidate();
}

std::shared_ptr<outside::ipc::Connection> XJBrokerwellProxy::connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

std::chrono::milliseconds XJBrokerwellProxy::blockingFetchTimeout() const {
    std::lock_guard lock(mutex_);
    return blockingFetchTimeout_;
}

void XJBrokerwellProxy::setBlockingFetchTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    blockingFetchTimeout_ = timeout;
}

template <typename AfterError>
outside::ipc::RemoteProxy XJBrokerwellProxy::_proxyObject(AfterError afterError) const {
    auto connection = this->connection();
    if (!connection) return {};
    return connection->remoteObjectProxyWithErrorHandler([afterError = std::move(afterError)](const outside::Error& error) {
        logProxyError(error);
        afterError();
    });
}

void XJBrokerwellProxy::write(const char* selector, outside::Value::Array arguments, WriteCompletion completion) {
    auto once = std::make_shared<OnceCompletion<bool, std::optional<outside::Error>>>(std::move(completion));
    auto proxy = _proxyObject([once] { (*once)(false, noStoreError()); });
    if (!proxy) {
        (*once)(false, noStoreError());
        return;
    }
    proxy.call(selector, std::move(arguments), [once](outside::Value::Array reply) {
        auto [success, error] = protocol::decodeWriteReply(reply);
        (*once)(success, std::move(error));
    });
}

void XJBrokerwellProxy::fetch(const char* selector, outside::Value::Array arguments, bool blocking,
                              FetchCompletion completion) {
    if (!completion) return;
    auto connection = this->connection();
    if (!connection) {
        completion({});
        return;
    }
    const std::vector<std::string> allowed = protocol::clientInterface()->classes(selector, 0, true);
    auto decode = [allowed](const outside::Value::Array& reply) {
        outside::AllowedClasses classes(allowed.begin(), allowed.end());
        auto identities = reply.empty() ? std::nullopt : protocol::decodeIdentities(reply[0], classes);
        if (!identities) credentialsLog().error("The identity service sent a reply that could not be decoded");
        return identities ? std::move(*identities) : IdentityList{};
    };
    if (blocking) {
        // A synchronous call: this thread reads its own reply (no reader thread hands it over)
        // and runs exactly one of the reply block and the error handler before it returns, the
        // error handler with TimedOut once the timeout passed (a late reply is dropped).
        auto proxy = connection->synchronousRemoteObjectProxyWithErrorHandler(
            [&](const outside::Error& error) {
                if (outside::ipc::isError(error, outside::ipc::ErrorCode::TimedOut)) {
                    credentialsLog().error("The identity service did not answer {} in time", {Pub(selector)});
                } else {
                    logProxyError(error);
                }
                completion({});
            },
            blockingFetchTimeout());
        proxy.call(selector, std::move(arguments), [&](outside::Value::Array reply) { completion(decode(reply)); });
        return;
    }
    auto once = std::make_shared<OnceCompletion<IdentityList>>(std::move(completion));
    auto proxy = connection->remoteObjectProxyWithErrorHandler([once](const outside::Error& error) {
        logProxyError(error);
        (*once)({});
    });
    proxy.call(selector, std::move(arguments),
               [once, decode = std::move(decode)](outside::Value::Array reply) { (*once)(decode(reply)); });
}

void XJBrokerwellProxy::getCredentialProviderExtensionStateWithCompletion(StateCompletion completion) {
    if (!completion) return;
    // A plain function, so that the handlers below hold nothing but `once` (and fit in their
    // function objects without an allocation).
    constexpr auto disabled = &XJCredentialProviderExtensionState::credentialProviderExtensionWithDisabledState;
    auto once = std::make_shared<OnceCompletion<std::shared_ptr<XJCredentialProviderExtensionState>>>(std::move(completion));
    auto proxy = _proxyObject([once] { (*once)(disabled()); });
    if (!proxy) {
        (*once)(disabled());
        return;
    }
    proxy.call(protocol::getCredentialProviderExtensionState, {}, [once](outside::Value::Array reply) {
        auto state = reply.empty() ? nullptr : protocol::decodeState(reply[0]);
        (*once)(state ? state : disabled());
    });
}

void XJBrokerwellProxy::saveCredentialIdentities(IdentityList identities, WriteCompletion completion) {
    write(protocol::saveCredentialIdentities, {protocol::encodeIdentities(identities)}, std::move(completion));
}

void XJBrokerwellProxy::removeCredentialIdentities(IdentityList identities, WriteCompletion completion) {
    write(protocol::removeCredentialIdentities, {protocol::encodeIdentities(identities)}, std::move(completion));
}

void XJBrokerwellProxy::removeAllCredentialIdentitiesWithCompletion(WriteCompletion completion) {
    write(protocol::removeAllCredentialIdentities, {}, std::move(completion));
}

void XJBrokerwellProxy::replaceCredentialIdentitiesWithIdentities(IdentityList identities, WriteCompletion completion) {
    write(protocol::replaceCredentialIdentities, {protocol::encodeIdentities(identities)}, std::move(completion));
}

void XJBrokerwellProxy::removeCredentialIdentityStoreForApplication(std::string bundleIdentifier,
                                                                    WriteCompletion completion) {
    write(protocol::removeStoreForApplication, {outside::Value(std::move(bundleIdentifier))}, std::move(completion));
}

void XJBrokerwellProxy::fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                         std::string forExtension,
                                                                         FetchCompletion completion) {
    fetch(protocol::fetchPasswordsForExtension,
          {protocol::encodeStrings(domains), outside::Value(std::move(forExtension))}, false, std::move(completion));
}

void XJBrokerwellProxy::fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                         FetchCompletion completion) {
    fetch(protocol::fetchPasswords, {protocol::encodeStrings(domains)}, false, std::move(completion));
}

void XJBrokerwellProxy::fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                        FetchCompletion completion) {
    fetch(protocol::fetchPasskeys, {protocol::encodeStrings(domains)}, true, std::move(completion));
}

void XJBrokerwellProxy::fetchAllPaskeyCredentialIdentitiesWithCompletion(FetchCompletion completion) {
    fetch(protocol::fetchAllPasskeys, {}, true, std::move(completion));
}

void XJBrokerwellProxy::fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                    std::string forExtension, FetchCompletion completion) {
    fetch(protocol::fetchAllForExtension, {protocol::encodeStrings(domains), outside::Value(std::move(forExtension))},
          true, std::move(completion));
}

void XJBrokerwellProxy::fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                    FetchCompletion completion) {
    fetch(protocol::fetchAll, {protocol::encodeStrings(domains)}, true, std::move(completion));
}

void XJBrokerwellProxy::fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                            std::string forExtension,
                                                                            FetchCompletion completion) {
    fetch(protocol::fetchOneTimeCodesForExtension,
          {protocol::encodeStrings(domains), outside::Value(std::move(forExtension))}, false, std::move(completion));
}

void XJBrokerwellProxy::fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                            FetchCompletion completion) {
    fetch(protocol::fetchOneTimeCodes, {protocol::encodeStrings(domains)}, false, std::move(completion));
}

void XJBrokerwellProxy::fetchCredentialIdentitiesForService(std::string service, std::int64_t serviceIdentifierType,
                                                            std::int64_t credentialIdentityTypes,
                                                            FetchCompletion completion) {
    fetch(protocol::fetchForService,
          {outside::Value(std::move(service)), outside::Value(serviceIdentifierType), outside::Value(credentialIdentityTypes)},
          true, std::move(completion));
}
