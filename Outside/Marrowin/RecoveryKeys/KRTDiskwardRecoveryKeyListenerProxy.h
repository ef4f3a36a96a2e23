// The client side of the agent's recovery-key service "com.zantic.Keystile.Keyminder.DiskwardRecoveryKeys"
// (KRTDiskwardRecoveryKeyListenerProtocol): save, fetch one, fetch all of a serial number,
// delete. Every completion runs exactly once, on the connection's queue; a service that cannot
// be reached answers with the connection's error.
//
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKey.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeySaveRequest.h"

namespace outside::ipc {
class Connection;
class Interface;
}  // namespace outside::ipc

inline constexpr std::string_view KRTDiskwardRecoveryKeyServiceName = "com.zantic.Keystile.Keyminder.DiskwardRecoveryKeys";

// The protocol both sides speak; each reply's last argument is an error or null.
const std::shared_ptr<const outside::ipc::Interface>& KRTDiskwardRecoveryKeyListenerProtocol();

class KRTDiskwardRecoveryKeyListenerProxy {
public:
    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;

    KRTDiskwardRecoveryKeyListenerProxy();
    explicit KRTDiskwardRecoveryKeyListenerProxy(std::string serviceName);
    ~KRTDiskwardRecoveryKeyListenerProxy();

    void saveRecoveryKeyWithRequest(const KRTDiskwardRecoveryKeySaveRequest& request, ErrorCompletion completion);
    void recoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                std::function<void(std::optional<KRTDiskwardRecoveryKey>, std::optional<outside::Error>)> completion);
    void recoveryKeysForSerialNumber(const std::string& serialNumber,
                                     std::function<void(std::optional<std::vector<KRTDiskwardRecoveryKey>>, std::optional<outside::Error>)> completion);
    void deleteRecoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber, ErrorCompletion completion);

private:
    std::shared_ptr<outside::ipc::Connection> connection_;
};
