// What the running app was built against, for the few behaviours that depend on it: whether
// provider-extension and web-engine errors reach the app converted into the public domain,
// and whether duplicate requests of one kind are refused. Apps built against older SDKs keep
// the older behaviour.
//
// By default the record is the application registry's record of the running program (its
// platform and SDK version, with the release sets derived from them); a program the registry
// does not know fails the lookup, and the current behaviour applies. Tests replace the lookup.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

namespace outside::desktop {
struct BundleRecord;
}

struct HZRunningApplicationRecord {
    // The platform number of the executable's build-version information.
    std::int64_t platform = 0;
    // The SDK version the app was built against, e.g. "15.2".
    std::string sdkVersion;
    // Whether the app was linked against the 2021 release set or later.
    bool linkedOnOrAfter2021ReleaseSet = true;
    // Whether the app was linked against the 2022 release set or later.
    bool linkedOnOrAfter2022ReleaseSet = true;
};

class HZApplicationCompatibility {
public:
    using Lookup = std::function<outside::Result<HZRunningApplicationRecord>()>;
    // Replaces the lookup (nullptr restores the default); returns the previous one.
    static Lookup setLookup(Lookup lookup);
    static outside::Result<HZRunningApplicationRecord> lookup();
    // The record of an application as the registry describes it.
    static HZRunningApplicationRecord recordFor(const outside::desktop::BundleRecord& application);
    // Whether an app built for `platform` with `sdkVersion` was linked against the release set
    // dated 2021-09-01 (or 2022-09-01) or later. An unknown platform or version counts as new.
    static bool linkedOnOrAfterReleaseSet(int year, std::int64_t platform, std::string_view sdkVersion);

    // Whether extension and web-engine errors are converted for the running app. Evaluated at
    // each call; a failed lookup is logged and answers yes.
    static bool shouldConvertProviderErrors();
    // The same decision for a given record.
    static bool shouldConvertProviderErrors(const HZRunningApplicationRecord& record);
    // Whether a second request of one kind is refused (apps linked against the 2021 release
    // set or later, and every app whose record cannot be found).
    static bool refusesDuplicateRequests();
    // Whether single sign-on that no extension handled is an error for the running app (apps
    // linked against the 2022 release set or later, and every app whose record cannot be
    // found) rather than an empty credential.
    static bool reportsUnhandledSingleSignOn();
};
