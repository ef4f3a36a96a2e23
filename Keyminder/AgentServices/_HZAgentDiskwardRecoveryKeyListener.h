// The authentication agent's recovery-key service "com.zantic.Keystile.Keyminder.DiskwardRecoveryKeys":
// accepts connections, checks before every operation that the caller holds
// "com.zantic.private.Keyminder.diskwardRecoveryKeys" or
// "com.zantic.private.authentication-services.internal-authorization-requests", and serves
// save, fetch one, fetch all of a serial number and delete from the recovery-key store, which
// it makes once, at the first entitled operation. The agent creates one at start-up and keeps
// it for the life of its process.
//
// Thread-safe: messages arrive on each connection's queue; the store slot is behind one lock,
// held only while the slot is read or filled.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKey.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeySaveRequest.h"

class KRTDiskwardRecoveryKeyStore;

class _HZAgentDiskwardRecoveryKeyListener : public outside::ipc::ListenerDelegate,
                                            public std::enable_shared_from_this<_HZAgentDiskwardRecoveryKeyListener> {
public:
    using StoreFactory = std::function<outside::Result<std::shared_ptr<KRTDiskwardRecoveryKeyStore>>()>;
    using ErrorReply = std::function<void(std::optional<outside::Error>)>;
    // Whether a connection's process holds a boolean entitlement (the connection's own manifest
    // lookup unless a test replaces it).
    using EntitlementLookup = std::function<bool(const outside::ipc::Connection&, std::string_view)>;

    // Listens on the named service; the store comes from the saved-account store's recovery keys.
    static outside::Result<std::shared_ptr<_HZAgentDiskwardRecoveryKeyListener>> init();
    // The same on another service name and store (tests, tools).
    static outside::Result<std::shared_ptr<_HZAgentDiskwardRecoveryKeyListener>> initWithServiceName(
        std::string serviceName, StoreFactory storeFactory, EntitlementLookup entitlementLookup = nullptr);

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    // Each replies exactly once; outside an inter-process message (no current connection)
    // with the `unknown` error, touching no store.
    void saveRecoveryKeyWithRequest(const KRTDiskwardRecoveryKeySaveRequest& request, ErrorReply completion);
    void recoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                std::function<void(std::optional<KRTDiskwardRecoveryKey>, std::optional<outside::Error>)> completion);
    void recoveryKeysForSerialNumber(const std::string& serialNumber,
                                     std::function<void(std::optional<std::vector<KRTDiskwardRecoveryKey>>, std::optional<outside::Error>)> completion);
    void deleteRecoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber, ErrorReply completion);

    // Passes when the connection's process holds either entitlement.
    outside::Status checkClientEntitlement(const outside::ipc::Connection& connection) const;

    ~_HZAgentDiskwardRecoveryKeyListener() override;

private:
    _HZAgentDiskwardRecoveryKeyListener(StoreFactory storeFactory, EntitlementLookup entitlementLookup)
        : storeFactory_(std::move(storeFactory)), entitlementLookup_(std::move(entitlementLookup)) {}
    outside::Result<std::shared_ptr<KRTDiskwardRecoveryKeyStore>> store();
    // The store, for the calling connection only when it is entitled.
    outside::Result<std::shared_ptr<KRTDiskwardRecoveryKeyStore>> storeForCurrentClient();

    outside::ipc::Listener::Ptr listener_;
    StoreFactory storeFactory_;
    EntitlementLookup entitlementLookup_;
    std::mutex accountStoreLock_;
    // Empty until the first entitled operation fills it; then kept.
    std::shared_ptr<KRTDiskwardRecoveryKeyStore> accountStore_;
};
