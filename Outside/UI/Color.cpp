/*
 * Converts colours between spaces by way of linear sRGB, and resolves system colours to fixed sRGB
 * values for the appearance the calling thread draws in. Both sRGBA and callers wanting another
 * space go through usingColorSpace, which picks the values, converts them and folds the opacity
 * into alpha. Components are stored as given, even outside 0 to 1, and are clipped only on
 * entering a bounded space or when packed into bytes.
 */
#include "Outside/UI/Style.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>

#include "Outside/UI/Appearance.h"

namespace outside::ui {

// Colours are copied freely, in every view description: a small plain value.
static_assert(std::is_trivially_copyable_v<Color> && sizeof(Color) <= 64);

namespace {

// The sRGB transfer curve, extended to negative values by symmetry.
double decode(double v) {
    const double a = std::fabs(v);
    // The curve runs on the magnitude because pow of a negative base with a fractional exponent is
    // NaN; the sign is put back after, so -0.5 gives about -0.214.
    return std::copysign(a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4), v);
}
double encode(double v) {
    const double a = std::fabs(v);
    return std::copysign(a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055, v);
}
double clip(double v) { return std::clamp(v, 0.0, 1.0); }
double byteOf(std::uint32_t packed, int shift) { return ((packed >> shift) & 0xff) / 255.0; }
// Clipping before rounding keeps the result within 0 to 255, so bytes shifted together can't spill
// into each other. 0.5 becomes 128.
std::uint32_t byte(double v) { return static_cast<std::uint32_t>(std::lround(clip(v) * 255)); }

// Linear Display P3 to linear sRGB and back, through XYZ (D65 both).
constexpr double kP3ToSRGB[3][3] = {{1.2249401763, -0.2249401763, 0.0}, {-0.0420569547, 1.0420569547, 0.0}, {-0.0196375546, -0.0786360456, 1.0982736002}};
// Each row of both matrices sums to 1, so greys and white keep their values. Full P3 red becomes
// about (1.225, -0.042, -0.020) in linear sRGB, which is why the curves must accept values outside
// 0 to 1.
constexpr double kSRGBToP3[3][3] = {{0.8224621209, 0.1775378791, 0.0}, {0.0331941989, 0.9668058011, 0.0}, {0.0170826307, 0.0723974407, 0.9105199286}};

// The two arrays must be distinct, as every row reads all of the input after earlier rows have
// been written.
void multiply(const double m[3][3], const double in[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
}

// Components of `space` to linear sRGB (unclipped), and back.
void toLinearSRGB(Color::Space space, const double in[3], double out[3]) {
    switch (space) {
    case Color::Space::sRGB:
    case Color::Space::extendedSRGB:
    case Color::Space::deviceRGB:
        for (int i = 0; i < 3; ++i) out[i] = decode(in[i]);
        return;
    case Color::Space::displayP3: {
        const double linear[3] = {decode(in[0]), decode(in[1]), decode(in[2])};
        multiply(kP3ToSRGB, linear, out);
        return;
    }
    case Color::Space::genericLinearRGB: std::copy(in, in + 3, out); return;
    case Color::Space::extendedGray: out[0] = out[1] = out[2] = decode(in[0]); return;
    }
}

void fromLinearSRGB(Color::Space space, const double in[3], double out[3]) {
    switch (space) {
    case Color::Space::sRGB:
    case Color::Space::deviceRGB:
        for (int i = 0; i < 3; ++i) out[i] = clip(encode(in[i]));
        return;
    case Color::Space::extendedSRGB:
        for (int i = 0; i < 3; ++i) out[i] = encode(in[i]);
        return;
    case Color::Space::displayP3: {
        double p3[3];
        multiply(kSRGBToP3, in, p3);
        // Clipping waits until after the matrix: linear sRGB values outside 0 to 1 may still lie
        // inside P3, and clipping them sooner would lose those colours.
        for (int i = 0; i < 3; ++i) out[i] = clip(encode(p3[i]));
        return;
    }
    case Color::Space::genericLinearRGB:
        for (int i = 0; i < 3; ++i) out[i] = clip(in[i]);
        return;
    // Grey is left unclipped. Pure red gives a linear 0.2126, encoded as about 0.498 in all three
    // components.
    case Color::Space::extendedGray:
        // The relative luminance (Rec. 709 weights) of the linear components.
        out[0] = out[1] = out[2] = encode(0.2126 * in[0] + 0.7152 * in[1] + 0.0722 * in[2]);
        return;
    }
}

// A system colour in the light or the dark appearance, in sRGB (0xRRGGBBAA): the values the
// renderer draws them with on a light or a dark page, the foreground taken to be black on a
// light page and white on a dark one.
std::uint32_t resolvedSystemColor(Color::Kind kind, bool dark) {
    using K = Color::Kind;
    const std::uint32_t ink = dark ? 0xffffff00u : 0x00000000u;
    // The colour's low byte must be zero for the alpha to be or-ed in: 0.25 rounds to 64, giving
    // 0xffffff40 for dark ink.
    const auto at = [](std::uint32_t rgb, double alpha) { return rgb | static_cast<std::uint32_t>(std::lround(alpha * 255)); };
    switch (kind) {
    case K::primary: return at(ink, 1);
    case K::secondary: return 0x808080ffu;
    case K::tertiary: return at(dark ? 0xebebf500u : 0x3c3c4300u, 0.3);
    case K::hierarchicalSecondary: return at(ink, 0.5);
    case K::hierarchicalTertiary: return at(ink, 0.25);
    case K::hierarchicalQuaternary: return at(ink, 0.1);
    case K::hierarchicalQuinary: return at(ink, 0.05);
    case K::separator: return at(ink, 0.1);
    case K::systemFill:
    case K::secondarySystemFill:
    case K::tertiarySystemFill:
    case K::quaternarySystemFill:
    case K::quinarySystemFill: {
        static constexpr double light[] = {0.20, 0.16, 0.12, 0.08, 0.05};
        static constexpr double darker[] = {0.36, 0.32, 0.24, 0.18, 0.12};
        // This needs the five fill kinds to be consecutive in the enum and in the order of the
        // tables. The secondary fill is level 1: 0.16 light, 0.32 dark.
        const std::size_t level = std::size_t(kind) - std::size_t(K::systemFill);
        return dark ? at(0x76768000u, darker[level]) : at(0x78788000u, light[level]);
    }
    case K::background: return dark ? 0x1e1e1effu : 0xecececffu;
    case K::unemphasizedSelectedContentBackground: return dark ? 0x464646ffu : 0xdcdcdcffu;
    case K::red: return dark ? 0xff453affu : 0xff3b30ffu;
    case K::orange: return dark ? 0xff9f0affu : 0xff9500ffu;
    case K::yellow: return dark ? 0xffd60affu : 0xffcc00ffu;
    case K::green: return dark ? 0x30d158ffu : 0x34c759ffu;
    case K::teal: return dark ? 0x40c8e0ffu : 0x30b0c7ffu;
    case K::accent:
    case K::blue: return dark ? 0x0a84ffffu : 0x007affffu;
    case K::indigo: return dark ? 0x5e5ce6ffu : 0x5856d6ffu;
    case K::pink: return dark ? 0xff375fffu : 0xff2d55ffu;
    case K::purple: return dark ? 0xbf5af2ffu : 0xaf52deffu;
    case K::brown: return dark ? 0xac8e68ffu : 0xa2845effu;
    case K::gray: return 0x8e8e93ffu;
    case K::white: return 0xffffffffu;
    case K::black: return 0x000000ffu;
    case K::clear: return 0;
    case K::custom: break;
    }
    return 0;
}

struct HSB {
    double hue, saturation, brightness;
};

// Hue is a fraction of a turn. For (1, 0, 0.5) the red branch gives -0.5, then -0.083, wrapped to
// about 0.917. Greys have no spread and get hue 0; black gets saturation 0 instead of a division
// by zero.
HSB hsbOf(double r, double g, double b) {
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
    double hue = 0;
    if (delta > 0) {
        if (max == r) hue = std::fmod((g - b) / delta, 6);
        else if (max == g) hue = (b - r) / delta + 2;
        else hue = (r - g) / delta + 4;
        hue /= 6;
        if (hue < 0) hue += 1;
    }
    return {hue, max > 0 ? delta / max : 0, max};
}

}  // namespace

Color::Color(Kind kind, std::uint32_t rrggbbaa, Space space, double opacity)
    : kind(kind), space(space), opacity(opacity), components_{byteOf(rrggbbaa, 24), byteOf(rrggbbaa, 16), byteOf(rrggbbaa, 8), byteOf(rrggbbaa, 0)} {
    // Grey takes its level from the red byte and ignores green and blue.
    if (space == Space::extendedGray) components_[1] = components_[2] = components_[0];
}

Color::AssociatedNumberKey Color::newAssociatedNumberKey() {
    static std::atomic<AssociatedNumberKey> last{0};
    // The atomic increment gives concurrent callers different keys, starting from 1.
    return ++last;
}

Color Color::inSpace(Space space, double red, double green, double blue, double alpha) {
    Color c(Kind::custom, 0, space);
    if (space == Space::extendedGray) green = blue = red;
    c.components_[0] = red;
    c.components_[1] = green;
    c.components_[2] = blue;
    c.components_[3] = alpha;
    return c;
}

Color Color::hsb(double hue, double saturation, double brightness, double alpha, Space space) {
    // Whole turns drop out, so 1.25 and -0.75 both mean 0.25. At full saturation and brightness
    // that is sector 1 with fraction 0.5, giving (0.5, 1, 0).
    const double h = (hue - std::floor(hue)) * 6;
    // A tiny negative hue can round up to a whole turn, making h exactly 6; the remainder brings
    // it back to sector 0 and within the table.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = brightness * (1 - saturation), q = brightness * (1 - saturation * f), t = brightness * (1 - saturation * (1 - f));
    const double rgb[6][3] = {{brightness, t, p}, {q, brightness, p}, {p, brightness, t}, {p, q, brightness}, {t, p, brightness}, {brightness, p, q}};
    return inSpace(space, rgb[sector][0], rgb[sector][1], rgb[sector][2], alpha);
}

// Hue, saturation and brightness are read from the stored components in the colour's own space,
// without conversion.
double Color::hueComponent() const { return hsbOf(components_[0], components_[1], components_[2]).hue; }
double Color::saturationComponent() const { return hsbOf(components_[0], components_[1], components_[2]).saturation; }
double Color::brightnessComponent() const { return hsbOf(components_[0], components_[1], components_[2]).brightness; }

std::uint32_t Color::rgba() const { return byte(components_[0]) << 24 | byte(components_[1]) << 16 | byte(components_[2]) << 8 | byte(components_[3]); }

std::uint32_t Color::sRGBA() const {
    if (kind == Kind::custom && space == Space::sRGB) return rgba();
    Color own = *this;
    // Opacity is left out of the packed value, as in the direct path above, which doesn't read it
    // either.
    own.opacity = 1;
    const auto converted = own.usingColorSpace(Space::sRGB);
    // Components that are NaN can't be converted and yield 0, the same value as clear.
    return converted ? converted->rgba() : 0;
}

std::optional<Color> Color::usingColorSpace(Space target) const {
    // With an opacity other than 1 the colour goes on even when the space already matches, so that
    // its opacity ends up in alpha.
    if (kind == Kind::custom && space == target && opacity == 1) return *this;
    Color from = *this;
    if (kind != Kind::custom) {
        const auto appearance = Appearance::currentDrawingAppearance();
        from = Color(Kind::custom, resolvedSystemColor(kind, appearance && appearance->isDark()), Space::sRGB, opacity);
        // The resolved values are sRGB already and need only their opacity folded in: alpha
        // 128/255 at opacity 0.5 becomes about 0.251.
        if (target == Space::sRGB) {
            from.components_[3] *= from.opacity;
            from.opacity = 1;
            return from;
        }
    }
    if (!std::all_of(std::begin(from.components_), std::end(from.components_), [](double v) { return !std::isnan(v); })) return std::nullopt;
    double out[3];
    const auto sRGBEncoded = [](Space s) { return s == Space::sRGB || s == Space::extendedSRGB || s == Space::deviceRGB; };
    // Skipping the linear round trip avoids rounding drift. A component of 1.2 stays 1.2 in
    // extended sRGB and becomes 1 in the other two.
    if (sRGBEncoded(from.space) && sRGBEncoded(target)) {
        // The same primaries and curve: the components stand, clipped in a bounded space.
        for (int i = 0; i < 3; ++i) out[i] = target == Space::extendedSRGB ? from.components_[i] : clip(from.components_[i]);
    } else {
        double linear[3];
        toLinearSRGB(from.space, from.components_, linear);
        fromLinearSRGB(target, linear, out);
    }
    // Alpha is linear in every space, so it bypasses the curves: 0.8 at opacity 0.5 gives 0.4.
    return inSpace(target, out[0], out[1], out[2], from.components_[3] * from.opacity);
}

}  // namespace outside::ui
