// A picture file being written: made for a type and a number of images, given its images
// (each with its metadata and options), then finalised, which encodes them and replaces the
// file whole (owner-only, 0600). HEIC is the type written; the first image is the primary one
// and carries the metadata and options (the others take the first's thumbnail option). Not
// synchronised: one queue uses one destination.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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
    // None for a URL that is not a "file:" URL, a type other than HEIC or a count of 0.
    static std::unique_ptr<ImageDestination> withURL(const URL& fileURL, std::string_view type, std::size_t count);

    // Images beyond the count are ignored.
    void addImage(const Image& image, const ImageMetadata* metadata, const ImageDestinationOptions& options);
    // Encodes and writes the file. False when an image is missing or has no bitmap, the encoder
    // fails or the file cannot be written (the old file then stays as it was).
    bool finalize();

    explicit ImageDestination(std::filesystem::path path, std::size_t count = 1) : path_(std::move(path)), count_(count) {}

private:
    std::filesystem::path path_;
    std::size_t count_ = 1;
    std::vector<Bitmap> bitmaps_;
    std::optional<ImageMetadata> metadata_;
    ImageDestinationOptions options_;
    bool finalized_ = false;
};

}  // namespace outside::imaging
