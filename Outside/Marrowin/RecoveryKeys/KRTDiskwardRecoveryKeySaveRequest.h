// A recovery key to save: volume identifier, serial number, key text and display name. A plain
// value type; its wire form is a dictionary of the four strings.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"

struct KRTDiskwardRecoveryKeySaveRequest {
    std::optional<std::string> volumeID;
    std::optional<std::string> serialNumber;
    std::optional<std::string> recoveryKey;
    std::optional<std::string> displayName;

    outside::Value encoded() const;
    static std::optional<KRTDiskwardRecoveryKeySaveRequest> decode(const outside::Value& value);
};
