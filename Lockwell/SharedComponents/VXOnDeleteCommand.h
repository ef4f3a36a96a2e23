// Binds an action to the Delete command for the view it decorates. The Delete key runs it
// while the keyboard focus is on that view or inside it, or while nothing in the window has
// the focus (a list takes the keys then). It never runs while the focus is elsewhere, and
// never while a text or password field has it: there the key edits the text. Without an
// action the view offers no deletion and the key does nothing for it. A value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXOnDeleteCommand {
    outside::ui::Element content;
    std::function<void()> action;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
