// The search field the password manager's lists put above their rows: the toolkit's search
// field (rounded bezel, a clear button), kept in step with the embedding view's text. Typing
// writes the field's text into the binding at every change; a text set from outside replaces
// the field's contents without being reported back as typed.
//
// Main queue only.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXSearchField {
    outside::ui::Binding<std::string> text;
    // The field's own identifier; a view with more than one search field tells them apart.
    std::string accessibilityIdentifier = "VXSearchField";

    outside::ui::Element body(outside::ui::Context& cx) const;
};
