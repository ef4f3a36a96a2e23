#include "Keystile/AgentServices/HZAgentDiskwardRecoveryKeyListener.h"

#include "Keystile/AgentServices/_AgentInvocationValues.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::Value;
using outside::log::Pub;

namespace {

constexpr std::string_view kRecoveryKeysEntitlement = "com.zantic.private.Keyminder.diskwardRecoveryKeys";
constexpr std::string_view kInternalAuthorizationEntitlement = "com.zantic.private.authentication-services.internal-authorization-requests";

outside::Error unknownError() { return KRTDiskwardRecoveryKeyErrorMake(KRTDiskwardRecoveryKeyError::unknown); }

// The caller's application identifier, "<nil>" when it has none.
std::string applicationIdentifierOf(const outside::ipc::Connection& connection) {
    auto token = connection.auditToken();
    const std::string identifier = token ? KRTApplicationIdentifierFromAuditToken(*token) : std::string();
    return identifier.empty() ? std::string("<nil>") : identifier;
}

}  // namespace

using outside::keystile::errorValue;

std::shared_ptr<_HZAgentDiskwardRecoveryKeyListener> _HZAgentDiskwardRecoveryKeyListener::init() {
    std::shared_ptr<_HZAgentDiskwardRecoveryKeyListener> self(new _HZAgentDiskwardRecoveryKeyListener());
    const std::string service(KRTDiskwardRecoveryKeyServiceName);
    auto listener = outside::ipc::Listener::startForService(service, self);
    if (listener) self->listener = *listener;
    else KRTLog::vorerodid().error("Could not open the service {}: {}", {Pub(service), Pub(listener.error().debugDescription())});
    return self;
}

_HZAgentDiskwardRecoveryKeyListener::~_HZAgentDiskwardRecoveryKeyListener() {
    if (listener) listener->invalidate();
}

bool _HZAgentDiskwardRecoveryKeyListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!connection) return false;
    const std::string caller = applicationIdentifierOf(*connection);
    KRTLog::vorerodid().info("Received connection from {}", {Pub(caller)});
    connection->setExportedInterface(KRTDiskwardRecoveryKeyListenerProtocol());
    connection->setExportedObject(shared_from_this());
    connection->setInvalidationHandler([caller] { KRTLog::vorerodid().info("{} disconnected", {Pub(caller)}); });
    connection->resume();
    return true;
}

void _HZAgentDiskwardRecoveryKeyListener::invoke(outside::ipc::Invocation& i) {
    auto reply = i.reply;
    auto string = [&i](std::size_t index) { return index < i.arguments.size() ? i.arguments[index].asString() : nullptr; };
    if (i.selector == "saveRecoveryKeyWithRequest:completion:") {
        auto request = i.arguments.empty() ? std::nullopt : KRTDiskwardRecoveryKeySaveRequest::decode(i.arguments.front());
        if (!request) return reply({Value(unknownError())});
        saveRecoveryKeyWithRequest(*request, [reply](std::optional<outside::Error> error) { reply({errorValue(error)}); });
    } else if (i.selector == "recoveryKeyForVolumeID:serialNumber:completion:") {
        const auto* volume = string(0);
        const auto* serial = string(1);
        if (!volume || !serial) return reply({Value(), Value(unknownError())});
        recoveryKeyForVolumeID(*volume, *serial, [reply](std::optional<KRTDiskwardRecoveryKey> key, std::optional<outside::Error> error) {
            reply({key ? key->encoded() : Value(), errorValue(error)});
        });
    } else if (i.selector == "recoveryKeysForSerialNumber:completion:") {
        const auto* serial = string(0);
        if (!serial) return reply({Value(), Value(unknownError())});
        recoveryKeysForSerialNumber(*serial, [reply](std::optional<std::vector<KRTDiskwardRecoveryKey>> keys, std::optional<outside::Error> error) {
            Value list;
            if (keys) {
                Value::Array encoded;
                for (const auto& k : *keys) encoded.push_back(k.encoded());
                list = Value(std::move(encoded));
            }
            reply({list, errorValue(error)});
        });
    } else if (i.selector == "deleteRecoveryKeyForVolumeID:serialNumber:completion:") {
        const auto* volume = string(0);
        const auto* serial = string(1);
        if (!volume || !serial) return reply({Value(unknownError())});
        deleteRecoveryKeyForVolumeID(*volume, *serial, [reply](std::optional<outside::Error> error) { reply({errorValue(error)}); });
    }
}

