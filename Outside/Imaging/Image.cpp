/*
 * Holds pictures as bitmaps, SVG sources or drawing handlers and turns them into pixels of a
 * requested size. Rendering prefers a decoded bitmap, then a drawing handler, then SVG. Alpha form
 * matters throughout: stored and decoded bitmaps are straight, while rendering and scaling return
 * premultiplied pixels, with a pair of converters between the two. Scaling is a box filter whose
 * weights are worked out separately for columns and rows. A handler's drawing at the image's own
 * size is made once and kept with the image.
 */
#include "Outside/Imaging/Image.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Outside/Imaging/DrawingContext.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace outside::imaging {

Bitmap Bitmap::filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Bitmap bitmap{width, height, ColorModel::rgb, true, {}};
    bitmap.rgba.reserve(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4);
    for (long i = 0; i < long(width) * height; ++i) bitmap.rgba.insert(bitmap.rgba.end(), {r, g, b, a});
    return bitmap;
}

Representation Representation::ofBitmap(Bitmap bitmap) {
    Representation r;
    r.kind = Kind::bitmap;
    r.pixelWidth = bitmap.width;
    r.pixelHeight = bitmap.height;
    r.bitmap = std::move(bitmap);
    return r;
}

Representation Representation::ofSVG(std::string source, int pixelWidth, int pixelHeight) {
    Representation r;
    r.kind = Kind::svg;
    r.pixelWidth = pixelWidth;
    r.pixelHeight = pixelHeight;
    r.svgSource = std::move(source);
    return r;
}

Representation Representation::ofDrawing(std::function<bool(DrawingContext&)> handler, bool flipped) {
    Representation r;
    r.kind = Kind::drawing;
    r.drawingHandler = std::move(handler);
    r.flipped = flipped;
    return r;
}

// The kept result of running a drawing handler at the image's own size. A once_flag can be neither
// copied nor moved, which is why the image holds this through a pointer. An empty bitmap after the
// call means that the drawing failed.
struct Image::DrawnBitmap {
    std::once_flag once;
    std::optional<Bitmap> bitmap;
};

Image::Image(Size size, std::vector<Representation> representations)
    : size_(size), representations_(std::move(representations)), drawn_(std::make_shared<DrawnBitmap>()) {}

// The first drawing representation with a handler that can be called; an empty std::function is
// passed over, since calling it would throw.
const Representation* Image::drawing() const {
    for (const auto& representation : representations_)
        if (representation.kind == Representation::Kind::drawing && representation.drawingHandler) return &representation;
    return nullptr;
}

// The first SVG with a non-empty source decides the result: if it cannot be parsed, later ones are
// not tried. The pixels come back premultiplied, as from the other paths of render, which has
// already refused sizes of zero or less.
std::optional<Bitmap> Image::renderedSVG(int width, int height) const {
    // Past 4096 pixels a side a drawing is a mistake, not a picture.
    if (width > 4096 || height > 4096) return std::nullopt;
    for (const auto& representation : representations_) {
        if (representation.kind != Representation::Kind::svg || representation.svgSource.empty()) continue;
        // Text needs the fonts of a GUI application; without one, drawing it ends the process.
        if (!QGuiApplication::instance() && representation.svgSource.find("<text") != std::string::npos) return std::nullopt;
        QSvgRenderer renderer(QByteArray(representation.svgSource.data(), qsizetype(representation.svgSource.size())));
        if (!renderer.isValid()) return std::nullopt;
        QImage canvas(width, height, QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The scope ends the painter before the canvas is read.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing, true);
            renderer.render(&painter, QRectF(0, 0, width, height));
        }
        Bitmap bitmap;
        bitmap.width = width;
        bitmap.height = height;
        bitmap.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            std::copy_n(canvas.constScanLine(y), std::size_t(width) * 4, bitmap.rgba.data() + std::size_t(y) * std::size_t(width) * 4);
        return bitmap;
    }
    return std::nullopt;
}

