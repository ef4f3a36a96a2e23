#include "Outside/Marrowin/Support/KRTManagedFeatureAvailability.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {
constexpr const char* kRestrictArbitraryExtensionsKey = "KRTDeviceManagementRestrictsArbitraryExtensions";
}

KRTManagedFeatureAvailability& KRTManagedFeatureAvailability::sharedInstance() {
    static auto* shared = new KRTManagedFeatureAvailability();
    return *shared;
}

bool KRTManagedFeatureAvailability::doesDeviceManagementRestrictArbitraryExtensions() const {
    return lumora_browserDefaults()->boolForKey(kRestrictArbitraryExtensionsKey);
}
