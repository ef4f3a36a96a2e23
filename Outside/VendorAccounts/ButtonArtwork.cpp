#include "Outside/VendorAccounts/ButtonArtwork.h"

#include <algorithm>
#include <cmath>

namespace outside::vendoraccounts {

namespace {

constexpr double kMaximumPoints = 1024, kMaximumScale = 8;

// Signed distance (points) from p to a rectangle with rounded corners: negative inside.
double roundedRectDistance(double px, double py, double width, double height, double radius) {
    const double hx = width / 2, hy = height / 2;
    const double qx = std::abs(px - hx) - (hx - radius), qy = std::abs(py - hy) - (hy - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Coverage of a pixel by the shape whose signed distance at its centre is `d` points.
double coverage(double d, double scale) { return std::clamp(0.5 - d * scale, 0.0, 1.0); }

}  // namespace

ButtonArtwork buttonArtwork(std::int64_t typeCode, std::int64_t styleCode, std::int64_t, double width, double height, double scale,
                            double cornerRadius) {
    ButtonArtwork art;
    if (!(width > 0) || !(height > 0) || !(scale > 0) || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale))
        return art;
    width = std::min(width, kMaximumPoints);
    height = std::min(height, kMaximumPoints);
    scale = std::min(scale, kMaximumScale);
    const double radius = std::isfinite(cornerRadius) ? std::clamp(cornerRadius, 0.0, std::min(width, height) / 2) : 0.0;
    art.scale = scale;
    art.pixelWidth = static_cast<int>(std::ceil(width * scale));
    art.pixelHeight = static_cast<int>(std::ceil(height * scale));
    art.rgba.assign(static_cast<std::size_t>(art.pixelWidth) * static_cast<std::size_t>(art.pixelHeight) * 4, 0);

    const bool dark = styleCode != 0 && styleCode != 1;
    const double fill = dark ? 0.0 : 1.0, ink = dark ? 1.0 : 0.0;
    const bool outlined = styleCode == 1;
    // The mark: a disc a third of the height across, in the middle for "sign in", a little to
    // the leading side for the longer "continue" and "sign up" labels.
    const double markRadius = height / 6;
    const double markX = typeCode == 0 ? width / 2 : width / 2 - markRadius * 3, markY = height / 2;

    for (int y = 0; y < art.pixelHeight; ++y) {
        for (int x = 0; x < art.pixelWidth; ++x) {
            const double px = (x + 0.5) / scale, py = (y + 0.5) / scale;
            const double shape = coverage(roundedRectDistance(px, py, width, height, radius), scale);
            if (shape <= 0) continue;
            double value = fill;
            if (outlined) {
                // Inside the shape shrunk by one point the fill shows; the point along the edge is ink.
                const double inner = coverage(roundedRectDistance(px, py, width, height, radius) + 1.0, scale);
                value = fill + (ink - fill) * (1.0 - inner);
            }
            const double mark = coverage(std::hypot(px - markX, py - markY) - markRadius, scale);
            value = value + (ink - value) * mark;
            auto* pixel = &art.rgba[(static_cast<std::size_t>(y) * art.pixelWidth + x) * 4];
            const auto level = static_cast<std::uint8_t>(std::lround(value * 255));
            pixel[0] = pixel[1] = pixel[2] = level;
            pixel[3] = static_cast<std::uint8_t>(std::lround(shape * 255));
        }
    }
    return art;
}

}  // namespace outside::vendoraccounts
