// The key (dominant) colour of a site icon: the most common of 512 colour buckets among its
// visible pixels, how much of the icon it covers and where the visible pixels lie. With all
// colours allowed the result is kept on the image itself. Pure computation; an image whose
// results are kept must stay on one queue (as images with associated values do).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Outside/Imaging/Image.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

struct KRTSiteIconKeyColorInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const KRTSiteIconKeyColorInsets&) const = default;
};

class KRTSiteIconKeyColorExtractor {
public:
    // Near-black and near-white buckets are not allowed.
    static std::optional<KRTColor> keyColorForIcon(const outside::imaging::ImagePtr& icon);
    static std::optional<KRTColor> keyColorForIcon(const outside::imaging::ImagePtr& icon, bool allowAllColors, double* confidence,
                                                   double* nonTransparentConfidence, KRTSiteIconKeyColorInsets* insets);
    // The image's bitmap drawn into width x height 32-bit words of 8-bit channels with
    // premultiplied alpha first in a little-endian word: bytes blue, green, red, alpha.
    static std::vector<std::uint8_t> _createRGBAPixelBufferFromImage(const outside::imaging::Bitmap& bitmap);
};
