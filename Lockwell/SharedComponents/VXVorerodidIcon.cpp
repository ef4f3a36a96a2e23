#include "Lockwell/SharedComponents/VXVorerodidIcon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Outside/Base/FileSystem.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/UI/ColorScheme.h"

using namespace outside::ui;
using outside::desktop::ApplicationIconService;
using outside::desktop::IconBitmap;

double VXVorerodidIcon::renderScale(std::optional<double> mainScreenScale) {
    return mainScreenScale && *mainScreenScale > 0 ? *mainScreenScale : 2.0;
}

std::optional<VXIconRect> VXVorerodidIcon::visibleRect(const IconBitmap& bitmap, double pointWidth) {
    const int w = bitmap.width, h = bitmap.height;
    if (w <= 0 || h <= 0 || bitmap.pixels.size() != std::size_t(w) * std::size_t(h) || !(pointWidth > 0)) return std::nullopt;
    const auto visible = [&](int x, int y) { return bitmap.alphaAt(x, y) != 0; };
    // Each scan stops at the first visible pixel; the later scans start inside the earlier bounds.
    int minX = 0;
    for (int x = 0, found = 0; x < w && !found; ++x)
        for (int y = 0; y < h; ++y)
            if (visible(x, y)) { minX = x; found = 1; break; }
    int minY = 0;
    for (int y = 0, found = 0; y < h && !found; ++y)
        for (int x = minX; x < w; ++x)
            if (visible(x, y)) { minY = y; found = 1; break; }
    int maxX = w - 1;
    for (int x = w - 1, found = 0; x >= minX && !found; --x)
        for (int y = minY; y < h; ++y)
            if (visible(x, y)) { maxX = x; found = 1; break; }
    int maxY = h - 1;
    for (int y = h - 1, found = 0; y >= minY && !found; --y)
        for (int x = minX; x <= maxX; ++x)
            if (visible(x, y)) { maxY = y; found = 1; break; }
    const double width = maxX - minX + 1, height = maxY - minY + 1;
    const double pixelsPerPoint = w / pointWidth;
    // Bottom-up coordinates, rounded outward to whole points.
    const double x0 = minX / pixelsPerPoint, y0 = (h - minY - height) / pixelsPerPoint;
    const double x1 = x0 + width / pixelsPerPoint, y1 = y0 + height / pixelsPerPoint;
    VXIconRect r;
    r.x = std::floor(x0);
    r.y = std::floor(y0);
    r.width = std::ceil(x1) - r.x;
    r.height = std::ceil(y1) - r.y;
    return r;
}

namespace {

// Icon files are small; a larger file or picture is none we measure.
constexpr std::size_t kLargestIconFile = 4u << 20;
constexpr double kLargestIconEdge = 4096;

// The pixels of an icon file (PNG, SVG at the size it declares, or whatever else the image
// codecs read) as the service hands pixels; nothing when it cannot be read or decoded.
std::optional<IconBitmap> decodedIconFile(const std::filesystem::path& file) {
    auto bytes = outside::readFile(file, kLargestIconFile);
    if (!bytes) return std::nullopt;
    const auto declared = outside::imaging::encodedPixelSize(*bytes);
    if (!declared || declared->width > kLargestIconEdge || declared->height > kLargestIconEdge) return std::nullopt;
    auto decoded = outside::imaging::decodeBitmap(*bytes);
    if (!decoded || !decoded->valid() || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    IconBitmap bitmap{decoded->width, decoded->height, {}};
    bitmap.pixels.reserve(std::size_t(bitmap.width) * std::size_t(bitmap.height));
    for (std::size_t i = 0; i + 3 < decoded->rgba.size(); i += 4)
        bitmap.pixels.push_back(std::uint32_t(decoded->rgba[i]) << 24 | std::uint32_t(decoded->rgba[i + 1]) << 16 |
                                std::uint32_t(decoded->rgba[i + 2]) << 8 | std::uint32_t(decoded->rgba[i + 3]));
    return bitmap;
}

bool hasPixels(const std::optional<IconBitmap>& bitmap) {
    return bitmap && bitmap->width > 0 && bitmap->height > 0 &&
           bitmap->pixels.size() == std::size_t(bitmap->width) * std::size_t(bitmap->height);
}

}  // namespace

BitmapImage VXVorerodidIcon::image(const IconBitmap& bitmap, double pointWidth, const std::optional<VXIconRect>& crop) {
    const double pixelsPerPoint = bitmap.width / pointWidth;
    int left = 0, top = 0, width = bitmap.width, height = bitmap.height;
    if (crop) {
        left = std::clamp(static_cast<int>(std::lround(crop->x * pixelsPerPoint)), 0, bitmap.width);
        const int bottom = std::clamp(static_cast<int>(std::lround(crop->y * pixelsPerPoint)), 0, bitmap.height);
        width = std::clamp(static_cast<int>(std::lround(crop->width * pixelsPerPoint)), 0, bitmap.width - left);
        height = std::clamp(static_cast<int>(std::lround(crop->height * pixelsPerPoint)), 0, bitmap.height - bottom);
        top = bitmap.height - bottom - height;
    }
    auto rgba = std::make_shared<std::vector<std::uint8_t>>();
    rgba->reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const std::uint32_t p = bitmap.pixels[std::size_t(y) * std::size_t(bitmap.width) + std::size_t(x)];
            for (int shift : {24, 16, 8, 0}) rgba->push_back(static_cast<std::uint8_t>(p >> shift));
        }
    return BitmapImage{width, height, pixelsPerPoint, std::move(rgba)};
}

Element VXVorerodidIcon::body(Context& cx) const {
    const std::string identifier = bundleIdentifier.value_or(std::string(KRTTallykeepAppBundleIdentifier));
    auto service = cx.environment(env::applicationIconService);
    if (!service) {
        static const std::shared_ptr<const ApplicationIconService> desktopService = ApplicationIconService::desktop();
        service = desktopService;
    }
    outside::desktop::IconImageDescriptor descriptor;
    descriptor.pointWidth = size;
    descriptor.pointHeight = size;
    descriptor.scale = renderScale(cx.environment(env::mainScreenBackingScaleFactor));
    descriptor.darkAppearance = cx.environment(env::colorScheme) == ColorScheme::dark;
    descriptor.drawsBorder = false;

    Element image = Image("");  // an empty image keeps the frame when there is nothing to draw
    if (auto prepared = service->prepareImage(identifier, descriptor)) {
        const double pointWidth = prepared->pointWidth > 0 ? prepared->pointWidth : size;
        const auto& bitmap = prepared->bitmap;
        const bool servicePixels = hasPixels(bitmap) && pointWidth > 0;
        std::optional<VXIconRect> crop;
        if (trimTransparentEdges && servicePixels) {
            crop = visibleRect(*bitmap, pointWidth);
        } else if (trimTransparentEdges && !prepared->file.empty()) {
            // Only a file: its own pixels tell where the icon is visible.
            if (auto decoded = decodedIconFile(prepared->file)) crop = visibleRect(*decoded, pointWidth);
        }
        if (!prepared->file.empty()) {
            // The renderer decodes the file and draws the part inside the crop.
            image = Image("file:" + prepared->file.string());
            if (crop) image = image.style("cropRect", *crop);
        } else if (servicePixels) {
            image = Image(VXVorerodidIcon::image(*bitmap, pointWidth, crop));
            if (crop) image = image.style("cropRect", *crop);
        }
    }
    return image.style("resizable", true)
        .style("aspectRatio", std::string("fit"))
        .frame(size, size);
}
