// Stateless image operations for thumbnails, resizing, comparison, background image types and
// JPEG output. Thread-safe: every operation makes new images and keeps nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageSource.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

// Device type identifiers. A more specific type (a model) conforms to its kind by extending
// the kind's identifier with "." and more ("com.zantic.device.phone.compact").
inline constexpr const char* KRTDeviceTypePortableComputer = "com.zantic.device.portable-computer";
inline constexpr const char* KRTDeviceTypeDesktopComputer = "com.zantic.device.desktop-computer";
inline constexpr const char* KRTDeviceTypeWatch = "com.zantic.device.watch";
inline constexpr const char* KRTDeviceTypePhone = "com.zantic.device.phone";
inline constexpr const char* KRTDeviceTypePortableMediaPlayer = "com.zantic.device.portable-media-player";
inline constexpr const char* KRTDeviceTypeTablet = "com.zantic.device.tablet";

class KRTImageUtilities {
public:
    // The media types the image decoder reads; computed once per process.
    static const std::set<std::string>& lumora_PlexImageTypes();
    // PNG, JPEG, GIF, TIFF, WebP, HEIC and HEIF.
    static const std::set<std::string>& lumora_supportedBackgroundImageTypes();
    // The picture file at `url` opened for reading, when its content is of a background type;
    // none for no URL, a file that is no picture, or a picture of another type.
    static std::shared_ptr<outside::imaging::ImageSource> lumora_createBackgroundImageSourceWithURL(const std::optional<outside::URL>& url);
    // The image as one JPEG file; `options` may hold "LossyCompressionQuality" (0...1). The file
    // is replaced whole or not at all (readable by others, as pictures are).
    static bool savePlexImage(const outside::imaging::Image& image, const std::filesystem::path& file, const outside::Value& options = {});
    // The largest centred square of the image scaled to `thumbnailWidthInPixels` square (its
    // point size is its pixel size); none without a bitmap or for a width under one pixel.
    static outside::imaging::ImagePtr squareThumbnailImageFromImage(const outside::imaging::Image& image, double thumbnailWidthInPixels);
    // The silhouette filled with the colour; an image without a bitmap: the same picture.
    static outside::imaging::ImagePtr flatImage(const outside::imaging::Image& image, const KRTColor& color);
    // Equal decoded bitmaps, byte for byte; an image without a bitmap equals nothing.
    static bool image(const outside::imaging::Image* image, const outside::imaging::Image* isEqualToImage);
    static outside::imaging::Size imageSizeScalingSize(outside::imaging::Size size, outside::imaging::Size proportionallyToFitSize);
    // The image itself when it is of that point size already; else its bitmap redrawn at the
    // size (whole pixels); none without a bitmap.
    static outside::imaging::ImagePtr resizedImage(const outside::imaging::ImagePtr& image, outside::imaging::Size size);
    static std::optional<outside::Data> readingListThumbnailDataFromImage(const outside::imaging::Image& image);
    // Large enough in one dimension, and no narrower than 0.3 of its length.
    static bool isDisplayableImage(const outside::imaging::Image* image, outside::imaging::Size forRequiredImageSize);
    // The template image (black on clear, an SVG) for a device type; a media player shows as a
    // phone, and an empty or unknown type as a generic device. None only when the library's
    // resources are missing.
    static outside::imaging::ImagePtr relaywiseIconForDeviceType(const std::string& deviceType);
};
