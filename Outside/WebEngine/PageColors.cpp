// The colours a web view keeps of its page for the browser's chrome: the declared theme
// colour, the page's own background and the sampled colour of its top edge, read after each
// finished load.
#include <algorithm>
#include <array>
#include <cmath>

#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {

namespace {

// Reads, in a world of our own, the page's declared theme colour and its own background (the
// root's, else the body's, else the white behind every page) as [red, green, blue, alpha] in
// 0...1. Colours are normalised by a canvas, which the page never sees.
constexpr const char* kPageColorsScript = R"js((() => {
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

// A colour the page answered; none for anything else (the page's answer is not trusted).
std::optional<ViewColor> pageColorFromComponents(const Value::Dictionary& colors, const char* key) {
    // A key the page left out, a null (the script's answer when no theme colour parses) and a
    // value of another kind all end as no colour here, since components stays null.
    auto it = colors.find(key);
    const auto* components = it == colors.end() ? nullptr : it->second.asArray();
    if (!components || components->size() != 4) return std::nullopt;
    std::array<double, 4> c{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto value = (*components)[i].asDouble();
        // This check has to come before the clamp: a NaN compares false with both bounds, so
        // std::clamp would let it through.
        if (!value || !std::isfinite(*value)) return std::nullopt;
        c[i] = std::clamp(*value, 0.0, 1.0);
    }
    return ViewColor{c[0], c[1], c[2], c[3]};
}

// CIE L*a*b* (D65) of 8-bit sRGB components.
std::array<double, 3> pageColorLab(const std::uint8_t* pixel) {
    auto linear = [](std::uint8_t v) {
        const double c = v / 255.0;
        // The sRGB curve is straight near black and a power above it: a byte of 10 (0.0392) takes
        // the division, a byte of 11 (0.0431) the power.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(pixel[0]), g = linear(pixel[1]), b = linear(pixel[2]);
    // Dividing x and z by the white point brings white to about 1 on all three axes, so greys come
    // out with a* and b* near 0 and white with L* 100.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // The two branches meet at the threshold, where both give 24/116, so nearly equal dark colours
    // get no false jump in distance. At 0 the result is 16/116, which makes L* of black 0.
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

}  // namespace

// Works in two passes over the top rows: the first takes their mean colour, the second gives up as
// soon as one pixel lies too far from it. A strip half black and half white has a mean of 128, far
// from both, so a small limit yields no colour.
std::optional<ViewColor> sampledPageTopColor(const imaging::Bitmap& snapshot, double scale, double minHeight, double maxDifference) {
    // minHeight is in view units and rows in bitmap pixels, rounded up: 5 at a scale of 1.25 is
    // 6.25, so 7 rows are read.
    const int rows = int(std::ceil(minHeight * std::max(scale, 0.0)));
    // A snapshot shorter than the strip gives no colour instead of a partial sample, and the width
    // and row checks keep the count divided by below from being zero.
    if (!snapshot.valid() || snapshot.width == 0 || rows <= 0 || snapshot.height < rows) return std::nullopt;
    const auto pixel = [&](int x, int y) { return snapshot.rgba.data() + (std::size_t(y) * std::size_t(snapshot.width) + std::size_t(x)) * 4; };
    std::array<double, 3> sum{};
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < snapshot.width; ++x)
            for (int i = 0; i < 3; ++i) sum[i] += pixel(x, y)[i];
    const double count = double(rows) * snapshot.width;
    // The mean is rounded back to bytes so that it goes through the same Lab conversion as the
    // pixels it is compared with.
    const std::uint8_t mean[3] = {std::uint8_t(std::lround(sum[0] / count)), std::uint8_t(std::lround(sum[1] / count)),
                                  std::uint8_t(std::lround(sum[2] / count))};
    const auto meanLab = pageColorLab(mean);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < snapshot.width; ++x) {
            const auto lab = pageColorLab(pixel(x, y));
            const double difference = std::hypot(lab[0] - meanLab[0], lab[1] - meanLab[1], lab[2] - meanLab[2]);
            // A difference exactly at the limit still passes.
            if (difference > maxDifference) return std::nullopt;
        }
    }
    return ViewColor{mean[0] / 255.0, mean[1] / 255.0, mean[2] / 255.0, 1};
}

std::optional<ViewColor> WebView::themeColor() const {
    std::lock_guard lock(mutex_);
    return themeColor_;
}

std::optional<ViewColor> WebView::_sampledPageTopColor() const {
    std::lock_guard lock(mutex_);
    return sampledPageTopColor_;
}

void WebView::readPageColors() {
    const auto& sampling = configuration_.pageColorSampling;
    if (!sampling) return;
    // The document is noted before the asynchronous work starts, so keep can tell whether the
    // answers still belong to the page being shown.
    std::uint64_t document;
    {
        std::lock_guard lock(mutex_);
        document = committedDocuments_;
    }
    // The callbacks hold the view weakly, so a read under way does not keep a closed view alive.
    std::weak_ptr<WebView> weak = weak_from_this();
    // All three are kept at once, when the last is known, so a reader never sees a mix of two reads.
    auto keep = [weak, document](std::optional<ViewColor> theme, std::optional<ViewColor> background, std::optional<ViewColor> sampled) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        // If the noted value was 4 and is now 5, another document was committed meanwhile and the
        // late colours are dropped.
        if (self->committedDocuments_ != document) return;
        self->themeColor_ = theme;
        self->pageBackgroundColor_ = background;
        self->sampledPageTopColor_ = sampled;
    };
    // Both limits are copied out because the callbacks use them after this call may have returned.
    const double maxDifference = sampling->sampledPageTopColorMaxDifference;
    const double minHeight = sampling->sampledPageTopColorMinHeight;
    evaluateJavaScript(kPageColorsScript, std::nullopt, ContentWorld::defaultClientWorld(),
                       [weak, keep, maxDifference, minHeight](Result<Value> read) {
                           std::optional<ViewColor> theme, background;
                           // A failed script leaves both colours empty, and keep then replaces the
                           // earlier ones with none.
                           if (read && read->asDictionary()) {
                               theme = pageColorFromComponents(*read->asDictionary(), "themeColor");
                               background = pageColorFromComponents(*read->asDictionary(), "underPageBackgroundColor");
                           }
                           auto self = weak.lock();
                           // A limit of zero turns sampling off instead of asking for a perfectly
                           // even strip; the script's two colours are still kept.
                           if (!self || !(maxDifference > 0 && minHeight > 0)) return keep(theme, background, std::nullopt);
                           self->takeSnapshot([weak, keep, theme, background, maxDifference, minHeight](Result<Data> png) {
                               std::optional<ViewColor> sampled;
                               auto self = weak.lock();
                               if (png && self) {
                                   auto image = imaging::Image::withData(*png);
                                   const auto* bitmap = image ? image->decodedBitmap() : nullptr;
                                   const double width = self->frame().width;
                                   // The scale comes from the image itself: 1600 pixels across an
                                   // 800 wide frame is 2. A frame without width has no scale, so
                                   // nothing is sampled.
                                   if (bitmap && width > 0)
                                       sampled = sampledPageTopColor(*bitmap, bitmap->width / width, minHeight, maxDifference);
                               }
                               // Reached when the snapshot or its decoding fails too, so the theme
                               // and background colours do not depend on it.
                               keep(theme, background, sampled);
                           });
                       });
}

}  // namespace outside::webengine
