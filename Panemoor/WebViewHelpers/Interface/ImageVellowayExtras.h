// What the library reads from an icon's or a background's pixels to decide how to show it:
// whether it needs a backing plate on a light or dark backdrop, how transparent it is, whether
// it is gray or one flat colour, how bright it is and how large. And the small operations that
// make new images of one: PNG data, a gray copy, a silhouette, the icon over a colour.
//
// The analyses touch every pixel of the image's full-size bitmap, so they are for small icons;
// their answers are kept on the image object (not synchronised: use an image on one queue).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Outside/Imaging/DrawingContext.h"
#include "Outside/Imaging/Image.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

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

// The best of a set of icons: an SVG beats any bitmap; among images of one kind a later one wins
// only when its point size is at least as large in both dimensions and larger in one. None for
// an empty list.
outside::imaging::ImagePtr lumora_largestSizedBitmapImageOrSVGFromImages(const std::vector<outside::imaging::ImagePtr>& images);
bool lumora_isSVGImage(const outside::imaging::Image& image);
// An image of `size` points drawn by `actions` into the context each time it is drawn (at the
// scale it is drawn at); the default is flipped: origin at the top left.
outside::imaging::ImagePtr lumora_imageWithSize(outside::imaging::Size size, bool flipped,
                                                std::function<void(outside::imaging::DrawingContext&)> actions);
outside::imaging::ImagePtr lumora_imageWithSize(outside::imaging::Size size, std::function<void(outside::imaging::DrawingContext&)> actions);
// The desktop's privacy graphic; none (and an error in the log) when its icon theme has none.
outside::imaging::ImagePtr lumora_privacyGraphicIcon();
// The decoded bitmap as PNG; none without a bitmap.
std::optional<outside::Data> lumora_pngData(const outside::imaging::Image& image);
// The same after drawing the bitmap into an sRGB buffer (premultiplied alpha).
std::optional<outside::Data> lumora_pngDataNormalizingColorSpace(const outside::imaging::Image& image);
void lumora_setThemeColor(outside::imaging::Image& image, std::optional<KRTColor> color);
std::optional<KRTColor> lumora_themeColor(outside::imaging::Image& image);
// A gray copy of the same point size, made once per image. None when the image has no bitmap
// to take the gray from.
outside::imaging::ImagePtr lumora_makeGrayscale(outside::imaging::Image& image);
// The image drawn with `operation` over its whole rectangle filled with `color`, at the decoded
// bitmap's pixel size; none without a bitmap.
outside::imaging::ImagePtr _lumora_imageWithBackgroundColor(const outside::imaging::Image& image, const KRTColor& color,
                                                            outside::imaging::CompositingOperation operation);
// The image's silhouette filled with the colour; an image without a bitmap (an SVG alone, which
// nothing here draws): the image itself.
outside::imaging::ImagePtr lumora_flatImageWithColor(const outside::imaging::ImagePtr& image, const KRTColor& color);
// The image over the colour, known opaque (or mostly opaque for a colour that is not) without
// analysis. No colour, a symbol image or an image without a bitmap: the image itself.
outside::imaging::ImagePtr lumora_iconFilledWithBackgroundColor(const outside::imaging::ImagePtr& image, const std::optional<KRTColor>& color);
