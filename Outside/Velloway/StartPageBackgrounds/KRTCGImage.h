// A decoded raw image shared by reference: one straight-alpha RGBA bitmap and the name of its
// colour space. Copies share the pixels, which never change after creation; an empty
// KRTCGImage stands for no image. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Outside/Imaging/Image.h"

// The colour space names a raw image may carry.
inline constexpr std::string_view KRTColorSpaceSRGB = "sRGB";
inline constexpr std::string_view KRTColorSpaceDeviceRGB = "Device RGB";
inline constexpr std::string_view KRTColorSpaceITUR2100PQ = "ITU-R BT.2100 PQ";

class KRTCGImage {
public:
    KRTCGImage() = default;
    explicit KRTCGImage(outside::imaging::Bitmap bitmap, std::string colorSpaceName = std::string(KRTColorSpaceSRGB));
    // The decoded bitmap of an image (none without one).
    static KRTCGImage fromImage(const outside::imaging::Image* image);

    explicit operator bool() const { return bitmap_ != nullptr; }
    int width() const { return bitmap_ ? bitmap_->width : 0; }
    int height() const { return bitmap_ ? bitmap_->height : 0; }
    const outside::imaging::Bitmap* bitmap() const { return bitmap_.get(); }
    const std::string& colorSpaceName() const;
    // An image of the same pixels (its point size is its pixel size); none when empty.
    outside::imaging::ImagePtr image() const;
    // A new image of the same pixels that shares nothing with this one.
    KRTCGImage copy() const;
    // The same pixel objects.
    bool isSameImage(const KRTCGImage& other) const { return bitmap_ == other.bitmap_; }

private:
    std::shared_ptr<const outside::imaging::Bitmap> bitmap_;
    std::shared_ptr<const std::string> colorSpaceName_;
};
