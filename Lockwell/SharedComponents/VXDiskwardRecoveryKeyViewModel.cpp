/*
 * Makes the view model by early exits: the account needs a saved record, and the record both a
 * serial number and device information.
 */
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"

#include "Outside/Marrowin/Support/KRTDevice.h"

std::optional<VXDiskwardRecoveryKeyViewModel> VXDiskwardRecoveryKeyViewModel::make(const VXAccount& account) {
    return make(account, KRTDevice::currentDevice());
}

std::optional<VXDiskwardRecoveryKeyViewModel> VXDiskwardRecoveryKeyViewModel::make(const VXAccount& account, KRTDevice& device) {
    const KRTSavedAccount* record = account.savedAccountRecord();
    if (!record) return std::nullopt;
    const auto& serialNumber = record->recoveryKeySerialNumber();
    if (!serialNumber) return std::nullopt;
    const auto& info = record->diskwardRecoveryKeyDeviceInfo();
    if (!info) return std::nullopt;
    const auto current = device.serialNumber();
    // A missing model or identifier becomes an empty string, while a missing variant stays absent.
    // `current &&` guards the dereference when the computer's own serial number is unknown.
    return VXDiskwardRecoveryKeyViewModel{*serialNumber, info->model.value_or(""), info->variant,
                                          info->deviceTypeIdentifier.value_or(""), current && *current == *serialNumber};
}
