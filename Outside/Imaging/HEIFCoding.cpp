/*
 * Reads and writes HEIF images through libheif, converting between its objects and Bitmap, Data
 * and ImageMetadata. Every reading call that takes a whole file opens a context of its own over
 * the caller's bytes, picks an image handle from it and then decodes pixels or reads metadata
 * blocks; nothing is kept between calls. Encoding runs the other way: each bitmap becomes a
 * libheif image, is encoded into one context, and the context is written out at the end. Failures
 * come back as empty results, or as zero for the image count.
 */
#include "Outside/Imaging/_HEIFCoding.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace outside::imaging::heif {

namespace {

// These deleters let every early return below release what libheif has handed out. unique_ptr
// skips its deleter for a null pointer, so a call that yields no object needs no special case.
struct ContextDeleter { void operator()(heif_context* c) const { heif_context_free(c); } };
struct HandleDeleter { void operator()(heif_image_handle* h) const { heif_image_handle_release(h); } };
struct ImageDeleter { void operator()(heif_image* i) const { heif_image_release(i); } };
struct EncoderDeleter { void operator()(heif_encoder* e) const { heif_encoder_release(e); } };
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

// No side of an image we decode is longer than this (libheif refuses larger ones early).
constexpr int kLongestSide = 1 << 15;
// EXIF tags of the user comment: the EXIF IFD pointer in IFD0 and the comment in the EXIF IFD.
constexpr std::uint16_t kEXIFIFDPointerTag = 0x8769;
constexpr std::uint16_t kUserCommentTag = 0x9286;
// The eight bytes that open a user comment and name its character set. They are part of the value,
// so they are included in the entry's count.
constexpr std::uint8_t kASCIICharacterCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

// The context reads from `encoded` in place, without a copy, so the bytes must outlive the context
// and every handle taken from it. The functions below keep to this by holding the context only
// within the call that received the data.
Context open(const Data& encoded) {
    if (encoded.empty() || encoded.size() > std::size_t(INT32_MAX)) return nullptr;
    Context context(heif_context_alloc());
    if (!context) return nullptr;
    // Set before reading, so that the limit is already in force while the file is parsed.
    heif_context_set_maximum_image_size_limit(context.get(), kLongestSide);
    if (heif_context_read_from_memory_without_copy(context.get(), encoded.data(), encoded.size(), nullptr).code != heif_error_Ok) return nullptr;
    return context;
}

Handle primary(heif_context* context) {
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) return nullptr;
    return Handle(handle);
}

// The top-level images, the primary one first and the others in the file's order.
std::vector<heif_item_id> imageIDs(heif_context* context) {
    // More than 1024 images are treated like none: imageCount then reports 0 and only index 0 can
    // still be reached, through the primary image.
    const int count = heif_context_get_number_of_top_level_images(context);
    if (count <= 0 || count > 1024) return {};
    std::vector<heif_item_id> ids(std::size_t(count), 0);
    // The list call returns how many IDs it wrote; shrinking to that number drops the zero
    // placeholders left over.
    ids.resize(std::size_t(std::max(0, heif_context_get_list_of_top_level_image_IDs(context, ids.data(), count))));
    // The rotation moves the primary image to the front and keeps the order of the rest: IDs 10,
    // 20, 30 with 30 as primary become 30, 10, 20. If the primary is unknown or not listed, the
    // file's order stands.
    heif_item_id primaryID = 0;
    if (heif_context_get_primary_image_ID(context, &primaryID).code == heif_error_Ok)
        if (auto it = std::find(ids.begin(), ids.end(), primaryID); it != ids.end()) std::rotate(ids.begin(), it, it + 1);
    return ids;
}

// Index 0 asks for the primary image directly, so it works even where the list of images is empty.
// Other indices follow the order of imageIDs, and one past its end gives null.
Handle imageAt(heif_context* context, std::size_t index) {
    if (index == 0) return primary(context);
    const auto ids = imageIDs(context);
    if (index >= ids.size()) return nullptr;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_image_handle(context, ids[index], &handle).code != heif_error_Ok) return nullptr;
    return Handle(handle);
}

