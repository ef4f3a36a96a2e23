/*
 * Has the icon prepared for the descriptor and turns its bitmap into an image, giving an empty
 * element when either step yields nothing.
 */
#include "Lockwell/SharedComponents/VXISIconView.h"

#include "Lockwell/SharedComponents/VXVorerodidIcon.h"

using namespace outside::ui;
using outside::desktop::IconImage;
using outside::desktop::IconImageDescriptor;

std::optional<BitmapImage> VXISIconView::image(const std::optional<IconImage>& prepared, const IconImageDescriptor& descriptor) {
    if (!prepared || !prepared->bitmap || descriptor.pointWidth <= 0) return std::nullopt;
    const auto& bitmap = *prepared->bitmap;
    // The sign checks come first because a negative dimension would become a huge std::size_t in
    // the product.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() != std::size_t(bitmap.width) * std::size_t(bitmap.height))
        return std::nullopt;
    return VXVorerodidIcon::image(bitmap, descriptor.pointWidth, std::nullopt);
}

Element VXISIconView::body(Context&) const {
    if (!icon) return Element();
    // Rendered on every evaluation, here on the main queue: the callers draw a few small icons.
    if (auto shown = image(icon->prepareImage(imageDescriptor), imageDescriptor))
        return Image(*shown).frame(imageDescriptor.pointWidth, imageDescriptor.pointHeight).padding(EdgeInsets{0, 0, 0, trailingPadding});
    // The trailing padding belongs to the shown image, so a missing one leaves no gap.
    return Element();
}
