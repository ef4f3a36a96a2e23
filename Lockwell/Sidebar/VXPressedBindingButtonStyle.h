// A button style that draws the button's label unchanged and reports the button's pressed
// state into a binding: whenever the state changes (not when the button first appears) the
// new value is written, and only when it differs from the binding's.
//
// A value; main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXPressedBindingButtonStyle {
    outside::ui::Binding<bool> isPressed;

    outside::ui::Element makeBody(outside::ui::Element button) const;
};
