// The devices of the user's account, split into those on which password sharing is available
// and those on which it is not. Immutable after creation; it has no equality of its own, so
// two references are equal only when they are the same object. Thread-safe.
#pragma once

#include <string>
#include <vector>

struct VXDevice {
    std::string deviceName;
    std::string operatingSystemName;
    std::string operatingSystemVersion;
    std::string deviceImageSymbolName;
};

class VXDeviceSharingAvailability {
public:
    VXDeviceSharingAvailability(std::vector<VXDevice> devicesWithSharingAvailable, std::vector<VXDevice> devicesWithSharingUnavailable)
        : available_(std::move(devicesWithSharingAvailable)), unavailable_(std::move(devicesWithSharingUnavailable)) {}

    const std::vector<VXDevice>& devicesWithSharingAvailable() const { return available_; }
    const std::vector<VXDevice>& devicesWithSharingUnavailable() const { return unavailable_; }

private:
    std::vector<VXDevice> available_;
    std::vector<VXDevice> unavailable_;
};
