/*
 * Each call becomes a message on one connection, which the constructor starts and the destructor
 * invalidates, and the reply array is turned back into typed completion arguments. Calls that
 * expect an answer give the connection two callbacks, one for a connection error and one for the
 * reply, both holding the same completion. Saves and deletions share callWithErrorReply, while the
 * fetches unpack their replies by position. Missing or wrongly typed reply values become empty,
 * false or nothing instead of errors.
 */
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProxy.h"

#include "Outside/IPC/Connection.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"

using outside::Value;
namespace syncAgentProtocol = KRTLumoraBookmarksSyncAgentProtocol;

namespace {

// The error a reply carries at `index`, if any.
std::optional<outside::Error> syncAgentErrorAt(const Value::Array& reply, std::size_t index) {
    // A reply too short to reach `index` counts as success, and the check keeps the access below
    // in range.
    if (reply.size() <= index) return std::nullopt;
    if (auto error = reply[index].asError()) return *error;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<KRTLumoraBookmarksSyncAgentProxy> KRTLumoraBookmarksSyncAgentProxy::sharedProxy() {
    // A function-local static is initialized once even when several threads make the first call.
    static const std::shared_ptr<KRTLumoraBookmarksSyncAgentProxy> shared = std::make_shared<KRTLumoraBookmarksSyncAgentProxy>();
    return shared;
}

KRTLumoraBookmarksSyncAgentProxy::KRTLumoraBookmarksSyncAgentProxy() : KRTLumoraBookmarksSyncAgentProxy(syncAgentProtocol::serviceName) {}

KRTLumoraBookmarksSyncAgentProxy::KRTLumoraBookmarksSyncAgentProxy(std::string serviceName)
    : connection_(outside::ipc::Connection::makeForService(std::move(serviceName))) {
    // The interface is set before the connection starts, so no call can go out without it.
    connection_->setRemoteObjectInterface(syncAgentProtocol::interface());
    connection_->resume();
}

// The reply callbacks capture the completion and not this object, so one that runs late touches no
// member of a destroyed proxy.
KRTLumoraBookmarksSyncAgentProxy::~KRTLumoraBookmarksSyncAgentProxy() { connection_->invalidate(); }

void KRTLumoraBookmarksSyncAgentProxy::callWithErrorReply(const char* selector, Value::Array arguments, ErrorCompletion completion) {
    // Both callbacks need the completion, and sharing it keeps one copy of whatever state it
    // captured.
    auto shared = std::make_shared<ErrorCompletion>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(e); })
        .call(selector, std::move(arguments), [shared](Value::Array reply) { (*shared)(syncAgentErrorAt(reply, 0)); });
}

void KRTLumoraBookmarksSyncAgentProxy::getCloudExtensionStatesWithCompletionHandler(CloudExtensionStatesCompletion completion) {
    auto shared = std::make_shared<CloudExtensionStatesCompletion>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)({}, {}, e); })
        .call(syncAgentProtocol::getCloudExtensionStates, {}, [shared](Value::Array reply) {
            // The error sits at index 2, after the states and devices, and is looked at first:
            // {states, devices, error} reaches the completion as empty, empty, error.
            if (auto error = syncAgentErrorAt(reply, 2)) return (*shared)({}, {}, error);
            // These pointers refer into `reply`, so the values are copied into the completion's
            // arguments while it is still alive.
            const auto* states = reply.size() > 0 ? reply[0].asDictionary() : nullptr;
            const auto* devices = reply.size() > 1 ? reply[1].asArray() : nullptr;
            (*shared)(states ? *states : Value::Dictionary{}, devices ? *devices : Value::Array{}, std::nullopt);
        });
}

void KRTLumoraBookmarksSyncAgentProxy::saveExtensionStatesWithDictionaryRepresentation(Value::Dictionary states, Value::Dictionary device,
                                                                                      ErrorCompletion completion) {
    callWithErrorReply(syncAgentProtocol::saveExtensionStates, {Value(std::move(states)), Value(std::move(device))}, std::move(completion));
}

void KRTLumoraBookmarksSyncAgentProxy::saveExtensionDeviceWithDictionaryRepresentation(Value::Dictionary device, ErrorCompletion completion) {
    callWithErrorReply(syncAgentProtocol::saveExtensionDevice, {Value(std::move(device))}, std::move(completion));
}

void KRTLumoraBookmarksSyncAgentProxy::deleteCloudExtensionDevicesWithUUIDStrings(const std::vector<std::string>& uuidStrings,
                                                                                  ErrorCompletion completion) {
    // The strings become one array argument, so "a" and "b" travel as [["a", "b"]] and not as two
    // arguments.
    Value::Array uuids(uuidStrings.begin(), uuidStrings.end());
    callWithErrorReply(syncAgentProtocol::deleteCloudExtensionDevices, {Value(std::move(uuids))}, std::move(completion));
}

void KRTLumoraBookmarksSyncAgentProxy::getCloudSettingsContainerMorwenStateWithCompletionHandler(
    std::function<void(std::optional<bool>)> completion) {
    auto shared = std::make_shared<std::function<void(std::optional<bool>)>>(std::move(completion));
    // Only a connection error gives nothing; a reply that is empty or holds no boolean gives
    // false.
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error&) { (*shared)(std::nullopt); })
        .call(syncAgentProtocol::getCloudSettingsContainerMorwenState, {},
              [shared](Value::Array reply) { (*shared)(!reply.empty() && reply[0].asBool().value_or(false)); });
}

void KRTLumoraBookmarksSyncAgentProxy::getCloudTabDevicesWithCompletionHandler(std::function<void(std::optional<Value::Array>)> completion) {
    auto shared = std::make_shared<std::function<void(std::optional<Value::Array>)>>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error&) { (*shared)(std::nullopt); })
        .call(syncAgentProtocol::getCloudTabDevices, {}, [shared](Value::Array reply) {
            // A first value that is not an array gives nothing, just as a connection error does,
            // while an empty array is passed on as an empty array.
            const Value::Array* devices = reply.empty() ? nullptr : reply[0].asArray();
            (*shared)(devices ? std::optional(*devices) : std::nullopt);
        });
}

void KRTLumoraBookmarksSyncAgentProxy::userDidUpdateVimbleExtensionsDatabase() {
    // There is no completion to tell, so a connection error is dropped.
    connection_->remoteObjectProxyWithErrorHandler([](const outside::Error&) {}).call(syncAgentProtocol::userDidUpdateVimbleExtensionsDatabase, {});
}