// The result is premultiplied whichever path is taken. A decoded bitmap is stretched to the size
// asked for, without keeping its proportions.
std::optional<Bitmap> Image::render(int width, int height) const {
    if (width <= 0 || height <= 0) return std::nullopt;
    if (const Bitmap* bitmap = decodedBitmapOfRepresentations()) return drawScaled(*bitmap, width, height);
    const Representation* drawn = drawing();
    if (!drawn) return renderedSVG(width, height);
    // The width is a divisor just below, so an image without a point size cannot be drawn by its
    // handler.
    if (size_.width <= 0 || size_.height <= 0) return std::nullopt;
    // The context has the image's point size at the scale that gives the pixels asked for.
    DrawingContext context(size_, double(width) / size_.width, drawn->flipped);
    if (!drawn->drawingHandler(context)) return std::nullopt;
    const Bitmap& pixels = context.bitmap();
    // The scale comes from the width alone, so the context's height can differ from the one asked
    // for when the proportions do. Matching pixels are returned as they are; others are first made
    // straight, because drawScaled premultiplies its input and would otherwise apply alpha twice.
    if (pixels.width == width && pixels.height == height) return pixels;
    return drawScaled(unpremultiplied(pixels), width, height);
}

ImagePtr Image::withBitmap(Bitmap bitmap, std::optional<Size> size) {
    // The size has to be read before the bitmap is moved away on the lines below. Without a given
    // size one pixel counts as one point.
    Size points = size.value_or(Size{double(bitmap.width), double(bitmap.height)});
    std::vector<Representation> representations;
    representations.push_back(Representation::ofBitmap(std::move(bitmap)));
    return std::make_shared<Image>(points, std::move(representations));
}

ImagePtr Image::withData(const Data& encoded) {
    auto bitmap = decodeBitmap(encoded);
    if (!bitmap) return nullptr;
    return withBitmap(std::move(*bitmap));
}

// The pointer refers to memory owned by the image and must not be used after it. An image with
// only SVG representations gives null, as SVG is not rasterised here.
const Bitmap* Image::decodedBitmap() const {
    if (const Bitmap* best = decodedBitmapOfRepresentations()) return best;
    if (!drawing()) return nullptr;
    // Concurrent callers wait for a single run of the handler. A run that yields nothing counts as
    // done too, so a failed drawing is not tried again. The size is rounded up, so 10.5 points
    // become 11 pixels, and the result is stored straight like any decoded bitmap.
    std::call_once(drawn_->once, [this] {
        int width = int(std::ceil(size_.width)), height = int(std::ceil(size_.height));
        if (auto pixels = render(width, height)) drawn_->bitmap = unpremultiplied(*pixels);
    });
    return drawn_->bitmap ? &*drawn_->bitmap : nullptr;
}

const Bitmap* Image::decodedBitmapOfRepresentations() const {
    const Bitmap* best = nullptr;
    for (const auto& representation : representations_) {
        if (!representation.bitmap || !representation.bitmap->valid()) continue;
        const Bitmap& b = *representation.bitmap;
        // The largest pixel area wins and the earlier one stays on a tie. The product is taken in
        // long rather than int to leave room for large bitmaps.
        if (!best || long(b.width) * b.height > long(best->width) * best->height) best = &b;
    }
    return best;
}

Bitmap premultiplied(const Bitmap& straight) {
    Bitmap out = straight;
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        unsigned a = out.rgba[i + 3];
        // Adding 127 rounds to the nearest value instead of down: 200 at alpha 128 gives (25600 +
        // 127) / 255 = 100.
        for (int c = 0; c < 3; ++c) out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * a + 127) / 255);
    }
    return out;
}

Bitmap unpremultiplied(const Bitmap& premultiplied) {
    Bitmap out = premultiplied;
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        unsigned a = out.rgba[i + 3];
        // Half of alpha is added for rounding. The round trip can lose a step: 100 at alpha 128
        // gives (25500 + 64) / 128 = 199, where premultiplied started from 200. Zero alpha has no
        // colour to recover and would divide by zero. The limit of 255 catches a colour greater
        // than its alpha, which would not fit in a byte.
        for (int c = 0; c < 3; ++c)
            out.rgba[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (out.rgba[i + c] * 255u + a / 2) / a));
    }
    return out;
}

