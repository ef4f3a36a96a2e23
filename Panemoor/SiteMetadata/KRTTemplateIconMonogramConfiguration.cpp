/*
 * Builds the drawing parameters that the monogram generator unpacks, and compares and hashes them
 * by value.
 */
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"

#include <cstring>

// Arguments are stored unchecked. The foreground colour and skipMonogramGeneration are not
// parameters and keep their defaults, so the generator draws white letters unless a caller sets
// the colour afterwards.
std::shared_ptr<KRTTemplateIconMonogramConfiguration> KRTTemplateIconMonogramConfiguration::configurationWithIconSize(
    outside::imaging::Size iconSize, double fontSize, KRTFontWeight fontWeight, KRTFontDesign fontDesign, double baselineOffset,
    std::optional<KRTColor> backgroundColor, double cornerRadius) {
    auto c = std::make_shared<KRTTemplateIconMonogramConfiguration>();
    c->iconSize = iconSize;
    c->fontSize = fontSize;
    c->fontWeight = fontWeight;
    c->fontDesign = fontDesign;
    c->baselineOffset = baselineOffset;
    c->backgroundColor = backgroundColor;
    c->cornerRadius = cornerRadius;
    return c;
}

// An absent colour stays absent here; the generator substitutes a dark grey (0.3 per channel) when
// drawing.
std::shared_ptr<KRTTemplateIconMonogramConfiguration> KRTTemplateIconMonogramConfiguration::configurationWithBackgroundColor(
    std::optional<KRTColor> backgroundColor) {
    return configurationWithIconSize({16, 16}, 11, KRTFontWeight::Medium, KRTFontDesign::Default, 4, backgroundColor, 4);
}

bool KRTTemplateIconMonogramConfiguration::isEqual(const KRTTemplateIconMonogramConfiguration& o) const {
    // Needed for more than speed: without a background colour the comparison below is false even
    // for an object against itself.
    if (this == &o) return true;
    // The baseline offset counts here although the generator does not draw it.
    return skipMonogramGeneration == o.skipMonogramGeneration && iconSize == o.iconSize && fontSize == o.fontSize &&
           fontWeight == o.fontWeight && baselineOffset == o.baselineOffset && backgroundColor && o.backgroundColor &&
           *backgroundColor == *o.backgroundColor && cornerRadius == o.cornerRadius;
}

// The background colour is left out, so configurations differing only in it share a hash and
// isEqual tells them apart.
std::uint64_t KRTTemplateIconMonogramConfiguration::hash() const {
    std::uint64_t value = 0;
    auto fold = [&](const void* bytes, std::size_t count) {
        const auto* p = static_cast<const signed char*>(bytes);
        // Bytes are sign-extended, so one of 0x80 or more also flips all the higher bits: 0x01
        // followed by 0xFF gives 0xFFFFFFFFFFFFFEFF.
        for (std::size_t i = 0; i < count; ++i) value = (value << 8) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(p[i]));
    };
    fold(&skipMonogramGeneration, sizeof skipMonogramGeneration);
    fold(&iconSize.width, sizeof iconSize.width);
    fold(&iconSize.height, sizeof iconSize.height);
    fold(&fontSize, sizeof fontSize);
    fold(&fontWeight, sizeof fontWeight);
    fold(&baselineOffset, sizeof baselineOffset);
    fold(&cornerRadius, sizeof cornerRadius);
    return value;
}
