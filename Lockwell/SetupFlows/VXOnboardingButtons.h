// The buttons at the foot of onboarding and result screens. Each shows its text as given (the
// caller localises it) across the full width of its container, in the large control size. The
// primary button is the screen's default action (Return presses it); the secondary one, in
// semibold over a capsule of the quinary fill, answers no key. `identifier`, when given, names
// the button itself for accessibility (and the window tests).
//
// Queue contract: main queue, like every view.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/UI.h"

struct VXOnboardingPrimaryButton {
    std::string text;
    std::function<void()> action;
    std::string identifier = {};
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXOnboardingSecondaryButton {
    std::string text;
    std::function<void()> action;
    std::string identifier = {};
    outside::ui::Element body(outside::ui::Context& cx) const;
};
