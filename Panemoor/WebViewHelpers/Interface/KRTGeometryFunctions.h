// Small geometry helpers for layout code. Pure functions; thread-safe.
#pragma once

#include <string>

#include "Outside/Imaging/DrawingContext.h"
#include "Outside/Imaging/Geometry.h"

// "{minX, maxX}" (and "{minY, maxY}") with up to 15 significant digits.
std::string KRTUIStringFromRectHorizontalBounds(const outside::imaging::Rect& rect);
std::string KRTUIStringFromRectVerticalBounds(const outside::imaging::Rect& rect);
// Where `value` lies between `from` (0) and `to` (1).
double KRTUIUninterpolate(double value, double from, double to);
bool KRTUIGreaterThanOrEqualWithEpsilon(double a, double b, double epsilon);
// A rectangle of `size` centred on `rect`'s centre, its origin on whole points (rounded down).
outside::imaging::Rect KRTRectCenteredWithinRect(const outside::imaging::Rect& rect, outside::imaging::Size size);
// `size` with one dimension grown (fill) or shrunk (fit) to the aspect ratio of `target`.
outside::imaging::Size KRTSizeScaleAspectFillSize(outside::imaging::Size size, outside::imaging::Size target);
outside::imaging::Size KRTSizeScaleAspectFitSize(outside::imaging::Size size, outside::imaging::Size target);
// `value` on the context's pixel grid: scaled to pixels, rounded half away from zero, scaled back.
double KRTRoundFloatToPixelsInContext(double value, const outside::imaging::DrawingContext& context);
double KRTEuclideanDistanceBetweenPoints(outside::imaging::Point a, outside::imaging::Point b);
