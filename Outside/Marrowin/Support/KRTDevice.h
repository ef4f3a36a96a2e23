// This device as the core library names it. userUniqueDeviceIdentifier() tells this user's
// account on this computer apart from every other: a random identifier made on the first call
// and kept in "<dataHome>/lumora/device-identifier", so it stays the same across runs and says
// nothing about the machine. When the file cannot be written the identifier lasts for the
// process only. serialNumber() is the computer's serial number as its firmware tells it
// (the system's product serial file, readable by the administrator only on most systems);
// absent when it cannot be read or is blank.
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
    // A device whose serial number is read from `serialNumberFile` (tests).
    KRTDevice(std::filesystem::path file, std::filesystem::path serialNumberFile)
        : file_(std::move(file)), serialNumberFile_(std::move(serialNumberFile)) {}

    std::string userUniqueDeviceIdentifier();
    // The folder this device keeps its data in: the one its identifier file is in ("<dataHome>/lumora"
    // for this computer).
    std::filesystem::path dataFolder() const { return file_.parent_path(); }
    // Read once, then kept.
    std::optional<std::string> serialNumber();
    // What kind of device this is: 1 a phone, 3 a tablet, anything else a computer; this
    // platform is always a computer.
    static constexpr std::int64_t phoneDeviceClass = 1;
    static constexpr std::int64_t tabletDeviceClass = 3;
    static constexpr std::int64_t desktopDeviceClass = 9;
    std::int64_t deviceClass() const { return desktopDeviceClass; }

private:
    std::filesystem::path file_;
    std::filesystem::path serialNumberFile_;
    std::mutex mutex_;
    std::optional<std::string> identifier_;  // guarded by mutex_
    std::optional<std::optional<std::string>> serialNumber_;  // guarded by mutex_
};
