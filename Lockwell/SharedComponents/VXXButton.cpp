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
    // The label and the sort priority sit on the button itself so that assistive technologies
    // announce the control, not its hover wrapper.
    Element button = Button(glyph, action)
                         .padding(0)
                         .buttonStyle("borderless")
                         .accessibilityLabel(accessibilityLabel)
                         .style("accessibilitySortPriority", -1.0);
    return showsBackgroundHoverEffect(button);
}
