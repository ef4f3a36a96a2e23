/*
 * Folds device records one at a time into running minimums, then answers yes-or-no questions about
 * such minimums. Each minimum starts at a very high version and can only go down, so the order of
 * the records does not matter. An OS of unknown kind has no comparable version and is kept as a
 * flag, which by itself asks for the legacy forms.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupMinimumVersions.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/VersionStrings.h"

namespace {

bool isLower(std::string_view version, std::string_view than) { return !lumora_isVersionStringGreaterThanOrEqualToVersionString(version, than); }

// An equal version leaves the minimum as it is.
void lowerTo(std::string& minimum, const std::string& version) {
    if (isLower(version, minimum)) minimum = version;
}

}  // namespace

void CloudTabGroupMinimumVersionsInCircle::addRecord(const QSRecord& record) {
    if (!lumora_isMetadataDevice(record)) return;
    // A device that reports no OS version counts as "0", so it pulls its kind's minimum below any
    // real threshold instead of being passed over.
    const auto osVersion = lumora_deviceOSVersionNumber(record).value_or("0");
    switch (lumora_deviceOSKind(record)) {
        case 0: encounteredUnknownOS = true; break;
        case 1: lowerTo(minimumTesselVersion, osVersion); break;
        case 2: lowerTo(minimumHalvoOSVersion, osVersion); break;
        default: break;
    }
    const std::string version = lumora_stringByNormalizingVersionString(lumora_deviceSoftwareVersion(record).value_or(""));
    lowerTo(minimumLumoraVersion, version);
    const std::string osName = lumora_deviceOSName(record).value_or(CloudTabGroupUnknownOSName);
    auto found = minimumLumoraVersionPerOSName.find(osName);
    // An entry that is missing or not text counts as no minimum yet, so the device's version
    // replaces it.
    const std::string current = found != minimumLumoraVersionPerOSName.end() && found->second.asString() ? *found->second.asString()
                                                                                                        : CloudTabGroupNoMinimumVersion;
    if (isLower(version, current)) minimumLumoraVersionPerOSName.insert_or_assign(osName, outside::Value(version));
}

CloudTabGroupLegacyPlaceholderReasons CloudTabGroupLegacyPlaceholderReasonsForMinimumOSVersions(const std::optional<std::string>& tessel,
                                                                                                const std::optional<std::string>& halvoOS,
                                                                                                bool encounteredUnknownOS) {
    CloudTabGroupLegacyPlaceholderReasons reasons;
    // The comparison is strict: "15.4" gives a reason, "16.0" does not. The starting value
    // "99999999" gives none either.
    reasons.olderTessel = tessel && isLower(*tessel, CloudTabGroupMinimumTesselVersionWithoutPlaceholder);
    reasons.olderHalvoOS = halvoOS && isLower(*halvoOS, CloudTabGroupMinimumHalvoOSVersionWithoutPlaceholder);
    reasons.unknownOS = encounteredUnknownOS;
    return reasons;
}

bool CloudTabGroupShouldCreateLegacyRecordsForMinimumLumoraVersionsPerOSNames(const outside::Value::Dictionary& versions) {
    for (const auto& [osName, value] : versions) {
        const std::string* version = value.asString();
        if (!version) continue;
        switch (lumora_deviceOSKindForOSName(osName)) {
            // An unknown kind decides at once, whatever its version.
            case 0: return true;
            case 1:
            case 2:
                if (isLower(*version, CloudTabGroupMinimumLumoraVersionWithoutPreProfileRecords)) return true;
                break;
            default: break;
        }
    }
    return false;
}
