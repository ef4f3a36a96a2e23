#include "Lockwell/SharedComponents/VXSearchField.h"

using namespace outside::ui;

Element VXSearchField::body(Context&) const {
    // The text field is the toolkit's own: it reads the binding at every update and writes
    // what is typed through it, so no separate delegate is needed.
    return TextField("", text)
        .style("searchField", true)
        .accessibilityIdentifier(accessibilityIdentifier);
}
