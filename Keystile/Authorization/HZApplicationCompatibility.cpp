#include "Keystile/Authorization/HZApplicationCompatibility.h"

#include <charconv>
#include <mutex>

#include "Keystile/Authorization/HZAuthorizationLog.h"

namespace {

std::mutex lookupMutex;
HZApplicationCompatibility::Lookup installedLookup;

outside::Result<HZRunningApplicationRecord> defaultLookup() {
    return outside::Error::withDescription("com.zantic.Keystile.ApplicationRecord", 1,
                                           "No application record describes the running program.");
}

}  // namespace

HZApplicationCompatibility::Lookup HZApplicationCompatibility::setLookup(Lookup lookup) {
    std::lock_guard lock(lookupMutex);
    std::swap(installedLookup, lookup);
    return lookup;
}

outside::Result<HZRunningApplicationRecord> HZApplicationCompatibility::lookup() {
    Lookup lookup;
    {
        std::lock_guard lock(lookupMutex);
        lookup = installedLookup;
    }
    return lookup ? lookup() : defaultLookup();
}

bool HZApplicationCompatibility::shouldConvertProviderErrors() {
    auto record = lookup();
    if (!record) {
        HZAuthorizationLog().error("Failed to get application extension record: {}",
                                   {outside::log::Pub(record.error().debugDescription())});
        return true;
    }
    return shouldConvertProviderErrors(*record);
}

bool HZApplicationCompatibility::shouldConvertProviderErrors(const HZRunningApplicationRecord& record) {
    int minimumMajor = 0;
    switch (record.platform) {
    case 1: minimumMajor = 15; break;
    case 2: case 6: case 7: minimumMajor = 18; break;
    case 11: case 12: minimumMajor = 2; break;
    default: return true;
    }
    const std::string_view version = record.sdkVersion;
    const std::string_view major = version.substr(0, version.find('.'));
    if (major.empty()) return true;
    int value = 0;
    const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
    // A component that is not a number cannot be newer than the minimum.
    if (ec != std::errc() || end != major.data() + major.size()) return false;
    return value >= minimumMajor;
}

bool HZApplicationCompatibility::refusesDuplicateRequests() {
    auto record = lookup();
    return !record || record->linkedOnOrAfter2021ReleaseSet;
}

bool HZApplicationCompatibility::reportsUnhandledSingleSignOn() {
    auto record = lookup();
    return !record || record->linkedOnOrAfter2022ReleaseSet;
}
