// The devices of the signed-in account with their sharing availability. The account's device
// list is kept by the vendor account stand-in as `<dataHome>/lumora/vendor-accounts/devices.json`:
//
//   {"devices": [{"deviceName": "Ada's Laptop", "operatingSystemName": "Linux",
//                 "operatingSystemVersion": "6.1", "deviceImageSymbolName": "laptopcomputer",
//                 "supportsSharing": true}]}
//
// No file means no other devices (two empty lists); a file that does not parse, or is larger
// than 1 MiB, is an error (com.zantic.Lockwell.VXDeviceProvider). The file is read on a global
// queue; the completion is called exactly once, on that queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Outside/Base/Error.h"

class VXDeviceProvider {
public:
    using Completion = std::function<void(std::shared_ptr<VXDeviceSharingAvailability>, std::optional<outside::Error>)>;

    static void fetchListsOfSharingDevicesSeparatedByAvailability(Completion completion);
    static std::filesystem::path devicesFile();
};
