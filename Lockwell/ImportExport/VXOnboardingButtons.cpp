#include "Lockwell/ImportExport/VXOnboardingButtons.h"

using namespace outside::ui;

Element VXOnboardingPrimaryButton::body(Context&) const {
    return Button(Text(text).padding(EdgeInsets{0, 5, 0, 5}), action)
        .buttonStyle("borderedProminent")
        .style("controlSize", std::string("large"))
        .keyboardShortcut(KeyboardShortcut::defaultAction())
        .accessibilityIdentifier(identifier);
}

Element VXOnboardingSecondaryButton::body(Context&) const {
    return Button(Text(text).font(Font{Font::Style::body, Font::Weight::semibold}).padding(EdgeInsets{0, 5, 0, 5}), action)
        .buttonStyle("capsule")
        .style("controlSize", std::string("large"))
        .accessibilityIdentifier(identifier);
}
