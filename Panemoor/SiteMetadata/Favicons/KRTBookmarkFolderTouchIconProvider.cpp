/*
 * Builds the tile icon of a bookmark folder from the icons of its contents and keeps it current
 * while the folder is watched. A preparation runs on internalQueue_, asks the delegate for one
 * icon per subrequest and gathers the answers in a RequestInfo; once each slot is answered, the
 * folder's cached tile is reused or a new one is drawn, and the result goes to the delegate.
 * Layout and drawing do not depend on the provider: a configuration gives proportions, the layout
 * turns them into slot rectangles, and the drawing paints background, shadow and slots. The
 * request maps carry no lock because they are touched on internalQueue_, while folderCacheMutex_
 * guards the folder cache, which synchronous callers read directly.
 */
#include "Panemoor/SiteMetadata/Favicons/KRTBookmarkFolderTouchIconProvider.h"

#include <QImage>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

using outside::imaging::Image;
using outside::imaging::ImagePtr;
using outside::imaging::Rect;
using outside::imaging::Size;

namespace {

// Shadow and outline colours of the thumbnails.
constexpr double kBookmarkFolderShadowAlpha = 0.48;
constexpr double kBookmarkFolderOutlineComponent = 0.99;
// Answers arriving within this window make one drawing.
constexpr auto kBookmarkFolderCoalescingDelay = std::chrono::milliseconds(10);
// A thumbnail whose luminance is this close to the background's needs separating from it.
constexpr double kBookmarkFolderLuminanceSeparation = 0.1;

// Components are read after conversion to sRGB, since QColor::fromRgbF takes them as such. A
// colour that cannot be converted is used with its components as they are.
QColor bookmarkFolderQColor(const KRTColor& color) {
    const KRTColor srgb = lumora_sRGBColor(color).value_or(color);
    return QColor::fromRgbF(float(srgb.redComponent()), float(srgb.greenComponent()), float(srgb.blueComponent()), float(srgb.alphaComponent()));
}

// Distances rounded to the device pixel grid, halves away from zero.
double bookmarkFolderSnap(double value, double pixelsPerPoint) {
    // For example 14.4 points at 2 pixels per point is 28.8 pixels, which rounds to 29 and comes
    // back as 14.5 points.
    return std::round(value * pixelsPerPoint) / pixelsPerPoint;
}

// Moves the outer margins (two pixels at a time) and then the inner margin and thumbnail side
// so that a grid that misses the tile by whole pixels fills it.
void bookmarkFolderCorrectPixels(double& outer, double& inner, double& thumbnail, double total, std::size_t columns,
                                 double pixelsPerPoint) {
    // Thumbnails, two outer margins and the gaps between thumbnails have to add up to the tile; n
    // thumbnails have n - 1 gaps. The excess is positive when the grid is too long and negative
    // when it falls short.
    const double n = double(columns);
    const double excess = thumbnail * n + 2 * outer + inner * (n - 1) - total;
    long steps = std::lround(std::fabs(excess / pixelsPerPoint));
    // The sign follows the excess, so subtracting a step shrinks a grid that is too long and grows
    // one that is too short.
    const double step = (excess < 0 ? -1.0 : 1.0) / pixelsPerPoint;
    while (steps >= 2) {
        // Both outer margins share this value, so one change moves the sum by two steps and keeps
        // the grid centred. At one pixel per point, a 60-point tile with three 14-point
        // thumbnails, margins of 6 and gaps of 2 sums to 58; the margin becomes 7 and the sum 60.
        outer -= step;
        steps -= 2;
    }
    if (steps == 1) {
        // A single remaining step cannot be split between two equal margins. Adding it to n - 1
        // gaps and taking it from n thumbnails changes the sum by exactly one step: with three
        // columns, +2 and -3.
        inner += step;
        thumbnail -= step;
    }
}

// Renders an image at an exact pixel size. The result is a null QImage when rendering fails or
// gives another size; the size check also protects the stride of width * 4 assumed below.
QImage bookmarkFolderQImage(const Image& image, int width, int height) {
    std::optional<outside::imaging::Bitmap> rendered = image.render(width, height);
    if (!rendered || rendered->width != width || rendered->height != height) return {};
    // This QImage only borrows the rendered buffer, which dies with this function, so the deep
    // copy on return is what makes the result usable by the caller.
    QImage copy(rendered->rgba.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied);
    return copy.copy();
}

// A separable box blur of the alpha-only shadow layer, three passes (close to a Gaussian).
void bookmarkFolderBlur(QImage& layer, int radius) {
    // A radius that rounded down to zero leaves the layer as it is, which gives a hard-edged
    // shadow.
    if (radius <= 0) return;
    const int width = layer.width(), height = layer.height();
    std::vector<int> line;
    auto blurLine = [&](auto get, auto set, int length) {
        // The input is copied first because set() overwrites the same pixels that the window still
        // has to subtract later.
        line.assign(std::size_t(length), 0);
        for (int i = 0; i < length; ++i) line[std::size_t(i)] = get(i);
        int sum = 0;
        // The first window is centred on index 0, so its left half lies outside the line. The
        // bounds checks also cover a radius larger than the line.
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? line[std::size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            set(i, sum / (2 * radius + 1));
            // Moving the window from i to i + 1 drops the sample at i - radius and takes in the
            // one at i + radius + 1.
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[std::size_t(out)];
            if (in < length) sum += line[std::size_t(in)];
        }
    };
    // Rows and columns are blurred in turn within each pass, each step reading the result of the
    // one before.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            uchar* row = layer.scanLine(y);
            blurLine([&](int x) { return int(row[x]); }, [&](int x, int v) { row[x] = uchar(v); }, width);
        }
        for (int x = 0; x < width; ++x) {
            blurLine([&](int y) { return int(layer.scanLine(y)[x]); }, [&](int y, int v) { layer.scanLine(y)[x] = uchar(v); }, height);
        }
    }
}

