#include "Lockwell/SharedComponents/VXVorerodidIcon.h"

#include <cmath>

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
        image = Image(prepared->file.empty() ? std::string("app:") + identifier : "file:" + prepared->file.string());
        if (trimTransparentEdges && prepared->bitmap) {
            if (auto crop = visibleRect(*prepared->bitmap, prepared->pointWidth > 0 ? prepared->pointWidth : size)) {
                image = image.style("cropRect", *crop);
            }
        }
    }
    return image.style("resizable", true)
        .style("aspectRatio", std::string("fit"))
        .frame(size, size);
}
