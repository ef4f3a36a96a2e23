// Binds an optional action to the platform's Delete command for the view it modifies: the
// Edit menu's Delete, and the Delete key while the view or a view inside it has the keyboard
// focus, run it once each time. Without an action the view contributes no Delete handling and
// the command is not available for it. A value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXOnDeleteCommand {
    outside::ui::Element content;
    std::function<void()> action;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
