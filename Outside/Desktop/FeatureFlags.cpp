/*
 * Joins domain and feature into one defaults key, so "ui" and "tabs" read "ui/tabs"; defaults that
 * fail to open count as off.
 */
#include "Outside/Desktop/FeatureFlags.h"

#include <string>

#include "Outside/Base/Defaults.h"

namespace outside::desktop {

bool isFeatureEnabled(std::string_view domain, std::string_view feature) {
    auto defaults = Defaults::forDomain("com.zantic.FeatureFlags");
    if (!defaults) return false;
    return (*defaults)->boolForKey(std::string(domain) + "/" + std::string(feature));
}

}  // namespace outside::desktop
