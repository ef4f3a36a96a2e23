/*
 * Converts colours between sRGB and Display P3, measures and compares them, blends them and stores
 * them as keyed archives. A conversion between the spaces decodes the components to linear light,
 * applies a 3 x 3 matrix and encodes them again. Luminance, contrast and the gray component build
 * on the linear values, while the hex string, saturation and blending work on encoded sRGB. The
 * two luminances are kept on the colour after their first computation, so its components and space
 * must not change after that.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Outside/Base/Coding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

using namespace outside;

namespace {

const log::Handle& keyedArchivingLog() {
    static const log::Handle handle("com.zantic.Marrowin", "KeyedArchiving");
    return handle;
}

// The sRGB transfer curve, extended to negative values by symmetry.
double toLinear(double v) {
    // The curve runs on the magnitude and the sign is put back afterwards, because pow of a
    // negative number with a fractional exponent is NaN. Negative components do occur: a saturated
    // P3 colour has them in sRGB.
    double a = std::fabs(v);
    double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(l, v);
}
double toEncoded(double v) {
    double a = std::fabs(v);
    double e = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(e, v);
}

// Linear Display P3 to linear sRGB, and back (D65 both).
constexpr double kP3ToSRGB[3][3] = {{1.2249401, -0.2249404, 0.0}, {-0.0420569, 1.0420571, 0.0}, {-0.0196376, -0.0786361, 1.0982735}};
// In both matrices each row sums to 1 within rounding, so a gray, with three equal linear
// components, keeps its value in the other space.
constexpr double kSRGBToP3[3][3] = {{0.8224621, 0.1775380, 0.0}, {0.0331941, 0.9668058, 0.0}, {0.0170827, 0.0723974, 0.9105199}};

// The two arrays must not be the same: out[0] is written while in[0] is still needed for the other
// rows.
void multiply(const double m[3][3], const double in[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
}

}  // namespace

// The weights sum to 1, so white gives 1. The function takes the components as they come; whether
// the result is a linear or an encoded luminance depends on what the caller passes.
double KRTComputeLuminance(double red, double green, double blue) { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

// The hue is a fraction of a full turn and wraps. A hue of -0.25 becomes 0.75, then h = 4.5, which
// is sector 4 with f = 0.5; at full saturation and brightness that gives red 0.5, green 0, blue 1.
KRTColor KRTColor::hsb(double hue, double saturation, double brightness, double alpha) {
    double h = (hue - std::floor(hue)) * 6;
    // The remainder matters for a tiny negative hue: subtracting its floor of -1 can round to
    // exactly 1, so h is 6 and would index past the table.
    int sector = static_cast<int>(h) % 6;
    double f = h - std::floor(h);
    double p = brightness * (1 - saturation), q = brightness * (1 - saturation * f), t = brightness * (1 - saturation * (1 - f));
    const double rgb[6][3] = {{brightness, t, p}, {q, brightness, p}, {p, brightness, t}, {p, q, brightness}, {t, p, brightness}, {brightness, p, q}};
    return sRGB(rgb[sector][0], rgb[sector][1], rgb[sector][2], alpha);
}

// Works on the components in the colour's own space, so two colours are comparable only after
// conversion to a common one. Red 1, green 0, blue 0.5 gives -0.5 / 6, which is negative and wraps
// to a hue of about 0.917.
KRTColor::HSB KRTColor::hsb() const {
    double r = c_[0], g = c_[1], b = c_[2];
    double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
    double hue = 0;
    if (delta > 0) {
        if (max == r) hue = std::fmod((g - b) / delta, 6);
        else if (max == g) hue = (b - r) / delta + 2;
        else hue = (r - g) / delta + 4;
        hue /= 6;
        if (hue < 0) hue += 1;
    }
    // A gray keeps hue 0 and has saturation 0; the test on max avoids dividing by zero for black.
    return {hue, max > 0 ? delta / max : 0, max};
}

// The result is not clamped. Full P3 red comes out as about 1.225, -0.042, -0.020, which is what
// lets a conversion to sRGB and back keep the colour.
void KRTColor::linearSRGB(double out[3]) const {
    double linear[3] = {toLinear(c_[0]), toLinear(c_[1]), toLinear(c_[2])};
    if (space_ == KRTColorSpace::sRGB) std::copy(linear, linear + 3, out);
    else multiply(kP3ToSRGB, linear, out);
}

std::optional<KRTColor> KRTColor::lumora_colorWithRGBColorComponents(const Value& components) {
    const Value::Array* array = components.asArray();
    if (!array || array->size() != 3) return std::nullopt;
    double c[3];
    for (int i = 0; i < 3; ++i) {
        // Numbers only; NaN fails the range test.
        auto number = (*array)[i].asDouble();
        if (!number || !(*number >= 0 && *number <= 1)) return std::nullopt;
        c[i] = *number;
    }
    return sRGB(c[0], c[1], c[2]);
}

Value KRTColor::lumora_rgbColorComponents() const { return Value(Value::Array{Value(c_[0]), Value(c_[1]), Value(c_[2])}); }

KRTColor KRTColor::lumora_colorWithKRTNamedColorOption(const KRTNamedColorOption& option) {
    return option.isClear ? clear() : sRGB(option.red, option.green, option.blue, option.alpha);
}

namespace {

constexpr std::string_view kArchivedColorClass = "KRTColor";

// A colour as a keyed archive holds it: its space and its four components.
class ArchivedColor final : public SecureCoding {
public:
    explicit ArchivedColor(KRTColor color) : color(color) {}
    std::string_view archiveClassName() const override { return kArchivedColorClass; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeString("space", color.space() == KRTColorSpace::sRGB ? "sRGB" : "displayP3");
        coder.encodeDouble("red", color.red());
        coder.encodeDouble("green", color.green());
        coder.encodeDouble("blue", color.blue());
        coder.encodeDouble("alpha", color.alpha());
    }
    KRTColor color;
};

// Registers the colour's decoder once. A decoded colour has a known space and finite
// components; anything else is no colour.
void registerArchivedColor() {
    // A static's initialiser runs once even when several threads arrive together. Both the
    // archiving and the unarchiving path call this first, since either may be the first use in the
    // process.
    static const bool registered = [] {
        KeyedArchive::registerClass(std::string(kArchivedColorClass), [](KeyedUnarchiver& coder) -> std::shared_ptr<SecureCoding> {
            auto space = coder.decodeString("space");
            double c[4] = {coder.decodeDouble("red"), coder.decodeDouble("green"), coder.decodeDouble("blue"), coder.decodeDouble("alpha")};
            if (coder.error() || !space || !std::all_of(std::begin(c), std::end(c), [](double v) { return std::isfinite(v); })) return nullptr;
            if (*space == "sRGB") return std::make_shared<ArchivedColor>(KRTColor::sRGB(c[0], c[1], c[2], c[3]));
            if (*space == "displayP3") return std::make_shared<ArchivedColor>(KRTColor::displayP3(c[0], c[1], c[2], c[3]));
            return nullptr;
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

// A failed archiving gives empty data rather than none, so callers can't tell it by an absent
// value.
Data KRTColor::lumora_colorDataForSerialization() const {
    registerArchivedColor();
    auto data = KeyedArchiver::archivedData(ArchivedColor(*this));
    return data ? *data : Data();
}

std::optional<KRTColor> KRTColor::lumora_colorWithSerializedColorData(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    registerArchivedColor();
    // Secure decoding: the root object must be a colour.
    auto archived = KeyedUnarchiver::unarchivedObjectOfClasses<ArchivedColor>(*data, {kArchivedColorClass});
    if (!archived) {
        keyedArchivingLog().error("Failed to read from color data: {}", {log::Pub(lumora_privacyPreservingDescription(archived.error()))});
        return std::nullopt;
    }
    return (*archived)->color;
}

double KRTColor::lumora_luminance() const {
    if (!luminance_) {
        double l[3];
        linearSRGB(l);
        luminance_ = KRTComputeLuminance(l[0], l[1], l[2]);
    }
    return *luminance_;
}

// Uses the encoded components, unlike lumora_luminance. For a gray of 0.5 this gives 0.5, the
// linear one about 0.214.
double KRTColor::lumora_sRGBLuminance() const {
    if (!sRGBLuminance_) {
        auto s = *lumora_sRGBColor();
        sRGBLuminance_ = KRTComputeLuminance(s.c_[0], s.c_[1], s.c_[2]);
    }
    return *sRGBLuminance_;
}

double KRTColor::lumora_saturation() const { return lumora_sRGBColor()->hsb().saturation; }

// The encoded gray level that has the same luminance as this colour.
double KRTColor::lumora_grayscaleComponent() const { return toEncoded(lumora_luminance()); }

std::optional<std::string> KRTColor::lumora_hexString() const {
    auto s = *lumora_sRGBColor();
    // A fully transparent colour has no hex string; a partly transparent one does, with its alpha
    // left out.
    if (s.c_[3] == 0) return std::nullopt;
    // Clamped first, because a P3 colour can lie outside 0...1 in sRGB and would otherwise need
    // more than two digits. 0.5 becomes 127.5, rounds to 128 and prints as 80.
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(s.c_[0]), byte(s.c_[1]), byte(s.c_[2]));
    return std::string(text);
}

std::optional<KRTColor> KRTColor::lumora_p3Color() const {
    if (space_ == KRTColorSpace::displayP3) return *this;
    double linear[3] = {toLinear(c_[0]), toLinear(c_[1]), toLinear(c_[2])}, p3[3];
    multiply(kSRGBToP3, linear, p3);
    return displayP3(toEncoded(p3[0]), toEncoded(p3[1]), toEncoded(p3[2]), c_[3]);
}

// Both paths return a colour, which is why the other methods here dereference the result without a
// check.
std::optional<KRTColor> KRTColor::lumora_sRGBColor() const {
    if (space_ == KRTColorSpace::sRGB) return *this;
    double l[3];
    linearSRGB(l);
    return sRGB(toEncoded(l[0]), toEncoded(l[1]), toEncoded(l[2]), c_[3]);
}

bool KRTColor::lumora_isSimilarToColor(const KRTColor& other) const {
    HSB a = lumora_p3Color().value_or(*this).hsb(), b = other.lumora_p3Color().value_or(other).hsb();
    double d = std::fabs(a.hue - b.hue);
    // Hue is a circle, so the shorter way round counts: 0.98 and 0.02 differ by 0.96, which
    // becomes 0.04 and lies within the bound of 1/18, or 20 degrees.
    if (d > 0.5) d = 1 - d;
    // Bounds are inclusive; a hair of tolerance keeps a difference of exactly the bound in.
    constexpr double eps = 1e-9;
    return d <= 1.0 / 18 + eps && std::fabs(a.saturation - b.saturation) <= 0.18 + eps && std::fabs(a.brightness - b.brightness) <= 0.18 + eps;
}

// Ordering the luminances makes the ratio the same whichever colour is asked. It runs from 1 for
// equal luminances to 1.05 / 0.05 = 21 for black against white.
double KRTColor::lumora_contrastRatioWithColor(const KRTColor& other) const {
    double l1 = lumora_luminance(), l2 = other.lumora_luminance();
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

std::optional<KRTColor> KRTColor::lumora_blendColors(const KRTColor& other, std::int64_t mode, const std::optional<std::string>& appearance) const {
    // A colour here always holds resolved components: none of them is a system colour that
    // resolves per appearance, so the blend comes out the same under every appearance and
    // the appearance only decides whether there is a blend.
    if (!appearance) return std::nullopt;
    auto a = *lumora_sRGBColor(), b = *other.lumora_sRGBColor();
    double out[4];
    for (int i = 0; i < 4; ++i) {
        // Alpha goes through the same formula as the colour channels: alphas of 0.5 and 0.25 give
        // 0.75 in mode 27 and 0 in mode 26. In other modes the result is this colour in sRGB and
        // the second one has no effect.
        if (mode == 27) out[i] = std::min(1.0, a.c_[i] + b.c_[i]);
        else if (mode == 26) out[i] = std::max(0.0, a.c_[i] + b.c_[i] - 1);
        else out[i] = a.c_[i];
    }
    return sRGB(out[0], out[1], out[2], out[3]);
}

KRTColor KRTColor::lumora_colorByModifyingBrightnessByMultiplier(double multiplier) const {
    HSB h = hsb();
    KRTColor result = KRTColor::hsb(h.hue, h.saturation, h.brightness * multiplier, c_[3]);
    // The components were computed in this colour's space, but hsb() labels its result sRGB.
    // Without this line a P3 colour would change its look even with a multiplier of 1.
    result.space_ = space_;
    return result;
}
