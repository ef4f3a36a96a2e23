#include "Lockwell/SharedComponents/VXWiFiIcon.h"

using namespace outside::ui;

namespace {
Color grey(std::uint32_t level) { return Color::rgb((level << 16) | (level << 8) | level); }
}  // namespace

Color VXWiFiIcon::plateColor(bool isActive, ColorScheme scheme) {
    if (isActive) return Color::rgb(0x61ADD8);
    return grey(scheme == ColorScheme::dark ? 57 : 230);
}

Color VXWiFiIcon::symbolColor(bool isActive, ColorScheme scheme) {
    if (isActive) return Color::rgb(0xFFFFFF);
    return grey(scheme == ColorScheme::dark ? 107 : 172);
}

Element VXWiFiIcon::body(Context& cx) const {
    const ColorScheme scheme = cx.environment(env::colorScheme);
    const bool hotspot = network && network->isPersonalHotspot;
    return Image(hotspot ? "personalhotspot" : "wifi")
        .font(Font::system(metrics.fontSize))
        .foregroundStyle(symbolColor(isActive, scheme))
        .frame(metrics.width, metrics.height)
        .style("fill", plateColor(isActive, scheme))
        .style("cornerRadius", metrics.cornerRadius)
        .accessibilityIdentifier("WiFiIcon");
}
