/*
 * Recognises a picture file by its content and answers questions about it by reading the file
 * again each time. withURL settles the media type once, and isHEIF on that type then sends later
 * calls either to the heif functions or to the other codecs. Since no bytes are kept, a file that
 * becomes unreadable afterwards shows up as a null, empty or zero answer. uprightBitmap stands
 * apart: it applies an EXIF orientation number, such as orientation returns, to a bitmap the
 * caller holds.
 */
#include "Outside/Imaging/ImageSource.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <QImageReader>
#include <QString>

#include "Outside/Base/FileSystem.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/Imaging/_HEIFCoding.h"

namespace outside::imaging {

namespace {

// Qt names formats by their usual file extension; media types use the format's own name.
std::string mediaTypeOfFormat(std::string format) {
    // Expects lower case, as withURL passes it. "jpg" gives "image/jpeg", while "png" passes
    // through to "image/png".
    if (format == "jpg") format = "jpeg";
    if (format == "tif") format = "tiff";
    if (format == "svg") format = "svg+xml";
    return "image/" + format;
}

// A larger file is no picture a background or an icon is made from.
constexpr std::size_t kLargestImageFile = 256u << 20;

bool isHEIF(const std::string& type) { return type == "image/heic" || type == "image/heif" || type == "image/avif"; }

// Gives at most the first 64 bytes. A shorter file gives what it has and an empty one gives empty
// data; none is returned just when the file cannot be opened.
std::optional<Data> readFileHead(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    Data head(64);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
    return head;
}

}  // namespace

std::shared_ptr<ImageSource> ImageSource::withURL(const URL& fileURL) {
    if (!fileURL.isFileURL()) return nullptr;
    auto path = fileURL.filePath();
    if (!path) return nullptr;
    std::error_code ec;
    // Checked before opening, since opening a named pipe could block. The error_code overload
    // reports a missing file as false instead of throwing.
    if (!std::filesystem::is_regular_file(*path, ec)) return nullptr;
    // HEIF files are read by libheif, not by the toolkit's codecs.
    if (auto head = readFileHead(*path)) {
        if (auto type = heif::mediaTypeOfHead(*head)) return std::make_shared<ImageSource>(*path, *type);
    }
    QImageReader reader(QString::fromStdString(path->string()));
    // The content outranks the file extension: a JPEG named "a.png" is typed "image/jpeg".
    reader.setDecideFormatFromContent(true);
    QByteArray format = reader.format();
    if (format.isEmpty()) return nullptr;
    return std::make_shared<ImageSource>(*path, mediaTypeOfFormat(format.toLower().toStdString()));
}

ImagePtr ImageSource::image() const { return imageAtIndex(0); }

std::size_t ImageSource::imageCount() const {
    // Other formats count as one picture without the file being read, matching imageAtIndex, which
    // refuses any index but 0 for them.
    if (!isHEIF(type_)) return 1;
    auto bytes = readFile(path_, kLargestImageFile);
    return bytes ? heif::imageCount(*bytes) : 0;
}

ImagePtr ImageSource::imageAtIndex(std::size_t index) const {
    auto bytes = readFile(path_, kLargestImageFile);
    if (!bytes) return nullptr;
    if (isHEIF(type_)) {
        auto bitmap = heif::decode(*bytes, kLargestPixelCount, index);
        return bitmap ? Image::withBitmap(std::move(*bitmap)) : nullptr;
    }
    if (index != 0) return nullptr;
    // The size is taken from the encoded bytes before withData decodes them, so an oversized
    // picture is refused before its pixels are unpacked. A picture whose size cannot be determined
    // is refused as well.
    auto size = encodedPixelSize(*bytes);
    if (!size || size->width <= 0 || size->height <= 0 || size->width * size->height > double(kLargestPixelCount)) return nullptr;
    return Image::withData(*bytes);
}

std::optional<Size> ImageSource::pixelSize() const {
    auto bytes = readFile(path_, kLargestImageFile);
    if (!bytes) return std::nullopt;
    return isHEIF(type_) ? heif::pixelSize(*bytes) : encodedPixelSize(*bytes);
}

ImagePtr ImageSource::thumbnail() const { return thumbnailAtIndex(0); }

ImagePtr ImageSource::thumbnailAtIndex(std::size_t index) const {
    // Thumbnails come from HEIF files alone; nothing is scaled down here as a substitute.
    if (!isHEIF(type_)) return nullptr;
    auto bytes = readFile(path_, kLargestImageFile);
    if (!bytes) return nullptr;
    auto bitmap = heif::decodeThumbnail(*bytes, kLargestPixelCount, index);
    return bitmap ? Image::withBitmap(std::move(*bitmap)) : nullptr;
}

std::optional<ImageMetadata> ImageSource::metadata() const {
    if (!isHEIF(type_)) return std::nullopt;
    auto bytes = readFile(path_, kLargestImageFile);
    if (!bytes) return std::nullopt;
    return heif::metadata(*bytes);
}

int ImageSource::orientation() const {
    // 1 means upright, which uprightBitmap returns unchanged.
    if (isHEIF(type_)) return 1;
    QImageReader reader(QString::fromStdString(path_.string()));
    reader.setDecideFormatFromContent(true);
    // The toolkit's reading of the EXIF orientation, numbered back as EXIF numbers it.
    switch (reader.transformation()) {
        case QImageIOHandler::TransformationMirror: return 2;
        case QImageIOHandler::TransformationRotate180: return 3;
        case QImageIOHandler::TransformationFlip: return 4;
        case QImageIOHandler::TransformationFlipAndRotate90: return 5;
        case QImageIOHandler::TransformationRotate90: return 6;
        case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
        case QImageIOHandler::TransformationRotate270: return 8;
        default: return 1;
    }
}

// Orientations 5 to 8 swap the sides. A 4 x 3 bitmap with orientation 6 becomes 3 x 4, and its top
// left pixel (0, 0) comes from (0, 2), the bottom left of the source.
Bitmap uprightBitmap(const Bitmap& bitmap, int orientation) {
    if (orientation <= 1 || orientation > 8) return bitmap;
    const int w = bitmap.width, h = bitmap.height;
    // The source pixel shown at (x, y) of the upright image.
    auto sourcePixel = [orientation, w, h](int x, int y) -> std::pair<int, int> {
        switch (orientation) {
            case 2: return {w - 1 - x, y};
            case 3: return {w - 1 - x, h - 1 - y};
            case 4: return {x, h - 1 - y};
            case 5: return {y, x};
            case 6: return {y, h - 1 - x};
            case 7: return {w - 1 - y, h - 1 - x};
            // Only 8 arrives here, because values outside 2 to 8 have already returned.
            default: return {w - 1 - y, x};
        }
    };
    // The copy brings along the colour model, the alpha flag and a buffer of the right length,
    // since swapping the sides keeps the pixel count.
    Bitmap upright = bitmap;
    if (orientation >= 5) std::swap(upright.width, upright.height);
    for (int y = 0; y < upright.height; ++y)
        for (int x = 0; x < upright.width; ++x) {
            const auto [sx, sy] = sourcePixel(x, y);
            // Reads from the untouched source; reading from upright would pick up pixels already
            // overwritten.
            std::memcpy(upright.pixel(x, y), bitmap.pixel(sx, sy), 4);
        }
    return upright;
}

}  // namespace outside::imaging
