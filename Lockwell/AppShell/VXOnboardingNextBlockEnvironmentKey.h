// The environment value through which an onboarding flow tells its pages how to move on: a
// page's "Continue" calls it. Nobody installing one leaves a closure that does nothing.
#pragma once

#include <functional>

#include "Outside/UI/Environment.h"

namespace outside::ui::env {
inline const EnvironmentKey<std::function<void()>> onboardingNextBlock{"onboardingNextBlock", [] {}};
}  // namespace outside::ui::env