// Everything one tile drawing needs, held by value or by shared ownership, so that it can run
// after the call that created it has returned. The configuration must not be null;
// KRTBookmarkFolderTouchIconDraw checks that.
struct BookmarkFolderTileDrawing {
    KRTBookmarkFolderTouchIconConfigurationPtr configuration;
    Size tileSize;
    std::vector<KRTBookmarkFolderTouchIconSlot> tileSlots;
    KRTColor backgroundColor;
    bool leftToRight = true;

    // Paints at the context's own pixel size and scale and then places the result over the whole
    // tile. Returns false, with nothing drawn, when the context has no pixels or no positive
    // scale.
    bool draw(outside::imaging::DrawingContext& context) const {
        const double scale = context.scale();
        const int pixelWidth = context.bitmap().width, pixelHeight = context.bitmap().height;
        if (pixelWidth <= 0 || pixelHeight <= 0 || scale <= 0) return false;
        QImage canvas(pixelWidth, pixelHeight, QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(Qt::transparent);
        // Taken while the canvas is still transparent. The slots get a layer of their own because
        // the shadow is made from that layer's alpha; with the background in it, the whole tile
        // would cast the shadow.
        QImage content = canvas;
        {
            // The block ends this painter before another one opens on the same canvas, as QImage
            // allows one active painter at a time.
            QPainter painter(&canvas);
            painter.scale(scale, scale);
            if (configuration->fillIconWithBackgroundColor)
                painter.fillRect(QRectF(0, 0, tileSize.width, tileSize.height), bookmarkFolderQColor(backgroundColor));
        }
        const KRTBookmarkFolderTouchIconLayout layout =
            KRTBookmarkFolderTouchIconComputeLayout(*configuration, tileSize, scale, leftToRight);
        // The slots have to be drawn before the shadow, which is derived from them, yet they are
        // composited after it so that they lie on top.
        drawSlots(content, layout, scale);
        drawShadow(canvas, content, scale);
        {
            QPainter painter(&canvas);
            painter.drawImage(0, 0, content);
        }
        const QImage straight = canvas.convertToFormat(QImage::Format_RGBA8888);
        outside::imaging::Bitmap bitmap;
        bitmap.width = straight.width();
        bitmap.height = straight.height();
        // The bitmap is tightly packed, so the rows are copied one at a time and do not rely on
        // QImage's bytes per line.
        bitmap.rgba.resize(std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4);
        for (int y = 0; y < bitmap.height; ++y)
            std::copy_n(straight.constScanLine(y), bitmap.width * 4, bitmap.pixel(0, y));
        context.drawImage(*Image::withBitmap(std::move(bitmap), tileSize), Rect{0, 0, tileSize.width, tileSize.height});
        return true;
    }

    // Draws each slot into its rectangle: first the slot's colour, then the thumbnail over it,
    // then whatever separates a thumbnail from a similar background. Works in points, with the
    // painter scaled to pixels.
    void drawSlots(QImage& content, const KRTBookmarkFolderTouchIconLayout& layout, double scale) const {
        QPainter painter(&content);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.scale(scale, scale);
        const double side = layout.thumbnailSide;
        // The corner radius is in points and depends on the corrected side: a 16-point thumbnail
        // gets 2, a 24-point one gets 3.
        const double radius = side > 20 ? 3 : 2;
        const double backgroundLuminance = lumora_luminance(backgroundColor);
        // Thumbnails are rendered at their final pixel size, so 16 points at scale 2 asks for 32
        // pixels. The lower bound of 1 keeps a tiny tile from asking for an empty image.
        const int thumbnailPixels = std::max(1, int(std::lround(side * scale)));
        // The shorter list ends the loop, so slots beyond the layout are not drawn and rectangles
        // without a slot stay transparent and cast no shadow.
        for (std::size_t i = 0; i < tileSlots.size() && i < layout.slotRects.size(); ++i) {
            const Rect& slot = layout.slotRects[i];
            const QRectF square(slot.x, slot.y, slot.width, slot.height);
            QPainterPath rounded;
            rounded.addRoundedRect(square, radius, radius);
            // Saved for each slot because the clip, composition mode, opacity and pen set below
            // would otherwise carry over to the next one.
            painter.save();
            painter.setClipPath(rounded);
            // The colour lies under the thumbnail, so it shows through the thumbnail's transparent
            // parts and fills the slot when there is no thumbnail.
            if (tileSlots[i].color) painter.fillRect(square, bookmarkFolderQColor(*tileSlots[i].color));
            if (const ImagePtr& thumbnail = tileSlots[i].thumbnail) {
                const QImage pixels = bookmarkFolderQImage(*thumbnail, thumbnailPixels, thumbnailPixels);
                if (!pixels.isNull()) painter.drawImage(square, pixels);
                const double luminance = KRTComputeAverageLuminance(thumbnail.get());
                // With a background luminance of 1.0, a thumbnail averaging 0.95 is treated here
                // and one averaging 0.85 is left alone. Slots without a thumbnail are not tested.
                if (std::fabs(luminance - backgroundLuminance) < kBookmarkFolderLuminanceSeparation) {
                    if (configuration->colorForDarkeningThumbnailBackground) {
                        // Darken keeps the darker value of each component, so pixels already
                        // darker than the colour do not change. At a tenth of full strength, a
                        // component of 0.949 over white 1.0 gives 0.1 * 0.949 + 0.9 * 1.0, about
                        // 0.995.
                        painter.setCompositionMode(QPainter::CompositionMode_Darken);
                        painter.setOpacity(0.1);
                        painter.fillRect(square, bookmarkFolderQColor(*configuration->colorForDarkeningThumbnailBackground));
                    } else {
                        const double c = kBookmarkFolderOutlineComponent;
                        // The pen is one point wide and centred on the same path that clips the
                        // slot, so only its inner half is visible.
                        painter.setPen(QPen(bookmarkFolderQColor(KRTColor::sRGB(c, c, c)), 1.0));
                        painter.setBrush(Qt::NoBrush);
                        painter.drawPath(rounded);
                    }
                }
            }
            painter.restore();
        }
    }

    // The slots' silhouette in black, blurred and offset (a negative height moves it down, as
    // shadow offsets are given in an upward-growing space).
    void drawShadow(QImage& canvas, const QImage& content, double scale) const {
        // Only coverage matters for the silhouette, so colours are dropped. The radius is in
        // points and rounds to whole pixels: 0.48 points gives 0 at scale 1, hence no blur, and
        // 0.96, so 1, at scale 2.
        QImage alpha = content.convertToFormat(QImage::Format_Alpha8);
        bookmarkFolderBlur(alpha, int(std::lround(configuration->shadowBlurRadius * scale)));
        QImage shadow(canvas.size(), QImage::Format_RGBA8888_Premultiplied);
        shadow.fill(QColor::fromRgbF(0, 0, 0, float(kBookmarkFolderShadowAlpha)));
        {
            QPainter painter(&shadow);
            // DestinationIn multiplies the uniform black by the blurred mask, so the shadow
            // reaches its full alpha of 0.48 where the mask is opaque and vanishes where it is
            // empty.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.drawImage(0, 0, alpha);
        }
        QPainter painter(&canvas);
        painter.drawImage(QPointF(configuration->shadowOffset.width * scale, -configuration->shadowOffset.height * scale), shadow);
    }
};

// Null when the request is not an icon request. The pointer is borrowed, so it is valid only while
// the request is held.
const KRTIconRequest* bookmarkFolderIconRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTIconRequest*>(request.get());
}

}  // namespace

