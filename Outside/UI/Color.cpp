#include "Outside/UI/Style.h"

#include <algorithm>
#include <cmath>

namespace outside::ui {

namespace {

double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
std::uint32_t byte(double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

std::uint32_t Color::sRGBA() const {
    if (space == Space::sRGB) return rgba;
    // Both spaces share the sRGB transfer curve and the D65 white; the primaries differ. Linear
    // Display P3 to linear sRGB through XYZ.
    const double r = decode(((rgba >> 24) & 0xff) / 255.0), g = decode(((rgba >> 16) & 0xff) / 255.0), b = decode(((rgba >> 8) & 0xff) / 255.0);
    const double R = 1.2249401763 * r - 0.2249401763 * g;
    const double G = -0.0420569547 * r + 1.0420569547 * g;
    const double B = -0.0196375546 * r - 0.0786360456 * g + 1.0982736002 * b;
    return byte(encode(R)) << 24 | byte(encode(G)) << 16 | byte(encode(B)) << 8 | (rgba & 0xff);
}

}  // namespace outside::ui
