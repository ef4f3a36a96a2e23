/*
 * Supplies the icon border and corner radii that are not defined inline in the class; each radius
 * comes from the matching size's width through one shared helper, and the small badge borrows the
 * larger badge's result.
 */
#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Imaging/IconService.h"

namespace {

double appIconCornerRadius(double side) {
    outside::desktop::IconImageDescriptor descriptor;
    descriptor.pointWidth = side;
    descriptor.pointHeight = side;
    descriptor.scale = 1;
    descriptor.shape = 1;
    return outside::desktop::continuousCornerRadius(descriptor);
}

}  // namespace

outside::ui::Color HZViewServiceInterfaceUtilities::iconBorderColor() { return outside::ui::Color::separator(); }

double HZViewServiceInterfaceUtilities::iconBorderWidth() {
    const auto backingScaleFactor = outside::imaging::mainScreenBackingScaleFactor();
    // A factor of 2 gives 0.5 points. The test also keeps zero out of the division.
    return backingScaleFactor && *backingScaleFactor > 0 ? 1 / *backingScaleFactor : 1;
}

double HZViewServiceInterfaceUtilities::headerIconCornerRadius() {
    // Initialised on the first call, which C++ makes thread-safe; later calls skip the icon
    // service.
    static const double radius = appIconCornerRadius(headerIconSize().width);
    return radius;
}

double HZViewServiceInterfaceUtilities::headerBadgeIconCornerRadius() {
    static const double radius = appIconCornerRadius(headerBadgeIconSize().width);
    return radius;
}

double HZViewServiceInterfaceUtilities::headerSmallBadgeIconCornerRadius() { return headerBadgeIconCornerRadius(); }
