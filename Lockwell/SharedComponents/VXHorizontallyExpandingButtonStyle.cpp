#include "Lockwell/SharedComponents/VXHorizontallyExpandingButtonStyle.h"

using namespace outside::ui;

Element VXHorizontallyExpandingButtonStyle::makeBody(Element label, std::function<void()> trigger, ButtonRole role) const {
    Frame fill;
    fill.maxWidth = Frame::infinity;
    return Button(std::move(label).frame(fill), std::move(trigger), role);
}
