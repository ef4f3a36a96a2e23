// The image object the start page draws: it takes over a decoded image and gives it back.
// Immutable; thread-safe.
#pragma once

#include <memory>

#include "Outside/Imaging/Image.h"

class KRTRBImage {
public:
    // None for no image.
    static std::shared_ptr<KRTRBImage> imageByAdoptingRBImage(outside::imaging::ImagePtr image) {
        return image ? std::shared_ptr<KRTRBImage>(new KRTRBImage(std::move(image))) : nullptr;
    }
    const outside::imaging::ImagePtr& RBImage() const { return image_; }

private:
    explicit KRTRBImage(outside::imaging::ImagePtr image) : image_(std::move(image)) {}
    outside::imaging::ImagePtr image_;
};
