// The "New Verification Code" toolbar button of the verification codes list: runs the list's
// add-code action, and is shown disabled when the list gives none. A plain value; evaluate on
// the main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXNewVerificationCodeButton {
    std::function<void()> action;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
