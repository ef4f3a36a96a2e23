#include "Lockwell/SharedComponents/VXWiFiIcon.h"

using namespace outside::ui;

namespace {
Color grey(std::uint8_t level) { return Color::displayP3(level, level, level); }
}  // namespace

Color VXWiFiIcon::plateColor(bool isActive, ColorScheme scheme) {
    if (isActive) return Color::displayP3(97, 173, 216);
    return grey(scheme == ColorScheme::dark ? 57 : 230);
}

Color VXWiFiIcon::symbolColor(bool isActive, ColorScheme scheme) {
    if (isActive) return Color::displayP3(255, 255, 255);
    return grey(scheme == ColorScheme::dark ? 107 : 172);
}

Element VXWiFiIcon::body(Context& cx) const {
    const ColorScheme scheme = cx.environment(env::colorScheme);
    const bool hotspot = network && network->isPersonalHotspot;
    return Image(hotspot ? "personalhotspot" : "wifi")
        .font(Font::system(metrics.fontSize))
        .foregroundStyle(symbolColor(isActive, scheme))
        .frame(metrics.size.width, metrics.size.height)
        .style("fill", plateColor(isActive, scheme))
        .style("cornerRadius", metrics.cornerRadius)
        .style("continuousCorners", true)
        .accessibilityIdentifier("WiFiIcon");
}
