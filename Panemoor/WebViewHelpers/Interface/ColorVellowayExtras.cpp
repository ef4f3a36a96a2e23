#include "Panemoor/WebViewHelpers/Interface/ColorVellowayExtras.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ArrayExtras.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTKeyedArchiverLog.h"
#include "Outside/UI/ColorCoding.h"

using namespace outside;
using outside::ui::Color;

namespace {

// Archives the browser wrote before colours had the toolkit's archived form: a colour of
// class "KRTColor" with a space ("sRGB" or "displayP3") and four components, fields the
// toolkit's colour reads as its own. Still read, as a colour.
constexpr std::string_view kEarlierArchivedColorClass = "KRTColor";

void registerArchivedColors() {
    static const bool registered = [] {
        ui::CodedColor::registerArchiveClass();
        KeyedArchive::registerClass(
            std::string(kEarlierArchivedColorClass), [](KeyedUnarchiver& coder) -> std::shared_ptr<SecureCoding> { return ui::CodedColor::decode(coder); },
            {std::string(ui::CodedColor::kArchiveClassName)});
        return true;
    }();
    (void)registered;
}

// A number kept on the colour object under `key`, computed the first time.
template <class Compute>
double cached(const Color& color, Color::AssociatedNumberKey key, Compute compute) {
    if (auto kept = color.associatedNumber(key)) return *kept;
    const double value = compute();
    color.setAssociatedNumber(key, value);
    return value;
}

}  // namespace

const Color::AssociatedNumberKey KRTLuminanceKey = Color::newAssociatedNumberKey();
const Color::AssociatedNumberKey KRTSRGBLuminanceKey = Color::newAssociatedNumberKey();

double KRTComputeLuminance(double red, double green, double blue) { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

std::optional<Color> lumora_colorWithRGBColorComponents(const Value& components) {
    const Value::Array* array = components.asArray();
    if (!array || array->size() != 3) return std::nullopt;
    double c[3];
    for (int i = 0; i < 3; ++i) {
        // Numbers only; NaN fails the range test.
        const auto element = lumora_numberAtIndex(*array, std::size_t(i));
        const auto number = element ? element->asDouble() : std::nullopt;
        if (!number || !(*number >= 0 && *number <= 1)) return std::nullopt;
        c[i] = *number;
    }
    return Color::sRGB(c[0], c[1], c[2], 1);
}

Value lumora_rgbColorComponents(const Color& color) {
    return Value(Value::Array{Value(color.redComponent()), Value(color.greenComponent()), Value(color.blueComponent())});
}

Color lumora_colorWithKRTNamedColorOption(const KRTNamedColorOption& option) {
    return option.isClear ? Color::clear() : Color::sRGB(option.red, option.green, option.blue, option.alpha);
}

Data lumora_colorDataForSerialization(const Color& color) {
    registerArchivedColors();
    auto data = KeyedArchiver::archivedData(ui::CodedColor(color));
    return data ? *data : Data();
}

std::optional<Color> lumora_colorWithSerializedColorData(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    registerArchivedColors();
    // Data that does not open as an archive is logged and read on (it then gives no colour);
    // an archive without a colour, or with a damaged one, is just no colour.
    if (auto error = KeyedUnarchiver::openingError(*data))
        KRTOSLogKeyedArchiver().error("Failed to read from color data: {}", {log::Pub(lumora_privacyPreservingDescription(*error))});
    // Secure decoding: the root object must be a colour.
    auto archived = KeyedUnarchiver::unarchivedObjectOfClasses<ui::CodedColor>(*data, {std::string(ui::CodedColor::kArchiveClassName)});
    if (!archived) return std::nullopt;
    return (*archived)->color;
}

double lumora_luminance(const Color& color) {
    return cached(color, KRTLuminanceKey, [&] {
        // A colour that does not match to the space has no luminance: 0.
        auto linear = color.usingColorSpace(Color::Space::genericLinearRGB);
        return linear ? KRTComputeLuminance(linear->redComponent(), linear->greenComponent(), linear->blueComponent()) : 0.0;
    });
}

double lumora_sRGBLuminance(const Color& color) {
    return cached(color, KRTSRGBLuminanceKey, [&] {
        auto srgb = color.usingColorSpace(Color::Space::sRGB);
        return srgb ? KRTComputeLuminance(srgb->redComponent(), srgb->greenComponent(), srgb->blueComponent()) : 0.0;
    });
}

double lumora_saturation(const Color& color) {
    auto extended = color.usingColorSpace(Color::Space::extendedSRGB);
    return extended ? extended->saturationComponent() : 0;
}

double lumora_grayscaleComponent(const Color& color) {
    auto gray = color.usingColorSpace(Color::Space::extendedGray);
    return gray ? gray->whiteComponent() : 0;
}

bool lumora_meetsThresholdForDarkAppearance(const Color& color) { return lumora_grayscaleComponent(color) <= 0.6; }

bool lumora_isOffWhite(const Color& color) { return lumora_saturation(color) < 0.05 && lumora_luminance(color) > 0.8; }

std::optional<std::string> lumora_hexString(const Color& color) {
    auto device = color.usingColorSpace(Color::Space::deviceRGB);
    if (!device || device->alphaComponent() == 0) return std::nullopt;
    // Device RGB is clipped to 0...1; lround rounds halves away from zero.
    const auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(device->redComponent()), byte(device->greenComponent()), byte(device->blueComponent()));
    return std::string(text);
}

