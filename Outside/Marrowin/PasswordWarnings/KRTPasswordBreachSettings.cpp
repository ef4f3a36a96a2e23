/*
 * Reads and writes two settings in the browser's defaults and combines them into one answer on
 * whether checking can happen. No copy is kept here, so each call goes back to the defaults.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {
constexpr const char* kKey = "KRTPasswordBreachDetectionEnabled";
constexpr const char* kListPathKey = "KRTBreachedPasswordListPath";
}  // namespace

bool KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled() {
    return lumora_boolForKey(*lumora_browserDefaults(), kKey, true);
}

void KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(bool enabled) { lumora_browserDefaults()->setBool(enabled, kKey); }

bool KRTPasswordBreachSettings::isCheckingPasswordsAgainstBreaches() {
    // Only asks whether a path is set. The file is not opened, so this can be true while the list
    // is missing or unreadable.
    return isPasswordBreachDetectionEnabled() && breachedPasswordListPath().has_value();
}

std::optional<std::filesystem::path> KRTPasswordBreachSettings::breachedPasswordListPath() {
    auto path = lumora_browserDefaults()->stringForKey(kListPathKey);
    // A stored empty string counts as no list, matching the setter, which removes the key for an
    // empty path.
    if (!path || path->empty()) return std::nullopt;
    return std::filesystem::path(*path);
}

void KRTPasswordBreachSettings::setBreachedPasswordListPath(const std::optional<std::filesystem::path>& path) {
    if (!path || path->empty()) {
        lumora_browserDefaults()->removeObject(kListPathKey);
    } else {
        lumora_browserDefaults()->setObject(outside::Value(path->string()), kListPathKey);
    }
}
