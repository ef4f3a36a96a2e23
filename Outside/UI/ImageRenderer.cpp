/*
 * Holds one replaceable drawing function for the process and passes elements to it.
 */
#include "Outside/UI/ImageRenderer.h"

namespace outside::ui {

namespace {

ImageRendering& installedImageRendering() {
    static ImageRendering rendering;
    return rendering;
}

}  // namespace

void setImageRendering(ImageRendering rendering) { installedImageRendering() = std::move(rendering); }

std::optional<BitmapImage> renderImage(const Element& element, double scale, const EnvironmentValues& environment) {
    // Written as !(scale > 0) so that a NaN scale is turned away too; calling an empty
    // std::function would throw.
    if (!installedImageRendering() || !(scale > 0)) return std::nullopt;
    auto image = installedImageRendering()(element, scale, environment);
    if (image && !image->isValid()) return std::nullopt;
    return image;
}

}  // namespace outside::ui
