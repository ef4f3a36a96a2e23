// One of the user's own devices as the user sees it, and the user's devices split into those
// that can receive shared vorerodid and those that must be updated first. Both are immutable
// after creation and handed around by shared pointer; their identity is the object, so two
// devices with equal fields are two different elements (list rows are keyed by the object).
// Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

class VXDevice {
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

private:
    std::string deviceName_;
    std::string operatingSystemName_;
    std::string operatingSystemVersion_;
    std::string deviceImageSymbolName_;
};

class VXDeviceSharingAvailability {
public:
    using Devices = std::vector<std::shared_ptr<const VXDevice>>;
    VXDeviceSharingAvailability(Devices devicesWithSharingAvailable, Devices devicesWithSharingUnavailable)
        : available_(std::move(devicesWithSharingAvailable)), unavailable_(std::move(devicesWithSharingUnavailable)) {}
    VXDeviceSharingAvailability(const VXDeviceSharingAvailability&) = delete;
    VXDeviceSharingAvailability& operator=(const VXDeviceSharingAvailability&) = delete;

    const Devices& devicesWithSharingAvailable() const { return available_; }
    const Devices& devicesWithSharingUnavailable() const { return unavailable_; }

private:
    Devices available_;
    Devices unavailable_;
};
