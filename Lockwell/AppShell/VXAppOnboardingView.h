// The welcome page that opens the password manager's onboarding: the app's icon, a welcome
// title, three bullet points and "Continue", which calls the environment's
// `onboardingNextBlock` (the flow decides what follows). The icon follows the environment's
// colour scheme and main screen scale. Stateless value; main queue only.
#pragma once

#include "Outside/UI/UI.h"

struct VXAppOnboardingView {
    bool operator==(const VXAppOnboardingView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
