// Tells the user that syncing of passwords and passkeys stopped until new cloud account terms
// are accepted in the system settings, and offers to open that settings page. Shown while the
// caller's flag is true; the debug settings' request can raise it but never hide it.
// Dismissing it by either button clears the caller's flag and the debug request.
// Main queue only.
#pragma once

#include "Outside/UI/UI.h"

inline constexpr const char* kVXAccountSettingsURL =
    "x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings";

outside::ui::Element nimbraTermsAndConditionsAlert(outside::ui::Element content, outside::ui::Binding<bool> isPresented);
