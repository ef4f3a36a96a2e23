/*
 * Finds themed SVG icons on disk and paints symbols or ready-made images into square icons. Theme
 * lookup walks the data folders in order and hands back the SVG source, which becomes a 16-point
 * image. Both preparedBitmap methods check the size, turn points into pixels and let a shared
 * helper paint on a transparent premultiplied canvas, whose pixels go out with straight alpha. The
 * screen scale is the one piece of state changed at run time, and a mutex guards it.
 */
#include "Outside/Imaging/IconService.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Outside/Imaging/SymbolImages.h"

namespace outside::imaging {

namespace {

struct ThemeIcon {
    std::string_view type;
    std::string_view context;  // the theme's folder for the icon's kind
    std::string_view name;
};

constexpr ThemeIcon kIcons[] = {
    {kGraphicIconPrivacyType, "status", "security-high-symbolic"},
    // The password settings.
    {"com.zantic.Tallykeep-Settings", "status", "dialog-password-symbolic"},
};

// An icon file larger than this is not a theme icon.
constexpr std::uintmax_t kLargestIconFile = 1 << 20;

// The order of the list is the search order, so earlier folders win. A variable that is set but
// empty counts as unset. Empty and relative entries are dropped: "/a::b:/c" gives /a and /c. If
// nothing absolute remains the list is empty and no theme icon is found.
std::vector<std::filesystem::path> dataDirectories() {
    const char* fromEnvironment = std::getenv("XDG_DATA_DIRS");
    std::string dirs = fromEnvironment && *fromEnvironment ? fromEnvironment : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> out;
    std::stringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir.front() == '/') out.emplace_back(dir);
    return out;
}

QColor qColor(const IconColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// The symbol's drawing as a mask filled with `color`, into `target` of the painter.
void paintSymbol(QPainter& painter, QSvgRenderer& renderer, const QRectF& target, const IconColor& color) {
    // The size is rounded up so that a fractional target is not cut short: a target 38.4 pixels
    // wide gets a 39-pixel image. The symbol needs an image of its own because the SourceIn fill
    // below would otherwise recolour what the outer painter has already drawn, such as the
    // enclosure.
    QImage symbol(int(std::ceil(target.width())), int(std::ceil(target.height())), QImage::Format_ARGB32_Premultiplied);
    symbol.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn with the outer one.
        QPainter p(&symbol);
        p.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&p, QRectF(0, 0, symbol.width(), symbol.height()));
        // Only the drawing's coverage is kept: the theme's own colour gives way to the icon's.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(symbol.rect(), qColor(color));
    }
    painter.drawImage(target.topLeft(), symbol);
}

// A premultiplied canvas as a bitmap with straight alpha.
Bitmap straightBitmap(const QImage& canvas) {
    // Painting needs the premultiplied format, while callers of preparedBitmap get straight alpha,
    // so the conversion happens once, after the last drawing step.
    QImage straight = canvas.convertToFormat(QImage::Format_RGBA8888);
    Bitmap bitmap;
    bitmap.width = straight.width();
    bitmap.height = straight.height();
    bitmap.rgba.resize(std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.rgba.data() + std::size_t(y) * std::size_t(bitmap.width) * 4, straight.constScanLine(y), std::size_t(bitmap.width) * 4);
    return bitmap;
}

// The filled rounded square of an enclosure, the size of the icon's square.
void paintEnclosure(QPainter& painter, const QRectF& square, const IconColor& color) {
    QPainterPath path;
    // The corner radius follows the side: a 64-pixel square gets corners of 14.4 pixels.
    path.addRoundedRect(square, square.width() * 0.225, square.width() * 0.225);
    painter.fillPath(path, qColor(color));
}

// An icon of width x height pixels painted by `paint` into the centred square of the canvas;
// none when `paint` draws nothing.
template <class Paint>
std::optional<Bitmap> paintedIcon(int width, int height, Paint paint) {
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it has finished with the canvas before the
        // pixels are read, and is gone before the canvas is destroyed on the early return.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double side = std::min(width, height);
        // The shorter side sets the square and the rest stays transparent: a 40 x 20 canvas gives
        // a 20-pixel square at (10, 0).
        if (!paint(painter, QRectF((width - side) / 2, (height - side) / 2, side, side))) return std::nullopt;
    }
    return straightBitmap(canvas);
}

// Held for both reading and writing the scale below, which starts out as none.
std::mutex gScreenMutex;
std::optional<double> gMainScreenScale;

}  // namespace

