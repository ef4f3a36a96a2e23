// The answers to start page background requests: a background image with its tiled flag,
// luminance and appearance, or a set of thumbnails with the selected one. Immutable; they
// cross threads freely.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/UI/Appearance.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTRBImage.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTBackgroundImageResponse : public KRTSiteMetadataResponse {
public:
    // An empty image, not tiled, no luminance and no appearance: no background image.
    KRTBackgroundImageResponse(KRTCGImage image, bool isTiled, std::optional<double> luminance,
                               std::shared_ptr<const outside::ui::Appearance> appearance)
        : KRTSiteMetadataResponse(std::nullopt), tiled_(isTiled), image_(std::move(image)), luminance_(luminance), appearance_(std::move(appearance)) {}
    // The profile background image manager wraps what it decodes as a KRTRBImage and answers
    // with that; the response's own definition, which every start page reader goes by, keeps a
    // KRTCGImage, so the image changes form here, where it is handed over (none: no image).
    KRTBackgroundImageResponse(const std::shared_ptr<KRTRBImage>& image, bool isTiled, std::optional<double> luminance,
                               std::shared_ptr<const outside::ui::Appearance> appearance)
        : KRTBackgroundImageResponse(KRTCGImage::fromImage(image ? image->RBImage().get() : nullptr), isTiled, luminance, std::move(appearance)) {}

    bool isTiled() const { return tiled_; }
    const KRTCGImage& image() const { return image_; }
    const std::optional<double>& luminance() const { return luminance_; }
    const std::shared_ptr<const outside::ui::Appearance>& appearance() const { return appearance_; }
    std::string className() const override { return "KRTBackgroundImageResponse"; }

private:
    bool tiled_;
    KRTCGImage image_;
    std::optional<double> luminance_;
    std::shared_ptr<const outside::ui::Appearance> appearance_;
};

class KRTBackgroundImageThumbnailResponse : public KRTSiteMetadataResponse {
public:
    KRTBackgroundImageThumbnailResponse(std::shared_ptr<const std::vector<KRTCGImage>> images, std::int64_t selectedIndex)
        : KRTSiteMetadataResponse(std::nullopt), images_(std::move(images)), selectedIndex_(selectedIndex) {}

    // The array given, not a copy.
    const std::shared_ptr<const std::vector<KRTCGImage>>& images() const { return images_; }
    std::int64_t selectedIndex() const { return selectedIndex_; }
    std::string className() const override { return "KRTBackgroundImageThumbnailResponse"; }

private:
    std::shared_ptr<const std::vector<KRTCGImage>> images_;
    std::int64_t selectedIndex_;
};
