// The toolbar button that starts adding a new password: "New Password" with a plus, the
// identifier "NewPasswordButton" and, when asked for, the same text as its tooltip. Without an
// action it is shown disabled.
//
// A plain view value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXNewPasswordButton {
    bool showHelpTooltip = false;
    std::function<void()> action;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