KRTColor KRTFolderGlyphColor() { return KRTColor::sRGB(0.18, 0.46, 0.85); }

KRTBookmarkFolderTouchIconConfiguration::KRTBookmarkFolderTouchIconConfiguration(std::size_t columns, std::size_t rows,
                                                                                 double scaleFactor, double outerMargin)
    : maximumNumberOfThumbnailsPerRow(columns),
      maximumNumberOfThumbnailRows(rows),
      thumbnailIconScaleFactor(scaleFactor),
      thumbnailIconOuterMarginScaleFactor(outerMargin) {
    // Has to come last: it derives its values from the four members set above and does not run
    // again if they change.
    _commonKRTBookmarkFolderIconConfigurationInit();
}

// Derives the slot count, the gap and the shadow from the basic proportions, which are fractions
// of the tile's side.
void KRTBookmarkFolderTouchIconConfiguration::_commonKRTBookmarkFolderIconConfigurationInit() {
    const double columns = double(maximumNumberOfThumbnailsPerRow);
    maximumNumberOfThumbnailIcons = maximumNumberOfThumbnailsPerRow * maximumNumberOfThumbnailRows;
    // The gap is what margins and thumbnails leave, divided among the gaps. Three columns of 0.24
    // with margins of 0.1 leave 0.08, so 0.04 each; two columns of 0.35 leave 0.1 for a single
    // gap. A single column has no gap, and testing for it avoids dividing by zero.
    thumbnailIconInnerMarginScaleFactor =
        columns > 1 ? (1 - 2 * thumbnailIconOuterMarginScaleFactor - thumbnailIconScaleFactor * columns) / (columns - 1) : 0;
    shadowOffset = Size{0, -thumbnailIconScaleFactor};
    shadowBlurRadius = 2 * thumbnailIconScaleFactor;
}

KRTBookmarkFolderTouchIconConfigurationPtr KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout() {
    // The larger thumbnail keeps the outer margin and takes its room from the gaps: 0.25 leaves (1
    // - 0.2 - 0.75) / 2 = 0.025 where 0.24 leaves 0.04.
    const bool is2024FavoritesEnabled = KRTFeatureAvailability::is2024FavoritesEnabled();
    return std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration>(
        new KRTBookmarkFolderTouchIconConfiguration(3, 3, is2024FavoritesEnabled ? 0.25 : 0.24, 0.1));
}

KRTBookmarkFolderTouchIconConfigurationPtr KRTBookmarkFolderTouchIconConfiguration::initFor2x2Layout() {
    return initFor2x2LayoutWithOuterMarginScaleFactor(0.1);
}

KRTBookmarkFolderTouchIconConfigurationPtr KRTBookmarkFolderTouchIconConfiguration::initFor2x2LayoutWithOuterMarginScaleFactor(
    double outerMargin) {
    // Thumbnails take 0.7 of the width, so the outer margin has to stay below 0.15 for a gap to
    // remain: 0.1 leaves 0.1, 0.15 leaves 0, and more makes the gap negative.
    return std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration>(new KRTBookmarkFolderTouchIconConfiguration(2, 2, 0.35, outerMargin));
}

