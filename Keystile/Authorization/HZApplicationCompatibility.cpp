/*
 * Answers compatibility questions by fetching a record of the running program and comparing the
 * major part of its SDK version with a minimum chosen by platform. The record comes from an
 * installed lookup if there is one, otherwise from the application registry, and it is fetched
 * again for each question. Where the record, the platform or the version is missing, the answer
 * leans to the newer behaviour. The installed lookup is the one piece of shared state, and a mutex
 * guards it.
 */
#include "Keystile/Authorization/HZApplicationCompatibility.h"

#include <charconv>
#include <mutex>

#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

namespace {

// Guards installedLookup; hold it just to swap or copy the function, not while running it.
std::mutex lookupMutex;
HZApplicationCompatibility::Lookup installedLookup;

// The registry's record of the running program; placeholders never describe a running one.
outside::Result<HZRunningApplicationRecord> defaultLookup() {
    auto application = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
    if (!application || application->isPlaceholder) {
        return outside::Error::withDescription("com.zantic.Keystile.ApplicationRecord", 1,
                                               "No application record describes the running program.");
    }
    return HZApplicationCompatibility::recordFor(*application);
}

// Whether the major component of `version` is at least `minimum`: an empty one counts as new,
// one that is not a number cannot be newer than the minimum.
bool sdkMajorAtLeast(std::string_view version, int minimum) {
    // Without a dot, find gives npos and substr keeps the whole text, so "15.2" and "15" both
    // yield "15".
    const std::string_view major = version.substr(0, version.find('.'));
    if (major.empty()) return true;
    int value = 0;
    const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
    // Parsing must consume the whole component: "15b" stops at the b and answers false, as does a
    // number too large for int.
    if (ec != std::errc() || end != major.data() + major.size()) return false;
    return value >= minimum;
}

}  // namespace

HZApplicationCompatibility::Lookup HZApplicationCompatibility::setLookup(Lookup lookup) {
    std::lock_guard lock(lookupMutex);
    // After the swap the parameter holds the former lookup, which goes back to the caller so that
    // it can be restored later.
    std::swap(installedLookup, lookup);
    return lookup;
}

outside::Result<HZRunningApplicationRecord> HZApplicationCompatibility::lookup() {
    Lookup lookup;
    {
        // Copies the function under the lock and calls it after release, so a lookup that itself
        // calls setLookup does not deadlock, and a concurrent replacement cannot destroy the one
        // being run.
        std::lock_guard lock(lookupMutex);
        lookup = installedLookup;
    }
    return lookup ? lookup() : defaultLookup();
}

HZRunningApplicationRecord HZApplicationCompatibility::recordFor(const outside::desktop::BundleRecord& application) {
    HZRunningApplicationRecord record;
    record.platform = application.platform;
    record.sdkVersion = application.sdkVersion;
    record.linkedOnOrAfter2021ReleaseSet = linkedOnOrAfterReleaseSet(2021, record.platform, record.sdkVersion);
    record.linkedOnOrAfter2022ReleaseSet = linkedOnOrAfterReleaseSet(2022, record.platform, record.sdkVersion);
    return record;
}

bool HZApplicationCompatibility::linkedOnOrAfterReleaseSet(int year, std::int64_t platform, std::string_view sdkVersion) {
    // The SDK major versions of the release sets dated 2021-09-01 and 2022-09-01; platforms 11
    // and 12 began after both.
    int minimum2021 = 0, minimum2022 = 0;
    switch (platform) {
    case 1: minimum2021 = 12; minimum2022 = 13; break;
    case 2: case 6: case 7: minimum2021 = 15; minimum2022 = 16; break;
    default: return true;
    }
    // A year up to 2021 uses the first minimum and a later one the second. Platform 1 with "12.3"
    // passes for 2021 (12 >= 12) but not for 2022 (12 < 13).
    return sdkMajorAtLeast(sdkVersion, year <= 2021 ? minimum2021 : minimum2022);
}

bool HZApplicationCompatibility::shouldConvertProviderErrors() {
    auto record = lookup();
    if (!record) {
        HZAuthorizationLog().error("Failed to get application extension record: {}",
                                   {outside::log::Pub(lumora_privacyPreservingDescription(record.error()))});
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
    // For platform 2, "17.5" gives false and "18.0" gives true.
    return sdkMajorAtLeast(record.sdkVersion, minimumMajor);
}

bool HZApplicationCompatibility::refusesDuplicateRequests() {
    auto record = lookup();
    // The failure test must come first, since a failed result has no record to read.
    return !record || record->linkedOnOrAfter2021ReleaseSet;
}

bool HZApplicationCompatibility::reportsUnhandledSingleSignOn() {
    auto record = lookup();
    return !record || record->linkedOnOrAfter2022ReleaseSet;
}
