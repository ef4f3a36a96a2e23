// Binds an action to the Delete command for the view it decorates: the Delete key runs it
// while the view's window is in front. Without an action the view offers no deletion and
// the key does nothing for it. A value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXOnDeleteCommand {
    outside::ui::Element content;
    std::function<void()> action;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