KRTBookmarkFolderTouchIconConfigurationPtr KRTBookmarkFolderTouchIconConfiguration::initForTabGroup() {
    static const KRTColor tertiaryGroupedBackground = KRTColor::sRGB(0.949, 0.949, 0.969, 1);
    auto configuration = new KRTBookmarkFolderTouchIconConfiguration(2, 2, 0.35, 0.1);
    // The object is filled in while still mutable and handed out as const, so holders can share
    // it. A colour for empty slots has two effects: the tile is padded to four slots, and a
    // request without subrequests still gets a drawn tile.
    configuration->fillIconWithBackgroundColor = true;
    configuration->backgroundColorForEmptySlots = tertiaryGroupedBackground;
    configuration->colorForDarkeningThumbnailBackground = tertiaryGroupedBackground;
    return std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration>(configuration);
}

// Turns the proportions into rectangles in points, in row order, with one rectangle per possible
// thumbnail. Slots are square and their side comes from the tile's width.
KRTBookmarkFolderTouchIconLayout KRTBookmarkFolderTouchIconComputeLayout(const KRTBookmarkFolderTouchIconConfiguration& configuration,
                                                                         Size tileSize, double pixelsPerPoint, bool leftToRight) {
    KRTBookmarkFolderTouchIconLayout layout;
    // A scale of zero or less would break the divisions below, so it falls back to one pixel per
    // point.
    const double s = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
    const double inner = configuration.thumbnailIconInnerMarginScaleFactor;
    const double outer = configuration.thumbnailIconOuterMarginScaleFactor;
    layout.innerX = bookmarkFolderSnap(tileSize.width * inner, s);
    layout.innerY = bookmarkFolderSnap(tileSize.height * inner, s);
    layout.outerX = bookmarkFolderSnap(tileSize.width * outer, s);
    layout.outerY = bookmarkFolderSnap(tileSize.height * outer, s);
    layout.thumbnailSide = bookmarkFolderSnap(tileSize.width * configuration.thumbnailIconScaleFactor, s);
    // Keeps the division and remainder in the loop valid for a configuration with no columns,
    // which has no slots either.
    const std::size_t columns = std::max<std::size_t>(1, configuration.maximumNumberOfThumbnailsPerRow);
    // Snapping rounds each length separately, so the sums can miss the tile. Both passes share the
    // thumbnail side, and the second starts from what the first left. For three columns of 0.24 in
    // a 64-point tile at scale 1, side 15, margin 6 and gap 3 sum to 63 vertically, so the side
    // becomes 16 and innerY 2; horizontally that side gives 66, so outerX becomes 5. The column
    // count also serves for the rows, which fits the square grids configured here.
    bookmarkFolderCorrectPixels(layout.outerY, layout.innerY, layout.thumbnailSide, tileSize.height, columns, s);
    bookmarkFolderCorrectPixels(layout.outerX, layout.innerX, layout.thumbnailSide, tileSize.width, columns, s);
    const double t = layout.thumbnailSide;
    for (std::size_t i = 0; i < configuration.maximumNumberOfThumbnailIcons; ++i) {
        const double row = double(i / columns), column = double(i % columns);
        const double leading = layout.outerX + column * (layout.innerX + t);
        // Right-to-left layouts mirror the columns and leave the rows alone. With a 64-point tile,
        // side 16, margin 5 and gap 3, the columns at 5, 24 and 43 become 43, 24 and 5.
        const double x = leftToRight ? leading : tileSize.width - (t + leading);
        layout.slotRects.push_back(Rect{x, layout.outerY + row * (layout.innerY + t), t, t});
    }
    return layout;
}

// Returns null without a configuration or with an empty tile size. Otherwise the image carries a
// handler that shares ownership of the drawing data, so the caller need not keep anything alive
// for it.
ImagePtr KRTBookmarkFolderTouchIconDraw(const KRTBookmarkFolderTouchIconConfigurationPtr& configuration, Size tileSize,
                                        std::vector<KRTBookmarkFolderTouchIconSlot> tileSlots, KRTColor backgroundColor, bool leftToRight) {
    if (!configuration || tileSize.width <= 0 || tileSize.height <= 0) return nullptr;
    auto drawing = std::make_shared<BookmarkFolderTileDrawing>(
        BookmarkFolderTileDrawing{configuration, tileSize, std::move(tileSlots), backgroundColor, leftToRight});
    return lumora_imageWithSize(tileSize, [drawing](outside::imaging::DrawingContext& context) { drawing->draw(context); });
}

// --- The provider -------------------------------------------------------------------------

struct KRTBookmarkFolderTouchIconProvider::RequestInfo {
    // Slot i: none while its answer is outstanding; an answer without an icon leaves it empty.
    std::vector<std::optional<ImagePtr>> thumbnailImages;
    // No value here can also mean that the answer brought no colour, so thumbnailImages alone
    // tells whether a slot is outstanding.
    std::vector<std::optional<KRTColor>> backgroundColors;
    // True from the first answer of a burst until its drawing has run, so that a burst starts one
    // timer.
    bool hasScheduledCoalescedUpdate = false;
    // Kept to compare with the next preparation, which does nothing if the list is unchanged.
    std::vector<KRTSiteMetadataRequestPtr> subrequests;
    // Needed to cancel the subrequests. May be shorter than subrequests, because a registration
    // that returns no token adds none.
    std::vector<KRTSiteMetadataRequestToken> subrequestTokens;
};