std::optional<Color> lumora_p3Color(const Color& color) { return color.usingColorSpace(Color::Space::displayP3); }

std::optional<Color> lumora_sRGBColor(const Color& color) { return color.usingColorSpace(Color::Space::extendedSRGB); }

bool lumora_isSimilarToColor(const Color& color, const Color& other) {
    const Color a = lumora_p3Color(color).value_or(color), b = lumora_p3Color(other).value_or(other);
    double d = std::fabs(a.hueComponent() - b.hueComponent());
    if (d > 0.5) d = 1 - d;
    // Each bound is inclusive; a hair of tolerance keeps in a difference that is the bound
    // but comes out of the subtraction a rounding error above it (0.68 - 0.5).
    constexpr double eps = 1e-9;
    return d <= 1.0 / 18 + eps && std::fabs(a.saturationComponent() - b.saturationComponent()) <= 0.18 + eps &&
           std::fabs(a.brightnessComponent() - b.brightnessComponent()) <= 0.18 + eps;
}

double lumora_contrastRatioWithColor(const Color& color, const Color& other) {
    const double l1 = lumora_luminance(color), l2 = lumora_luminance(other);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

std::optional<Color> lumora_blendColors(const Color& color, const Color& other, std::int64_t mode,
                                        const std::shared_ptr<const ui::Appearance>& appearance) {
    if (!appearance) return std::nullopt;
    std::optional<Color> blended;
    appearance->performAsCurrentDrawingAppearance([&] {
        const auto a = color.usingColorSpace(Color::Space::deviceRGB), b = other.usingColorSpace(Color::Space::deviceRGB);
        if (!a || !b) return;
        const double x[4] = {a->redComponent(), a->greenComponent(), a->blueComponent(), a->alphaComponent()};
        const double y[4] = {b->redComponent(), b->greenComponent(), b->blueComponent(), b->alphaComponent()};
        double out[4];
        for (int i = 0; i < 4; ++i) {
            if (mode == 27) out[i] = std::min(1.0, x[i] + y[i]);  // plus-lighter
            else if (mode == 26) out[i] = std::max(0.0, x[i] + y[i] - 1);  // plus-darker
            else out[i] = x[i];
        }
        blended = Color::inSpace(Color::Space::deviceRGB, out[0], out[1], out[2], out[3]);
    });
    return blended;
}

Color lumora_colorByModifyingBrightnessByMultiplier(const Color& color, double multiplier) {
    // The opacity is the colour's alpha as every other operation reads it.
    return Color::hsb(color.hueComponent(), color.saturationComponent(), color.brightnessComponent() * multiplier,
                      color.alphaComponent() * color.opacity, color.space);
}
