/*
 * Small stateless helpers that format, compare, center, scale and round geometry values. The
 * callers must keep divisors such as heights, target sizes and scales from being zero.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTGeometryFunctions.h"

#include <cmath>
#include <cstdio>

namespace im = outside::imaging;

namespace {

std::string bounds(double low, double high) {
    char text[80];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(text, sizeof text, "{%.*g, %.*g}", 15, low, 15, high);
    return text;
}

// Width over height of `size` relative to that of `target`.
double relativeAspect(im::Size size, im::Size target) { return (size.width / size.height) / (target.width / target.height); }

}  // namespace

std::string KRTUIStringFromRectHorizontalBounds(const im::Rect& rect) { return bounds(rect.minX(), rect.maxX()); }
std::string KRTUIStringFromRectVerticalBounds(const im::Rect& rect) { return bounds(rect.minY(), rect.maxY()); }

// 15 between 10 and 20 gives 0.5. The result is not clamped, and the two ends must differ.
double KRTUIUninterpolate(double value, double from, double to) { return (value - from) / (to - from); }

bool KRTUIGreaterThanOrEqualWithEpsilon(double a, double b, double epsilon) { return (a - b) + epsilon >= 0; }

im::Rect KRTRectCenteredWithinRect(const im::Rect& rect, im::Size size) {
    double midX = rect.minX() + (rect.maxX() - rect.minX()) / 2, midY = rect.minY() + (rect.maxY() - rect.minY()) / 2;
    // Only the origin is rounded down; a width of 33 in 0...100 starts at 33, not 33.5.
    return {std::floor(midX - size.width / 2), std::floor(midY - size.height / 2), size.width, size.height};
}

// Grows one side of s to the aspect of t, whose own size doesn't matter: 200 x 100 for a square
// gives 200 x 200.
im::Size KRTSizeScaleAspectFillSize(im::Size s, im::Size t) {
    double r = relativeAspect(s, t);
    return r <= 1 ? im::Size{s.width / r, s.height} : im::Size{s.width, s.height * r};
}

// Shrinks one side instead: 200 x 100 for a square gives 100 x 100.
im::Size KRTSizeScaleAspectFitSize(im::Size s, im::Size t) {
    double r = relativeAspect(s, t);
    return r <= 1 ? im::Size{s.width, s.height * r} : im::Size{s.width / r, s.height};
}

double KRTEuclideanDistanceBetweenPoints(im::Point a, im::Point b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

double KRTRoundFloatToPixelsInContext(double value, const outside::imaging::DrawingContext& context) {
    double k = context.scale();
    // At scale 2, 1.3 becomes 2.6 pixels, rounds to 3 and returns 1.5.
    return std::round(value * k) / k;
}