KRTBookmarkFolderTouchIconProvider::KRTBookmarkFolderTouchIconProvider()
    : KRTBookmarkFolderTouchIconProvider("KRTBookmarkFolderTouchIconProvider") {}

KRTBookmarkFolderTouchIconProvider::KRTBookmarkFolderTouchIconProvider(const char* className) {
    char label[200];
    // The address makes the label differ between live providers of the same class. snprintf cuts
    // an overlong name to fit the buffer and still terminates it.
    std::snprintf(label, sizeof label, "com.zantic.Lumora.KRTBookmarkFolderTouchIconProvider.%s.%p._internalQueue", className,
                  static_cast<void*>(this));
    internalQueue_ = outside::dispatch::Queue::makeSerial(label);
}

KRTBookmarkFolderTouchIconProvider::~KRTBookmarkFolderTouchIconProvider() = default;

std::vector<KRTSiteMetadataRequestPtr> KRTBookmarkFolderTouchIconProvider::subrequestsForRequest(const KRTSiteMetadataRequestPtr&,
                                                                                                std::size_t) {
    // With no subrequests, preparation takes its empty-folder path and sends just the default
    // icon, plus a drawn tile if the configuration colours empty slots.
    return {};
}

KRTBookmarkFolderTouchIconConfigurationPtr KRTBookmarkFolderTouchIconProvider::configurationForRequest(const KRTSiteMetadataRequestPtr&) {
    // Created once for the process, so the feature check that picks the thumbnail size is also
    // made once, on first use.
    static const KRTBookmarkFolderTouchIconConfigurationPtr shared = KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout();
    return shared;
}

void KRTBookmarkFolderTouchIconProvider::didCreateTouchIcon(Image& icon) {
    // Records the transparency result on the finished tile. _drawTouchIconForRequest calls this
    // before the icon is cached or dispatched, so both uses see it.
    lumora_setTransparencyAnalysisResult(icon, KRTTransparencyAnalysisResultMostlyOpaque);
}

bool KRTBookmarkFolderTouchIconProvider::appUsesLeftToRightLayout() {
    // The application's own layout direction, which may differ from the system locale's.
    static const bool leftToRight = [] {
        bool result = true;
        const auto read = [&] { result = QGuiApplication::layoutDirection() != Qt::RightToLeft; };
        const auto mainQueue = outside::dispatch::Queue::main();
        // The direction is read on the main queue. Calling sync from that queue onto itself would
        // deadlock, hence the direct call. From elsewhere the first call blocks until the main
        // queue has run the block, so the main thread must not be waiting on internalQueue_ at
        // that moment.
        if (mainQueue->isCurrent()) {
            read();
        } else {
            mainQueue->sync(read);
        }
        return result;
    }();
    return leftToRight;
}

KRTColor KRTBookmarkFolderTouchIconProvider::backgroundColor() { return KRTColor::sRGB(1, 1, 1, 0.5); }

KRTColor KRTBookmarkFolderTouchIconProvider::backgroundColorForRequest(const KRTSiteMetadataRequestPtr& request) const {
    // A colour set on the request wins; requests of another kind, or without a colour, get the
    // provider's.
    if (const KRTIconRequest* iconRequest = bookmarkFolderIconRequest(request))
        if (std::optional<KRTColor> color = iconRequest->backgroundColor()) return *color;
    return providerBackgroundColor();
}

KRTSiteMetadataResponsePtr KRTBookmarkFolderTouchIconProvider::_responseWithIcon(const KRTSiteMetadataRequestPtr& request,
                                                                                 ImagePtr icon) const {
    // No icon gives no response, which is why callers test the default response before sending it.
    if (!icon) return nullptr;
    return KRTTouchIconResponse::responseWithURL(std::nullopt, std::move(icon), true, backgroundColorForRequest(request));
}

// Answers at once from what is already there: the folder's last drawn tile, else the default icon,
// else null. It starts no work, and the cache lookup takes its own lock, so it need not run on
// internalQueue_. The cached tile is returned whatever its size.
KRTSiteMetadataResponsePtr KRTBookmarkFolderTouchIconProvider::responseForRequest(const KRTSiteMetadataRequestPtr& request,
                                                                                  bool& willProvideUpdates) {
    willProvideUpdates = canProvideUpdatesForRequest(request);
    ImagePtr icon;
    if (std::optional<std::string> folder = folderUUIDForRequest(request)) icon = cachedImageForFolderUUID(*folder);
    if (!icon) icon = defaultFolderIconForRequest(request);
    return _responseWithIcon(request, std::move(icon));
}

void KRTBookmarkFolderTouchIconProvider::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) {
    std::weak_ptr<KRTBookmarkFolderTouchIconProvider> weakSelf = weak_from_this();
    // The block holds the provider weakly, so queued work does not prolong its life and does
    // nothing once it is gone.
    internalQueue_->async([weakSelf, request, allowDelayedResponse] {
        if (auto self = weakSelf.lock()) self->_prepareResponseForRequest(request, allowDelayedResponse);
    });
}

