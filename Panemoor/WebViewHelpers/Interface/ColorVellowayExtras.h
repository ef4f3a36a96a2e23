// The library's operations on the toolkit's colour (outside::ui::Color): building colours from
// stored components, storing colours as data, luminance and contrast, closeness of two
// colours, blending, and a hexadecimal text form. Start page backgrounds, favicons and theme
// colours of web pages are the usual inputs.
//
// Stateless but for the two luminances, each kept on the colour object the first time it is
// asked for (not synchronised: use one colour object on one queue).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/UI/Appearance.h"
#include "Outside/UI/Style.h"

// Relative luminance of linear RGB components (Rec. 709 weights).
double KRTComputeLuminance(double red, double green, double blue);

// A colour named by a theme or a setting: clear, or components in sRGB.
struct KRTNamedColorOption {
    bool isClear = false;
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// An array of exactly three numbers, each within 0...1: the sRGB colour of them with alpha 1;
// anything else gives none.
std::optional<outside::ui::Color> lumora_colorWithRGBColorComponents(const outside::Value& components);
// Red, green and blue as the colour holds them, without conversion (an RGB colour).
outside::Value lumora_rgbColorComponents(const outside::ui::Color& color);
// The clear colour, or the sRGB colour of the option's components.
outside::ui::Color lumora_colorWithKRTNamedColorOption(const KRTNamedColorOption& option);
// A colour archived by lumora_colorDataForSerialization; none for no data or data that does
// not hold a colour.
std::optional<outside::ui::Color> lumora_colorWithSerializedColorData(const std::optional<outside::Data>& data);
// The colour in a keyed archive, as the root object.
outside::Data lumora_colorDataForSerialization(const outside::ui::Color& color);

// Of the components matched to generic linear RGB: the relative luminance; of the
// gamma-encoded sRGB components. Each kept on the colour object once computed.
double lumora_luminance(const outside::ui::Color& color);
// The keys the two luminances are kept under on a colour.
extern const outside::ui::Color::AssociatedNumberKey KRTLuminanceKey;
extern const outside::ui::Color::AssociatedNumberKey KRTSRGBLuminanceKey;
double lumora_sRGBLuminance(const outside::ui::Color& color);
// The saturation of the colour in extended sRGB; its white in extended gray.
double lumora_saturation(const outside::ui::Color& color);
double lumora_grayscaleComponent(const outside::ui::Color& color);
// A gray level of at most 0.6.
bool lumora_meetsThresholdForDarkAppearance(const outside::ui::Color& color);
// Saturation below 0.05 and luminance above 0.8.
bool lumora_isOffWhite(const outside::ui::Color& color);
// "#rrggbb" of the colour in device RGB; none for a fully transparent colour.
std::optional<std::string> lumora_hexString(const outside::ui::Color& color);
// The colour in Display P3; in extended sRGB.
std::optional<outside::ui::Color> lumora_p3Color(const outside::ui::Color& color);
std::optional<outside::ui::Color> lumora_sRGBColor(const outside::ui::Color& color);
// Within 20 degrees of hue and 0.18 of saturation and brightness, in Display P3.
bool lumora_isSimilarToColor(const outside::ui::Color& color, const outside::ui::Color& other);
// (lighter + 0.05) / (darker + 0.05) of the two luminances: 1 to 21.
double lumora_contrastRatioWithColor(const outside::ui::Color& color, const outside::ui::Color& other);
// The two colours blended component by component in device RGB, with `appearance` as the
// current drawing appearance (so that system colours resolve for it): mode 27 adds
// (plus-lighter), 26 darkens (plus-darker), others keep this colour. Without an appearance
// nothing is blended.
std::optional<outside::ui::Color> lumora_blendColors(const outside::ui::Color& color, const outside::ui::Color& other, std::int64_t mode,
                                                     const std::shared_ptr<const outside::ui::Appearance>& appearance);
// The colour with its brightness times `multiplier` (not clamped); an RGB colour.
outside::ui::Color lumora_colorByModifyingBrightnessByMultiplier(const outside::ui::Color& color, double multiplier);