namespace {

// For each target index, the source indices it covers and how much of each (the weights of a
// box filter; an enlarged source is sampled, each target cell covering part of one pixel).
struct Span {
    int first = 0;
    std::vector<double> weights;
};

// Each target cell is projected onto the source axis and weighs a source pixel by their overlap.
// From 3 to 2 the scale is 1.5: cell 0 covers 0 to 1.5, taking pixel 0 whole and half of pixel 1,
// so its weights are 2/3 and 1/3. From 2 to 3 the middle cell straddles both pixels and takes half
// of each.
std::vector<Span> spans(int source, int target) {
    std::vector<Span> out(std::size_t(std::max(target, 0)));
    double scale = double(source) / target;
    for (int t = 0; t < target; ++t) {
        double from = t * scale, to = (t + 1) * scale;
        int first = static_cast<int>(std::floor(from));
        // The bound keeps a rounding error in `to` from reaching past the last source pixel.
        int last = std::min(source - 1, static_cast<int>(std::ceil(to)) - 1);
        Span& span = out[std::size_t(t)];
        span.first = first;
        double total = 0;
        for (int s = first; s <= last; ++s) {
            double w = std::min<double>(to, s + 1) - std::max<double>(from, s);
            span.weights.push_back(w);
            total += w;
        }
        // Weights are scaled to add up to 1, so an even area keeps its value at any size.
        for (double& w : span.weights) w /= total;
    }
    return out;
}

}  // namespace

// Takes straight alpha and returns premultiplied. A source that is invalid or empty gives a fully
// transparent bitmap of the size asked for, and negative sizes count as 0.
Bitmap drawScaled(const Bitmap& source, int width, int height) {
    Bitmap out{std::max(width, 0), std::max(height, 0), ColorModel::rgb, true, {}};
    out.rgba.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
    if (!source.valid() || source.width == 0 || source.height == 0 || out.width == 0 || out.height == 0) return out;
    // Averaging has to happen on premultiplied values, or the colour hidden in transparent pixels
    // would bleed into edges. Opaque red and transparent white in equal parts give (128, 0, 0,
    // 128), with no trace of white.
    Bitmap pre = premultiplied(source);
    auto columns = spans(source.width, out.width), rows = spans(source.height, out.height);
    for (int y = 0; y < out.height; ++y) {
        const Span& row = rows[std::size_t(y)];
        for (int x = 0; x < out.width; ++x) {
            const Span& column = columns[std::size_t(x)];
            double sum[4] = {0, 0, 0, 0};
            for (std::size_t j = 0; j < row.weights.size(); ++j)
                for (std::size_t i = 0; i < column.weights.size(); ++i) {
                    const std::uint8_t* p = pre.pixel(column.first + int(i), row.first + int(j));
                    double w = row.weights[j] * column.weights[i];
                    for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
                }
            std::uint8_t* q = out.pixel(x, y);
            for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
        }
    }
    return out;
}

}  // namespace outside::imaging

namespace outside::imaging {

Bitmap cropped(const Bitmap& source, int x, int y, int width, int height) {
    // The rectangle is cut to the source, so the result can be smaller than asked for: in a source
    // 10 wide, x = -3 with width 5 keeps columns 0 and 1. A rectangle wholly outside gives an
    // empty bitmap. Using x0 and y0 as lower bounds below keeps the sides from going negative.
    int x0 = std::clamp(x, 0, source.width), y0 = std::clamp(y, 0, source.height);
    int x1 = std::clamp(x + std::max(width, 0), x0, source.width), y1 = std::clamp(y + std::max(height, 0), y0, source.height);
    Bitmap out{x1 - x0, y1 - y0, source.colorModel, source.hasAlpha, {}};
    out.rgba.reserve(std::size_t(out.width) * std::size_t(out.height) * 4);
    for (int row = y0; row < y1; ++row) out.rgba.insert(out.rgba.end(), source.pixel(x0, row), source.pixel(x0, row) + std::size_t(out.width) * 4);
    return out;
}

// Works on premultiplied pixels of equal size; bitmaps that differ in size or are not valid leave
// the destination as it was.
Bitmap composite(const Bitmap& destination, const Bitmap& source, CompositingOperation operation) {
    if (destination.width != source.width || destination.height != source.height || !destination.valid() || !source.valid()) return destination;
    Bitmap out = destination;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        unsigned sa = source.rgba[i + 3];
        for (std::size_t c = 0; c < 4; ++c) {
            unsigned d = destination.rgba[i + c], s = source.rgba[i + c];
            // sourceOver adds what the source lets through; any other operation keeps the
            // destination only where the source has coverage. With source alpha 128, s = 100 and d
            // = 200, the first gives 100 + 100 = 200 and the second 100. Alpha goes through the
            // same formula as the colours, which holds only for premultiplied values.
            unsigned v = operation == CompositingOperation::sourceOver ? s + (d * (255 - sa) + 127) / 255 : (d * sa + 127) / 255;
            out.rgba[i + c] = static_cast<std::uint8_t>(std::min(v, 255u));
        }
    }
    return out;
}

}  // namespace outside::imaging
