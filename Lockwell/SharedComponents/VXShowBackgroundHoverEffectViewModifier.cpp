/*
 * Tracks the pointer over a control in view state and puts a rounded fill behind it while the
 * control is enabled.
 */
#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"

using namespace outside::ui;

Color VXHoverBackgroundView::fill() { return Color::hierarchicalQuinary(); }

Element VXHoverBackgroundView::body(Context&) const {
    // Negative padding makes the shape larger than the space it is given.
    return ZStack({})
        .style("fill", fill())
        .style("cornerRadius", cornerRadius)
        .style("cornerStyle", std::string("continuous"))
        .padding(EdgeInsets::all(-outset));
}

Element VXShowBackgroundHoverEffectViewModifier::body(Context& cx) const {
    auto isHovering = cx.state<bool>("isHovering", false);
    const bool isEnabled = cx.environment(env::isEnabled);
    Element shown = content.onHover([isHovering](bool inside) { isHovering.set(inside); });
    // Disabling leaves the hover flag alone, so enabling the control under a resting pointer
    // brings the background back.
    if (isHovering.get() && isEnabled)
        shown = shown.background(Element(VXHoverBackgroundView{}).accessibilityIdentifier(backgroundIdentifier));
    return shown;
}
