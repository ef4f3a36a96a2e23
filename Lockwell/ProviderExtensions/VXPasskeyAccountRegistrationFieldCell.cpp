#include "Lockwell/ProviderExtensions/VXPasskeyAccountRegistrationFieldCell.h"

using namespace outside::ui;

Element VXPasskeyAccountRegistrationFieldCell::body(Context&) const {
    std::vector<Element> parts;
    if (!icon.isEmpty()) parts.push_back(icon);
    // An absent detail keeps the row's height with one space.
    parts.push_back(Text(detail.value_or(" ")).foregroundStyle(detailForegroundStyle).accessibilityIdentifier("FieldCellDetail"));
    return HStack(std::move(parts), 6);
}
