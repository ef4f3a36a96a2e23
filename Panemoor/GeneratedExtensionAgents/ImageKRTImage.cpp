/*
 * Shows a toolkit image's decoded bitmap at the image's point size by giving the UI its scale.
 */
#include "Panemoor/GeneratedExtensionAgents/ImageKRTImage.h"

outside::ui::Element Image(const outside::imaging::ImagePtr& krtImage) {
    outside::ui::BitmapImage bitmap;
    const auto* decoded = krtImage ? krtImage->decodedBitmap() : nullptr;
    if (decoded && decoded->valid() && decoded->width > 0 && decoded->height > 0 && krtImage->size().width > 0) {
        // A bitmap 200 pixels wide for a 100-point image gets scale 2.0.
        bitmap = {decoded->width, decoded->height, double(decoded->width) / krtImage->size().width,
                  std::make_shared<const std::vector<std::uint8_t>>(decoded->rgba)};
    }
    return outside::ui::Image(std::move(bitmap));
}
