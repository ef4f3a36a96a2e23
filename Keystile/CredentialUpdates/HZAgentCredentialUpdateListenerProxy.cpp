#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Log/Log.h"

using outside::Value;
using outside::log::Pub;

namespace {

const outside::log::Handle& credentialUpdateLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "CredentialUpdate");
    return handle;
}

}  // namespace

const std::shared_ptr<const outside::ipc::Interface>& _HZAgentCredentialUpdateListenerInterface() {
    static const std::shared_ptr<const outside::ipc::Interface> interface = [] {
        auto p = outside::ipc::Interface::make("_HZCredentialUpdateListenerProtocol");
        p->addMethod(std::string(HZCredentialUpdateSelector::publicKeyCredentialUpdate), 4, true)
            .addMethod(std::string(HZCredentialUpdateSelector::unknownPublicKeyCredential), 3, true)
            .addMethod(std::string(HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials), 4, true)
            .addMethod(std::string(HZCredentialUpdateSelector::unusedPasswordCredential), 3, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return interface;
}

std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> _HZAgentCredentialUpdateListenerProxy::init() {
    return initWithServiceName(std::string(HZCredentialUpdateServiceName));
}

std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> _HZAgentCredentialUpdateListenerProxy::initWithServiceName(std::string serviceName) {
    std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> proxy(new _HZAgentCredentialUpdateListenerProxy(std::move(serviceName)));
    proxy->_reconnectIfNecessary();
    return proxy;
}

_HZAgentCredentialUpdateListenerProxy::~_HZAgentCredentialUpdateListenerProxy() {
    // The connection goes with the proxy; a call still in flight is answered with its error.
    if (_connection) _connection->invalidate();
}

void _HZAgentCredentialUpdateListenerProxy::_setUpConnection(const std::shared_ptr<outside::ipc::Connection>& connection) {
    connection->setRemoteObjectInterface(_HZAgentCredentialUpdateListenerInterface());
    // Held weakly both ways: the handler lives in the connection, and the proxy owns it.
    std::weak_ptr<_HZAgentCredentialUpdateListenerProxy> weakProxy = weak_from_this();
    std::weak_ptr<outside::ipc::Connection> weakConnection = connection;
    auto dropped = [weakProxy, weakConnection] {
        auto proxy = weakProxy.lock();
        if (!proxy) return;
        credentialUpdateLog().error("Connection to Keyminder closed");
        std::lock_guard guard(proxy->_connectionLock);
        if (proxy->_connection && proxy->_connection == weakConnection.lock()) proxy->_connection.reset();
    };
    connection->setInvalidationHandler(dropped);
    connection->setInterruptionHandler(dropped);
    connection->resume();
}

std::shared_ptr<outside::ipc::Connection> _HZAgentCredentialUpdateListenerProxy::_reconnectIfNecessary() {
    std::lock_guard guard(_connectionLock);
    if (!_connection || _connection->isInvalidated()) {
        _connection = outside::ipc::Connection::makeForService(serviceName_);
        _setUpConnection(_connection);
    }
    return _connection;
}

void _HZAgentCredentialUpdateListenerProxy::send(std::string_view selector, std::string_view activityName, Value::Array arguments,
                                                 Completion completion) {
    outside::log::Activity activity{std::string(activityName)};
    activity.run([&] {
        auto connection = _reconnectIfNecessary();
        // Exactly one of the error handler and the reply runs; the shared slot makes sure of it.
        auto slot = std::make_shared<std::pair<std::once_flag, Completion>>();
        slot->second = std::move(completion);
        auto finish = [slot](std::optional<outside::Error> error) {
            std::call_once(slot->first, [&] { slot->second(std::move(error)); });
        };
        std::string name(selector);
        auto remote = connection->remoteObjectProxyWithErrorHandler([finish, name, activity](const outside::Error& error) {
            activity.run([&] {
                credentialUpdateLog().error("Remote proxy object error handler invoked with error: {}", {Pub(error.debugDescription())});
                credentialUpdateLog().error("Could not create Keyminder proxy object in {}: {}", {Pub(name), Pub(error.localizedDescription())});
            });
            finish(error);
        });
        remote.call(name, std::move(arguments), [finish](Value::Array reply) {
            if (!reply.empty()) {
                if (auto error = reply.front().asError()) return finish(*error);
            }
            finish(std::nullopt);
        });
    });
}

namespace {

Value::Array dataArray(const std::vector<outside::Data>& list) {
    Value::Array array;
    array.reserve(list.size());
    for (const auto& item : list) array.emplace_back(item);
    return array;
}

}  // namespace

void _HZAgentCredentialUpdateListenerProxy::reportPublicKeyCredentialUpdateForRelyingParty(const std::string& relyingParty,
                                                                                           const outside::Data& userHandle,
                                                                                           const std::string& newName,
                                                                                           const outside::Data& options, Completion completion) {
    send(HZCredentialUpdateSelector::publicKeyCredentialUpdate, "CredentialUpdate/ReportPublicKeyCredentialUpdate",
         {Value(relyingParty), Value(userHandle), Value(newName), Value(options)}, std::move(completion));
}

void _HZAgentCredentialUpdateListenerProxy::reportUnknownPublicKeyCredentialForRelyingParty(const std::string& relyingParty,
                                                                                            const outside::Data& credentialID,
                                                                                            const outside::Data& options, Completion completion) {
    send(HZCredentialUpdateSelector::unknownPublicKeyCredential, "CredentialUpdate/ReportUnknownPublicKeyCredential",
         {Value(relyingParty), Value(credentialID), Value(options)}, std::move(completion));
}

void _HZAgentCredentialUpdateListenerProxy::reportAllAcceptedPublicKeyCredentialsForRelyingParty(
    const std::string& relyingParty, const outside::Data& userHandle, const std::vector<outside::Data>& acceptedCredentialIDs,
    const outside::Data& options, Completion completion) {
    send(HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials, "CredentialUpdate/ReportAllAcceptedPublicKeyCredential",
         {Value(relyingParty), Value(userHandle), Value(dataArray(acceptedCredentialIDs)), Value(options)}, std::move(completion));
}

void _HZAgentCredentialUpdateListenerProxy::reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName,
                                                                                    const outside::Data& options, Completion completion) {
    send(HZCredentialUpdateSelector::unusedPasswordCredential, "CredentialUpdate/ReportUnusedPasswordCredential",
         {Value(domain), Value(userName), Value(options)}, std::move(completion));
}