// Works for full images and thumbnails alike. The pixel limit is tested on the declared size
// first, so that an oversized image is refused before the cost of decoding it.
std::optional<Bitmap> decodeHandle(heif_image_handle* handle, std::int64_t maximumPixelCount) {
    // Held in 64 bits so that the product below cannot overflow: 65536 by 65536 is already 2^32,
    // too much for an int.
    const std::int64_t width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0 || width * height > maximumPixelCount) return std::nullopt;
    heif_image* raw = nullptr;
    if (heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code != heif_error_Ok) return std::nullopt;
    HeifImage image(raw);
    // The decoded size can differ from the declared one (rotation, cropping): check it again.
    const int decodedWidth = heif_image_get_width(raw, heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(raw, heif_channel_interleaved);
    if (decodedWidth <= 0 || decodedHeight <= 0 || std::int64_t(decodedWidth) * decodedHeight > maximumPixelCount) return std::nullopt;
    // The stride is the distance in bytes between the starts of two rows, and it may include
    // padding. A Bitmap has none, so the rows are copied one by one: at width 5, each gives 20
    // bytes however long the stride is.
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    if (!plane || stride < decodedWidth * 4) return std::nullopt;
    Bitmap bitmap;
    bitmap.width = decodedWidth;
    bitmap.height = decodedHeight;
    // The pixels are decoded as RGBA in either case; this flag only records whether the source
    // image has an alpha channel.
    bitmap.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
    bitmap.rgba.resize(std::size_t(decodedWidth) * std::size_t(decodedHeight) * 4);
    for (int y = 0; y < decodedHeight; ++y)
        std::memcpy(bitmap.rgba.data() + std::size_t(y) * std::size_t(decodedWidth) * 4, plane + std::size_t(y) * std::size_t(stride), std::size_t(decodedWidth) * 4);
    return bitmap;
}

// Returns the first metadata block of `type`. No block, an unreadable one, or one over 1 MiB gives
// an empty vector, which userComment turns away as too short.
std::vector<std::uint8_t> block(heif_image_handle* handle, const char* type) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0) return {};
    heif_item_id id = 0;
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, &id, 1);
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > (1u << 20)) return {};
    std::vector<std::uint8_t> bytes(size);
    if (heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) return {};
    return bytes;
}

// The XMP packet is the "mime" block of content type "application/rdf+xml".
std::optional<std::string> xmpPacket(heif_image_handle* handle) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
    if (count <= 0 || count > 64) return std::nullopt;
    std::vector<heif_item_id> ids(std::size_t(count), 0);
    heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(), count);
    // Other "mime" blocks are passed over, but the first XMP block decides the result: if it is
    // empty, too large or unreadable, the search ends there.
    for (heif_item_id id : ids) {
        if (std::strcmp(heif_image_handle_get_metadata_content_type(handle, id), "application/rdf+xml") != 0) continue;
        const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
        if (size == 0 || size > (1u << 20)) return std::nullopt;
        std::string packet(size, '\0');
        if (heif_image_handle_get_metadata(handle, id, packet.data()).code != heif_error_Ok) return std::nullopt;
        return packet;
    }
    return std::nullopt;
}

