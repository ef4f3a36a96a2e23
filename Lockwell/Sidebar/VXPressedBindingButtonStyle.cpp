/*
 * Hooks a press handler onto the button; the handler keeps its own copy of the binding,
 * independent of this style value.
 */
#include "Lockwell/Sidebar/VXPressedBindingButtonStyle.h"

#include "Outside/UI/Pressing.h"

using namespace outside::ui;

Element VXPressedBindingButtonStyle::makeBody(Element button) const {
    auto binding = isPressed;
    return onPressingChanged(std::move(button), [binding](bool pressed) {
        if (binding.get() != pressed) binding.set(pressed);
    });
}
