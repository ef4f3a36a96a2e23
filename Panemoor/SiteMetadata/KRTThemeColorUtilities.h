// Which colour to paint behind a page's tab and toolbar: the page's declared theme colour, the
// engine's sampled top colour or the page's under-page background, and whether a colour would
// clash with the window's buttons, the active tab or dark mode. Pure functions of the colours
// the browser passes in, and the same choice made for a web view, whose colours are read from
// its page and which takes the choice as its under-page background colour; thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Imaging/Image.h"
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

    // `sampledPageTopColorEnabled` is the browser's setting (on by default).
    static Choice themeColorForPage(const PageColors& page, bool darkModeEnabled, bool allowFallbackColors = true,
                                    bool updateUnderPageBackgroundColor = true, bool sampledPageTopColorEnabled = true);
    // The choice for the page the web view shows: its declared theme colour (the first
    // "theme-color" meta tag whose media matches), its top edge sampled from a snapshot and its
    // own background. The view's under-page background colour is reset first and, unless
    // `updateUnderPageBackgroundColor` is off or the newer design is on, set to the choice.
    // The completion runs on the main queue. Call on the main queue.
    static void updateThemeColorForWebView(const std::shared_ptr<outside::webengine::WebView>& webView, bool darkModeEnabled,
                                           std::function<void(std::optional<KRTColor>)> completion, bool allowFallbackColors = true,
                                           bool updateUnderPageBackgroundColor = true);
    // The colour of a snapshot's top edge: the mean of its top `minHeight` points (`scale`
    // pixels a point) when no pixel there differs from it by more than `maxDifference` (CIE76
    // colour difference); none for a smaller snapshot or an edge that is not one colour.
    static std::optional<KRTColor> sampledTopColor(const outside::imaging::Bitmap& snapshot, double scale = 1,
                                                   double minHeight = KRTDefaultSampledPageTopColorMinHeight,
                                                   double maxDifference = KRTDefaultSampledPageTopColorMaxDifference);
    static bool sampledPageTopColorEnabled();
    static bool shouldOverrideTintColorForThemeColor(const std::optional<KRTColor>& color);
    static std::optional<KRTColor> overrideTabColorForThemeColor(const std::optional<KRTColor>& color);
    static bool shouldIgnoreThemeColorForContrastWithActiveTab(const std::optional<KRTColor>& color, bool privateBrowsingEnabled);
    static bool _shouldIgnoreThemeColorForContrastWithWindowButtons(const std::optional<KRTColor>& color);
};
