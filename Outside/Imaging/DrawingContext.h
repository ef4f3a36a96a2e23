// A drawing context: a premultiplied RGBA pixel buffer that drawing code fills in points. Its
// user-to-device scale is pixels per point (the same both ways); a flipped context has its
// origin at the top left with y growing downwards, an unflipped one at the bottom left with y
// growing upwards.
//
// Not thread-safe: one drawing at a time.
#pragma once

#include <cstdint>

#include "Outside/Imaging/Image.h"

namespace outside::imaging {

class DrawingContext {
public:
    // A clear buffer of `size` points at `scale` pixels per point (whole pixels, rounded up).
    DrawingContext(Size size, double scale, bool flipped);

    Size size() const { return size_; }
    double scale() const { return scale_; }
    bool isFlipped() const { return flipped_; }
    // The pixels drawn so far, premultiplied, rows from the top.
    const Bitmap& bitmap() const { return pixels_; }

    // Fills `rect` with a colour (components 0...1, straight alpha) over what is there.
    void fillRect(Rect rect, double red, double green, double blue, double alpha = 1);
    // Draws all of `image` into `rect` with the compositing operation and opacity; outside
    // `rect` nothing changes.
    void drawImage(const Image& image, Rect rect, CompositingOperation operation = CompositingOperation::sourceOver, double opacity = 1);

private:
    // `rect` in whole device pixels, top-down, clipped to the buffer.
    struct PixelRect {
        int x0, y0, x1, y1;
    };
    PixelRect toPixels(Rect rect) const;

    Size size_;
    double scale_;
    bool flipped_;
    Bitmap pixels_;
};

}  // namespace outside::imaging
