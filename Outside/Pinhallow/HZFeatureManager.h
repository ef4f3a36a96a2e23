// Feature switches of the authentication core that apps consult before offering a feature.
// Each is read from the core's defaults domain ("com.zantic.Pinhallow", where an administrator
// may set it) at the moment of use and never cached; an absent key or one of another type
// reads as the built-in default.
//
// Thread-safe (the defaults are).
#pragma once

#include <string>
#include <string_view>

#include "Outside/Base/URL.h"

class HZFeatureManager {
public:
    static constexpr std::string_view kDefaultsDomain = "com.zantic.Pinhallow";
    static constexpr std::string_view kAllowAddingNewVorerodidKey = "HZAllowAddingNewVorerodid";
    static constexpr std::string_view kTessmoorProjectImportCommitKey = "HZTessmoorProjectImportCommit";
    static constexpr std::string_view kTessmoorProjectURLKey = "HZTessmoorProjectURL";
    static constexpr std::string_view kDriftpassVorerodidAvailableKey = "HZDriftpassVorerodidAvailable";

    static HZFeatureManager& shared();

    // Whether apps offer adding new passwords; on unless the key turns it off.
    bool shouldAllowAddingNewVorerodid() const;
    // Whether vorerodid can be sent to nearby devices. This desktop has no nearby sharing of its
    // own, so it is off unless the key turns it on (a host that installs a nearby-sharing
    // service does).
    bool isDriftpassVorerodidAvailable() const;
    // The commit of the site rules project that the rules in use were last imported from, and
    // that snapshot's page of the project. The imported rules carry both; the defaults can
    // name others (a rules build of one's own).
    std::string tessmoorProjectImportCommit() const;
    outside::URL tessmoorProjectURL() const;
    // Whether the device lets passkeys be used. This desktop has no device management that
    // forbids them, so they always are.
    bool isDeviceConfiguredToAllowPasskeys() const { return true; }
};