void KRTBookmarkFolderTouchIconProvider::_registerRequestInfo(const KRTSiteMetadataRequestPtr& request, std::shared_ptr<RequestInfo> info) {
    // Replacing the entry drops the map's hold on the earlier info. Answer handlers refer to their
    // info weakly, so late answers meant for the old slots are ignored once it is released.
    requestsToRequestInfos_[request] = std::move(info);
    if (std::optional<std::string> folder = folderUUIDForRequest(request)) bookmarkFolderIdentifiersToRequestSets_[*folder].insert(request);
}

// Must run on internalQueue_. Compares the folder's current subrequests with those already
// running, sends the default icon where it is wanted, starts the new subrequests and cancels the
// earlier ones.
void KRTBookmarkFolderTouchIconProvider::_prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) {
    const KRTBookmarkFolderTouchIconConfigurationPtr configuration = configurationForRequest(request);
    const std::size_t iconCount = configuration ? configuration->maximumNumberOfThumbnailIcons : 0;
    std::vector<KRTSiteMetadataRequestPtr> subrequests = subrequestsForRequest(request, iconCount);
    // There may be no more subrequests than slots. Without a configuration the count is 0, so the
    // request is handled like an empty folder.
    if (subrequests.size() > iconCount) subrequests.resize(iconCount);

    // Held until the end of the function, because the tokens are needed after the map entry has
    // been replaced. New subrequests are registered before the old ones are cancelled, so one that
    // is in both lists is not left without a registration in between.
    std::shared_ptr<RequestInfo> previous;
    if (auto found = requestsToRequestInfos_.find(request); found != requestsToRequestInfos_.end()) {
        previous = found->second;
        // The same subrequests in the same order mean that the running ones still apply, so
        // nothing is sent or restarted. Different lengths compare as unequal.
        if (std::equal(subrequests.begin(), subrequests.end(), previous->subrequests.begin(), previous->subrequests.end(),
                       KRTSiteMetadataRequestEqual{}))
            return;
    }

    std::shared_ptr<KRTSiteMetadataProviderDelegate> delegate = providerDelegate();
    KRTSiteMetadataResponsePtr defaultResponse = _responseWithIcon(request, defaultFolderIconForRequest(request));
    if (subrequests.empty()) {
        if (delegate && defaultResponse)
            delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(*this, defaultResponse,
                                                                                              KRTSiteMetadataResponseType::Immediate, true, request);
        if (configuration && configuration->backgroundColorForEmptySlots) {
            // The empty info has to be registered because dispatching looks it up. With no slot to
            // wait for, the tile is drawn right away from empty-slot colours and follows the
            // default icon sent above.
            _registerRequestInfo(request, std::make_shared<RequestInfo>());
            _dispatchResponseForRequest(request);
        }
    } else {
        // The default icon bridges the wait only if the caller allows it. A folder update passes
        // false, so a watcher is not switched back to the default icon while new thumbnails load.
        if (allowDelayedResponse && delegate && defaultResponse)
            delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(*this, defaultResponse,
                                                                                              KRTSiteMetadataResponseType::Delayed, false, request);
        auto info = std::make_shared<RequestInfo>();
        info->subrequests = subrequests;
        // Sized before any subrequest starts, since each handler writes to its slot by index.
        info->thumbnailImages.assign(subrequests.size(), std::nullopt);
        info->backgroundColors.assign(subrequests.size(), std::nullopt);
        _registerRequestInfo(request, info);
        std::weak_ptr<KRTBookmarkFolderTouchIconProvider> weakSelf = weak_from_this();
        // Weak, so that an answer arriving after this info has been replaced and released is
        // dropped instead of ending up in another tile.
        std::weak_ptr<RequestInfo> weakInfo = info;
        // Without a delegate no subrequest starts, and the slots stay outstanding, so no tile is
        // drawn.
        for (std::size_t i = 0; i < subrequests.size() && delegate; ++i) {
            auto handler = [weakSelf, weakInfo, request, i](KRTSiteMetadataResponsePtr response) {
                auto self = weakSelf.lock();
                auto state = weakInfo.lock();
                if (!self || !state) return;
                const auto* iconResponse = dynamic_cast<const KRTIconResponse*>(response.get());
                // Any answer settles the slot: one without an icon stores a null pointer, which is
                // different from no value and keeps one missing icon from holding back the tile. A
                // repeated answer overwrites the slot and leads to another dispatch.
                state->thumbnailImages[i] = iconResponse ? iconResponse->icon() : nullptr;
                // An extracted colour is taken from generated icons only; other slots have no
                // colour of their own.
                state->backgroundColors[i] =
                    iconResponse && iconResponse->isGenerated() ? iconResponse->extractedBackgroundColor() : std::nullopt;
                self->_coalesceResponseDispatchForRequest(request);
            };
            // internalQueue_ is passed as the queue for the answers, which is why the handler
            // changes the info without a lock.
            if (KRTSiteMetadataRequestToken token = delegate->siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(
                    *this, subrequests[i], {request}, internalQueue_, handler))
                info->subrequestTokens.push_back(std::move(token));
        }
    }
    // The earlier subrequests are cancelled on both paths. A folder that has become empty asks
    // for nothing new, but the icons of the bookmarks it held must stop answering: left running,
    // they would draw the removed bookmarks into its tile and stay registered with the manager
    // for as long as the folder is watched.
    if (previous && !previous->subrequestTokens.empty() && delegate)
        delegate->siteMetadataProviderCancelRequestsWithTokens(*this, previous->subrequestTokens);
}

