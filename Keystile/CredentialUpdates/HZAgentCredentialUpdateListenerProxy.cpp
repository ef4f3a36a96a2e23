/*
 * Turns each credential report into a message on an IPC connection, and the reply back into a
 * completion. The report methods only pack their arguments in the selector's order; `send` enters
 * a trace activity, asks for a remote proxy, which reconnects if need be, and makes the call. The
 * connection is the shared mutable state: it is made and cleared under `_connectionLock`, and the
 * handlers that clear it belong to the connection itself. Messages arriving the other way pass
 * through the exported object into the same `send`.
 */
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"

#include <cerrno>

#include "Outside/Base/POSIXError.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

using outside::Value;
using outside::log::Pub;

namespace {

const outside::log::Handle& credentialUpdateLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "CredentialUpdate");
    return handle;
}

// Each report's trace activity.
std::string_view activityNameFor(std::string_view selector) {
    namespace sel = HZCredentialUpdateSelector;
    if (selector == sel::publicKeyCredentialUpdate) return "CredentialUpdate/ReportPublicKeyCredentialUpdate";
    if (selector == sel::unknownPublicKeyCredential) return "CredentialUpdate/ReportUnknownPublicKeyCredential";
    if (selector == sel::allAcceptedPublicKeyCredentials) return "CredentialUpdate/ReportAllAcceptedPublicKeyCredential";
    // Any selector not matched above ends here, so a further report needs its own test before this
    // line or its trace carries the password name.
    return "CredentialUpdate/ReportUnusedPasswordCredential";
}

}  // namespace

// The proxy as its connection's exported object, held weakly (the connection is the proxy's).
// The interface has checked selector and argument count; the arguments go on as they came.
class _HZAgentCredentialUpdateListenerProxy::ExportedProxy : public outside::ipc::ExportedObject {
public:
    explicit ExportedProxy(std::weak_ptr<_HZAgentCredentialUpdateListenerProxy> proxy) : proxy_(std::move(proxy)) {}
    void invoke(outside::ipc::Invocation& invocation) override {
        // The strong reference keeps the proxy alive for the length of the call.
        auto proxy = proxy_.lock();
        if (!proxy) return;  // the dropped reply tells the caller
        // The reply is captured by value because the answer can come after `invoke` has returned
        // and the invocation is gone. The arguments are moved out, so the invocation's own array
        // must not be read after this.
        proxy->send(invocation.selector, std::move(invocation.arguments), [reply = invocation.reply](std::optional<outside::Error> error) {
            // Packs the outcome in the shape that `send` unpacks: one element, the error or a null
            // value.
            if (reply) reply({error ? Value(*error) : Value()});
        });
    }

private:
    std::weak_ptr<_HZAgentCredentialUpdateListenerProxy> proxy_;
};

std::shared_ptr<const outside::ipc::Interface> _HZMakeCredentialUpdateListenerInterface() {
    auto p = outside::ipc::Interface::make("_HZCredentialUpdateListenerProtocol");
    // The counts leave out the completion handler: the first selector has five parts, but 4 is
    // registered. They must equal the lengths of the arrays the report methods pass to `send`: 4,
    // 3, 4 and 3.
    p->addMethod(std::string(HZCredentialUpdateSelector::publicKeyCredentialUpdate), 4, true)
        .addMethod(std::string(HZCredentialUpdateSelector::unknownPublicKeyCredential), 3, true)
        .addMethod(std::string(HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials), 4, true)
        .addMethod(std::string(HZCredentialUpdateSelector::unusedPasswordCredential), 3, true);
    return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
}

const std::shared_ptr<const outside::ipc::Interface>& _HZAgentCredentialUpdateListenerInterface() {
    static const std::shared_ptr<const outside::ipc::Interface> interface = _HZMakeCredentialUpdateListenerInterface();
    return interface;
}

std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> _HZAgentCredentialUpdateListenerProxy::init() {
    return initWithServiceName(std::string(HZCredentialUpdateServiceName));
}

std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> _HZAgentCredentialUpdateListenerProxy::initWithServiceName(std::string serviceName) {
    std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> proxy(new _HZAgentCredentialUpdateListenerProxy(std::move(serviceName)));
    // Connecting waits until a shared_ptr owns the proxy, since `_setUpConnection` calls
    // `weak_from_this()`. In the constructor that would give an empty pointer, and the handlers
    // would do nothing.
    proxy->_reconnectIfNecessary();
    return proxy;
}

// The connection is released, not invalidated: a report still in flight keeps it until the
// agent has answered.
_HZAgentCredentialUpdateListenerProxy::~_HZAgentCredentialUpdateListenerProxy() = default;

// Runs with `_connectionLock` held by `_reconnectIfNecessary`. The handlers set here take the same
// non-recursive lock, so they must not be run from inside this method.
void _HZAgentCredentialUpdateListenerProxy::_setUpConnection(const std::shared_ptr<outside::ipc::Connection>& connection) {
    connection->setRemoteObjectInterface(_HZAgentCredentialUpdateListenerInterface());
    // Held weakly both ways: the handler lives in the connection, and the proxy owns it.
    std::weak_ptr<_HZAgentCredentialUpdateListenerProxy> weakProxy = weak_from_this();
    std::weak_ptr<outside::ipc::Connection> weakConnection = connection;
    auto dropped = [weakProxy, weakConnection] {
        auto proxy = weakProxy.lock();
        if (!proxy) return;
        credentialUpdateLog().error("Connection to Keyminder closed");
        // Declared after `proxy`, so the lock is released before the strong reference. Were that
        // the last reference, the mutex would otherwise be destroyed while held.
        std::lock_guard guard(proxy->_connectionLock);
        // If connection A was already replaced by B, A's late handler finds B here; its own
        // pointer gives A or null, neither equals B, and B stays.
        if (proxy->_connection && proxy->_connection == weakConnection.lock()) proxy->_connection.reset();
    };
    connection->setInvalidationHandler(dropped);
    // An interruption is treated like an invalidation: the connection is forgotten and the next
    // report makes another.
    connection->setInterruptionHandler(dropped);
    connection->setExportedInterface(_HZAgentCredentialUpdateListenerInterface());
    connection->setExportedObject(std::make_shared<ExportedProxy>(weakProxy));
    // Resumed last, so that the handlers, both interfaces and the exported object are in place
    // before the connection starts.
    connection->resume();
}

