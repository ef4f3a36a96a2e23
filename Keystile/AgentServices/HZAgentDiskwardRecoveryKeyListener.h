// The authentication agent's recovery-key service "com.zantic.Keystile.Keyminder.DiskwardRecoveryKeys":
// accepts connections, checks before every operation that the caller holds
// "com.zantic.private.Keyminder.diskwardRecoveryKeys" or
// "com.zantic.private.authentication-services.internal-authorization-requests", and serves
// save, fetch one, fetch all of a serial number and delete from the saved-account store limited
// to recovery keys, which it makes once, at the first entitled operation. The agent creates one
// at start-up and keeps it for the life of its process.
//
// Thread-safe: messages arrive on each connection's queue; the store slot is behind one lock,
// held only while the slot is read or filled.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKey.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeySaveRequest.h"

class KRTSavedAccountStore;

class _HZAgentDiskwardRecoveryKeyListener : public outside::ipc::ListenerDelegate,
                                            public outside::ipc::ExportedObject,
                                            public std::enable_shared_from_this<_HZAgentDiskwardRecoveryKeyListener> {
public:
    using ErrorReply = std::function<void(std::optional<outside::Error>)>;

    // Listens on the named service. A service that cannot be opened is logged and the listener
    // made all the same (it then serves nobody), as the agent keeps each of its services
    // whatever became of its start.
    static std::shared_ptr<_HZAgentDiskwardRecoveryKeyListener> init();

    // Every connection is accepted with the listener itself as its exported object.
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    // The protocol's four messages as a connection delivers them; arguments of the wrong kind
    // are answered with the `unknown` error before any method runs.
    void invoke(outside::ipc::Invocation& invocation) override;

    // Each replies exactly once; outside an inter-process message (no current connection)
    // with the `unknown` error, touching no store.
    void saveRecoveryKeyWithRequest(const KRTDiskwardRecoveryKeySaveRequest& request, ErrorReply completion);
    void recoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                std::function<void(std::optional<KRTDiskwardRecoveryKey>, std::optional<outside::Error>)> completion);
    void recoveryKeysForSerialNumber(const std::string& serialNumber,
                                     std::function<void(std::optional<std::vector<KRTDiskwardRecoveryKey>>, std::optional<outside::Error>)> completion);
    void deleteRecoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber, ErrorReply completion);

    ~_HZAgentDiskwardRecoveryKeyListener() override;

private:
    // Whether the service was opened (for tests, through the friend).
    friend struct _HZAgentListenerTesting;
    bool isListening() const { return listener != nullptr; }
    _HZAgentDiskwardRecoveryKeyListener() = default;
    // Passes when the connection's process holds either entitlement.
    static outside::Status checkClientEntitlement(const outside::ipc::Connection& connection);
    outside::Result<std::shared_ptr<KRTSavedAccountStore>> store();
    // The store, for the calling connection only when it is entitled.
    outside::Result<std::shared_ptr<KRTSavedAccountStore>> storeForCurrentClient();

    outside::ipc::Listener::Ptr listener;
    // The lock and the store it owns: empty until the first entitled operation fills it; then kept.
    struct AccountStoreLock {
        std::mutex mutex;
        std::shared_ptr<KRTSavedAccountStore> store;
    } accountStoreLock;
};
