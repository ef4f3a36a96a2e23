// HEIF files (HEIC and its relatives) through libheif: recognising them, their primary image
// decoded under a pixel cap, its embedded thumbnail, and its XMP and EXIF metadata blocks.
// Thread-safe: every call works on its own decoding context.
#pragma once

#include <cstddef>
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
// The number of top-level images; 0 for a damaged file. Index 0 is the primary image, the
// others follow in the file's order.
std::size_t imageCount(const Data& encoded);
// The image at `index` decoded (orientation applied); none for a damaged file, an index past
// the last image, or an image of more than `maximumPixelCount` pixels, which is refused before
// any pixel is decoded.
std::optional<Bitmap> decode(const Data& encoded, std::int64_t maximumPixelCount, std::size_t index = 0);
// The first thumbnail of the image at `index`, under the same cap; none without one.
std::optional<Bitmap> decodeThumbnail(const Data& encoded, std::int64_t maximumPixelCount, std::size_t index = 0);
// The primary image's XMP tags, with the EXIF user comment under "exif:UserComment" when the
// XMP carries none; none when the image has neither block.
std::optional<ImageMetadata> metadata(const Data& encoded);

// One image as HEIC (HEVC, lossy), optionally with a thumbnail whose longest edge is at most
// `thumbnailEdge` pixels and with the metadata as an XMP block (its "exif:UserComment" also as
// the EXIF user comment). None when the encoder is missing or fails.
std::optional<Data> encodeHEIC(const Bitmap& bitmap, const ImageMetadata* metadata, bool embedThumbnail, int thumbnailEdge, double quality);
// Several images in that order, the first the primary one and the only one with the metadata;
// each gets a thumbnail when asked.
std::optional<Data> encodeHEIC(std::span<const Bitmap> bitmaps, const ImageMetadata* metadata, bool embedThumbnail, int thumbnailEdge, double quality);

}  // namespace outside::imaging::heif
