// The small button marked with a cross that closes or dismisses a piece of content (a tip, a
// card). Assistive technologies read `accessibilityLabel` and reach the button after the
// content next to it. Main queue only.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/UI.h"

struct VXXButton {
    std::string accessibilityLabel;
    std::function<void()> action;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
