/*
 * Rebuilds the button around its label in a frame of unbounded maximum width, passing trigger and
 * role through.
 */
#include "Lockwell/SharedComponents/VXHorizontallyExpandingButtonStyle.h"

using namespace outside::ui;

Element VXHorizontallyExpandingButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    Frame fill;
    fill.maxWidth = Frame::infinity;
    return Button(configuration.label.frame(fill), configuration.trigger, configuration.role);
}
