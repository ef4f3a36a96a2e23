/*
 * Picks the colour to paint for a page from its declared theme colour, the sampled top colour and
 * the under-page background, then drops the pick when dark mode or the window's buttons rule it
 * out. The web-view entry point gathers the three colours in an order that matters, passes them
 * through the same choice as the pure overloads and may write the result back to the view. The
 * other predicates judge one colour against fixed thresholds. What is kept between calls is a log
 * handle and the setting for sampling, both function-local statics.
 */
#include "Panemoor/SiteMetadata/KRTThemeColorUtilities.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/WebView.h"

namespace {

const outside::log::Handle& themeColorLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "ThemeColor");
    return handle;
}

// These derived figures go into the public log lines, while the colour's components go through
// themeColorPrivateText into private arguments. No colour gives an empty text.
std::string themeColorDescription(const std::optional<KRTColor>& color) {
    if (!color) return "";
    char text[96];
    std::snprintf(text, sizeof text, "luminance: %.2f, saturation: %.2f, grayscale: %.2f", lumora_luminance(*color),
                  lumora_saturation(*color), lumora_grayscaleComponent(*color));
    return text;
}

struct ThemeColorHSB {
    double hue, saturation, brightness;
};
ThemeColorHSB themeColorHSB(const KRTColor& color) { return {color.hueComponent(), color.saturationComponent(), color.brightnessComponent()}; }
// A colour that has no sRGB conversion is measured as it stands, so callers get figures for any
// colour.
ThemeColorHSB themeColorSRGBHSB(const KRTColor& color) { return themeColorHSB(lumora_sRGBColor(color).value_or(color)); }

std::string themeColorPrivateText(const std::optional<KRTColor>& color) {
    if (!color) return "(none)";
    char text[64];
    std::snprintf(text, sizeof text, "sRGB %.3f %.3f %.3f %.3f", color->redComponent(), color->greenComponent(), color->blueComponent(), color->alphaComponent());
    return text;
}

// The high-level domains whose declared theme colour a web-app proxy ignores: the maker's web
// chat service, whose theme colour is meant for its own tab strip and not a web app's window.
constexpr const char* kThemeColorQuirkHighLevelDomains[] = {"zanticchat.com"};

// Outside a web-app proxy no site is a quirk. The host is lowercased because the list is compared
// byte for byte, and a URL without a parseable form, a host or a high-level domain counts as an
// ordinary site.
bool themeColorIsQuirkSite(const std::string& url) {
    if (!lumora_isWebAppProxy()) return false;
    auto parsed = outside::URL::parse(url);
    if (!parsed || !parsed->host()) return false;
    std::string host = *parsed->host();
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto domain = outside::highLevelDomain(host);
    if (!domain) return false;
    return std::any_of(std::begin(kThemeColorQuirkHighLevelDomains), std::end(kThemeColorQuirkHighLevelDomains),
                       [&](const char* quirk) { return *domain == quirk; });
}

}  // namespace

KRTThemeColorUtilities::Choice KRTThemeColorUtilities::themeColorForPage(const PageColors& page, bool darkModeEnabled,
                                                                         bool allowFallbackColors, bool updateUnderPageBackgroundColor,
                                                                         bool sampledPageTopColorEnabled) {
    // The explicit std::function selects the overload below; handing on the bare bool would call
    // this same function again without end.
    return themeColorForPage(page, darkModeEnabled, allowFallbackColors, updateUnderPageBackgroundColor,
                             std::function<bool()>([sampledPageTopColorEnabled] { return sampledPageTopColorEnabled; }));
}

