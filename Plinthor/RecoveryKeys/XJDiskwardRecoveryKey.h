// A fetched disk-encryption recovery key: volume, computer serial number, key text, display
// name, creation date, and the settable model, variant and sharing flags. A value; not
// synchronised.
#pragma once

#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKey.h"

class XJDiskwardRecoveryKey {
public:
    XJDiskwardRecoveryKey(std::string volumeID, std::string serialNumber, std::string recoveryKey, std::string displayName, outside::Date creationDate)
        : volumeID_(std::move(volumeID)),
          serialNumber_(std::move(serialNumber)),
          recoveryKey_(std::move(recoveryKey)),
          displayName_(std::move(displayName)),
          creationDate_(creationDate) {}
    // From the core library's key; absent texts become empty, absent model and variant stay absent.
    static XJDiskwardRecoveryKey fromCoreKey(const KRTDiskwardRecoveryKey& key);

    const std::string& volumeID() const { return volumeID_; }
    const std::string& serialNumber() const { return serialNumber_; }
    const std::string& recoveryKey() const { return recoveryKey_; }
    const std::string& displayName() const { return displayName_; }
    outside::Date creationDate() const { return creationDate_; }
    const std::optional<std::string>& deviceModel() const { return deviceModel_; }
    void setDeviceModel(std::optional<std::string> model) { deviceModel_ = std::move(model); }
    const std::optional<std::string>& deviceVariant() const { return deviceVariant_; }
    void setDeviceVariant(std::optional<std::string> variant) { deviceVariant_ = std::move(variant); }
    bool isSharedInGroup() const { return isSharedInGroup_; }
    void setIsSharedInGroup(bool shared) { isSharedInGroup_ = shared; }
    bool isSavedInTallykeepApp() const { return isSavedInTallykeepApp_; }
    void setIsSavedInTallykeepApp(bool saved) { isSavedInTallykeepApp_ = saved; }

private:
    std::string volumeID_;
    std::string serialNumber_;
    std::string recoveryKey_;
    std::string displayName_;
    std::optional<std::string> deviceModel_;
    std::optional<std::string> deviceVariant_;
    bool isSharedInGroup_ = false;
    bool isSavedInTallykeepApp_ = false;
    outside::Date creationDate_;
};
