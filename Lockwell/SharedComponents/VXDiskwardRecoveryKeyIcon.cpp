#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"

#include "Outside/Desktop/DeviceTypeSymbols.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/ColorScheme.h"

using namespace outside::ui;

namespace {

Color displayP3Gray(std::uint8_t component) { return Color::displayP3(component, component, component); }

}  // namespace

double VXDiskwardRecoveryKeyIcon::size(VXAccountIcon::Placement placement, bool vitrelleEnabled) {
    switch (placement) {
        case VXAccountIcon::Placement::accountRow: return 30;
        case VXAccountIcon::Placement::accountHeader: return vitrelleEnabled ? 60 : 56;
        case VXAccountIcon::Placement::zadoDiroverozDetail: return 48;
    }
    return 30;
}

std::string VXDiskwardRecoveryKeyIcon::symbolName(const std::string& deviceTypeIdentifier) {
    return outside::desktop::symbolNameForDeviceType(deviceTypeIdentifier).value_or("halvobook");
}

Color VXDiskwardRecoveryKeyIcon::squareColor(ColorScheme scheme) { return displayP3Gray(scheme == ColorScheme::light ? 230 : 57); }

Color VXDiskwardRecoveryKeyIcon::symbolColor(ColorScheme scheme) { return displayP3Gray(scheme == ColorScheme::light ? 172 : 107); }

Element VXDiskwardRecoveryKeyIcon::body(Context& cx) const {
    const auto scheme = cx.environment(env::colorScheme);
    const double side = size(placement, KRTFeatureAvailability::isVitrelleEnabled());
    Element square = ZStack({})
                         .style("fill", squareColor(scheme))
                         .style("cornerRadius", cornerRadius(side))
                         .style("cornerStyle", std::string("continuous"));
    Element symbol = Image(symbolName(deviceTypeIdentifier))
                         .foregroundStyle(symbolColor(scheme))
                         .font(Font::system(side / 1.75));
    return square.frame(side, side).overlay(std::move(symbol)).accessibilityIdentifier("DiskwardRecoveryKeyIcon");
}
