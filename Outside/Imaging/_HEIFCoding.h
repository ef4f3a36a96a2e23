// HEIF files (HEIC and its relatives) through libheif: recognising them, their primary image
// decoded under a pixel cap, its embedded thumbnail, and its XMP and EXIF metadata blocks.
// Thread-safe: every call works on its own decoding context.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageMetadata.h"

namespace outside::imaging::heif {

// "image/heic", "image/heif" or "image/avif" for the head of a HEIF file; none otherwise.
std::optional<std::string> mediaTypeOfHead(std::span<const std::uint8_t> head);
// The primary image's declared size; none for a damaged file.
std::optional<Size> pixelSize(const Data& encoded);
// The primary image decoded (orientation applied); none for a damaged file or one whose image
// has more than `maximumPixelCount` pixels, which is refused before any pixel is decoded.
std::optional<Bitmap> decode(const Data& encoded, std::int64_t maximumPixelCount);
// The first thumbnail of the primary image, under the same cap; none without one.
std::optional<Bitmap> decodeThumbnail(const Data& encoded, std::int64_t maximumPixelCount);
// The primary image's XMP tags, with the EXIF user comment under "exif:UserComment" when the
// XMP carries none; none when the image has neither block.
std::optional<ImageMetadata> metadata(const Data& encoded);

// One image as HEIC (HEVC, lossy), optionally with a thumbnail whose longest edge is at most
// `thumbnailEdge` pixels and with the metadata as an XMP block (its "exif:UserComment" also as
// the EXIF user comment). None when the encoder is missing or fails.
std::optional<Data> encodeHEIC(const Bitmap& bitmap, const ImageMetadata* metadata, bool embedThumbnail, int thumbnailEdge, double quality);

}  // namespace outside::imaging::heif
