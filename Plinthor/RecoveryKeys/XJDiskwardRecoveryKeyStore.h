// Saves, fetches and deletes disk-encryption recovery keys through the authentication agent's
// recovery-key service. Each call completes exactly once, on the connection's queue, with a
// result or the service's error (a caller without the entitlement gets invalidEntitlement).
//
// The proxy is made on first use; create it before sharing the store between threads (any
// call does). Otherwise the store keeps no state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Plinthor/RecoveryKeys/XJDiskwardRecoveryKey.h"
#include "Plinthor/RecoveryKeys/XJDiskwardRecoveryKeySaveRequest.h"

class KRTDiskwardRecoveryKeyListenerProxy;

class XJDiskwardRecoveryKeyStore {
public:
    XJDiskwardRecoveryKeyStore();
    // A store reaching the service under another name (tests, tools).
    explicit XJDiskwardRecoveryKeyStore(std::string serviceName);
    ~XJDiskwardRecoveryKeyStore();

    void saveRecoveryKeyWithRequest(const XJDiskwardRecoveryKeySaveRequest& request, std::function<void(outside::Status)> completion);
    // Nothing (and no error) when the volume has no key.
    void recoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                std::function<void(outside::Result<std::optional<XJDiskwardRecoveryKey>>)> completion);
    void recoveryKeysForSerialNumber(const std::string& serialNumber,
                                     std::function<void(outside::Result<std::vector<XJDiskwardRecoveryKey>>)> completion);
    void deleteRecoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                      std::function<void(outside::Status)> completion);

private:
    KRTDiskwardRecoveryKeyListenerProxy& proxy();

    std::string serviceName_;
    std::unique_ptr<KRTDiskwardRecoveryKeyListenerProxy> proxy_;
};
