#include "Panemoor/SiteMetadata/KRTThemeColorUtilities.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"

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

// Reads, in a world of our own, the page's declared theme colour and its own background (the
// root's, else the body's, else the white behind every page) as [red, green, blue, alpha] in
// 0...1. Colours are normalised by a canvas, which the page never sees.
constexpr const char* kThemeColorPageColorsScript = R"js((() => {
  const context = document.createElement('canvas').getContext('2d');
  const parse = (value) => {
    if (!value || !context) return null;
    context.fillStyle = '#000'; context.fillStyle = value; const first = context.fillStyle;
    context.fillStyle = '#fff'; context.fillStyle = value;
    if (context.fillStyle !== first) return null;
    let m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(first);
    if (m) return [parseInt(m[1], 16) / 255, parseInt(m[2], 16) / 255, parseInt(m[3], 16) / 255, 1];
    m = /^rgba?\(([^)]*)\)$/.exec(first);
    if (!m) return null;
    const p = m[1].split(',').map(Number);
    return [p[0] / 255, p[1] / 255, p[2] / 255, p.length > 3 ? p[3] : 1];
  };
  let themeColor = null;
  for (const meta of document.querySelectorAll('meta[name="theme-color" i]')) {
    const media = meta.getAttribute('media');
    if (media && !window.matchMedia(media).matches) continue;
    themeColor = parse((meta.getAttribute('content') || '').trim());
    if (themeColor) break;
  }
  const backgroundOf = (element) => element ? parse(getComputedStyle(element).backgroundColor) : null;
  let background = backgroundOf(document.documentElement);
  if (!background || background[3] === 0) background = backgroundOf(document.body);
  if (!background || background[3] === 0) background = [1, 1, 1, 1];
  return {themeColor, underPageBackgroundColor: background};
})())js";

std::optional<KRTColor> themeColorFromComponents(const outside::Value::Dictionary& colors, const char* key) {
    auto it = colors.find(key);
    const auto* components = it == colors.end() ? nullptr : it->second.asArray();
    if (!components || components->size() != 4) return std::nullopt;
    std::array<double, 4> c{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto value = (*components)[i].asDouble();
        if (!value || !std::isfinite(*value)) return std::nullopt;
        c[i] = std::clamp(*value, 0.0, 1.0);
    }
    return KRTColor::sRGB(c[0], c[1], c[2], c[3]);
}

std::string themeColorPrivateText(const std::optional<KRTColor>& color) {
    if (!color) return "(none)";
    char text[64];
    std::snprintf(text, sizeof text, "sRGB %.3f %.3f %.3f %.3f", color->red(), color->green(), color->blue(), color->alpha());
    return text;
}

// The high-level domains whose declared theme colour a web-app proxy ignores: the maker's web
// chat service, whose theme colour is meant for its own tab strip and not a web app's window.
constexpr const char* kThemeColorQuirkHighLevelDomains[] = {"zanticchat.com"};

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

// CIE L*a*b* (D65) of 8-bit sRGB components.
std::array<double, 3> themeColorLab(const std::uint8_t* pixel) {
    auto linear = [](std::uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(pixel[0]), g = linear(pixel[1]), b = linear(pixel[2]);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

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

bool KRTThemeColorUtilities::sampledPageTopColorEnabled() {
    static const bool enabled = lumora_boolForKey(*lumora_browserDefaults(), KRTSampledPageTopColorEnabledKey, true);
    return enabled;
}

std::optional<KRTColor> KRTThemeColorUtilities::sampledTopColor(const outside::imaging::Bitmap& snapshot, double scale, double minHeight,
                                                               double maxDifference) {
    const int rows = int(std::ceil(minHeight * std::max(scale, 0.0)));
    if (!snapshot.valid() || snapshot.width == 0 || rows <= 0 || snapshot.height < rows) return std::nullopt;
    const auto pixel = [&](int x, int y) { return snapshot.rgba.data() + (std::size_t(y) * std::size_t(snapshot.width) + std::size_t(x)) * 4; };
    std::array<double, 3> sum{};
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < snapshot.width; ++x)
            for (int i = 0; i < 3; ++i) sum[i] += pixel(x, y)[i];
    const double count = double(rows) * snapshot.width;
    const std::uint8_t mean[3] = {std::uint8_t(std::lround(sum[0] / count)), std::uint8_t(std::lround(sum[1] / count)),
                                  std::uint8_t(std::lround(sum[2] / count))};
    const auto meanLab = themeColorLab(mean);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < snapshot.width; ++x) {
            const auto lab = themeColorLab(pixel(x, y));
            const double difference = std::hypot(lab[0] - meanLab[0], lab[1] - meanLab[1], lab[2] - meanLab[2]);
            if (difference > maxDifference) return std::nullopt;
        }
    }
    return KRTColor::sRGB(mean[0] / 255.0, mean[1] / 255.0, mean[2] / 255.0);
}

