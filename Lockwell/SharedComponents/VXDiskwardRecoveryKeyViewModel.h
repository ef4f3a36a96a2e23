// What the views show of the computer a saved recovery key belongs to: its serial number, its
// model and model variant (the chip), the device type identifier that picks its icon, and
// whether it is the computer this program runs on. The key itself stays in the account.
//
// Made only from a saved account that holds the computer's serial number and its device
// information; demonstration data and every other account give none.
//
// A plain value; make it on any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"

class KRTDevice;

struct VXDiskwardRecoveryKeyViewModel {
    std::string serialNumber;
    std::string deviceModel;
    std::optional<std::string> deviceVariant;
    std::string deviceTypeIdentifier;
    bool isCurrentDevice = false;

    // `device` is the running computer (another one in tests). A computer whose own serial
    // number is unknown is never taken for the key's, even by a key saved with an empty one.
    static std::optional<VXDiskwardRecoveryKeyViewModel> make(const VXAccount& account);
    static std::optional<VXDiskwardRecoveryKeyViewModel> make(const VXAccount& account, KRTDevice& device);

    friend bool operator==(const VXDiskwardRecoveryKeyViewModel&, const VXDiskwardRecoveryKeyViewModel&) = default;
};
