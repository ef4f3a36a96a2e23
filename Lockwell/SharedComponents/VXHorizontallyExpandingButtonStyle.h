// A button style that keeps a button's look, role and action but stretches its label, and so
// the button, to the full width it is offered, the label centred in it. The surrounding button
// style still draws the button.
//
// A value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXHorizontallyExpandingButtonStyle {
    outside::ui::Element makeBody(outside::ui::Element label, std::function<void()> trigger,
                                  outside::ui::ButtonRole role = outside::ui::ButtonRole::none) const;
};
