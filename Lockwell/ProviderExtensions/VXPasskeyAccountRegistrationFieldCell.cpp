#include "Lockwell/ProviderExtensions/VXPasskeyAccountRegistrationFieldCell.h"

using namespace outside::ui;

Element VXPasskeyAccountRegistrationFieldCell::body(Context&) const {
    std::vector<Element> parts;
    if (!icon.isEmpty()) parts.push_back(icon);
    if (detail) parts.push_back(Text(*detail).foregroundStyle(detailForegroundStyle).accessibilityIdentifier("FieldCellDetail"));
    return HStack(std::move(parts), 6);
}