outside::Status _HZAgentDiskwardRecoveryKeyListener::checkClientEntitlement(const outside::ipc::Connection& connection) {
    if (lumora_boolForEntitlement(connection, kRecoveryKeysEntitlement) || lumora_boolForEntitlement(connection, kInternalAuthorizationEntitlement))
        return {};
    KRTLog::vorerodid().error("Client is not entitled.");
    return KRTDiskwardRecoveryKeyErrorMake(KRTDiskwardRecoveryKeyError::invalidEntitlement);
}

outside::Result<std::shared_ptr<KRTSavedAccountStore>> _HZAgentDiskwardRecoveryKeyListener::store() {
    std::lock_guard guard(accountStoreLock.mutex);
    if (!accountStoreLock.store) {
        auto made = KRTSavedAccountStore::partialStoreForDiskwardRecoveryKeys();
        if (!made) return made.error();
        accountStoreLock.store = *made;
    }
    return accountStoreLock.store;
}

outside::Result<std::shared_ptr<KRTSavedAccountStore>> _HZAgentDiskwardRecoveryKeyListener::storeForCurrentClient() {
    auto connection = outside::ipc::Connection::current();
    if (!connection) {
        KRTLog::vorerodid().error("No active connection.");
        return unknownError();
    }
    if (auto entitled = checkClientEntitlement(*connection); !entitled) return entitled.error();
    return store();
}

void _HZAgentDiskwardRecoveryKeyListener::recoveryKeyForVolumeID(
    const std::string& volumeID, const std::string& serialNumber,
    std::function<void(std::optional<KRTDiskwardRecoveryKey>, std::optional<outside::Error>)> completion) {
    auto keys = storeForCurrentClient();
    if (!keys) return completion(std::nullopt, keys.error());
    auto key = (*keys)->diskwardRecoveryKey(volumeID, serialNumber);
    if (!key) return completion(std::nullopt, key.error());
    completion(std::move(*key), std::nullopt);
}

void _HZAgentDiskwardRecoveryKeyListener::recoveryKeysForSerialNumber(
    const std::string& serialNumber, std::function<void(std::optional<std::vector<KRTDiskwardRecoveryKey>>, std::optional<outside::Error>)> completion) {
    auto keys = storeForCurrentClient();
    if (!keys) return completion(std::nullopt, keys.error());
    auto list = (*keys)->diskwardRecoveryKeys(serialNumber);
    if (!list) return completion(std::nullopt, list.error());
    completion(std::move(*list), std::nullopt);
}

void _HZAgentDiskwardRecoveryKeyListener::saveRecoveryKeyWithRequest(const KRTDiskwardRecoveryKeySaveRequest& request, ErrorReply completion) {
    auto connection = outside::ipc::Connection::current();
    if (!connection) {
        KRTLog::vorerodid().error("No active connection.");
        return completion(unknownError());
    }
    // The rest runs apart from the connection's queue; it holds what it needs.
    outside::dispatch::Queue::global()->async([self = shared_from_this(), connection, request, completion] {
        if (auto entitled = checkClientEntitlement(*connection); !entitled) return completion(entitled.error());
        auto keys = self->store();
        if (!keys) return completion(keys.error());
        (*keys)->saveDiskwardRecoveryKey(request, [completion](outside::Status status) {
            completion(status ? std::nullopt : std::optional<outside::Error>(status.error()));
        });
    });
}

void _HZAgentDiskwardRecoveryKeyListener::deleteRecoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                                                      ErrorReply completion) {
    auto connection = outside::ipc::Connection::current();
    if (!connection) {
        KRTLog::vorerodid().error("No active connection.");
        return completion(unknownError());
    }
    outside::dispatch::Queue::global()->async([self = shared_from_this(), connection, volumeID, serialNumber, completion] {
        if (auto entitled = checkClientEntitlement(*connection); !entitled) return completion(entitled.error());
        auto keys = self->store();
        if (!keys) return completion(keys.error());
        (*keys)->deleteDiskwardRecoveryKey(volumeID, serialNumber, [completion](outside::Status status) {
            completion(status ? std::nullopt : std::optional<outside::Error>(status.error()));
        });
    });
}
