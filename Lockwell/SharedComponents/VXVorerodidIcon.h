// Draws an application's icon (by default the password manager's own) at a size in points,
// for the environment's light or dark appearance, optionally cropped to the icon's visible
// pixels. The image comes from the application icon service in the environment (the desktop's
// icon themes unless a test or preview sets another) and is asked for again on every
// evaluation: nothing is cached. Trimming measures the service's pixels or, when the service
// hands only a file, the file's own (decoded each time). Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/UI/UI.h"

// A rectangle in points, origin at the bottom left: the crop the renderer draws.
using VXIconRect = outside::ui::ImageCropRect;

namespace outside::ui::env {
// Null means the desktop's icon service (made when first needed).
inline const EnvironmentKey<std::shared_ptr<const outside::desktop::ApplicationIconService>> applicationIconService{
    "applicationIconService", nullptr};
}  // namespace outside::ui::env

struct VXVorerodidIcon {
    std::optional<std::string> bundleIdentifier;
    double size = 0;
    bool trimTransparentEdges = false;

    // The scale icons are rendered at: the main screen's when it reports one above 0, else 2.
    static double renderScale(std::optional<double> mainScreenScale);
    // The part of `bitmap` (drawn at `pointWidth` points wide) that holds visible pixels, in
    // points, rounded outward to whole points; the whole bitmap when none is visible. Nothing
    // for a bitmap without pixels or a width that gives no pixels per point.
    static std::optional<VXIconRect> visibleRect(const outside::desktop::IconBitmap& bitmap, double pointWidth);
    // The service's pixels (0xRRGGBBAA words) as an image bitmap drawn `pointWidth` points
    // wide, only the part inside `crop` (points from the bottom left) when one is given.
    static outside::ui::BitmapImage image(const outside::desktop::IconBitmap& bitmap, double pointWidth,
                                          const std::optional<VXIconRect>& crop = std::nullopt);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
// The same view under the app's name, as the password manager's panels name it.
using VXTallykeepIcon = VXVorerodidIcon;

