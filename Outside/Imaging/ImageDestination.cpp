/*
 * Collects copies of decoded bitmaps up to a fixed count, then encodes them together as HEIC and
 * replaces the target file in one step.
 */
#include "Outside/Imaging/ImageDestination.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Imaging/_HEIFCoding.h"

namespace outside::imaging {

namespace {
// The longest side of an embedded thumbnail.
constexpr int kThumbnailEdge = 320;
}  // namespace

std::unique_ptr<ImageDestination> ImageDestination::withURL(const URL& fileURL, std::string_view type, std::size_t count) {
    if (type != kImageTypeHEIC || count == 0 || !fileURL.isFileURL()) return nullptr;
    auto path = fileURL.filePath();
    if (!path || path->filename().empty()) return nullptr;
    return std::make_unique<ImageDestination>(*path, count);
}

void ImageDestination::addImage(const Image& image, const ImageMetadata* metadata, const ImageDestinationOptions& options) {
    if (bitmaps_.size() >= count_ || finalized_) return;
    const Bitmap* bitmap = image.decodedBitmap();
    // An image without a bitmap takes no place in the count, so finalize keeps failing until
    // another image fills it.
    if (!bitmap) return;
    if (bitmaps_.empty()) {
        if (metadata) metadata_ = *metadata;
        options_ = options;
    }
    bitmaps_.push_back(*bitmap);
}

bool ImageDestination::finalize() {
    // Calling too early leaves the destination open, and more images can still be added.
    if (finalized_ || bitmaps_.size() != count_) return false;
    // Set before encoding, so a failed encode or write cannot be retried on this object.
    finalized_ = true;
    auto encoded = heif::encodeHEIC(std::span<const Bitmap>(bitmaps_), metadata_ ? &*metadata_ : nullptr, options_.embedThumbnail, kThumbnailEdge,
                                    options_.lossyCompressionQuality);
    if (!encoded) return false;
    return writeFileAtomically(path_, *encoded, kOwnerOnlyFileMode).ok();
}

}  // namespace outside::imaging
