// Which colour to paint behind a page's tab and toolbar: the page's declared theme colour, the
// engine's sampled top colour or the page's under-page background, and whether a colour would
// clash with the window's buttons, the active tab or dark mode. Pure functions of the colours
// the browser passes in, and the same choice made for a web view, from the colours the view
// keeps of its page, which takes the choice as its under-page background colour; thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

namespace outside::webengine {
class WebView;
}

inline constexpr double KRTDefaultSampledPageTopColorMaxDifference = 5.0;
inline constexpr double KRTDefaultSampledPageTopColorMinHeight = 30.0;
// In the browser's defaults: whether the sampled top colour of a page may stand in for a missing
// or white theme colour (absent: yes). Read once per process.
inline constexpr const char* KRTSampledPageTopColorEnabledKey = "KRTSampledPageTopColorEnabled";

class KRTThemeColorUtilities {
public:
    struct PageColors {
        std::optional<KRTColor> themeColor;
        std::optional<KRTColor> sampledPageTopColor;
        std::optional<KRTColor> underPageBackgroundColor;
    };
    struct Choice {
        std::optional<KRTColor> color;
        // Whether the chosen colour should become the web view's under-page background colour.
        bool updateUnderPageBackgroundColor = false;
    };

    // `sampledPageTopColorEnabled` is the browser's setting (on by default); it is asked only
    // when the page's theme colour is missing or white.
    static Choice themeColorForPage(const PageColors& page, bool darkModeEnabled, bool allowFallbackColors = true,
                                    bool updateUnderPageBackgroundColor = true, bool sampledPageTopColorEnabled = true);
    static Choice themeColorForPage(const PageColors& page, bool darkModeEnabled, bool allowFallbackColors,
                                    bool updateUnderPageBackgroundColor, const std::function<bool()>& sampledPageTopColorEnabled);
    // The choice for the page the web view shows, from the colours the view keeps of it (its
    // declared theme colour, its sampled top edge, its own background; the view is to be made
    // with pageColorSampling, KRTDefaultSampledPageTopColor... being the browser's sampling).
    // The view's under-page background colour is reset first and, unless
    // `updateUnderPageBackgroundColor` is off or the newer design is on, set to the choice.
    // Call on the main queue.
    static std::optional<KRTColor> updateThemeColorForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                              bool darkModeEnabled);
    static std::optional<KRTColor> updateThemeColorForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                              bool darkModeEnabled, bool allowFallbackColors,
                                                              bool updateUnderPageBackgroundColor);
    static bool sampledPageTopColorEnabled();
    static bool shouldOverrideTintColorForThemeColor(const std::optional<KRTColor>& color);
    static std::optional<KRTColor> overrideTabColorForThemeColor(const std::optional<KRTColor>& color);
    static bool shouldIgnoreThemeColorForContrastWithActiveTab(const std::optional<KRTColor>& color, bool privateBrowsingEnabled);
    static bool _shouldIgnoreThemeColorForContrastWithWindowButtons(const std::optional<KRTColor>& color);
};
