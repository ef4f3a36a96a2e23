// A picture file being written: made for a type and a number of images, given its images
// (each with its metadata and options), then finalised, which encodes them and replaces the
// file whole (owner-only, 0600). HEIC with one image is the type written. Not synchronised:
// one queue uses one destination.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageMetadata.h"

namespace outside::imaging {

inline constexpr std::string_view kImageTypeHEIC = "image/heic";

struct ImageDestinationOptions {
    bool embedThumbnail = false;
    // The image's own metadata merged with the given tags rather than replaced by them. An
    // added image is a decoded bitmap without metadata of its own, so both give the given tags.
    bool mergeMetadata = false;
    double lossyCompressionQuality = 0.85;
};

class ImageDestination {
public:
    // None for a URL that is not a "file:" URL, a type other than HEIC or a count other than 1.
    static std::unique_ptr<ImageDestination> withURL(const URL& fileURL, std::string_view type, std::size_t count);

    // Images beyond the count are ignored.
    void addImage(const Image& image, const ImageMetadata* metadata, const ImageDestinationOptions& options);
    // Encodes and writes the file. False when an image is missing or has no bitmap, the encoder
    // fails or the file cannot be written (the old file then stays as it was).
    bool finalize();

    explicit ImageDestination(std::filesystem::path path) : path_(std::move(path)) {}

private:
    std::filesystem::path path_;
    std::optional<Bitmap> bitmap_;
    std::optional<ImageMetadata> metadata_;
    ImageDestinationOptions options_;
    bool finalized_ = false;
};

}  // namespace outside::imaging
