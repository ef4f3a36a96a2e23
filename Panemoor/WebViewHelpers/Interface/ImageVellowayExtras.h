// What the library reads from an icon's or a background's pixels to decide how to show it:
// whether it needs a backing plate on a light or dark backdrop, how transparent it is, whether
// it is gray or one flat colour, how bright it is and how large.
//
// The analyses touch every pixel of the image's full-size bitmap, so they are for small icons;
// their answers are kept on the image object (not synchronised: use an image on one queue).
#pragma once

#include <cstdint>

#include "Outside/Imaging/Image.h"

enum KRTTransparencyAnalysisResult : std::int64_t {
    KRTTransparencyAnalysisResultNone = 0,
    KRTTransparencyAnalysisResultOpaque = 1,
    KRTTransparencyAnalysisResultTransparent = 2,
    KRTTransparencyAnalysisResultMostlyOpaque = 3,
    KRTTransparencyAnalysisResultTransparentCorners = 4,
};

// Luminance 0...1 of the image scaled down to 4 x 4 pixels (transparent areas count as black);
// 0 for no image.
double KRTComputeAverageLuminance(const outside::imaging::Image* image);
// Whether the image needs a backing plate to stand out on a light (or dark) backdrop: no edge
// pixel of its content is visible against the backdrop, and its outline is irregular or inset.
bool KRTShouldApplyBackingForLightBackdropToImage(const outside::imaging::Image* image);
bool KRTShouldApplyBackingForDarkBackdropToImage(const outside::imaging::Image* image);

double lumora_computeAverageLuminance(outside::imaging::Image& image);
KRTTransparencyAnalysisResult lumora_transparencyAnalysisResult(outside::imaging::Image& image);
// A result set here is answered as it stands, without looking at the pixels.
void lumora_setTransparencyAnalysisResult(outside::imaging::Image& image, KRTTransparencyAnalysisResult result);
bool lumora_transparencyAnalysisResultIsNotOpaque(outside::imaging::Image& image);
bool lumora_isGrayscale(outside::imaging::Image& image);
bool lumora_isSolidColor(outside::imaging::Image& image);
double lumora_longestEdgeInPixels(const outside::imaging::Image& image);