std::optional<std::string> themeIconSVG(std::string_view context, std::string_view name) {
    for (const auto& dir : dataDirectories()) {
        for (const char* theme : {"Adwaita", "hicolor"}) {
            auto file = dir / "icons" / theme / "scalable" / context / (std::string(name) + ".svg");
            std::error_code ec;
            // The error code overload keeps a missing file from throwing. A missing or oversized
            // file only moves the search on to the next theme or folder; a file of exactly 1 << 20
            // bytes is still accepted.
            auto size = std::filesystem::file_size(file, ec);
            if (ec || size > kLargestIconFile) continue;
            std::ifstream in(file, std::ifstream::binary);
            std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A file that could not be opened has its fail bit set without the end-of-file bit, so
            // it is passed over here rather than returned as an empty icon.
            if (!in.good() && !in.eof()) continue;
            return source;
        }
    }
    return std::nullopt;
}

ImagePtr iconForType(std::string_view typeIdentifier) {
    const ThemeIcon* icon = nullptr;
    for (const auto& entry : kIcons)
        if (entry.type == typeIdentifier) icon = &entry;
    if (!icon) return nullptr;
    auto source = themeIconSVG(icon->context, icon->name);
    if (!source) return nullptr;
    // Symbolic theme icons are drawn on a 16-point grid.
    return std::make_shared<Image>(Size{16, 16}, std::vector<Representation>{Representation::ofSVG(std::move(*source), 16, 16)});
}

IconColor systemColor(SystemColor color) {
    switch (color) {
    // Black shares the return after the switch, which also answers for a value outside the
    // enumeration.
    case SystemColor::black: break;
    case SystemColor::red: return {1.0, 0.23, 0.19, 1};
    case SystemColor::orange: return {1.0, 0.58, 0.0, 1};
    case SystemColor::yellow: return {1.0, 0.8, 0.0, 1};
    case SystemColor::green: return {0.2, 0.78, 0.35, 1};
    case SystemColor::teal: return {0.19, 0.69, 0.78, 1};
    case SystemColor::blue: return {0.0, 0.48, 1.0, 1};
    case SystemColor::gray: return {0.56, 0.56, 0.58, 1};
    case SystemColor::indigo: return {0.35, 0.34, 0.84, 1};
    case SystemColor::pink: return {1.0, 0.18, 0.33, 1};
    case SystemColor::purple: return {0.69, 0.32, 0.87, 1};
    case SystemColor::white: return {1, 1, 1, 1};
    case SystemColor::brown: return {0.64, 0.52, 0.37, 1};
    }
    return {0, 0, 0, 1};
}

IconColor systemAccentColor() { return systemColor(SystemColor::blue); }

std::optional<IconColor> iconServiceSystemColor(int number) {
    // Numbers map straight onto the enumerators, so their order is part of the interface, and
    // brown must stay the last one for this bound to hold.
    if (number < 0 || number > static_cast<int>(SystemColor::brown)) return std::nullopt;
    return systemColor(static_cast<SystemColor>(number));
}

GraphicIcon::GraphicIcon(std::string symbolName, std::string svgSource, GraphicIconConfiguration configuration)
    : symbolName_(std::move(symbolName)), svgSource_(std::move(svgSource)), configuration_(std::move(configuration)) {}

std::shared_ptr<const GraphicIcon> GraphicIcon::make(std::string_view symbolName, GraphicIconConfiguration configuration) {
    auto image = systemSymbolImage(symbolName);
    // Only the first representation is used, and its SVG source is copied out, so the icon does
    // not depend on the image afterwards. The source is not parsed until preparedBitmap.
    if (!image || image->representations().empty()) return nullptr;
    return std::make_shared<const GraphicIcon>(std::string(symbolName), image->representations().front().svgSource, std::move(configuration));
}

