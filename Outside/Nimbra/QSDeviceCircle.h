// The device circle of an account: the record server keeps one "metadata_device_type" record
// per device of the account in the "metadata_zone" of the account's private database in each
// container the device uses, with the device's operating system and program versions. A
// container given a device description tells the server once, before its first request to
// the private database (and again in every new process, so changed versions are written);
// the server writes the record only when something changed. Devices read the circle like any
// zone; the records are the server's to name, so no device writes another's.
#pragma once

#include <string>

inline constexpr const char* QSDeviceMetadataZoneName = "metadata_zone";
inline constexpr const char* QSDeviceRecordType = "metadata_device_type";
inline constexpr const char* QSDeviceRecordNamePrefix = "Device_";

// Written as the record's "DeviceOSType", "DeviceOSVersion", "DeviceOSBuild",
// "DeviceOSVersionNumber", "DeviceSoftwareBundleId" and "DeviceSoftwareVersion"; empty ones are
// left out. Each at most 256 bytes.
struct QSDeviceDescription {
    std::string osName;
    std::string osVersion;
    std::string osBuild;
    std::string osVersionNumber;
    std::string softwareBundleID;
    std::string softwareVersion;
};
