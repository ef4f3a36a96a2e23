#include "Panemoor/SiteMetadata/KRTThemeColorUtilities.h"

#include <cstdio>

#include "Outside/Log/Log.h"

namespace {

const outside::log::Handle& themeColorLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "ThemeColor");
    return handle;
}

std::string themeColorDescription(const std::optional<KRTColor>& color) {
    if (!color) return "";
    char text[96];
    std::snprintf(text, sizeof text, "luminance: %.2f, saturation: %.2f, grayscale: %.2f", color->lumora_luminance(),
                  color->lumora_saturation(), color->lumora_grayscaleComponent());
    return text;
}

KRTColor::HSB themeColorSRGBHSB(const KRTColor& color) { return color.lumora_sRGBColor().value_or(color).hsb(); }

}  // namespace

KRTThemeColorUtilities::Choice KRTThemeColorUtilities::themeColorForPage(const PageColors& page, bool darkModeEnabled,
                                                                         bool allowFallbackColors, bool updateUnderPageBackgroundColor,
                                                                         bool sampledPageTopColorEnabled) {
    using outside::log::Pub;
    std::optional<KRTColor> theme = page.themeColor;
    const auto& background = page.underPageBackgroundColor;
    // White: a grey level of 1 or more, allowing for the rounding of the conversion to grey.
    bool themeIsWhite = theme && theme->lumora_grayscaleComponent() >= 1.0 - 1e-6;
    std::optional<KRTColor> sampled;
    bool sampledIsColourful = false;
    if (!theme || themeIsWhite) {
        if (sampledPageTopColorEnabled) sampled = page.sampledPageTopColor;
        if (themeIsWhite && sampled) sampledIsColourful = !sampled->lumora_isOffWhite();
    }
    if (allowFallbackColors && (!theme || sampledIsColourful)) {
        if (sampled) {
            bool darkSample = sampled->lumora_meetsThresholdForDarkAppearance() && sampled->lumora_luminance() < 0.25;
            if (background && background->lumora_isOffWhite() && (darkSample || sampled->lumora_isOffWhite())) {
                if (theme) {
                    themeColorLog().info("Using sampled color ({}); ignoring theme color ({})",
                                         {Pub(themeColorDescription(sampled)), Pub(themeColorDescription(theme))});
                } else {
                    themeColorLog().info("Using sampled color ({})", {Pub(themeColorDescription(sampled))});
                }
                theme = sampled;
            } else if (!theme) {
                themeColorLog().info("Using background color ({}); ignoring sampled color ({})",
                                     {Pub(themeColorDescription(background)), Pub(themeColorDescription(sampled))});
                theme = background;
                updateUnderPageBackgroundColor = false;
            }
        } else if (!theme) {
            theme = background;
            updateUnderPageBackgroundColor = false;
        }
    }
    if (darkModeEnabled && (!theme || !theme->lumora_meetsThresholdForDarkAppearance())) {
        if (theme) {
            char text[16];
            std::snprintf(text, sizeof text, "%.2f", theme->lumora_grayscaleComponent());
            themeColorLog().info("Ignoring color because it's too light and dark mode is enabled (grayscale: {})", {Pub(std::string(text))});
        }
        return {};
    }
    if (_shouldIgnoreThemeColorForContrastWithWindowButtons(theme)) {
        themeColorLog().info("Ignoring color because it's too similar to window buttons");
        return {};
    }
    return {theme, updateUnderPageBackgroundColor && theme.has_value()};
}

bool KRTThemeColorUtilities::shouldOverrideTintColorForThemeColor(const std::optional<KRTColor>& color) {
    if (!color) return false;
    auto hsb = themeColorSRGBHSB(*color);
    if (hsb.brightness < 0.15) return false;
    if (color->lumora_grayscaleComponent() < 0.8) return true;
    return hsb.saturation > 0.4;
}

std::optional<KRTColor> KRTThemeColorUtilities::overrideTabColorForThemeColor(const std::optional<KRTColor>& color) {
    if (!color || !color->lumora_meetsThresholdForDarkAppearance()) return std::nullopt;
    auto hsb = themeColorSRGBHSB(*color);
    if (hsb.brightness >= 0.9 && hsb.saturation >= 0.8) return KRTColor::hsb(hsb.hue, hsb.saturation * 0.83, hsb.brightness, 1);
    return std::nullopt;
}

bool KRTThemeColorUtilities::shouldIgnoreThemeColorForContrastWithActiveTab(const std::optional<KRTColor>& color,
                                                                           bool privateBrowsingEnabled) {
    if (!color) return false;
    double grayscale = color->lumora_grayscaleComponent();
    if (privateBrowsingEnabled) return grayscale < 0.2;
    return color->lumora_saturation() < 0.05 && grayscale > 0.97;
}

bool KRTThemeColorUtilities::_shouldIgnoreThemeColorForContrastWithWindowButtons(const std::optional<KRTColor>& color) {
    if (!color) return false;
    auto hsb = color->lumora_p3Color().value_or(*color).hsb();
    struct Range {
        double hueFrom, hueTo, saturation, brightness;
    };
    static constexpr Range ranges[] = {{0, 10, 0.83, 0.9}, {350, 360, 0.83, 0.9}, {47, 49, 0.98, 0.98}, {130, 140, 0.7, 0.77}, {30, 40, 0.9, 0.9}};
    for (const auto& r : ranges) {
        if (hsb.hue >= r.hueFrom / 360 && hsb.hue <= r.hueTo / 360 && hsb.saturation >= r.saturation && hsb.brightness >= r.brightness) {
            return true;
        }
    }
    return false;
}