KRTThemeColorUtilities::Choice KRTThemeColorUtilities::themeColorForPage(const PageColors& page, bool darkModeEnabled,
                                                                         bool allowFallbackColors, bool updateUnderPageBackgroundColor,
                                                                         const std::function<bool()>& sampledPageTopColorEnabled) {
    using outside::log::Pub;
    std::optional<KRTColor> theme = page.themeColor;
    const auto& background = page.underPageBackgroundColor;
    // White: a grey level of 1 or more, allowing for the rounding of the conversion to grey.
    bool themeIsWhite = theme && lumora_grayscaleComponent(*theme) >= 1.0 - 1e-6;
    std::optional<KRTColor> sampled;
    bool sampledIsColourful = false;
    // A theme colour that is present and not white skips this block, so the setting is not asked
    // and the sample stays empty. For a white theme the sample must also not be off-white before
    // it may compete; for a missing theme that flag is not needed.
    if (!theme || themeIsWhite) {
        if (sampledPageTopColorEnabled()) sampled = page.sampledPageTopColor;
        if (themeIsWhite && sampled) sampledIsColourful = !lumora_isOffWhite(*sampled);
    }
    if (allowFallbackColors && (!theme || sampledIsColourful)) {
        if (sampled) {
            // The sample wins over an off-white background when it is itself off-white or clearly
            // dark. With no theme colour, a dark sample of luminance 0.10 is taken, while one of
            // 0.40 that is not off-white loses to the background. With a white theme, that same
            // 0.40 sample leaves the white in place.
            bool darkSample = lumora_meetsThresholdForDarkAppearance(*sampled) && lumora_luminance(*sampled) < 0.25;
            if (background && lumora_isOffWhite(*background) && (darkSample || lumora_isOffWhite(*sampled))) {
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
                // The pick is the view's own background, so there is nothing to write back to the
                // view.
                updateUnderPageBackgroundColor = false;
            }
        } else if (!theme) {
            theme = background;
            updateUnderPageBackgroundColor = false;
        }
    }
    // In dark mode a missing colour ends here as well, unlogged. The empty choice also carries a
    // false update flag, so the caller leaves the view's background alone.
    if (darkModeEnabled && (!theme || !lumora_meetsThresholdForDarkAppearance(*theme))) {
        if (theme) {
            char text[16];
            std::snprintf(text, sizeof text, "%.2f", lumora_grayscaleComponent(*theme));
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

// Brightness below 0.15 rules the override out first. Above that, a grey level of 0.5 is enough by
// itself, while a light colour of grey level 0.85 also needs a saturation over 0.4.
bool KRTThemeColorUtilities::shouldOverrideTintColorForThemeColor(const std::optional<KRTColor>& color) {
    if (!color) return false;
    auto hsb = themeColorSRGBHSB(*color);
    if (hsb.brightness < 0.15) return false;
    if (lumora_grayscaleComponent(*color) < 0.8) return true;
    return hsb.saturation > 0.4;
}

// Applies to a colour that passes the dark-appearance threshold and is still vivid. Hue and
// brightness are kept and the saturation is cut: 1.0 becomes 0.83. The result is opaque whatever
// the alpha was, and none means that no override is wanted.
std::optional<KRTColor> KRTThemeColorUtilities::overrideTabColorForThemeColor(const std::optional<KRTColor>& color) {
    if (!color || !lumora_meetsThresholdForDarkAppearance(*color)) return std::nullopt;
    auto hsb = themeColorSRGBHSB(*color);
    if (hsb.brightness >= 0.9 && hsb.saturation >= 0.8) return KRTColor::hsb(hsb.hue, hsb.saturation * 0.83, hsb.brightness, 1);
    return std::nullopt;
}

// The test turns round with private browsing. A nearly colourless grey level of 0.98 is ignored in
// a normal window and kept in a private one; a grey level of 0.1 is the reverse.
bool KRTThemeColorUtilities::shouldIgnoreThemeColorForContrastWithActiveTab(const std::optional<KRTColor>& color,
                                                                           bool privateBrowsingEnabled) {
    if (!color) return false;
    double grayscale = lumora_grayscaleComponent(*color);
    if (privateBrowsingEnabled) return grayscale < 0.2;
    return lumora_saturation(*color) < 0.05 && grayscale > 0.97;
}

bool KRTThemeColorUtilities::_shouldIgnoreThemeColorForContrastWithWindowButtons(const std::optional<KRTColor>& color) {
    if (!color) return false;
    // Measured in P3, unlike the sRGB figures used by the tint and tab tests, so the thresholds
    // below can't be shared with those.
    auto hsb = themeColorHSB(lumora_p3Color(*color).value_or(*color));
    struct Range {
        double hueFrom, hueTo, saturation, brightness;
    };
    // Hues are written in degrees and divided by 360 to match the 0 to 1 hue component. Reds lie
    // on both sides of the wrap at 0, hence two rows for them. A hue of 5/360 with saturation 0.9
    // and brightness 0.95 meets the first row. The bounds are inclusive.
    static constexpr Range ranges[] = {{0, 10, 0.83, 0.9}, {350, 360, 0.83, 0.9}, {47, 49, 0.98, 0.98}, {130, 140, 0.7, 0.77}, {30, 40, 0.9, 0.9}};
    for (const auto& r : ranges) {
        if (hsb.hue >= r.hueFrom / 360 && hsb.hue <= r.hueTo / 360 && hsb.saturation >= r.saturation && hsb.brightness >= r.brightness) {
            return true;
        }
    }
    return false;
}

bool KRTThemeColorUtilities::sampledPageTopColorEnabled() {
    static const bool enabled = lumora_boolForKey(*lumora_browserDefaults(), KRTSampledPageTopColorEnabledKey, true);
    return enabled;
}

std::optional<KRTColor> KRTThemeColorUtilities::updateThemeColorForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                           bool darkModeEnabled) {
    return updateThemeColorForWebView(webView, darkModeEnabled, true, true);
}

std::optional<KRTColor> KRTThemeColorUtilities::updateThemeColorForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                           bool darkModeEnabled, bool allowFallbackColors,
                                                                           bool updateUnderPageBackgroundColor) {
    if (!webView) return std::nullopt;
    const auto color = [](const std::optional<outside::webengine::ViewColor>& c) -> std::optional<KRTColor> {
        if (!c) return std::nullopt;
        return KRTColor::sRGB(c->red, c->green, c->blue, c->alpha);
    };
    const auto url = webView->url();
    PageColors page;
    page.themeColor = color(webView->themeColor());
    // Cleared before the choice, so the page is treated as one that declares no colour and takes
    // the fallbacks.
    if (themeColorIsQuirkSite(url)) page.themeColor.reset();
    // Reset, the view answers the page's own background.
    webView->setUnderPageBackgroundColor(std::nullopt);
    page.underPageBackgroundColor = color(webView->underPageBackgroundColor());
    page.sampledPageTopColor = color(webView->_sampledPageTopColor());
    themeColorLog().info("Updating theme color for \"{}\" (themeColor: {}, _sampledPageTopColor: {}, underPageBackgroundColor: {})",
                         {outside::log::Priv(url), outside::log::Priv(themeColorPrivateText(page.themeColor)),
                          outside::log::Priv(themeColorPrivateText(page.sampledPageTopColor)),
                          outside::log::Priv(themeColorPrivateText(page.underPageBackgroundColor))});
    // A bare function pointer converts to bool more readily than to std::function, so it would
    // pick the overload with the flag and count as true. The wrapper keeps the setting in play,
    // and asked late.
    auto choice = themeColorForPage(page, darkModeEnabled, allowFallbackColors, updateUnderPageBackgroundColor,
                                    std::function<bool()>(&KRTThemeColorUtilities::sampledPageTopColorEnabled));
    if (choice.updateUnderPageBackgroundColor && choice.color && !KRTFeatureAvailability::isVitrelleEnabled()) {
        // The view's colours are plain sRGB components, as the lambda above reads them, so a
        // choice in another colour space is converted before it is stored.
        const auto srgb = lumora_sRGBColor(*choice.color).value_or(*choice.color);
        webView->setUnderPageBackgroundColor(outside::webengine::ViewColor{srgb.redComponent(), srgb.greenComponent(), srgb.blueComponent(), srgb.alphaComponent()});
    }
    return choice.color;
}
