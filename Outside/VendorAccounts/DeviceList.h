// The account service's list of the devices signed in to an account, and the uniform type of
// a device model code (the desktop's icon service, outside::desktop::symbolNameForDeviceType,
// gives the symbol of that type).
//
// The list is kept beside the primary account, as devices.json in the store's directory:
//   {"altDSID": "...", "devices": [{"displayName": "Ada's Laptop", "modelCode": "Laptop3,1",
//     "operatingSystemName": "halvoOS", "operatingSystemVersion": "14.2",
//     "lastUpdated": "2026-12-01T10:00:00Z"}, ...]}
// Every field of a device may be absent. The list answers only for the primary account (and
// only when "altDSID", if the file has one, names it); no file is an empty list; a file
// without "devices" is a response without a device list; a file that does not parse, or is
// larger than 1 MiB, is Malformed.
//
// Thread-safe; the controller answers once, on a global queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::vendoraccounts {

struct RemoteDevice {
    std::optional<std::string> displayName;
    std::optional<std::string> modelCode;
    std::optional<std::string> operatingSystemName;
    std::optional<std::string> operatingSystemVersion;
    std::optional<Date> lastUpdated;
    // For logs: which fields are there, never their values (names may name the user).
    std::string description() const;
};

struct DeviceListRequestContext {
    std::string altDSID;
    std::vector<std::string> operatingSystems;
};

struct DeviceListResponse {
    std::optional<std::vector<RemoteDevice>> devices;
};

class AuthenticationController {
public:
    using Completion = std::function<void(std::optional<DeviceListResponse>, std::optional<Error>)>;
    explicit AuthenticationController(std::shared_ptr<VendorAccountStore> store = VendorAccountStore::defaultStore());

    static std::filesystem::path devicesFile(const VendorAccountStore& store) { return store.directory() / "devices.json"; }

    void fetchDeviceListWithContext(DeviceListRequestContext context, Completion completion) const;

private:
    std::shared_ptr<VendorAccountStore> store_;
};

// The uniform type identifier of a device model code ("Phone15,2" →
// "com.zantic.computer.handset"), by the code's family (the letters before the first digit);
// none for a family the service does not know or a code without a number.
std::optional<std::string> uniformTypeIdentifierForDeviceModelCode(const std::string& modelCode);

}  // namespace outside::vendoraccounts
