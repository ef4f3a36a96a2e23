// Which of the user's own devices can receive shared vorerodid. Asks the vendor account
// service for the devices signed in to the primary account (on "brisOS" and "halvoOS"), keeps
// those updated within the last 180 days that report a name, a system and a readable major
// version, and splits them by the system's threshold: "brisOS" from 17 and "halvoOS" from 14
// can, lower versions cannot; any other system (letter case counts) is dropped. Both lists keep
// the service's order. Devices skipped for a missing date or missing fields are logged with
// the whole record, in a private placeholder: the values are written only where private
// logging is on.
//
// Failures: couldNotGetPrimaryAccountInfo (code 0) without a primary account or its altDSID;
// couldNotGetRemoteDeviceListInfo (code 1) when the service gives no response or no list; an
// error of the service is passed on unchanged. A failure delivers no partial result.
//
// Nothing is cached: each call asks again. The library's own callers await the fetch
// (`fetchListsOfSharingDevicesSeparatedByAvailability()`, a task whose result is the
// availability or the error: failures travel in the value here, where the platform's awaiting
// form throws). The completion form, which the object runtime reaches, starts that task and
// calls its completion (optional) exactly once with what it gave, on a global queue, never on
// the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Task.h"

namespace outside::vendoraccounts {
struct RemoteDevice;
}

enum class VXDeviceProviderError : std::int64_t { couldNotGetPrimaryAccountInfo = 0, couldNotGetRemoteDeviceListInfo = 1 };
inline constexpr std::string_view VXDeviceProviderErrorDomain = "VXDeviceProviderError";

using VXDeviceProviderCompletion = std::function<void(std::shared_ptr<VXDeviceSharingAvailability>, std::optional<outside::Error>)>;

// The class object of VXDeviceProvider, registered under the class's name: the fetch, reached
// by the selector "fetchListsOfSharingDevicesSeparatedByAvailability:" too.
class VXDeviceProviderClass {
public:
    virtual ~VXDeviceProviderClass() = default;
    virtual void fetchListsOfSharingDevicesSeparatedByAvailability(const VXDeviceProviderCompletion& completion) const;
};

class VXDeviceProvider : public outside::runtime::ClassOperations<VXDeviceProviderClass> {
public:
    using Completion = VXDeviceProviderCompletion;

    // No state: the plain initialiser makes an empty object.
    VXDeviceProvider() = default;

    static void fetchListsOfSharingDevicesSeparatedByAvailability(Completion completion) {
        classObject().fetchListsOfSharingDevicesSeparatedByAvailability(completion);
    }
    // The fetch itself: runs on a global queue from its first step and ends there.
    using Availability = outside::Result<std::shared_ptr<VXDeviceSharingAvailability>>;
    static outside::dispatch::Task<Availability> fetchListsOfSharingDevicesSeparatedByAvailability();
    // Where the vendor account service keeps the primary account's device list.
    static std::filesystem::path devicesFile();

    // The oldest last update a listed device may have: 180 days before `now` in the user's
    // calendar (the same clock time), the distant past when the calendar cannot say.
    static outside::Date oldestSharingDeviceUpdate(outside::Date now);
    // The devices of a service's list split as above, with `cutOff` the oldest last update kept.
    static std::shared_ptr<VXDeviceSharingAvailability> separatedByAvailability(const std::vector<outside::vendoraccounts::RemoteDevice>& devices,
                                                                                outside::Date cutOff);
    // The first non-empty piece of the version text between dots, read as a signed 64-bit
    // decimal (an optional sign, then digits only); none when there is no such piece.
    static std::optional<std::int64_t> majorOperatingSystemVersion(const outside::vendoraccounts::RemoteDevice& device);
    // The symbol of the device's model; the phone's when it cannot be found.
    static std::string deviceImageSymbolName(const outside::vendoraccounts::RemoteDevice& device);
    static constexpr const char* kPhoneSymbolName = "phone";
};
