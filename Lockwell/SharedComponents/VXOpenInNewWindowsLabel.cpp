/*
 * Chooses between two whole localized titles by count, so 0 and 2 both give the plural.
 */
#include "Lockwell/SharedComponents/VXOpenInNewWindowsLabel.h"

#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;

Element VXOpenInNewWindowsLabel::body(Context&) const {
    return Label(count == 1 ? VXLocalizedString("Open in New Window") : VXLocalizedString("Open in New Windows"), "rectangle.badge.plus");
}
