/*
 * Forwards the calls of one exchange party to the agent over a connection held in a shared slot,
 * and turns the agent's untyped reply arrays into typed completions. A call wraps its completion
 * so that it can run only once, then asks for a remote object, which first reconnects if the slot
 * is empty. When no remote object comes back, the error handler has already run, so the call
 * simply returns. The connection's own handlers empty the slot when it closes, under the same lock
 * that the calls take to read it.
 */
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"

#include <cerrno>

#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListener.h"
#include "Keystile/CredentialExchange/_CredentialExchangeLog.h"
#include "Keystile/RequestPanes/ViewService/HZAgentCredentialExchangeInterfaces.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

namespace selector = HZAgentCredentialExchangeSelector;
using outside::Error;
using outside::Value;
using outside::ipc::Connection;
using outside::log::Pub;

// Lives apart from the proxy so that connection handlers can refer to it weakly and still run
// after the proxy is gone. The lock guards `connection`, where null means not connected.
struct _HZAgentCredentialExchangeListenerProxy::State {
    mutable std::mutex lock;
    Connection::Ptr connection;
};

namespace {

// The view service case leaves the switch for the last return, so the function returns a value on
// every path.
std::shared_ptr<const outside::ipc::Interface> interfaceOfMode(_HZAgentCredentialExchangeListenerProxy::Mode mode) {
    switch (mode) {
    case _HZAgentCredentialExchangeListenerProxy::Mode::exporter: return _HZAgentCredentialExchangeExporterInterface();
    case _HZAgentCredentialExchangeListenerProxy::Mode::importer: return _HZAgentCredentialExchangeImporterInterface();
    case _HZAgentCredentialExchangeListenerProxy::Mode::viewService: break;
    }
    return _HZAgentCredentialExchangeViewServiceInterface();
}

// Calls the wrapped completion once; later calls do nothing.
template <typename... Args>
std::function<void(Args...)> once(std::function<void(Args...)> completion) {
    // The completion and its mutex are shared because the returned function gets copied, for
    // instance into both the error handler and the answer handler of one call. All copies must
    // empty the same slot.
    auto shared = std::make_shared<std::function<void(Args...)>>(std::move(completion));
    auto lock = std::make_shared<std::mutex>();
    return [shared, lock](Args... args) {
        std::function<void(Args...)> call;
        {
            std::lock_guard guard(*lock);
            // Taken out under the lock but called after it, so a completion may start another call
            // or reach this wrapper again without deadlock. If an error and an answer arrive
            // together, the first takes the function and the second finds null. An empty
            // completion is skipped the same way.
            call = std::exchange(*shared, nullptr);
        }
        if (call) call(std::move(args)...);
    };
}

// A reply that is too short and an element of another type both count as no error: with one
// element and index 1, the size test 1 > 1 fails and the result is empty.
std::optional<Error> errorAt(const Value::Array& reply, std::size_t index) {
    if (reply.size() > index)
        if (auto error = reply[index].asError()) return *error;
    return std::nullopt;
}

std::optional<std::string> stringAt(const Value::Array& reply, std::size_t index) {
    const auto* text = reply.size() > index ? reply[index].asString() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<outside::Data> dataAt(const Value::Array& reply, std::size_t index) {
    const auto* data = reply.size() > index ? reply[index].asData() : nullptr;
    return data ? std::optional<outside::Data>(*data) : std::nullopt;
}

// Stands in when a reply holds neither a result nor an error, so that callers expecting one of the
// two never receive both empty.
Error answerWithoutResult() {
    return Error::withDescription(std::string(JWXAuthorizationErrorDomain), 1, "The agent answered without a result.");
}

}  // namespace

// The connection is set up in the body because that step reads `mode_` and `state_`, which must be
// initialised first.
_HZAgentCredentialExchangeListenerProxy::_HZAgentCredentialExchangeListenerProxy(Mode mode, std::string serviceName)
    : mode_(mode),
      serviceName_(serviceName.empty() ? std::string(HZAgentCredentialExchangeServiceName) : std::move(serviceName)),
      state_(std::make_shared<State>()),
      activity_(activityName) {
    setUpConnection(Connection::makeForService(serviceName_));
}

_HZAgentCredentialExchangeListenerProxy::_HZAgentCredentialExchangeListenerProxy(Mode mode, const std::string& endpoint, std::string serviceName)
    : mode_(mode),
      serviceName_(serviceName.empty() ? std::string(HZAgentCredentialExchangeServiceName) : std::move(serviceName)),
      state_(std::make_shared<State>()),
      activity_(activityName) {
    setUpConnection(Connection::makeForService(endpoint));
}

_HZAgentCredentialExchangeListenerProxy::_HZAgentCredentialExchangeListenerProxy(Mode mode, Connection::Ptr connection)
    : mode_(mode), serviceName_(HZAgentCredentialExchangeServiceName), state_(std::make_shared<State>()), activity_(activityName) {
    if (connection) setUpConnection(std::move(connection));
}

// Called from a destructor, `invalidate` runs this class's version even if a subclass overrides
// it.
_HZAgentCredentialExchangeListenerProxy::~_HZAgentCredentialExchangeListenerProxy() {
    // A resumed connection here lives until it is invalidated (the event loop holds it while its
    // socket is open), whoever still refers to it. Left open, a released proxy's connection would
    // stay connected for the life of the process, and the agent, which ends an exchange when its
    // exporter or importer leaves, would never see this party go. So the proxy ends it.
    invalidate();
}

void _HZAgentCredentialExchangeListenerProxy::setUpConnection(Connection::Ptr connection) {
    if (!connection) return;
    connection->setRemoteObjectInterface(interfaceOfMode(mode_));
    // Both captures are weak because the state owns the connection and the connection keeps this
    // handler; strong ones would form a cycle that keeps all of them alive.
    std::weak_ptr<State> weak = state_;
    std::weak_ptr<Connection> weakConnection = connection;
    auto closed = [weak, weakConnection] {
        auto state = weak.lock();
        if (!state) return;
        KRTOSLogAuthorization().error("Connection to Keyminder closed", {});
        Connection::Ptr ended;
        {
            std::lock_guard lock(state->lock);
            // Compares identity so that a late event from an old connection cannot drop its
            // replacement: if A was replaced by B, A's handler finds B in the slot and leaves it.
            if (state->connection && state->connection == weakConnection.lock()) ended = std::exchange(state->connection, nullptr);
        }
        // Done outside the lock, since ending the connection can lead back into this handler,
        // which takes the same non-recursive mutex. That second run finds the slot already empty
        // and stops.
        if (ended) ended->invalidate();
    };
    connection->setInterruptionHandler(closed);
    connection->setInvalidationHandler(closed);
    {
        std::lock_guard lock(state_->lock);
        // Stored before the connection is resumed. An early close then finds it in the slot and
        // removes it; stored afterwards, a dead connection could stay there and be handed to later
        // calls.
        state_->connection = connection;
    }
    connection->resume();
}

void _HZAgentCredentialExchangeListenerProxy::invalidate() {
    Connection::Ptr connection;
    {
        std::lock_guard lock(state_->lock);
        // Emptying the slot first makes a repeated call harmless, and the closing handler that
        // follows finds nothing left to end.
        connection = std::exchange(state_->connection, nullptr);
    }
    if (connection) connection->invalidate();
}

// Tells only whether the slot is filled, so a connection whose loss has not been reported yet
// still counts as open.
bool _HZAgentCredentialExchangeListenerProxy::isConnected() const {
    std::lock_guard lock(state_->lock);
    return state_->connection != nullptr;
}

std::string _HZAgentCredentialExchangeListenerProxy::connectedServiceName() const {
    std::lock_guard lock(state_->lock);
    return state_->connection ? state_->connection->serviceName() : std::string();
}

// The first lock must be released before `setUpConnection`, which takes it again. The slot is then
// read anew, and the result can be null if the new connection has closed in the meantime, so
// callers must check it.
Connection::Ptr _HZAgentCredentialExchangeListenerProxy::reconnectIfNecessary() {
    {
        std::lock_guard lock(state_->lock);
        if (state_->connection) return state_->connection;
    }
    setUpConnection(Connection::makeForService(serviceName_));
    std::lock_guard lock(state_->lock);
    return state_->connection;
}

// The handler can run at two moments: during this call, before an empty result is returned, or
// later, when the connection reports a failure. Callers must therefore not report the error again
// on an empty result.
std::optional<outside::ipc::RemoteProxy> _HZAgentCredentialExchangeListenerProxy::remoteObjectProxyWithErrorHandler(
    std::string_view method, std::function<void(const Error&)> handler) {
    // The activity and the method name are copied because the error handler may run after this
    // proxy, or the text behind `method`, is gone.
    auto activity = activity_;
    auto failed = [activity, name = std::string(method), handler](const Error& error) {
        activity.run([&] {
            KRTOSLogAuthorization().error("Could not create Keyminder proxy object in {}: {}", {Pub(name), Pub(lumora_privacyPreservingDescription(error))});
        });
        handler(error);
    };
    auto connection = reconnectIfNecessary();
    if (!connection) {
        keystile::exchange::agentLog().error("Failed to acquire remote object proxy.", {});
        failed(Error::withDescription(std::string(outside::kPOSIXErrorDomain), EFAULT, "Failed to acquire remote object proxy."));
        return std::nullopt;
    }
    return connection->remoteObjectProxyWithErrorHandler([failed](const Error& error) {
        keystile::exchange::agentLog().error("Remote proxy object error handler invoked with error: {}", {Pub(lumora_privacyPreservingDescription(error))});
        failed(error);
    });
}

void _HZAgentCredentialExchangeListenerProxy::requestExportForCredentialProvider(const std::optional<std::string>& bundleIdentifier,
                                                                                 EndpointReply completion) {
    auto reply = once(std::move(completion));
    auto remote = remoteObjectProxyWithErrorHandler(selector::requestExportForCredentialProvider,
                                                    [reply](const Error& error) { reply(std::nullopt, error); });
    if (!remote) return;
    // A missing identifier is sent as a null value, so the call always carries one argument.
    remote->call(std::string(selector::requestExportForCredentialProvider), {bundleIdentifier ? Value(*bundleIdentifier) : Value()},
                 [reply](Value::Array answer) {
                     auto endpoint = stringAt(answer, 0);
                     auto error = errorAt(answer, 1);
                     // The reply is read as endpoint, then error. An empty array or two nulls
                     // gives neither, and the completion gets the code 1 error instead.
                     if (!endpoint && !error) error = answerWithoutResult();
                     reply(std::move(endpoint), std::move(error));
                 });
}

void _HZAgentCredentialExchangeListenerProxy::continueExportWithCredentials(const outside::Data& credentials, ErrorReply completion) {
    auto reply = once(std::move(completion));
    auto remote = remoteObjectProxyWithErrorHandler(selector::continueExportWithCredentials, [reply](const Error& error) { reply(error); });
    if (!remote) return;
    // There is no result to miss here, so a reply without an error at index 0, even an empty one,
    // counts as success.
    remote->call(std::string(selector::continueExportWithCredentials), {Value(credentials)},
                 [reply](Value::Array answer) { reply(errorAt(answer, 0)); });
}

void _HZAgentCredentialExchangeListenerProxy::importCredentialsWithToken(const outside::UUID& token, DataReply completion) {
    auto reply = once(std::move(completion));
    auto remote = remoteObjectProxyWithErrorHandler(selector::importCredentialsWithToken,
                                                    [reply](const Error& error) { reply(std::nullopt, error); });
    if (!remote) return;
    // The token travels as its UUID text, and the reply is read as data, then error.
    remote->call(std::string(selector::importCredentialsWithToken), {Value(token.uuidString())}, [reply](Value::Array answer) {
        auto data = dataAt(answer, 0);
        auto error = errorAt(answer, 1);
        if (!data && !error) error = answerWithoutResult();
        reply(std::move(data), std::move(error));
    });
}

void _HZAgentCredentialExchangeListenerProxy::didSelectImporterApplicationIdentifier(const std::string& applicationIdentifier,
                                                                                     VersionReply completion) {
    auto reply = once(std::move(completion));
    auto remote = remoteObjectProxyWithErrorHandler(selector::didSelectImporterApplicationIdentifier,
                                                    [reply](const Error& error) { reply(std::nullopt, error); });
    if (!remote) return;
    // The reply is read as version, then error; if both are present, both are passed on.
    remote->call(std::string(selector::didSelectImporterApplicationIdentifier), {Value(applicationIdentifier)}, [reply](Value::Array answer) {
        auto version = stringAt(answer, 0);
        auto error = errorAt(answer, 1);
        if (!version && !error) error = answerWithoutResult();
        reply(std::move(version), std::move(error));
    });
}

// A failed connection and a reply without data both reach the completion as an empty value, so the
// caller cannot tell them apart.
void _HZAgentCredentialExchangeListenerProxy::getExportedCredentialData(std::function<void(std::optional<outside::Data>)> completion) {
    auto reply = once(std::move(completion));
    auto remote = remoteObjectProxyWithErrorHandler(selector::getExportedCredentialData, [reply](const Error&) { reply(std::nullopt); });
    if (!remote) return;
    remote->call(std::string(selector::getExportedCredentialData), {}, [reply](Value::Array answer) { reply(dataAt(answer, 0)); });
}

// The handler can be empty because the failure is logged before it is called; the caller gets no
// sign that the token did not arrive.
void _HZAgentCredentialExchangeListenerProxy::setTokenForImport(const outside::UUID& token) {
    if (auto remote = remoteObjectProxyWithErrorHandler(selector::setTokenForImport, [](const Error&) {}))
        remote->call(std::string(selector::setTokenForImport), {Value(token.uuidString())});
}

// Like the other calls, this connects anew if the slot is empty, just to send the cancel. It
// leaves the connection open afterwards; `invalidate` is what ends it.
void _HZAgentCredentialExchangeListenerProxy::cancelCurrentOperation() {
    if (auto remote = remoteObjectProxyWithErrorHandler(selector::cancelCurrentOperation, [](const Error&) {}))
        remote->call(std::string(selector::cancelCurrentOperation), {});
}
