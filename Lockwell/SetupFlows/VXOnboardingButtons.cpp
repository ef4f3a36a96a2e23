/*
 * Builds both buttons by the same path: one helper stretches the label, the Button gets its size
 * and style, and a second helper attaches the identifier last.
 */
#include "Lockwell/SetupFlows/VXOnboardingButtons.h"

using namespace outside::ui;

namespace {

Element onboardingButtonLabel(Element label) {
    // The frame goes on the label, inside the button, so that the button's own face widens with
    // it; a frame around the finished button would only add space beside it.
    return label.frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::center()));
}

Element identified(Element button, const std::string& identifier) {
    // An empty identifier leaves the button without one instead of naming it with an empty string.
    return identifier.empty() ? std::move(button) : std::move(button).accessibilityIdentifier(identifier);
}

}  // namespace

Element VXOnboardingPrimaryButton::body(Context&) const {
    return identified(Button(onboardingButtonLabel(Text(text)), action)
                          .style("controlSize", std::string("large"))
                          .buttonStyle("glassProminent")
                          .keyboardShortcut(KeyboardShortcut::defaultAction()),
                      identifier);
}

Element VXOnboardingSecondaryButton::body(Context&) const {
    return identified(Button(onboardingButtonLabel(Text(text).font(Font{Font::Style::body, Font::Weight::semibold})), action)
                          .style("controlSize", std::string("large"))
                          .buttonStyle("glass")
                          .background(ZStack({})
                                          .style("fill", Color::hierarchicalQuinary())
                                          .style("shape", std::string("capsule"))
                                          .style("cornerStyle", std::string("continuous"))),
                      identifier);
}
