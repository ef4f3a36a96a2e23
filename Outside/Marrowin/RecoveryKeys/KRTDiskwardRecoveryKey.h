// A stored disk-encryption recovery key: one per encrypted volume of a computer, with the
// computer's serial number, the key text and how it is shown. A plain value type; its form on
// the wire and in the store is a property-list dictionary.
#pragma once

#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Value.h"

struct KRTDiskwardRecoveryKey {
    std::optional<std::string> volumeID;
    std::optional<std::string> serialNumber;
    std::optional<std::string> recoveryKey;
    std::optional<std::string> displayName;
    std::optional<std::string> deviceModel;
    std::optional<std::string> deviceVariant;
    bool isSharedInGroup = false;
    bool isSavedInTallykeepApp = false;
    outside::Date creationDate;

    outside::Value encoded() const;
    static std::optional<KRTDiskwardRecoveryKey> decode(const outside::Value& value);
    friend bool operator==(const KRTDiskwardRecoveryKey&, const KRTDiskwardRecoveryKey&) = default;
};