// The first answer starts the timer and those arriving before it fires join in. Answers at 0, 3
// and 8 ms lead to one dispatch at about 10 ms; another at 12 ms starts a new wait.
void KRTBookmarkFolderTouchIconProvider::_coalesceResponseDispatchForRequest(const KRTSiteMetadataRequestPtr& request) {
    auto found = requestsToRequestInfos_.find(request);
    if (found == requestsToRequestInfos_.end() || found->second->hasScheduledCoalescedUpdate) return;
    found->second->hasScheduledCoalescedUpdate = true;
    std::weak_ptr<KRTBookmarkFolderTouchIconProvider> weakSelf = weak_from_this();
    std::weak_ptr<RequestInfo> weakInfo = found->second;
    internalQueue_->after(kBookmarkFolderCoalescingDelay, [weakSelf, weakInfo, request] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->_dispatchResponseForRequest(request);
        // Cleared on the info that set it. If the request was prepared again in the meantime, the
        // new info has its own flag, which must not be reset here. The queue is serial, so no
        // answer can come between the dispatch and this line.
        if (auto info = weakInfo.lock()) info->hasScheduledCoalescedUpdate = false;
    });
}

void KRTBookmarkFolderTouchIconProvider::_dispatchResponseForRequest(const KRTSiteMetadataRequestPtr& request) {
    auto found = requestsToRequestInfos_.find(request);
    if (found == requestsToRequestInfos_.end()) return;
    const RequestInfo& info = *found->second;
    // One outstanding slot holds back the whole tile; the answer that fills it schedules the next
    // attempt. An empty list passes.
    if (std::any_of(info.thumbnailImages.begin(), info.thumbnailImages.end(), [](const auto& slot) { return !slot; })) return;

    std::vector<ImagePtr> thumbnails;
    for (const auto& slot : info.thumbnailImages) thumbnails.push_back(*slot);
    const std::optional<std::string> folder = folderUUIDForRequest(request);
    const KRTIconRequest* iconRequest = bookmarkFolderIconRequest(request);
    const Size drawingSize = iconRequest ? iconRequest->sizeForDrawing() : Size{};

    if (folder) {
        ImagePtr reusable;
        {
            // Held for the comparison alone. Calling the delegate with this mutex locked could
            // deadlock if it asked for the cached icon in turn.
            std::lock_guard<std::mutex> lock(folderCacheMutex_);
            auto cached = folderUUIDsToTouchIconInfo_.find(*folder);
            // A tile is reused if its colours and thumbnails match slot by slot and it is at least
            // as large as needed in both directions. One drawn at 64 points serves a request for
            // 48, while a request for 96 draws again. The pointer test spares the image comparison
            // when both are the same object.
            if (cached != folderUUIDsToTouchIconInfo_.end() && cached->second.touchIcon &&
                cached->second.backgroundColors == info.backgroundColors &&
                std::equal(thumbnails.begin(), thumbnails.end(), cached->second.thumbnailImages.begin(), cached->second.thumbnailImages.end(),
                           [](const ImagePtr& a, const ImagePtr& b) { return a == b || KRTImageUtilities::image(a.get(), b.get()); }) &&
                cached->second.touchIcon->size().width >= drawingSize.width && cached->second.touchIcon->size().height >= drawingSize.height)
                reusable = cached->second.touchIcon;
        }
        if (reusable) {
            _dispatchIcon(request, std::move(reusable));
            return;
        }
    }
    ImagePtr icon = _drawTouchIconForRequest(request, info);
    // Nothing is sent or cached when drawing gives no image, so an earlier cached tile stays in
    // place.
    if (!icon) return;
    if (folder) {
        std::lock_guard<std::mutex> lock(folderCacheMutex_);
        // One entry per folder, replaced by each new drawing. The inputs are stored with the icon
        // so that the next dispatch can tell whether it still fits.
        folderUUIDsToTouchIconInfo_[*folder] = FolderInfo{thumbnails, info.backgroundColors, icon};
    }
    _dispatchIcon(request, std::move(icon));
}

// Requires that each slot has been answered, which _dispatchResponseForRequest checks. Returns
// null for a request that is not an icon request or has no configuration.
ImagePtr KRTBookmarkFolderTouchIconProvider::_drawTouchIconForRequest(const KRTSiteMetadataRequestPtr& request, const RequestInfo& info) {
    const KRTIconRequest* iconRequest = bookmarkFolderIconRequest(request);
    const KRTBookmarkFolderTouchIconConfigurationPtr configuration = configurationForRequest(request);
    if (!iconRequest || !configuration) return nullptr;
    std::vector<KRTBookmarkFolderTouchIconSlot> tileSlots;
    for (std::size_t i = 0; i < info.thumbnailImages.size(); ++i)
        tileSlots.push_back({info.thumbnailImages[i].value_or(nullptr), info.backgroundColors[i]});
    // Padding stops at the slot count: a 2x2 tile with one thumbnail gets three coloured slots, in
    // the positions after it.
    if (configuration->backgroundColorForEmptySlots)
        while (tileSlots.size() < configuration->maximumNumberOfThumbnailIcons) tileSlots.push_back({nullptr, configuration->backgroundColorForEmptySlots});
    ImagePtr icon = KRTBookmarkFolderTouchIconDraw(configuration, iconRequest->sizeForDrawing(), std::move(tileSlots),
                                                   backgroundColorForRequest(request), appUsesLeftToRightLayout());
    if (icon) didCreateTouchIcon(*icon);
    return icon;
}

