// A colour as the library reasons about it: components in the sRGB or the Display P3 space
// (extended: values outside 0...1 are kept), with an alpha. Built from stored components,
// stored as data, compared by luminance, contrast and likeness, blended, and written as hex
// text. Luminances are computed once per colour object and kept on it.
//
// A value; copies share nothing but their components. Not for concurrent use of one object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

// Relative luminance of linear RGB components (Rec. 709 weights).
double KRTComputeLuminance(double red, double green, double blue);

// A colour named by a theme or a setting: clear, or components in sRGB.
struct KRTNamedColorOption {
    bool isClear = false;
    double red = 0, green = 0, blue = 0, alpha = 1;
};

enum class KRTColorSpace : std::uint8_t { sRGB, displayP3 };

class KRTColor {
public:
    static KRTColor sRGB(double red, double green, double blue, double alpha = 1) { return KRTColor(KRTColorSpace::sRGB, red, green, blue, alpha); }
    static KRTColor displayP3(double red, double green, double blue, double alpha = 1) {
        return KRTColor(KRTColorSpace::displayP3, red, green, blue, alpha);
    }
    static KRTColor clear() { return sRGB(0, 0, 0, 0); }
    // From hue, saturation and brightness (0...1 each, hue wrapping) in sRGB.
    static KRTColor hsb(double hue, double saturation, double brightness, double alpha = 1);

    KRTColorSpace space() const { return space_; }
    double red() const { return c_[0]; }
    double green() const { return c_[1]; }
    double blue() const { return c_[2]; }
    double alpha() const { return c_[3]; }

    // An array of exactly three numbers, each within 0...1; anything else gives none.
    static std::optional<KRTColor> lumora_colorWithRGBColorComponents(const outside::Value& components);
    // Red, green and blue as the colour holds them, without conversion.
    outside::Value lumora_rgbColorComponents() const;
    static KRTColor lumora_colorWithKRTNamedColorOption(const KRTNamedColorOption& option);
    static std::optional<KRTColor> lumora_colorWithSerializedColorData(const std::optional<outside::Data>& data);
    outside::Data lumora_colorDataForSerialization() const;

    // Of the linear components; of the gamma-encoded sRGB components.
    double lumora_luminance() const;
    double lumora_sRGBLuminance() const;
    double lumora_saturation() const;
    double lumora_grayscaleComponent() const;
    bool lumora_meetsThresholdForDarkAppearance() const { return lumora_grayscaleComponent() <= 0.6; }
    bool lumora_isOffWhite() const { return lumora_saturation() < 0.05 && lumora_luminance() > 0.8; }
    // "#rrggbb"; none for a fully transparent colour.
    std::optional<std::string> lumora_hexString() const;
    std::optional<KRTColor> lumora_p3Color() const;
    std::optional<KRTColor> lumora_sRGBColor() const;
    // Within 20 degrees of hue and 0.18 of saturation and brightness, in Display P3.
    bool lumora_isSimilarToColor(const KRTColor& other) const;
    double lumora_contrastRatioWithColor(const KRTColor& other) const;
    // Mode 27 adds (plus-lighter), 26 darkens (plus-darker), others keep this colour. Without
    // an appearance nothing is blended.
    std::optional<KRTColor> lumora_blendColors(const KRTColor& other, std::int64_t mode, const std::optional<std::string>& appearance) const;
    KRTColor lumora_colorByModifyingBrightnessByMultiplier(double multiplier) const;

    struct HSB {
        double hue, saturation, brightness;
    };
    HSB hsb() const;

    bool operator==(const KRTColor& other) const { return space_ == other.space_ && c_[0] == other.c_[0] && c_[1] == other.c_[1] && c_[2] == other.c_[2] && c_[3] == other.c_[3]; }

private:
    KRTColor(KRTColorSpace space, double r, double g, double b, double a) : space_(space), c_{r, g, b, a} {}
    // The colour's linear sRGB components.
    void linearSRGB(double out[3]) const;

    KRTColorSpace space_;
    double c_[4];
    mutable std::optional<double> luminance_;
    mutable std::optional<double> sRGBLuminance_;
};
