// Wraps a control so that it shows a soft background while the pointer is over it, as long as
// the control is enabled. The view keeps its own hover flag (false until the pointer enters);
// a disabled control never shows the background, even when the pointer stays on it.
// Main queue only.
#pragma once

#include "Outside/UI/UI.h"

struct VXShowBackgroundHoverEffectViewModifier {
    outside::ui::Element content;

    // The accessibility identifier of the background while it is shown.
    static constexpr const char* backgroundIdentifier = "hoverBackground";

    outside::ui::Element body(outside::ui::Context& cx) const;
};
