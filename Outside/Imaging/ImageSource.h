// An image file opened for reading: its media type, recognised from its content (not its
// name), and its first image (or another of a file holding several), that image's embedded thumbnail and its metadata when asked. An
// image with more than kLargestPixelCount pixels is refused before its pixels are decoded.
// Thread-safe: an immutable object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageMetadata.h"

namespace outside::imaging {

class ImageSource {
public:
    // 32 Mi pixels (128 MiB decoded): more than any camera photo, less than a decompression bomb.
    static constexpr std::int64_t kLargestPixelCount = std::int64_t(1) << 25;

    // None for a URL that is not a "file:" URL, or a file that the codecs do not recognise.
    static std::shared_ptr<ImageSource> withURL(const URL& fileURL);

    const std::filesystem::path& path() const { return path_; }
    // The media type of its content ("image/png").
    const std::string& type() const { return type_; }
    // Decodes the file's first image; none when it cannot be read or decoded, or is larger than
    // the pixel cap.
    ImagePtr image() const;
    // The first image's size as the file's header declares it, read without decoding pixels
    // (so a caller can tell an image over the cap from a damaged one); none when it cannot be
    // read or declares none.
    std::optional<Size> pixelSize() const;
    // The first image's embedded thumbnail (HEIF files); none without one.
    ImagePtr thumbnail() const;
    // The number of images the file holds (a HEIF file may hold several, its primary one
    // first); 1 for other files, 0 for a damaged HEIF file.
    std::size_t imageCount() const;
    // The image at `index` and its embedded thumbnail, as image() and thumbnail() answer for
    // index 0; none past the last image.
    ImagePtr imageAtIndex(std::size_t index) const;
    ImagePtr thumbnailAtIndex(std::size_t index) const;
    // The first image's XMP tags (HEIF files); none when it carries none.
    std::optional<ImageMetadata> metadata() const;
    // The orientation the file's EXIF data gives its first image, as EXIF numbers it (1 upright,
    // 2 mirrored, 3 turned half round, 4 flipped, 5 to 8 the quarter turns); 1 when it gives
    // none. Decoding does not apply it. HEIF decoding applies its own, so 1 for HEIF files.
    int orientation() const;

    ImageSource(std::filesystem::path path, std::string type) : path_(std::move(path)), type_(std::move(type)) {}

private:
    std::filesystem::path path_;
    std::string type_;
};

// The bitmap turned and mirrored so that an image of the given EXIF orientation shows upright
// (a quarter turn swaps width and height); the same pixels for 1 or a number outside 1 to 8.
Bitmap uprightBitmap(const Bitmap& bitmap, int orientation);

}  // namespace outside::imaging