void KRTThemeColorUtilities::updateThemeColorForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                        bool darkModeEnabled, std::function<void(std::optional<KRTColor>)> completion,
                                                        bool allowFallbackColors, bool updateUnderPageBackgroundColor) {
    auto answer = [completion](std::optional<KRTColor> color) {
        outside::dispatch::Queue::main()->async([completion, color] { completion(color); });
    };
    if (!webView) return answer(std::nullopt);
    webView->setUnderPageBackgroundColor(std::nullopt);
    webView->evaluateJavaScript(
        kThemeColorPageColorsScript, std::nullopt, outside::webengine::ContentWorld::defaultClientWorld(),
        [webView, darkModeEnabled, allowFallbackColors, updateUnderPageBackgroundColor, answer](outside::Result<outside::Value> read) {
            PageColors page;
            if (read && read->asDictionary()) {
                page.themeColor = themeColorFromComponents(*read->asDictionary(), "themeColor");
                page.underPageBackgroundColor = themeColorFromComponents(*read->asDictionary(), "underPageBackgroundColor");
            }
            const auto url = webView->url();
            if (themeColorIsQuirkSite(url)) page.themeColor.reset();
            const bool sampling = sampledPageTopColorEnabled();
            auto choose = [webView, page, url, darkModeEnabled, allowFallbackColors, updateUnderPageBackgroundColor, sampling,
                           answer](std::optional<KRTColor> sampled) mutable {
                page.sampledPageTopColor = sampled;
                themeColorLog().info(
                    "Updating theme color for \"{}\" (themeColor: {}, _sampledPageTopColor: {}, underPageBackgroundColor: {})",
                    {outside::log::Hashed(url), outside::log::Priv(themeColorPrivateText(page.themeColor)),
                     outside::log::Priv(themeColorPrivateText(sampled)), outside::log::Priv(themeColorPrivateText(page.underPageBackgroundColor))});
                auto choice = themeColorForPage(page, darkModeEnabled, allowFallbackColors, updateUnderPageBackgroundColor, sampling);
                if (choice.updateUnderPageBackgroundColor && choice.color && !KRTFeatureAvailability::isVitrelleEnabled()) {
                    const auto srgb = choice.color->lumora_sRGBColor().value_or(*choice.color);
                    webView->setUnderPageBackgroundColor(outside::webengine::ViewColor{srgb.red(), srgb.green(), srgb.blue(), srgb.alpha()});
                }
                answer(choice.color);
            };
            // The top edge only matters for a page without a theme colour or with a white one.
            const bool themeIsWhite = page.themeColor && page.themeColor->lumora_grayscaleComponent() >= 1.0 - 1e-6;
            if (!sampling || (page.themeColor && !themeIsWhite)) return choose(std::nullopt);
            webView->takeSnapshot([webView, choose](outside::Result<outside::Data> png) mutable {
                std::optional<KRTColor> sampled;
                if (png) {
                    auto image = outside::imaging::Image::withData(*png);
                    const auto* bitmap = image ? image->decodedBitmap() : nullptr;
                    const double width = webView->frame().width;
                    if (bitmap && width > 0) sampled = sampledTopColor(*bitmap, bitmap->width / width);
                }
                choose(sampled);
            });
        });
}
