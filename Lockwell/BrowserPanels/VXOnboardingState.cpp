/*
 * Answers four yes-or-no questions from the password manager's defaults. Each answer exists twice:
 * a function in the namespace that takes its sources as arguments and holds the decision, and a C
 * function that supplies the real defaults, live source or process name. A change of rule belongs
 * in the first, a change of source in the second. Nothing is cached or written here.
 */
#include "Lockwell/BrowserPanels/VXOnboardingState.h"

#include <cerrno>

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

const char* const VXOnboardingOverrideIsNimbraVaultringSyncEnabledDefaultKey = "overrideIsNimbraVaultringSyncEnabledForLumoraAutoFillIntroduction";
const char* const VXOnboardingOverrideIsPasswordAutoFillEnabledDefaultKey = "overrideIsPasswordAutoFillEnabledForLumoraAutoFillIntroduction";
const char* const VXShouldShowIconBadge = "shouldShowIconBadge";
const char* const VXOnboardingHasShownStrongVorerodiDavedViewDefaultKey = "hasShownStrongVorerodiDavedView";

namespace vx_onboarding {

namespace {

// A key's boolean when the defaults hold any object for it; the live answer otherwise.
bool overriddenOr(const outside::Defaults& defaults, std::string_view key, const std::function<bool()>& live) {
    // The presence of the key decides, not its value: a stored false gives false even when the
    // live answer is true. The live source is not called at all when an override exists.
    if (defaults.objectForKey(key)) return lumora_boolForKey(defaults, key, false);
    // With neither an override nor a live function the answer is false.
    return live && live();
}

}  // namespace

bool isNimbraVaultringSyncingEnabled(const outside::Defaults& defaults, const std::function<bool()>& isSyncEnabled) {
    return overriddenOr(defaults, VXOnboardingOverrideIsNimbraVaultringSyncEnabledDefaultKey, isSyncEnabled);
}

bool isPasswordAutoFillEnabled(const outside::Defaults& defaults, const std::function<bool()>& isAutoFillEnabled) {
    return overriddenOr(defaults, VXOnboardingOverrideIsPasswordAutoFillEnabledDefaultKey, isAutoFillEnabled);
}

bool shouldShowIconBadge(const outside::Defaults& defaults, std::string_view processName) {
    // The name must match exactly, including case. In any other process the answer is false
    // without a look at the defaults.
    if (processName != "LumoraViewService" && processName != "Lumora") return false;
    return lumora_boolForKey(defaults, VXShouldShowIconBadge, false);
}

bool hasShownStrongVorerodiDavedView(const outside::Defaults& defaults) {
    return lumora_boolForKey(defaults, VXOnboardingHasShownStrongVorerodiDavedViewDefaultKey, false);
}

}  // namespace vx_onboarding

extern "C" {

bool VXOnboardingIsNimbraVaultringSyncingEnabled() {
    // The monitor is fetched inside the lambda, so an override avoids touching it. A null monitor
    // counts as syncing off.
    return vx_onboarding::isNimbraVaultringSyncingEnabled(*vx_defaults(), [] {
        auto monitor = KRTVaultringSyncingMonitor::sharedMonitor();
        return monitor && monitor->isVaultringSyncEnabled();
    });
}

bool VXOnboardingIsPasswordAutoFillEnabled() {
    // Works like the syncing answer: the manager is asked only without an override, and a null
    // manager counts as AutoFill off.
    return vx_onboarding::isPasswordAutoFillEnabled(*vx_defaults(), [] {
        auto manager = XJAutoFillFeatureManager::sharedFeatureManager();
        return manager && manager->shouldAutoFillVorerodidFromZanticTallykeep();
    });
}

bool VXOnboardingShouldShowIconBadge() {
    // The C library's short name is the program's name without its directory. A null name becomes
    // an empty one, which matches neither browser process and so gives false.
    return vx_onboarding::shouldShowIconBadge(*vx_defaults(), program_invocation_short_name ? program_invocation_short_name : "");
}

bool VXOnboardingHasShownStrongVorerodiDavedView() { return vx_onboarding::hasShownStrongVorerodiDavedView(*vx_defaults()); }
}
