// The drawing parameters of a monogram icon: letters of a size, weight and design in a
// rounded square of a colour. A plain value; equality ignores the font design and the
// foreground colour.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Outside/Imaging/Geometry.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

enum class KRTFontWeight : std::int64_t { Light = 0, Medium = 1, Regular = 2 };
enum class KRTFontDesign : std::int64_t { Default = 0, Rounded = 1 };

class KRTTemplateIconMonogramConfiguration {
public:
    static std::shared_ptr<KRTTemplateIconMonogramConfiguration> configurationWithIconSize(
        outside::imaging::Size iconSize, double fontSize, KRTFontWeight fontWeight, KRTFontDesign fontDesign, double baselineOffset,
        std::optional<KRTColor> backgroundColor, double cornerRadius);
    // 16 by 16, font size 11, medium, default design, baseline offset 4, corner radius 4.
    static std::shared_ptr<KRTTemplateIconMonogramConfiguration> configurationWithBackgroundColor(std::optional<KRTColor> backgroundColor);

    bool skipMonogramGeneration = false;
    double fontSize = 0;
    KRTFontWeight fontWeight = KRTFontWeight::Light;
    KRTFontDesign fontDesign = KRTFontDesign::Default;
    double baselineOffset = 0;
    std::optional<KRTColor> backgroundColor;
    std::optional<KRTColor> foregroundColor;
    double cornerRadius = 0;
    outside::imaging::Size iconSize;

    // Two absent background colours do not compare equal.
    bool isEqual(const KRTTemplateIconMonogramConfiguration& other) const;
    std::uint64_t hash() const;
};

using KRTTemplateIconMonogramConfigurationPtr = std::shared_ptr<KRTTemplateIconMonogramConfiguration>;
