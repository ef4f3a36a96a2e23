#include "Lockwell/ProviderExtensions/VXPasskeyAccountRegistrationFieldCell.h"

using namespace outside::ui;

Element VXPasskeyAccountRegistrationFieldCell::body(Context&) const {
    // An absent detail keeps the row's height with one space.
    return Label(Text(detail.value_or(" ")).foregroundStyle(detailForegroundStyle).accessibilityIdentifier("FieldCellDetail"), icon);
}
