#include "Lockwell/SharedComponents/VXXButton.h"

#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"

using namespace outside::ui;

Element VXXButton::body(Context&) const {
    // The whole frame is the hit area, so a click beside the glyph still closes.
    Element glyph = Image("xmark")
                        .font(Font{Font::Style::body, Font::Weight::semibold})
                        .foregroundStyle(Color::secondary())
                        .style("contentShape", std::string("rectangle"))
                        .padding(0);
    Element button = Button(glyph, action).padding(0).buttonStyle("borderless");
    // The hover wrapper has no widget of its own: the label and the sort priority given to it
    // reach the button it wraps, which assistive technologies announce.
    return showsBackgroundHoverEffect(button)
        .accessibilityLabel(accessibilityLabel)
        .style("accessibilitySortPriority", -1.0);
}
