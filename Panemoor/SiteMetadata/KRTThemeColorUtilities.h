// Which colour to paint behind a page's tab and toolbar: the page's declared theme colour, the
// engine's sampled top colour or the page's under-page background, and whether a colour would
// clash with the window's buttons, the active tab or dark mode. Pure functions of the colours
// the browser passes in; thread-safe.
#pragma once

#include <optional>

#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

inline constexpr double KRTDefaultSampledPageTopColorMaxDifference = 5.0;
inline constexpr double KRTDefaultSampledPageTopColorMinHeight = 30.0;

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

    // `sampledPageTopColorEnabled` is the browser's setting (on by default).
    static Choice themeColorForPage(const PageColors& page, bool darkModeEnabled, bool allowFallbackColors = true,
                                    bool updateUnderPageBackgroundColor = true, bool sampledPageTopColorEnabled = true);
    static bool shouldOverrideTintColorForThemeColor(const std::optional<KRTColor>& color);
    static std::optional<KRTColor> overrideTabColorForThemeColor(const std::optional<KRTColor>& color);
    static bool shouldIgnoreThemeColorForContrastWithActiveTab(const std::optional<KRTColor>& color, bool privateBrowsingEnabled);
    static bool _shouldIgnoreThemeColorForContrastWithWindowButtons(const std::optional<KRTColor>& color);
};
