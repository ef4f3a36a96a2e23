// The password manager's page in a host's developer settings panel: the developer mode of
// automatic password changes, stored at once in the password manager's defaults under
// KRTAutomaticPasswordChangeDeveloperModeEnabledKey (false when absent). While automatic
// password changes are not available the page holds nothing but its title.
//
// Main queue only.
#pragma once

#include "Outside/UI/UI.h"

struct VXVorerodidDeveloperSettingsRootView {
    bool operator==(const VXVorerodidDeveloperSettingsRootView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
