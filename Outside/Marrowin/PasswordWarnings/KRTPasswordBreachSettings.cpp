#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {
constexpr const char* kKey = "KRTPasswordBreachDetectionEnabled";
}

bool KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled() {
    return lumora_boolForKey(*lumora_browserDefaults(), kKey, true);
}

void KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(bool enabled) { lumora_browserDefaults()->setBool(enabled, kKey); }