std::shared_ptr<outside::ipc::Connection> _HZAgentCredentialUpdateListenerProxy::_reconnectIfNecessary() {
    // Held over the test, the creation and the setup, so no other thread gets a connection that is
    // not yet resumed.
    std::lock_guard guard(_connectionLock);
    // A connection already invalidated is replaced too: its end handler, which forgets it, is
    // posted to run later, and a report made before that ran would fail on a dead connection.
    if (!_connection || _connection->isInvalidated()) {
        _connection = outside::ipc::Connection::makeForService(serviceName_);
        _setUpConnection(_connection);
    }
    // The caller gets its own reference, copied under the lock; a drop handler that clears the
    // member afterwards does not take it away.
    return _connection;
}

// The handler can run before this returns, on the calling thread. An empty result means it has
// already been given the error, so the caller must not report a second one.
std::optional<outside::ipc::RemoteProxy> _HZAgentCredentialUpdateListenerProxy::_remoteObjectProxyWithErrorHandler(
    std::function<void(const outside::Error&)> handler) {
    auto connection = _reconnectIfNecessary();
    auto remote = connection->remoteObjectProxyWithErrorHandler([handler](const outside::Error& error) {
        credentialUpdateLog().error("Remote proxy object error handler invoked with error: {}", {Pub(error.debugDescription())});
        handler(error);
    });
    if (!remote) {
        credentialUpdateLog().error("Failed to acquire remote object proxy.");
        handler(outside::Error::withDescription(std::string(outside::kPOSIXErrorDomain), EFAULT, "Failed to acquire remote object proxy."));
        return std::nullopt;
    }
    return remote;
}

void _HZAgentCredentialUpdateListenerProxy::send(std::string_view selector, Value::Array arguments, Completion completion) {
    outside::log::Activity activity{std::string(activityNameFor(selector))};
    // The lambda borrows the parameters by reference and moves from them, so it relies on being
    // run before `send` returns.
    activity.run([&] {
        // Exactly one of the error handler and the reply runs; the shared slot makes sure of it.
        auto slot = std::make_shared<std::pair<std::once_flag, Completion>>();
        // Stored before the remote proxy is requested, because a failure there calls `finish` at
        // once.
        slot->second = std::move(completion);
        auto finish = [slot](std::optional<outside::Error> error) {
            // Copies of `finish` share one slot, so whichever path comes second finds the flag set
            // and its result is dropped.
            std::call_once(slot->first, [&] { slot->second(std::move(error)); });
        };
        // An owned copy, since the error handler can run after the characters behind `selector`
        // are gone.
        std::string name(selector);
        // The activity is captured so that an error arriving later is still logged under the
        // report it belongs to.
        auto remote = _remoteObjectProxyWithErrorHandler([finish, name, activity](const outside::Error& error) {
            activity.run([&] {
                credentialUpdateLog().error("Could not create Keyminder proxy object in {}: {}",
                                            {Pub(name), Pub(lumora_privacyPreservingDescription(error))});
            });
            finish(error);
        });
        // `finish` has already run with the local error.
        if (!remote) return;
        remote->call(name, std::move(arguments), [finish](Value::Array reply) {
            // An empty reply, or a first element that is not an error, such as null, counts as
            // success.
            if (!reply.empty()) {
                if (auto error = reply.front().asError()) return finish(*error);
            }
            finish(std::nullopt);
        });
    });
}

namespace {

// Wraps each item as a value, in order. An empty list gives an empty array, which still fills its
// argument position.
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
    send(HZCredentialUpdateSelector::publicKeyCredentialUpdate, {Value(relyingParty), Value(userHandle), Value(newName), Value(options)}, std::move(completion));
}

void _HZAgentCredentialUpdateListenerProxy::reportUnknownPublicKeyCredentialForRelyingParty(const std::string& relyingParty,
                                                                                            const outside::Data& credentialID,
                                                                                            const outside::Data& options, Completion completion) {
    send(HZCredentialUpdateSelector::unknownPublicKeyCredential, {Value(relyingParty), Value(credentialID), Value(options)}, std::move(completion));
}

void _HZAgentCredentialUpdateListenerProxy::reportAllAcceptedPublicKeyCredentialsForRelyingParty(
    const std::string& relyingParty, const outside::Data& userHandle, const std::vector<outside::Data>& acceptedCredentialIDs,
    const outside::Data& options, Completion completion) {
    // The identifiers travel as one nested array, so three of them still make four arguments, the
    // third holding three items.
    send(HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials, {Value(relyingParty), Value(userHandle), Value(dataArray(acceptedCredentialIDs)), Value(options)}, std::move(completion));
}

void _HZAgentCredentialUpdateListenerProxy::reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName,
                                                                                    const outside::Data& options, Completion completion) {
    send(HZCredentialUpdateSelector::unusedPasswordCredential, {Value(domain), Value(userName), Value(options)}, std::move(completion));
}
