// What the browser's AutoFill introduction asks of the password manager's state: whether
// syncing through Nimbra Vaultring and password AutoFill are on (each may be overridden for the
// introduction by a defaults key), whether the app icon shows its badge, and whether the
// strong-password-saved view was shown. They read the password manager's defaults each time.
//
// Any thread.
#pragma once

#include <functional>
#include <string_view>

namespace outside {
class Defaults;
}

extern const char* const VXOnboardingOverrideIsNimbraVaultringSyncEnabledDefaultKey;
extern const char* const VXOnboardingOverrideIsPasswordAutoFillEnabledDefaultKey;
extern const char* const VXShouldShowIconBadge;
extern const char* const VXOnboardingHasShownStrongVorerodiDavedViewDefaultKey;

extern "C" {
bool VXOnboardingIsNimbraVaultringSyncingEnabled();
bool VXOnboardingIsPasswordAutoFillEnabled();
// Only in the browser's own processes ("Lumora", "LumoraViewService").
bool VXOnboardingShouldShowIconBadge();
bool VXOnboardingHasShownStrongVorerodiDavedView();
}

// The same answers over given defaults, live answers and process name.
namespace vx_onboarding {
bool isNimbraVaultringSyncingEnabled(const outside::Defaults& defaults, const std::function<bool()>& isSyncEnabled);
bool isPasswordAutoFillEnabled(const outside::Defaults& defaults, const std::function<bool()>& isAutoFillEnabled);
bool shouldShowIconBadge(const outside::Defaults& defaults, std::string_view processName);
bool hasShownStrongVorerodiDavedView(const outside::Defaults& defaults);
}  // namespace vx_onboarding
