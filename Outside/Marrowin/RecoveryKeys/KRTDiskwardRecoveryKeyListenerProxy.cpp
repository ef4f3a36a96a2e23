/*
 * Sends each recovery-key operation as a message over one connection and turns the reply into
 * typed values. The method names registered in the protocol are repeated in the calls and must
 * match them. Each operation gives its completion to both an error handler, for connection
 * failures, and a reply handler, which looks for an error in the last reply value before it reads
 * a result.
 */
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"

using outside::Value;

namespace {

// Reads the error from the last reply value. An empty reply, or a last value that is not an error,
// counts as success.
std::optional<outside::Error> errorIn(const Value::Array& reply) {
    if (reply.empty()) return std::nullopt;
    if (auto e = reply.back().asError()) return *e;
    return std::nullopt;
}

}  // namespace

const std::shared_ptr<const outside::ipc::Interface>& KRTDiskwardRecoveryKeyListenerProtocol() {
    // Built once, on first use, and then shared by all callers; C++ makes the initialisation of a
    // local static thread-safe.
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make("KRTDiskwardRecoveryKeyListenerProtocol");
        // The number matches the values sent ahead of the completion: 1 for the request here, 2
        // where a volume identifier and a serial number are passed.
        p->addMethod("saveRecoveryKeyWithRequest:completion:", 1, true)
            .addMethod("recoveryKeyForVolumeID:serialNumber:completion:", 2, true)
            .addMethod("recoveryKeysForSerialNumber:completion:", 1, true)
            .addMethod("deleteRecoveryKeyForVolumeID:serialNumber:completion:", 2, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

KRTDiskwardRecoveryKeyListenerProxy::KRTDiskwardRecoveryKeyListenerProxy()
    : KRTDiskwardRecoveryKeyListenerProxy(std::string(KRTDiskwardRecoveryKeyServiceName)) {}

KRTDiskwardRecoveryKeyListenerProxy::KRTDiskwardRecoveryKeyListenerProxy(std::string serviceName)
    : connection_(outside::ipc::Connection::makeForService(std::move(serviceName))) {
    // The interface is set before resume so that the connection does not start without it.
    connection_->setRemoteObjectInterface(KRTDiskwardRecoveryKeyListenerProtocol());
    connection_->resume();
}

// The handlers capture only the shared completion, not this object, so one that runs after the
// proxy is gone touches none of its members.
KRTDiskwardRecoveryKeyListenerProxy::~KRTDiskwardRecoveryKeyListenerProxy() { connection_->invalidate(); }

void KRTDiskwardRecoveryKeyListenerProxy::saveRecoveryKeyWithRequest(const KRTDiskwardRecoveryKeySaveRequest& request, ErrorCompletion completion) {
    // The completion is moved to shared storage because two handlers need it, and either may be
    // the one that runs.
    auto shared = std::make_shared<ErrorCompletion>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(e); })
        .call("saveRecoveryKeyWithRequest:completion:", {request.encoded()}, [shared](Value::Array reply) { (*shared)(errorIn(reply)); });
}

void KRTDiskwardRecoveryKeyListenerProxy::recoveryKeyForVolumeID(
    const std::string& volumeID, const std::string& serialNumber,
    std::function<void(std::optional<KRTDiskwardRecoveryKey>, std::optional<outside::Error>)> completion) {
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(std::nullopt, e); })
        .call("recoveryKeyForVolumeID:serialNumber:completion:", {Value(volumeID), Value(serialNumber)}, [shared](Value::Array reply) {
            // The error is tested first, so a key that came with an error is not delivered.
            // Without an error, an empty reply or a first value that is not a dictionary gives
            // neither key nor error, which callers must read as "no such key".
            if (auto error = errorIn(reply)) return (*shared)(std::nullopt, error);
            (*shared)(reply.empty() ? std::nullopt : KRTDiskwardRecoveryKey::decode(reply.front()), std::nullopt);
        });
}

void KRTDiskwardRecoveryKeyListenerProxy::recoveryKeysForSerialNumber(
    const std::string& serialNumber, std::function<void(std::optional<std::vector<KRTDiskwardRecoveryKey>>, std::optional<outside::Error>)> completion) {
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(std::nullopt, e); })
        .call("recoveryKeysForSerialNumber:completion:", {Value(serialNumber)}, [shared](Value::Array reply) {
            if (auto error = errorIn(reply)) return (*shared)(std::nullopt, error);
            std::vector<KRTDiskwardRecoveryKey> keys;
            // A reply whose first value is not an array ends as an empty list without an error.
            if (!reply.empty() && reply.front().asArray()) {
                for (const auto& v : *reply.front().asArray()) {
                    // Entries that cannot be decoded are dropped and the rest still delivered, so
                    // the list can be shorter than the one sent.
                    if (auto key = KRTDiskwardRecoveryKey::decode(v)) keys.push_back(std::move(*key));
                }
            }
            (*shared)(std::move(keys), std::nullopt);
        });
}

void KRTDiskwardRecoveryKeyListenerProxy::deleteRecoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                                                      ErrorCompletion completion) {
    auto shared = std::make_shared<ErrorCompletion>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(e); })
        .call("deleteRecoveryKeyForVolumeID:serialNumber:completion:", {Value(volumeID), Value(serialNumber)},
              [shared](Value::Array reply) { (*shared)(errorIn(reply)); });
}