void KRTBookmarkFolderTouchIconProvider::_dispatchIcon(const KRTSiteMetadataRequestPtr& request, ImagePtr icon) {
    // A request that is no longer watched gets no icon.
    if (!requestsToRequestInfos_.contains(request)) return;
    if (std::shared_ptr<KRTSiteMetadataProviderDelegate> delegate = providerDelegate())
        delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
            *this, _responseWithIcon(request, std::move(icon)), KRTSiteMetadataResponseType::Immediate, true, request);
}

void KRTBookmarkFolderTouchIconProvider::stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    std::weak_ptr<KRTBookmarkFolderTouchIconProvider> weakSelf = weak_from_this();
    // The queue is serial, so a stop requested after a preparation also runs after it and finds
    // what it registered.
    internalQueue_->async([weakSelf, request] {
        if (auto self = weakSelf.lock()) self->_stopWatchingUpdatesForRequests({request});
    });
}

// Must run on internalQueue_. Unknown requests are skipped, so a request listed twice does no
// harm. Cached tiles are kept and can still answer responseForRequest.
void KRTBookmarkFolderTouchIconProvider::_stopWatchingUpdatesForRequests(const std::vector<KRTSiteMetadataRequestPtr>& requests) {
    std::vector<KRTSiteMetadataRequestToken> tokens;
    for (const KRTSiteMetadataRequestPtr& request : requests) {
        auto found = requestsToRequestInfos_.find(request);
        if (found == requestsToRequestInfos_.end()) continue;
        // The tokens are copied out before the entry goes, then cancelled in one call after both
        // maps are up to date.
        tokens.insert(tokens.end(), found->second->subrequestTokens.begin(), found->second->subrequestTokens.end());
        requestsToRequestInfos_.erase(found);
        if (std::optional<std::string> folder = folderUUIDForRequest(request)) {
            auto set = bookmarkFolderIdentifiersToRequestSets_.find(*folder);
            if (set != bookmarkFolderIdentifiersToRequestSets_.end()) {
                set->second.erase(request);
                // An emptied set is removed, so a folder remains in the map only while it has
                // requests.
                if (set->second.empty()) bookmarkFolderIdentifiersToRequestSets_.erase(set);
            }
        }
    }
    if (!tokens.empty())
        if (std::shared_ptr<KRTSiteMetadataProviderDelegate> delegate = providerDelegate())
            delegate->siteMetadataProviderCancelRequestsWithTokens(*this, tokens);
}

// Prepares again each request watching this folder; those whose subrequests have not changed end
// there. A folder without registered requests is ignored.
void KRTBookmarkFolderTouchIconProvider::contentOfFolderDidUpdateWithUUID(const std::string& folderUUID) {
    std::weak_ptr<KRTBookmarkFolderTouchIconProvider> weakSelf = weak_from_this();
    internalQueue_->async([weakSelf, folderUUID] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto set = self->bookmarkFolderIdentifiersToRequestSets_.find(folderUUID);
        if (set == self->bookmarkFolderIdentifiersToRequestSets_.end()) return;
        // Copied because preparing a request inserts into this same set while the loop is running.
        const std::vector<KRTSiteMetadataRequestPtr> requests(set->second.begin(), set->second.end());
        for (const KRTSiteMetadataRequestPtr& request : requests) self->_prepareResponseForRequest(request, false);
    });
}

// Forgets the folders altogether: their cached tiles are removed and their requests are no longer
// watched.
void KRTBookmarkFolderTouchIconProvider::requestsWithFolderUUIDsDidBecomeInvalid(const std::vector<std::string>& folderUUIDs) {
    std::weak_ptr<KRTBookmarkFolderTouchIconProvider> weakSelf = weak_from_this();
    internalQueue_->async([weakSelf, folderUUIDs] {
        auto self = weakSelf.lock();
        if (!self) return;
        {
            // The lock covers just the cache; the maps used afterwards belong to this queue.
            std::lock_guard<std::mutex> lock(self->folderCacheMutex_);
            for (const std::string& folder : folderUUIDs) self->folderUUIDsToTouchIconInfo_.erase(folder);
        }
        // Gathered into a list of its own, since stopping a request erases it from the sets being
        // read here.
        std::vector<KRTSiteMetadataRequestPtr> requests;
        for (const std::string& folder : folderUUIDs)
            if (auto set = self->bookmarkFolderIdentifiersToRequestSets_.find(folder); set != self->bookmarkFolderIdentifiersToRequestSets_.end())
                requests.insert(requests.end(), set->second.begin(), set->second.end());
        self->_stopWatchingUpdatesForRequests(requests);
    });
}

// Lists the folders that have a cached tile, which is not the same as those being watched: a
// folder still waiting for its first tile is missing, and one no longer watched can remain.
std::vector<std::string> KRTBookmarkFolderTouchIconProvider::allFolderUUIDs() const {
    std::lock_guard<std::mutex> lock(folderCacheMutex_);
    std::vector<std::string> folders;
    for (const auto& [folder, info] : folderUUIDsToTouchIconInfo_) folders.push_back(folder);
    return folders;
}

// Null if no tile is cached for the folder. The caller gets shared ownership, so the image
// outlives a later replacement or removal of the entry.
ImagePtr KRTBookmarkFolderTouchIconProvider::cachedImageForFolderUUID(const std::string& folderUUID) const {
    std::lock_guard<std::mutex> lock(folderCacheMutex_);
    auto found = folderUUIDsToTouchIconInfo_.find(folderUUID);
    return found == folderUUIDsToTouchIconInfo_.end() ? nullptr : found->second.touchIcon;
}
