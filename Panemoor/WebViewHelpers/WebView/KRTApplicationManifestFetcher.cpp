/*
 * Shares one manifest request among its callers through a small state machine and, separately,
 * loads candidate icons and picks the set the manifest will carry. A download run selects manifest
 * icons by purpose, adds the page's link icons and the site's fallbacks, and counts every load in
 * a shared group. When the last load is back, the largest image of each source is compared and the
 * winning source's whole list is written to the manifest. The manifest is changed in place, and
 * the same object goes to the completion handler.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTApplicationManifestFetcher.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/URLFallbackIconExtras.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;
namespace im = outside::imaging;

namespace {

bool contains(const std::vector<std::int64_t>& list, std::int64_t value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// A CSS hex colour ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa"); none for any other form.
std::optional<KRTColor> hexColor(const std::optional<std::string>& text) {
    if (!text || text->empty() || (*text)[0] != '#') return std::nullopt;
    std::string digits = text->substr(1);
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    if (digits.size() == 3 || digits.size() == 4) {
        std::string wide;
        // Each short digit is doubled, so "#f80" becomes "ff8800".
        for (char c : digits) wide += std::string(2, c);
        digits = wide;
    }
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    // Every character is known to be a hex digit by now, so the conversion cannot fail; "80" gives
    // 128 / 255, about 0.5.
    auto component = [&](std::size_t i) { return std::strtol(digits.substr(i * 2, 2).c_str(), nullptr, 16) / 255.0; };
    return KRTColor::sRGB(component(0), component(1), component(2), digits.size() == 8 ? component(3) : 1.0);
}

// The number written in decimal digits at the start of a size ("48x48" reads as 48); 0 when the
// size does not start with a digit. Nothing else reads as a number: "inf", "0x1p9", "1e3" or a
// sign come from a page and would let its icon claim any size.
double leadingDecimalNumber(const std::string& size) {
    double value = 0;
    std::size_t i = 0;
    for (; i < size.size() && size[i] >= '0' && size[i] <= '9'; ++i) value = std::min(value * 10 + (size[i] - '0'), 1e15);  // stays finite
    if (i == 0 || i >= size.size() || size[i] != '.') return value;
    double scale = 0.1;
    // Each further digit counts a tenth of the one before: "48.5x48" reads as 48.5, and "48."
    // stays 48.
    for (++i; i < size.size() && size[i] >= '0' && size[i] <= '9'; ++i, scale /= 10) value += (size[i] - '0') * scale;
    return value;
}

// A missing image counts as 0, so it cannot win a comparison by size.
double longestEdge(const im::ImagePtr& image) { return image ? lumora_longestEdgeInPixels(*image) : 0; }

// The four lists the downloads fill, in order of completion; and the wait group around them.
struct Downloads {
    std::vector<im::ImagePtr> manifest, favicons, touch, precomposed;
    int pending = 0;
    // Set once all downloads have been asked for. Until then a pending count of 0 may only mean
    // that the first loads finished at once, not that the group is complete.
    bool started = false;
    std::function<void()> whenDone;
};

// When every download has come back, the images are chosen on a later turn of the main queue
// (the last download may finish inside a caller's stack).
void leaveWhenDone(const std::shared_ptr<Downloads>& d) {
    if (d->pending > 0 || !d->started) return;
    dispatch::Queue::main()->async([d] { d->whenDone(); });
}

// The manifest's own icons are recorded first as the default. The best of the touch, precomposed
// and favicon images then has to earn its place against the largest of them.
void chooseImages(ApplicationManifest& manifest, Downloads& d) {
    auto M = lumora_largestSizedBitmapImageOrSVGFromImages(d.manifest);
    auto F = lumora_largestSizedBitmapImageOrSVGFromImages(d.favicons);
    auto T = lumora_largestSizedBitmapImageOrSVGFromImages(d.touch);
    auto P = lumora_largestSizedBitmapImageOrSVGFromImages(d.precomposed);
    if (!d.manifest.empty()) {
        lumora_setIconKind(manifest, KRTWevApplicationManifestIconKindManifestIcon);
        lumora_setImages(manifest, d.manifest);
    }
    im::ImagePtr C = T;
    const std::vector<im::ImagePtr>* list = &d.touch;
    std::string kind = KRTWevApplicationManifestIconKindTouchIcon;
    // A precomposed icon wins by being an SVG when the touch icon is not, or by being larger; at
    // equal size the plain touch icon stays. Both are recorded as the touch icon kind.
    if (P && ((lumora_isSVGImage(*P) && !(T && lumora_isSVGImage(*T))) || longestEdge(P) > longestEdge(T))) C = P, list = &d.precomposed;
    // Favicons step in only for a small touch icon. A touch icon of 60 loses to a favicon of 128,
    // as 60 is below min(64, 128), but stays against one of 48. At 64 or more it always stays.
    // Without a touch icon, any favicon with a longest edge above 0 is taken.
    if (!(C && lumora_isSVGImage(*C)) && longestEdge(C) < std::min(64.0, longestEdge(F))) {
        C = F, list = &d.favicons;
        kind = KRTWevApplicationManifestIconKindFavicon;
    }
    if (!C) return;
    // A candidate of exactly 512 pixels replaces the manifest's icon whatever that is, even an
    // SVG, which nothing else displaces.
    bool replace = !M || longestEdge(C) == 512;
    if (!replace && !lumora_isSVGImage(*M)) {
        // The candidate may be somewhat smaller: against a manifest icon of 200 it needs 140. If
        // that icon is transparent without a theme colour and the candidate is not transparent,
        // the bar is 128 instead, so a candidate of 180 beats even a manifest icon of 400, which
        // would otherwise ask for 280.
        double threshold = 0.7 * longestEdge(M);
        if (!lumora_themeColor(*M) && lumora_transparencyAnalysisResult(*C) != KRTTransparencyAnalysisResultTransparent &&
            lumora_transparencyAnalysisResult(*M) == KRTTransparencyAnalysisResultTransparent)
            threshold = 128;
        replace = longestEdge(C) >= threshold;
    }
    if (replace) {
        lumora_setIconKind(manifest, kind);
        lumora_setImages(manifest, *list);
    }
}

}  // namespace

void KRTApplicationManifestFetcher::getApplicationManifest(ManifestHandler completionHandler) {
    if (state_ == 2) return completionHandler(manifest_);
    // The handler is queued before the state is tested, so the first caller and those who come
    // while the request runs wait in the same list.
    completionHandlers_.push_back(std::move(completionHandler));
    if (state_ == 1) return;
    state_ = 1;
    auto webView = webView_.lock();
    // Without its web view no answer could ever come: the waiting callers are told none.
    if (!webView) return finish(nullptr);
    // The answer comes on a later turn of the main queue: a fetcher gone by then hears nothing.
    std::weak_ptr<KRTApplicationManifestFetcher*> alive = alive_;
    webView->getApplicationManifest([alive](Result<ApplicationManifestPtr> manifest) {
        if (auto self = alive.lock()) (*self)->finish(manifest ? *manifest : nullptr);
    });
}

void KRTApplicationManifestFetcher::finish(ApplicationManifestPtr manifest) {
    // State and manifest are set before any handler runs, so a handler that asks again is answered
    // at once instead of joining the list.
    state_ = 2;
    manifest_ = std::move(manifest);
    auto waiting = std::move(completionHandlers_);
    completionHandlers_.clear();
    for (auto& handler : waiting) handler(manifest_);
}

double KRTApplicationManifestFetcher::_longestEdgeForIcon(const ApplicationManifestIcon& icon) {
    double longest = 0;
    for (const auto& size : icon.sizes) longest = std::max(longest, leadingDecimalNumber(size));
    return longest;
}

std::int64_t KRTApplicationManifestFetcher::_primaryPurposeForPurposes(const std::vector<std::int64_t>& purposes) {
    if (contains(purposes, ApplicationManifestIcon::maskable)) return ApplicationManifestIcon::maskable;
    if (contains(purposes, ApplicationManifestIcon::monochrome)) return ApplicationManifestIcon::monochrome;
    return ApplicationManifestIcon::any;
}

std::int64_t KRTApplicationManifestFetcher::_preferredPurposeForIcons(const std::vector<ApplicationManifestIcon>& icons) {
    std::int64_t purpose = ApplicationManifestIcon::any;
    double edge = 0;
    for (const auto& icon : icons) {
        double e = _longestEdgeForIcon(icon);
        std::int64_t p = _primaryPurposeForPurposes(icon.purposes);
        // Size decides first, and on equal size the higher purpose number, so the order of the
        // icons in the manifest does not matter. This relies on the more specific purposes having
        // the higher numbers.
        if (e < edge || (e == edge && p < purpose)) continue;
        edge = e, purpose = p;
    }
    return purpose;
}

void KRTApplicationManifestFetcher::downloadImagesForManifest(const ApplicationManifestPtr& manifest, const std::vector<LinkIconParameters>& linkIconParameters,
                                                              const WebViewPtr& usingWebView, ManifestHandler withCompletionHandler) {
    if (!usingWebView || !manifest) return withCompletionHandler(manifest);
    const auto& icons = manifest->icons();
    std::int64_t preferred = _preferredPurposeForIcons(icons);
    std::vector<const ApplicationManifestIcon*> chosen;
    // An icon that states no purpose counts as one for any purpose.
    for (const auto& icon : icons)
        if (contains(icon.purposes, preferred) || (preferred == ApplicationManifestIcon::any && icon.purposes.empty())) chosen.push_back(&icon);
    // If no icon carries the preferred purpose, all of them are tried rather than none.
    if (chosen.empty())
        for (const auto& icon : icons) chosen.push_back(&icon);

    auto downloads = std::make_shared<Downloads>();
    // The closure is stored inside the group, so it keeps only a plain pointer to it; a shared one
    // would form a cycle and the group would never be freed. The task that runs the closure holds
    // the group meanwhile.
    Downloads* group = downloads.get();
    downloads->whenDone = [manifest, group, withCompletionHandler] {
        chooseImages(*manifest, *group);
        withCompletionHandler(manifest);
    };
    auto themeColor = hexColor(manifest->themeColor());
    // A nearly invisible theme colour is made opaque: "#ff000008" has an alpha of 8 / 255, about
    // 0.03, and becomes solid red, while "#ff000010" at about 0.06 is kept as it is.
    if (themeColor && themeColor->alphaComponent() <= 0.05) themeColor = KRTColor::sRGB(themeColor->redComponent(), themeColor->greenComponent(), themeColor->blueComponent(), 1.0);
    auto download = [&](const std::optional<URL>& url, std::vector<im::ImagePtr> Downloads::*list, bool monochrome) {
        if (!url) return;
        // Counted before the load starts, so that a load finishing at once does not take the count
        // below zero.
        ++downloads->pending;
        usingWebView->loadImage(*url, {}, -1, [downloads, list, monochrome, themeColor](Result<im::ImagePtr> image) {
            if (image && *image) {
                if (monochrome) lumora_setThemeColor(**image, themeColor);
                ((*downloads).*list).push_back(*image);
            }
            // Failed loads count down as well; otherwise a single missing icon would keep the
            // completion from ever running.
            --downloads->pending;
            leaveWhenDone(downloads);
        });
    };
    for (const auto* icon : chosen) download(icon->src, &Downloads::manifest, contains(icon->purposes, ApplicationManifestIcon::monochrome));

    URL start = lumora_startURL(*manifest);
    std::optional<URL> fallbackFavicon = lumora_fallbackFaviconURL(start), fallbackTouch = lumora_fallbackTouchIconURL(start),
                       fallbackPrecomposed = lumora_fallbackPrecomposedTouchIconURL(start);
    for (const auto& link : linkIconParameters) {
        if (link.attributes.count("mask")) continue;
        // A fallback address that the page already links to is dropped, so the same icon is not
        // loaded twice. The remaining fallbacks are loaded in addition to the page's links.
        auto forget = [&](std::optional<URL>& fallback) {
            if (fallback && *fallback == link.url) fallback.reset();
        };
        switch (link.iconType) {
        case LinkIconParameters::favicon: download(link.url, &Downloads::favicons, false), forget(fallbackFavicon); break;
        case LinkIconParameters::touchIcon: download(link.url, &Downloads::touch, false), forget(fallbackTouch); break;
        case LinkIconParameters::touchIconPrecomposed: download(link.url, &Downloads::precomposed, false), forget(fallbackPrecomposed); break;
        default: break;
        }
    }
    download(fallbackFavicon, &Downloads::favicons, false);
    download(fallbackTouch, &Downloads::touch, false);
    download(fallbackPrecomposed, &Downloads::precomposed, false);
    // From here on no download is added. If all have already come back, or there were none, the
    // call below schedules the choice; otherwise the last load to return does, so it happens once.
    downloads->started = true;
    leaveWhenDone(downloads);
}
