// The toolbar buttons of the import and export sheets. The primary one is drawn prominent and
// answers Return; the secondary one has semibold text on a capsule at the large control size.
// `identifier` names the button itself for accessibility (and the window tests).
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
