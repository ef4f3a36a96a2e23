// Small view pieces the sheets, dialogs, rows and onboarding steps share:
// - VXPlatformRoleButton, the text button of a sheet's confirming, cancelling or destructive
//   action: its title verbatim (already localized), the platform's button of its role;
// - VXDimsWhenInactiveModifier, which draws its content at half opacity while the window is
//   not the active one (the content keeps its size and stays interactive);
// - VXPrivacySensitive, which marks content as privacy sensitive; on this desktop it draws the
//   content unchanged, whatever the demo mode and the flag say;
// - onboardingNextBlock, the environment value through which the onboarding flow hands its
//   steps the action that moves on (an action that does nothing elsewhere).
//
// Views: main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXPlatformRoleButton {
    std::string title;
    std::optional<outside::ui::ButtonRole> role;
    std::function<void()> action;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXDimsWhenInactiveModifier {
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXPrivacySensitive {
    // The password manager's demo mode (KRTEnablePasswordManagerDemoModeKey in its defaults).
    bool isDemoModeEnabled = storedDemoModeEnabled();
    bool sensitive = true;
    outside::ui::Element content;

    static bool storedDemoModeEnabled();
    outside::ui::Element body(outside::ui::Context& cx) const;
};

inline const outside::ui::EnvironmentKey<std::function<void()>> onboardingNextBlock{"onboardingNextBlock", [] {}};
