/*
 * Sorts an icon's visible pixels into 8 x 8 x 8 colour buckets and averages the fullest one. One
 * pass over the premultiplied pixels fills the buckets and the bounds of the visible area; a
 * second pass, over the buckets, picks the winner. Its colour is returned, and the other figures
 * go to whichever out parameters the caller passed. Only calls that allow all colours read or
 * write the result kept on the image.
 */
#include "Panemoor/SiteMetadata/KRTSiteIconKeyColorExtractor.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

struct KeyColorCache {
    KRTColor color;
    double confidence = 0;
    double nonTransparentConfidence = 0;
    KRTSiteIconKeyColorInsets insets;
};

constexpr const char* kKeyColorCacheKey = "KRTSiteIconKeyColorExtractorCache";

struct KeyColorBucket {
    double red = 0, green = 0, blue = 0, alpha = 0;
    std::uint64_t count = 0;
};

}  // namespace

std::vector<std::uint8_t> KRTSiteIconKeyColorExtractor::_createRGBAPixelBufferFromImage(const outside::imaging::Bitmap& bitmap) {
    const outside::imaging::Bitmap drawn = outside::imaging::premultiplied(bitmap);
    std::vector<std::uint8_t> buffer(drawn.rgba.size());
    for (std::size_t i = 0; i + 3 < drawn.rgba.size(); i += 4) {
        buffer[i] = drawn.rgba[i + 2];
        buffer[i + 1] = drawn.rgba[i + 1];
        buffer[i + 2] = drawn.rgba[i];
        buffer[i + 3] = drawn.rgba[i + 3];
    }
    return buffer;
}

std::optional<KRTColor> KRTSiteIconKeyColorExtractor::keyColorForIcon(const outside::imaging::ImagePtr& icon) {
    return keyColorForIcon(icon, false, nullptr, nullptr, nullptr);
}

std::optional<KRTColor> KRTSiteIconKeyColorExtractor::keyColorForIcon(const outside::imaging::ImagePtr& icon, bool allowAllColors,
                                                                      double* confidence, double* nonTransparentConfidence,
                                                                      KRTSiteIconKeyColorInsets* insets) {
    if (!icon) return std::nullopt;
    // Called only on success, so the out parameters stay untouched when no colour is returned.
    auto write = [&](const KeyColorCache& c) {
        if (confidence) *confidence = c.confidence;
        if (nonTransparentConfidence) *nonTransparentConfidence = c.nonTransparentConfidence;
        if (insets) *insets = c.insets;
    };
    if (allowAllColors) {
        if (auto* cached = icon->associatedValue<KeyColorCache>(kKeyColorCacheKey)) {
            write(*cached);
            return cached->color;
        }
    }
    const auto* bitmap = icon->decodedBitmap();
    // An empty bitmap stops here, before anything is divided by its width or height.
    if (!bitmap || !bitmap->valid() || std::size_t(bitmap->width) * std::size_t(bitmap->height) == 0) return std::nullopt;
    const int width = bitmap->width, height = bitmap->height;

    std::array<KeyColorBucket, 512> buckets{};
    std::uint64_t visible = 0;
    int minRow = height, minColumn = width, maxRow = 0, maxColumn = 0;
    const std::vector<std::uint8_t> pixels = _createRGBAPixelBufferFromImage(*bitmap);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            int alpha = p[3];
            // Nearly transparent pixels count neither as visible nor towards the bounds. This also
            // keeps a zero alpha out of the division below.
            if (alpha < 10) continue;
            const double unpremultiply = 255.0 / alpha;
            double r = p[2] * unpremultiply, g = p[1] * unpremultiply, b = p[0] * unpremultiply;
            // Each channel falls into one of 8 steps of 32: an opaque pixel of red 200, green 100,
            // blue 50 gives 6 * 64 + 3 * 8 + 1 = 409.
            int index = (int(r) / 32) * 64 + (int(g) / 32) * 8 + int(b) / 32;
            auto& bucket = buckets[std::size_t(index)];
            ++bucket.count;
            bucket.red += r;
            bucket.green += g;
            bucket.blue += b;
            bucket.alpha += alpha;
            ++visible;
            minRow = std::min(minRow, y);
            maxRow = std::max(maxRow, y);
            minColumn = std::min(minColumn, x);
            maxColumn = std::max(maxColumn, x);
        }
    }
    std::size_t best = 0;
    std::uint64_t bestCount = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        if (!allowAllColors && (i == 0 || i == 511)) continue;
        // The strict comparison leaves a tie with the lower index.
        if (buckets[i].count > bestCount) {
            best = i;
            bestCount = buckets[i].count;
        }
    }
    // Bucket 0 was skipped above, so best is still 0 only if no allowed bucket holds a pixel, as
    // in a purely black and white icon.
    if (!allowAllColors && best == 0) return std::nullopt;
    const auto& chosen = buckets[best];
    if (chosen.count == 0) return std::nullopt;
    double c = double(chosen.count);
    // The bucket's mean alpha, from 0 to 1. It darkens the colour, which is itself returned
    // opaque: a mean red of 200 at opacity 0.5 becomes about 0.39.
    double opacity = chosen.alpha / (255 * c);
    KeyColorCache result{KRTColor::sRGB(chosen.red / (255 * c) * opacity, chosen.green / (255 * c) * opacity,
                                        chosen.blue / (255 * c) * opacity, 1),
                         c / (double(width) * double(height)), c / double(visible), {}};
    // Scales pixel rows and columns to the image's own size: with 64 rows in a height of 32, row
    // 55 becomes 27.5.
    double vertical = icon->size().height / height;
    double horizontal = icon->size().width / width;
    result.insets = {minRow * vertical, minColumn * horizontal, maxRow * vertical, maxColumn * horizontal};
    write(result);
    if (allowAllColors) icon->setAssociatedValue(kKeyColorCacheKey, result);
    return result.color;
}
