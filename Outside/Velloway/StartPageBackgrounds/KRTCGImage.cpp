/*
 * Wraps a bitmap and its colour space name in shared pointers to constant data, with null pointers
 * standing for no image.
 */
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"

KRTCGImage::KRTCGImage(outside::imaging::Bitmap bitmap, std::string colorSpaceName)
    : bitmap_(std::make_shared<const outside::imaging::Bitmap>(std::move(bitmap))),
      colorSpaceName_(std::make_shared<const std::string>(std::move(colorSpaceName))) {}

KRTCGImage KRTCGImage::fromImage(const outside::imaging::Image* image) {
    const outside::imaging::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
    return bitmap ? KRTCGImage(*bitmap) : KRTCGImage();
}

const std::string& KRTCGImage::colorSpaceName() const {
    static const std::string none;
    return colorSpaceName_ ? *colorSpaceName_ : none;
}

outside::imaging::ImagePtr KRTCGImage::image() const {
    return bitmap_ ? outside::imaging::Image::withBitmap(*bitmap_) : nullptr;
}

// Passing `*bitmap_` by value duplicates the pixels, so the result is not isSameImage with this
// one, unlike a plain C++ copy.
KRTCGImage KRTCGImage::copy() const { return bitmap_ ? KRTCGImage(*bitmap_, colorSpaceName()) : KRTCGImage(); }
