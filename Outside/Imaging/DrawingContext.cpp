/*
 * Draws into a premultiplied RGBA buffer that the constructor allocates once and clears. Each
 * drawing call first has its rectangle turned from points into clipped pixel bounds, then blends
 * straight into the buffer, so results depend on the order of calls.
 */
#include "Outside/Imaging/DrawingContext.h"

#include <algorithm>
#include <cmath>

namespace outside::imaging {

namespace {

// The tiny subtraction absorbs floating-point noise: 100 points at scale 1.1 multiply to
// 110.00000000000001, which must give 110 pixels, not 111. NaN, negative and oversized values give
// 0.
int pixelsFor(double points, double scale) {
    double pixels = std::ceil(points * scale - 1e-9);
    return pixels > 0 && pixels < 1e5 ? int(pixels) : 0;
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value * 255), 0L, 255L)); }

}  // namespace

DrawingContext::DrawingContext(Size size, double scale, bool flipped)
    : size_(size), scale_(scale > 0 ? scale : 1), flipped_(flipped) {
    pixels_ = Bitmap::filled(pixelsFor(size.width, scale_), pixelsFor(size.height, scale_), 0, 0, 0, 0);
}

DrawingContext::PixelRect DrawingContext::toPixels(Rect rect) const {
    // Rows count from the top, so an unflipped rectangle is turned over: in a height of 100, y 10
    // and height 20 give top 70 and bottom 90.
    double top = flipped_ ? rect.minY() : size_.height - rect.maxY();
    auto clampX = [&](double v) { return std::clamp(int(std::lround(v * scale_)), 0, pixels_.width); };
    auto clampY = [&](double v) { return std::clamp(int(std::lround(v * scale_)), 0, pixels_.height); };
    return {clampX(rect.minX()), clampY(top), clampX(rect.maxX()), clampY(top + std::abs(rect.height))};
}

void DrawingContext::fillRect(Rect rect, double red, double green, double blue, double alpha) {
    auto p = toPixels(rect);
    double a = std::clamp(alpha, 0.0, 1.0);
    // Colours are multiplied by alpha here because the buffer is premultiplied.
    const std::uint8_t source[4] = {channel(red * a), channel(green * a), channel(blue * a), channel(a)};
    for (int y = p.y0; y < p.y1; ++y)
        for (int x = p.x0; x < p.x1; ++x) {
            std::uint8_t* d = pixels_.pixel(x, y);
            // Adding 127 rounds the division: half-transparent white over opaque white is 128 +
            // 127 = 255.
            for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(std::min(255u, source[c] + (d[c] * (255u - source[3]) + 127) / 255));
        }
}

void DrawingContext::drawImage(const Image& image, Rect rect, CompositingOperation operation, double opacity) {
    auto p = toPixels(rect);
    int width = p.x1 - p.x0, height = p.y1 - p.y0;
    if (width <= 0 || height <= 0) return;
    auto drawn = image.render(width, height);
    if (!drawn) return;
    unsigned fade = channel(std::clamp(opacity, 0.0, 1.0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* s = drawn->pixel(x, y);
            std::uint8_t* d = pixels_.pixel(p.x0 + x, p.y0 + y);
            unsigned sa = (s[3] * fade + 127) / 255;
            for (int c = 0; c < 4; ++c) {
                unsigned sc = (s[c] * fade + 127) / 255;
                // Any operation but sourceOver ignores the image's colours and scales what is
                // there by the image's faded alpha.
                unsigned v = operation == CompositingOperation::sourceOver ? sc + (d[c] * (255 - sa) + 127) / 255 : (d[c] * sa + 127) / 255;
                d[c] = static_cast<std::uint8_t>(std::min(v, 255u));
            }
        }
}

}  // namespace outside::imaging
