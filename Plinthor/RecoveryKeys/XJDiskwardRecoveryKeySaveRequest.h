// A recovery key to save, around the core library's request. Absent values read as "".
#pragma once

#include <string>

#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeySaveRequest.h"

class XJDiskwardRecoveryKeySaveRequest {
public:
    XJDiskwardRecoveryKeySaveRequest(std::string volumeID, std::string serialNumber, std::string recoveryKey, std::string displayName)
        : underlying_{std::move(volumeID), std::move(serialNumber), std::move(recoveryKey), std::move(displayName)} {}

    std::string volumeID() const { return underlying_.volumeID.value_or(""); }
    std::string serialNumber() const { return underlying_.serialNumber.value_or(""); }
    std::string recoveryKey() const { return underlying_.recoveryKey.value_or(""); }
    std::string displayName() const { return underlying_.displayName.value_or(""); }
    const KRTDiskwardRecoveryKeySaveRequest& underlyingRequest() const { return underlying_; }

private:
    KRTDiskwardRecoveryKeySaveRequest underlying_;
};
