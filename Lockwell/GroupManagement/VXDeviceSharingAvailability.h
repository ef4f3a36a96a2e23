// One of the user's own devices as the user sees it, and the user's devices split into those
// that can receive shared vorerodid and those that must be updated first. Both are immutable
// after creation and handed around by shared pointer; their identity is the object, so two
// devices with equal fields are two different elements (list rows are keyed by the object).
//
// Both belong to the library's object-runtime interface: each class is registered under its
// name with its class object, whose initialiser other modules reach by selector
// ("initWithDeviceName:operatingSystemName:operatingSystemVersion:deviceImageSymbolName:",
// "initWithDevicesWithSharingAvailable:devicesWithSharingUnavailable:"), and each object
// answers its getters by selector through perform().
//
// Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/ClassMessages.h"

class VXDevice;
class VXDeviceSharingAvailability;

// The class object of VXDevice: its initialiser.
class VXDeviceClass {
public:
    virtual ~VXDeviceClass() = default;
    virtual std::shared_ptr<const VXDevice> initWithDeviceName(const std::string& deviceName, const std::string& operatingSystemName,
                                                               const std::string& operatingSystemVersion,
                                                               const std::string& deviceImageSymbolName) const;
};

class VXDevice : public outside::runtime::ClassOperations<VXDeviceClass> {
public:
    VXDevice(std::string deviceName, std::string operatingSystemName, std::string operatingSystemVersion, std::string deviceImageSymbolName)
        : deviceName_(std::move(deviceName)),
          operatingSystemName_(std::move(operatingSystemName)),
          operatingSystemVersion_(std::move(operatingSystemVersion)),
          deviceImageSymbolName_(std::move(deviceImageSymbolName)) {}
    VXDevice(const VXDevice&) = delete;
    VXDevice& operator=(const VXDevice&) = delete;

    const std::string& deviceName() const { return deviceName_; }
    const std::string& operatingSystemName() const { return operatingSystemName_; }
    // As the account service reports it (for example 17.4.1); not normalised.
    const std::string& operatingSystemVersion() const { return operatingSystemVersion_; }
    const std::string& deviceImageSymbolName() const { return deviceImageSymbolName_; }
    // The element identity list views use: the object itself.
    const VXDevice* id() const { return this; }

    // A getter of this device by its selector ("deviceName" and so on).
    outside::runtime::MessageReply perform(std::string_view selector, const outside::runtime::MessageArguments& arguments = {}) const;

private:
    std::string deviceName_;
    std::string operatingSystemName_;
    std::string operatingSystemVersion_;
    std::string deviceImageSymbolName_;
};

using VXDevices = std::vector<std::shared_ptr<const VXDevice>>;

// The class object of VXDeviceSharingAvailability: its initialiser.
class VXDeviceSharingAvailabilityClass {
public:
    virtual ~VXDeviceSharingAvailabilityClass() = default;
    virtual std::shared_ptr<VXDeviceSharingAvailability> initWithDevicesWithSharingAvailable(const VXDevices& devicesWithSharingAvailable,
                                                                                           const VXDevices& devicesWithSharingUnavailable) const;
};

class VXDeviceSharingAvailability : public outside::runtime::ClassOperations<VXDeviceSharingAvailabilityClass> {
public:
    using Devices = VXDevices;
    VXDeviceSharingAvailability(Devices devicesWithSharingAvailable, Devices devicesWithSharingUnavailable)
        : available_(std::move(devicesWithSharingAvailable)), unavailable_(std::move(devicesWithSharingUnavailable)) {}
    VXDeviceSharingAvailability(const VXDeviceSharingAvailability&) = delete;
    VXDeviceSharingAvailability& operator=(const VXDeviceSharingAvailability&) = delete;

    const Devices& devicesWithSharingAvailable() const { return available_; }
    const Devices& devicesWithSharingUnavailable() const { return unavailable_; }

    // A getter of this answer by its selector ("devicesWithSharingAvailable" and so on).
    outside::runtime::MessageReply perform(std::string_view selector, const outside::runtime::MessageArguments& arguments = {}) const;

private:
    Devices available_;
    Devices unavailable_;
};
