// Wraps a control so that it shows a soft rounded background while the pointer is over it, as
// long as the control is enabled. The view keeps its own hover flag (false until the pointer
// enters), set by the hover reports alone; a disabled control never shows the background,
// even when the pointer stays on it.
// Main queue only.
#pragma once

#include "Outside/UI/UI.h"

// The hover background itself: a rounded rectangle (radius 5, continuous corners) in the fifth
// level of the foreground's hierarchy, reaching 5 points beyond the view it is placed behind.
struct VXHoverBackgroundView {
    static constexpr double cornerRadius = 5;
    static constexpr double outset = 5;
    static outside::ui::Color fill();
    bool operator==(const VXHoverBackgroundView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXShowBackgroundHoverEffectViewModifier {
    outside::ui::Element content;

    // The accessibility identifier of the background while it is shown.
    static constexpr const char* backgroundIdentifier = "hoverBackground";

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The content with the hover background behind it while the pointer is over it (the
// modifier with its hover state false and the environment's enabled value).
inline outside::ui::Element showsBackgroundHoverEffect(outside::ui::Element content) {
    return VXShowBackgroundHoverEffectViewModifier{std::move(content)};
}