// A little-endian TIFF structure holding only the user comment (ASCII character code).
std::vector<std::uint8_t> exifWithUserComment(const std::string& comment) {
    // The offsets written below are fixed by the layout: 8 bytes of header, then two directories
    // of 2 + 12 + 4 = 18 bytes each. The first directory is therefore at 8, the second at 26 and
    // the comment's data at 44. Adding an entry would shift all that follows it.
    std::vector<std::uint8_t> out;
    // Both writers put the low byte first, as the "II" mark in the header promises: 0x8769 is
    // written as 69 87.
    auto u16 = [&](std::uint32_t v) { out.push_back(std::uint8_t(v)); out.push_back(std::uint8_t(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    out = {'I', 'I', 42, 0};
    u32(8);                     // IFD0 at 8
    u16(1);                     // one entry
    u16(kEXIFIFDPointerTag); u16(4); u32(1); u32(26);  // LONG, the EXIF IFD at 26
    u32(0);                     // no next IFD
    u16(1);
    // The count takes in the character code, so "hello" has 8 + 5 = 13. It is never below 8, and
    // so never fits the entry's own four value bytes; the data always goes by offset.
    u16(kUserCommentTag); u16(7); u32(std::uint32_t(8 + comment.size())); u32(44);  // UNDEFINED, data at 44
    u32(0);
    out.insert(out.end(), std::begin(kASCIICharacterCode), std::end(kASCIICharacterCode));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

// The user comment of an EXIF block (after libheif's 4-byte offset of the TIFF header), when it
// is ASCII or undefined text.
std::optional<std::string> userComment(const std::vector<std::uint8_t>& block) {
    if (block.size() < 4) return std::nullopt;
    // The offset is big-endian whatever the byte order of the TIFF data. With 00 00 00 06, the six
    // bytes after it are skipped and the TIFF header starts at byte 10 of the block.
    const std::size_t skip = (std::size_t(block[0]) << 24) | (std::size_t(block[1]) << 16) | (std::size_t(block[2]) << 8) | block[3];
    // Compared by subtracting from the size, which is at least 4 here, so that a huge offset
    // cannot wrap round.
    if (skip > block.size() - 4) return std::nullopt;
    const std::uint8_t* tiff = block.data() + 4 + skip;
    const std::size_t size = block.size() - 4 - skip;
    if (size < 8) return std::nullopt;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return std::nullopt;
    // From here on, offsets count from the TIFF header. Each read checks its bounds and gives
    // nothing past the end, so offsets taken from the file can be passed in as they are.
    auto u16 = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (at + 2 > size) return std::nullopt;
        return little ? std::uint32_t(tiff[at] | (tiff[at + 1] << 8)) : std::uint32_t((tiff[at] << 8) | tiff[at + 1]);
    };
    auto u32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
        auto a = u16(at), b = u16(at + 2);
        if (!a || !b) return std::nullopt;
        return little ? (*a | (*b << 16)) : ((*a << 16) | *b);
    };
    // Gives the offset of the entry with `tag` in the directory at `ifd`. A directory is a 2-byte
    // count followed by 12-byte entries: tag at 0, type at 2, count at 4, value or offset at 8.
    // The cap of 512 bounds the work when the stated count is absurd.
    auto find = [&](std::size_t ifd, std::uint16_t tag) -> std::optional<std::size_t> {
        auto count = u16(ifd);
        if (!count) return std::nullopt;
        for (std::uint32_t i = 0; i < *count && i < 512; ++i) {
            const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
            auto t = u16(entry);
            if (!t) return std::nullopt;
            if (*t == tag) return entry;
        }
        return std::nullopt;
    };
    auto ifd0 = u32(4);
    if (!ifd0) return std::nullopt;
    auto pointer = find(*ifd0, kEXIFIFDPointerTag);
    if (!pointer) return std::nullopt;
    // The pointer entry's value is the offset of the EXIF directory, where the comment is looked
    // up.
    auto exifIFD = u32(*pointer + 8);
    if (!exifIFD) return std::nullopt;
    auto entry = find(*exifIFD, kUserCommentTag);
    if (!entry) return std::nullopt;
    auto count = u32(*entry + 4);
    // The count must cover at least the 8-byte character code, since 8 is subtracted from it
    // below.
    if (!count || *count < 8 || *count > size) return std::nullopt;
    // If the offset cannot be read, `size` stands in for it, and the next check then refuses it
    // because the count is above zero.
    const std::size_t at = *count <= 4 ? *entry + 8 : std::size_t(u32(*entry + 8).value_or(std::uint32_t(size)));
    if (at + *count > size) return std::nullopt;
    // A count of 13 leaves 5 characters after the code. Trailing NULs and spaces are then cut as
    // padding, so a comment that ends in spaces comes back without them.
    std::string text(reinterpret_cast<const char*>(tiff + at + 8), *count - 8);
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

// Expects a bitmap with valid, positive dimensions, which encodeHEIC checks first. An opaque
// bitmap is passed on as three bytes per pixel, so that the result carries no alpha channel.
HeifImage toHeifImage(const Bitmap& bitmap) {
    heif_image* raw = nullptr;
    const bool alpha = bitmap.hasAlpha;
    if (heif_image_create(bitmap.width, bitmap.height, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw).code != heif_error_Ok)
        return nullptr;
    HeifImage image(raw);
    if (heif_image_add_plane(raw, heif_channel_interleaved, bitmap.width, bitmap.height, 8).code != heif_error_Ok) return nullptr;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    if (!plane) return nullptr;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* from = bitmap.pixel(0, y);
        // libheif chooses the stride of its own plane, so each row's start is worked out from it
        // and not from the width.
        std::uint8_t* to = plane + std::size_t(y) * std::size_t(stride);
        if (alpha) {
            std::memcpy(to, from, std::size_t(bitmap.width) * 4);
        } else {
            // Drops the fourth byte of each pixel: pixel 2 is read from byte 8 and written to byte
            // 6.
            for (int x = 0; x < bitmap.width; ++x) std::memcpy(to + x * 3, from + x * 4, 3);
        }
    }
    return image;
}

// The output callback for heif_context_write; `userdata` is the Data being built. It appends, so
// output that arrives in several pieces would stay in order.
heif_error writeToVector(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Data*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

}  // namespace

// Judges by at most the first 64 bytes, and fewer than 12 are too few to tell. A type libheif
// recognises but cannot decode is still named, so an answer here does not promise that decode will
// succeed.
std::optional<std::string> mediaTypeOfHead(std::span<const std::uint8_t> head) {
    const int length = int(std::min<std::size_t>(head.size(), 64));
    if (length < 12) return std::nullopt;
    const heif_filetype_result kind = heif_check_filetype(head.data(), length);
    if (kind != heif_filetype_yes_supported && kind != heif_filetype_yes_unsupported) return std::nullopt;
    // HEVC brands are tried first: a file that lists both "heic" and "avif" is reported as
    // image/heic. Only a result of 1 counts, so an error from the brand check is taken as no
    // match.
    for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx"})
        if (heif_has_compatible_brand(head.data(), length, brand) == 1) return "image/heic";
    for (const char* brand : {"avif", "avis"})
        if (heif_has_compatible_brand(head.data(), length, brand) == 1) return "image/avif";
    return "image/heif";
}

// The size comes from the primary image's handle, without decoding any pixels.
std::optional<Size> pixelSize(const Data& encoded) {
    Context context = open(encoded);
    if (!context) return std::nullopt;
    Handle handle = primary(context.get());
    if (!handle) return std::nullopt;
    return Size{double(heif_image_handle_get_width(handle.get())), double(heif_image_handle_get_height(handle.get()))};
}

std::size_t imageCount(const Data& encoded) {
    Context context = open(encoded);
    return context ? imageIDs(context.get()).size() : 0;
}

std::optional<Bitmap> decode(const Data& encoded, std::int64_t maximumPixelCount, std::size_t index) {
    Context context = open(encoded);
    if (!context) return std::nullopt;
    // Declared after the context, so it is released before it.
    Handle handle = imageAt(context.get(), index);
    if (!handle) return std::nullopt;
    return decodeHandle(handle.get(), maximumPixelCount);
}

std::optional<Bitmap> decodeThumbnail(const Data& encoded, std::int64_t maximumPixelCount, std::size_t index) {
    Context context = open(encoded);
    if (!context) return std::nullopt;
    Handle handle = imageAt(context.get(), index);
    // There is no fallback to the full image: without a thumbnail the result is empty, and the
    // caller has to decide whether to decode the whole image. Where there are several, the first
    // one listed is used.
    if (!handle || heif_image_handle_get_number_of_thumbnails(handle.get()) < 1) return std::nullopt;
    heif_item_id id = 0;
    heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), &id, 1);
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_thumbnail(handle.get(), id, &raw).code != heif_error_Ok) return std::nullopt;
    Handle thumbnail(raw);
    return decodeHandle(thumbnail.get(), maximumPixelCount);
}

