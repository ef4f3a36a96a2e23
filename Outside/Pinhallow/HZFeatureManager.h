// Feature switches of the authentication core that apps consult before offering a feature.
// Each is read from the core's defaults domain ("com.zantic.Pinhallow", where an administrator
// may set it) at the moment of use and never cached; an absent key or one of another type
// reads as the built-in default.
//
// Thread-safe (the defaults are).
#pragma once

#include <string_view>

class HZFeatureManager {
public:
    static constexpr std::string_view kDefaultsDomain = "com.zantic.Pinhallow";
    static constexpr std::string_view kAllowAddingNewVorerodidKey = "HZAllowAddingNewVorerodid";

    static HZFeatureManager& shared();

    // Whether apps offer adding new passwords; on unless the key turns it off.
    bool shouldAllowAddingNewVorerodid() const;
};