std::optional<Bitmap> GraphicIcon::preparedBitmap(Size size, double scale) const {
    // The comparisons are written as negations so that NaN, which fails every comparison, is
    // turned away too.
    if (!(size.width > 0) || !(size.height > 0) || !(scale > 0) || !std::isfinite(size.width * scale) || !std::isfinite(size.height * scale))
        return std::nullopt;
    // Each side is rounded to the nearest pixel: 16 points at 1.5 gives 24. A side of 0.3 points
    // at scale 1 rounds to 0 and is refused by the check below.
    const int width = int(std::lround(size.width * scale)), height = int(std::lround(size.height * scale));
    // Past 4096 pixels a side an icon is a mistake, not an icon.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return std::nullopt;
    // Without a configured colour the symbol is opaque black, the default of IconColor.
    const IconColor symbolColor = configuration_.symbolColors.empty() ? IconColor{} : configuration_.symbolColors.front();
    QSvgRenderer renderer(QByteArray(svgSource_.data(), qsizetype(svgSource_.size())));
    if (!renderer.isValid()) return std::nullopt;

    return paintedIcon(width, height, [&](QPainter& painter, const QRectF& square) {
        const double side = square.width();
        switch (configuration_.renderingMode) {
        case kIconRenderingModeMonochrome:
            paintSymbol(painter, renderer, square, symbolColor);
            return true;
        case kIconRenderingModeFilledEnclosure: {
            // Number 7 is gray and within the palette, so the optional can be dereferenced without
            // a check.
            const IconColor enclosure = configuration_.enclosureColors.empty() ? *iconServiceSystemColor(7) : configuration_.enclosureColors.front();
            paintEnclosure(painter, square, enclosure);
            // A fifth is left free on each side: in a 100-pixel square the symbol gets the middle
            // 60.
            const double inset = side * 0.2;
            paintSymbol(painter, renderer, square.adjusted(inset, inset, -inset, -inset), symbolColor);
            return true;
        }
        default:
            return false;
        }
    });
}

std::optional<double> mainScreenBackingScaleFactor() {
    std::lock_guard lock(gScreenMutex);
    return gMainScreenScale;
}

void setMainScreenBackingScaleFactor(std::optional<double> scale) {
    std::lock_guard lock(gScreenMutex);
    // Zero, negative and NaN scales are stored as none, so a reader that gets a value can divide
    // by it.
    gMainScreenScale = scale && *scale > 0 ? scale : std::nullopt;
}

}  // namespace outside::imaging

namespace outside::imaging {

std::optional<Bitmap> ImageIcon::preparedBitmap(Size size, double scale) const {
    if (!(size.width > 0) || !(size.height > 0) || !(scale > 0) || !std::isfinite(size.width * scale) || !std::isfinite(size.height * scale))
        return std::nullopt;
    const int width = int(std::lround(size.width * scale)), height = int(std::lround(size.height * scale));
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return std::nullopt;
    const Representation* best = nullptr;
    for (const auto& image : images_) {
        // Images that could not be drawn are left out before the choice, so they never hide a
        // usable one.
        if (!image.bitmap.valid() || image.bitmap.width <= 0 || image.bitmap.height <= 0 || !(image.scale > 0)) continue;
        if (!best) {
            best = &image;
            continue;
        }
        const bool covers = image.scale >= scale, bestCovers = best->scale >= scale;
        // An image dense enough beats one that is not; among dense enough ones the lower scale
        // wins, among the others the higher. With scales 1, 2 and 3, asking for 1.5 picks 2 and
        // asking for 4 picks 3. On a tie the earlier image stays.
        if (covers != bestCovers ? covers : (covers ? image.scale < best->scale : image.scale > best->scale)) best = &image;
    }
    if (!best) return std::nullopt;
    // drawScaled returns premultiplied pixels, so they are converted back to the straight alpha
    // promised to callers. Without an enclosure the image fills the whole width and height, even
    // when they are not square.
    if (!enclosureColor_) return unpremultiplied(drawScaled(best->bitmap, width, height));
    return paintedIcon(width, height, [&](QPainter& painter, const QRectF& square) {
        paintEnclosure(painter, square, *enclosureColor_);
        const double inset = square.width() * 0.15;
        const QRectF inner = square.adjusted(inset, inset, -inset, -inset);
        // The inset leaves 70 pixels of a 100-pixel square; the lower bound of 1 keeps a tiny icon
        // from asking for an empty bitmap.
        const Bitmap scaled = drawScaled(best->bitmap, std::max(1, int(std::lround(inner.width()))), std::max(1, int(std::lround(inner.height()))));
        // This QImage borrows the pixels of `scaled` without copying them, so `scaled` has to
        // outlive the call. The format is the premultiplied one because that is what drawScaled
        // produces.
        painter.drawImage(inner.topLeft(), QImage(scaled.rgba.data(), scaled.width, scaled.height, scaled.width * 4, QImage::Format_RGBA8888_Premultiplied));
        return true;
    });
}

}  // namespace outside::imaging