// Reads the primary image only. XMP takes precedence; the Exif block is consulted just for the
// user comment, and only when XMP did not supply one. With neither, the result is empty.
std::optional<ImageMetadata> metadata(const Data& encoded) {
    Context context = open(encoded);
    if (!context) return std::nullopt;
    Handle handle = primary(context.get());
    if (!handle) return std::nullopt;
    std::optional<ImageMetadata> result;
    if (auto packet = xmpPacket(handle.get())) result = ImageMetadata::fromXMPPacket(*packet);
    const std::string commentPath = std::string(kXMPPrefixEXIF) + ":" + std::string(kEXIFUserComment);
    if (!result || !result->tag(commentPath)) {
        // An Exif comment holding nothing after its character code is still found, and sets the
        // tag to an empty string.
        if (auto comment = userComment(block(handle.get(), "Exif"))) {
            if (!result) result.emplace();
            result->setTag(commentPath, *comment);
        }
    }
    return result;
}

// Treats the single bitmap as a sequence of one, so both overloads share the same checks and
// encoding.
std::optional<Data> encodeHEIC(const Bitmap& bitmap, const ImageMetadata* metadata, bool embedThumbnail, int thumbnailEdge, double quality) {
    return encodeHEIC(std::span<const Bitmap>(&bitmap, 1), metadata, embedThumbnail, thumbnailEdge, quality);
}

