// This device as the core library names it. userUniqueDeviceIdentifier() tells this user's
// account on this computer apart from every other: a random identifier made on the first call
// and kept in "<dataHome>/lumora/device-identifier", so it stays the same across runs and says
// nothing about the machine. When the file cannot be written the identifier lasts for the
// process only.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

class KRTDevice {
public:
    static KRTDevice& currentDevice();
    // A device whose identifier is kept in `file` (tests).
    explicit KRTDevice(std::filesystem::path file) : file_(std::move(file)) {}

    std::string userUniqueDeviceIdentifier();
    // What kind of device this is: 1 a phone, 3 a tablet, anything else a computer; this
    // platform is always a computer.
    static constexpr std::int64_t phoneDeviceClass = 1;
    static constexpr std::int64_t tabletDeviceClass = 3;
    static constexpr std::int64_t desktopDeviceClass = 9;
    std::int64_t deviceClass() const { return desktopDeviceClass; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::optional<std::string> identifier_;  // guarded by mutex_
};
