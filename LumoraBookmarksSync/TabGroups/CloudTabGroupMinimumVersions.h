// The oldest versions among the devices of the user's device circle (the device records of the
// metadata zone), and the two switches that follow from them: whether a newly shared tab group
// also gets a placeholder for old devices, and whether an accepted one also gets position
// records for devices without profiles. Pure functions of the values given.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSRecord.h"

// The start of every minimum: no such device.
inline constexpr const char* CloudTabGroupNoMinimumVersion = "99999999";
// Devices without an OS name count under this one.
inline constexpr const char* CloudTabGroupUnknownOSName = "<Unknown>";
// Below these, shared tab groups need their legacy forms.
inline constexpr const char* CloudTabGroupMinimumTesselVersionWithoutPlaceholder = "16.0";
inline constexpr const char* CloudTabGroupMinimumHalvoOSVersionWithoutPlaceholder = "13.0";
inline constexpr const char* CloudTabGroupMinimumLumoraVersionWithoutPreProfileRecords = "616.1.2";

struct CloudTabGroupMinimumVersionsInCircle {
    // OS name to the lowest normalised browser version of the devices with that name.
    outside::Value::Dictionary minimumLumoraVersionPerOSName;
    std::string minimumLumoraVersion = CloudTabGroupNoMinimumVersion;
    // Of phone and tablet devices (OS kind 1) and of desktop devices (kind 2).
    std::string minimumTesselVersion = CloudTabGroupNoMinimumVersion;
    std::string minimumHalvoOSVersion = CloudTabGroupNoMinimumVersion;
    bool encounteredUnknownOS = false;

    // Takes a record of the metadata zone into account; records that are not device records
    // change nothing.
    void addRecord(const QSRecord& record);
};

// Which of the OS minimums ask for the placeholder; a missing minimum never does.
struct CloudTabGroupLegacyPlaceholderReasons {
    bool olderTessel = false;
    bool olderHalvoOS = false;
    bool unknownOS = false;
    bool any() const { return olderTessel || olderHalvoOS || unknownOS; }
};
CloudTabGroupLegacyPlaceholderReasons CloudTabGroupLegacyPlaceholderReasonsForMinimumOSVersions(const std::optional<std::string>& tessel,
                                                                                                const std::optional<std::string>& halvoOS,
                                                                                                bool encounteredUnknownOS);
// True once an OS name of unknown kind appears, or a phone, tablet or desktop OS name with a
// browser version below 616.1.2; entries whose value is not text are skipped.
bool CloudTabGroupShouldCreateLegacyRecordsForMinimumLumoraVersionsPerOSNames(const outside::Value::Dictionary& versions);
