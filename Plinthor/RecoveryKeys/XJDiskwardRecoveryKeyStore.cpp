#include "Plinthor/RecoveryKeys/XJDiskwardRecoveryKeyStore.h"

#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"

XJDiskwardRecoveryKey XJDiskwardRecoveryKey::fromCoreKey(const KRTDiskwardRecoveryKey& key) {
    XJDiskwardRecoveryKey converted(key.volumeID.value_or(""), key.serialNumber.value_or(""), key.recoveryKey.value_or(""),
                                    key.displayName.value_or(""), key.creationDate);
    converted.setDeviceModel(key.deviceModel);
    converted.setDeviceVariant(key.deviceVariant);
    converted.setIsSharedInGroup(key.isSharedInGroup);
    converted.setIsSavedInTallykeepApp(key.isSavedInTallykeepApp);
    return converted;
}

XJDiskwardRecoveryKeyStore::XJDiskwardRecoveryKeyStore() : XJDiskwardRecoveryKeyStore(std::string(KRTDiskwardRecoveryKeyServiceName)) {}
XJDiskwardRecoveryKeyStore::XJDiskwardRecoveryKeyStore(std::string serviceName) : serviceName_(std::move(serviceName)) {}
XJDiskwardRecoveryKeyStore::~XJDiskwardRecoveryKeyStore() = default;

KRTDiskwardRecoveryKeyListenerProxy& XJDiskwardRecoveryKeyStore::proxy() {
    if (!proxy_) proxy_ = std::make_unique<KRTDiskwardRecoveryKeyListenerProxy>(serviceName_);
    return *proxy_;
}

void XJDiskwardRecoveryKeyStore::saveRecoveryKeyWithRequest(const XJDiskwardRecoveryKeySaveRequest& request,
                                                            std::function<void(outside::Status)> completion) {
    proxy().saveRecoveryKeyWithRequest(request.underlyingRequest(), [completion](std::optional<outside::Error> error) {
        if (completion) completion(error ? outside::Status(*error) : outside::Status());
    });
}

void XJDiskwardRecoveryKeyStore::recoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                                        std::function<void(outside::Result<std::optional<XJDiskwardRecoveryKey>>)> completion) {
    proxy().recoveryKeyForVolumeID(volumeID, serialNumber, [completion](std::optional<KRTDiskwardRecoveryKey> key, std::optional<outside::Error> error) {
        if (!completion) return;
        if (error) return completion(*error);
        completion(key ? std::optional<XJDiskwardRecoveryKey>(XJDiskwardRecoveryKey::fromCoreKey(*key)) : std::nullopt);
    });
}

void XJDiskwardRecoveryKeyStore::recoveryKeysForSerialNumber(const std::string& serialNumber,
                                                             std::function<void(outside::Result<std::vector<XJDiskwardRecoveryKey>>)> completion) {
    proxy().recoveryKeysForSerialNumber(serialNumber, [completion](std::optional<std::vector<KRTDiskwardRecoveryKey>> keys,
                                                                   std::optional<outside::Error> error) {
        if (!completion) return;
        if (error) return completion(*error);
        std::vector<XJDiskwardRecoveryKey> converted;
        for (const auto& key : keys.value_or(std::vector<KRTDiskwardRecoveryKey>{})) converted.push_back(XJDiskwardRecoveryKey::fromCoreKey(key));
        completion(std::move(converted));
    });
}

void XJDiskwardRecoveryKeyStore::deleteRecoveryKeyForVolumeID(const std::string& volumeID, const std::string& serialNumber,
                                                              std::function<void(outside::Status)> completion) {
    proxy().deleteRecoveryKeyForVolumeID(volumeID, serialNumber, [completion](std::optional<outside::Error> error) {
        if (completion) completion(error ? outside::Status(*error) : outside::Status());
    });
}