std::optional<Data> encodeHEIC(std::span<const Bitmap> bitmaps, const ImageMetadata* metadata, bool embedThumbnail, int thumbnailEdge, double quality) {
    if (bitmaps.empty()) return std::nullopt;
    // All bitmaps are checked before the first is encoded, so one bad bitmap fails the whole call
    // early.
    for (const Bitmap& bitmap : bitmaps)
        if (!bitmap.valid() || bitmap.width <= 0 || bitmap.height <= 0) return std::nullopt;
    Context context(heif_context_alloc());
    if (!context) return std::nullopt;
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok) return std::nullopt;
    Encoder encoder(rawEncoder);
    // libheif takes a whole number from 0 to 100. The fraction is cut off, not rounded: 0.5 gives
    // 50 and 0.999 gives 99.
    heif_encoder_set_lossy_quality(rawEncoder, int(std::clamp(quality, 0.0, 1.0) * 100));
    Handle primaryHandle;
    for (const Bitmap& bitmap : bitmaps) {
        HeifImage image = toHeifImage(bitmap);
        if (!image) return std::nullopt;
        heif_image_handle* rawHandle = nullptr;
        if (heif_context_encode_image(context.get(), image.get(), rawEncoder, nullptr, &rawHandle).code != heif_error_Ok) return std::nullopt;
        Handle handle(rawHandle);
        // For a 100 by 60 image and a thumbnailEdge of 320, the edge is min(320, 50) = 50.
        if (embedThumbnail) {
            // At most half the image's longest side, so that a small image still gets one (a
            // single pixel gets none).
            const int edge = std::min(thumbnailEdge, std::max(1, std::max(bitmap.width, bitmap.height) / 2));
            heif_image_handle* rawThumbnail = nullptr;
            if (heif_context_encode_thumbnail(context.get(), image.get(), rawHandle, rawEncoder, nullptr, edge, &rawThumbnail).code != heif_error_Ok)
                return std::nullopt;
            // Held just to be released: the thumbnail itself stays in the context.
            Handle thumbnail(rawThumbnail);
        }
        // The first image is the primary one (libheif's default), which carries the metadata.
        if (!primaryHandle) primaryHandle = std::move(handle);
    }
    // The metadata needs this handle, which is why the first one is kept past the loop while the
    // others are released after their turn.
    heif_image_handle* rawHandle = primaryHandle.get();
    if (metadata && !metadata->empty()) {
        const std::string packet = metadata->xmpPacket();
        if (heif_context_add_XMP_metadata(context.get(), rawHandle, packet.data(), int(packet.size())).code != heif_error_Ok) return std::nullopt;
        // The user comment is written a second time as EXIF, for readers that do not look at XMP.
        // When metadata() reads the file back, it finds the XMP copy first.
        if (auto comment = metadata->tag(std::string(kXMPPrefixEXIF) + ":" + std::string(kEXIFUserComment))) {
            auto exif = exifWithUserComment(*comment);
            if (heif_context_add_exif_metadata(context.get(), rawHandle, exif.data(), int(exif.size())).code != heif_error_Ok) return std::nullopt;
        }
    }
    Data out;
    // The 1 is the version of the writer structure. `out` reaches writeToVector as its `userdata`.
    heif_writer writer{1, &writeToVector};
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok) return std::nullopt;
    return out;
}

}  // namespace outside::imaging::heif
