#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"

using namespace outside::ui;

Element VXShowBackgroundHoverEffectViewModifier::body(Context& cx) const {
    auto isHovering = cx.state<bool>("isHovering", false);
    const bool isEnabled = cx.environment(env::isEnabled);
    Element shown = content.onHover([isHovering](bool inside) { isHovering.set(inside); });
    if (isHovering.get() && isEnabled) {
        shown = shown.background(ZStack({}).foregroundStyle(Color{Color::Kind::gray}).opacity(0.15)
                                     .accessibilityIdentifier(backgroundIdentifier));
    }
    return shown;
}
