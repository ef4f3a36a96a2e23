// The introduction that opens the new-group flow: what a shared group is, then Continue or
// Cancel. It reports the choice through actionPerformed and never navigates itself.
// Stateless value; main queue only.
#pragma once

#include <functional>

#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/UI/UI.h"

struct VXNewGroupOnboardingView {
    enum class Action { cancel, continue_ };

    std::function<void(Action)> actionPerformed;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
