/*
 * Reads an encoded image to report its type and picture sizes, or to rebuild it as an icon file.
 * Both entry points go through imageMetadataDecode, which tells SVG from raster data, applies the
 * limits and returns the decoded frames. The icon path then picks and scales a frame for each
 * requested length and packs the results as PNG pictures behind one directory. The work is done
 * before the call returns, and just the finished result is posted to the main queue.
 */
#include "Outside/WebEngine/ImageMetadata.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {

namespace {

constexpr int kImageMetadataMaximumSide = 4096;
// Bounds both the pictures read from a file and the side lengths a caller may ask for, so the
// count fits the two bytes it gets in the icon directory.
constexpr int kImageMetadataMaximumFrames = 64;
constexpr double kImageMetadataMaximumLength = 1024;

Error imageMetadataRefusal(const std::string& why) { return makeWebEngineError(WebEngineError::InvalidArgument, why); }

QByteArray imageMetadataBytes(const Data& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

bool imageMetadataIsSVG(const QByteArray& bytes) {
    // The plain text search spares raster files the cost of an XML parse. Compressed SVG data does
    // not pass it and is later refused for having no known signature.
    if (!bytes.contains("<svg")) return false;
    QSvgRenderer renderer(bytes);
    return renderer.isValid();
}

// The type identifier of a raster file, from its first bytes.
std::string imageMetadataRasterType(const QByteArray& b) {
    const auto starts = [&b](const char* magic, std::size_t length) {
        // Lengths are passed explicitly because the ICO and CUR signatures contain zero bytes,
        // which would end a C string at once. The size test keeps memcmp inside short input.
        return std::size_t(b.size()) >= length && std::memcmp(b.constData(), magic, length) == 0;
    };
    if (starts("\x89PNG", 4)) return "public.png";
    if (starts("\xFF\xD8\xFF", 3)) return "public.jpeg";
    if (starts("GIF8", 4)) return "com.compuserve.gif";
    if (starts("\0\0\1\0", 4)) return "com.microsoft.ico";
    if (starts("\0\0\2\0", 4)) return "com.microsoft.cur";
    if (starts("BM", 2)) return "com.microsoft.bmp";
    // RIFF is a container that also carries sound and video, so the form name in bytes 8 to 11 has
    // to be checked too.
    if (starts("RIFF", 4) && b.size() >= 12 && std::memcmp(b.constData() + 8, "WEBP", 4) == 0) return "org.webmproject.webp";
    return "";
}

struct ImageMetadataDecoded {
    std::string type;
    bool svg = false;
    std::vector<QImage> frames;
};

// Every picture of the file, refusing absurd sizes before any pixel is decoded.
Result<ImageMetadataDecoded> imageMetadataDecode(const Data& data) {
    const QByteArray bytes = imageMetadataBytes(data);
    ImageMetadataDecoded decoded;
    if (imageMetadataIsSVG(bytes)) {
        decoded.type = "public.svg-image";
        // The frame list stays empty for SVG, so callers must look at this flag before they ask
        // imageMetadataSourceFor for a frame.
        decoded.svg = true;
        return decoded;
    }
    decoded.type = imageMetadataRasterType(bytes);
    // A file without a listed signature stops here, even if Qt has a codec for it.
    if (decoded.type.empty()) return imageMetadataRefusal("The data is not an image the engine reads.");
    // This reads the size from the encoded data alone. When it cannot be told, the check is passed
    // over and the reader's own size is tested in the loop below. A side of exactly 4096 is
    // accepted.
    const auto declared = imaging::encodedPixelSize(data);
    if (declared && (declared->width > kImageMetadataMaximumSide || declared->height > kImageMetadataMaximumSide))
        return imageMetadataRefusal("The image is larger than an icon can be.");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    for (int frame = 0;; ++frame) {
        // A 65th picture refuses the whole file; the list is not cut short.
        if (frame == kImageMetadataMaximumFrames) return imageMetadataRefusal("The image has too many pictures for an icon.");
        // Pictures in one icon file can differ in size, so each is tested before its pixels are
        // read.
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kImageMetadataMaximumSide || size.height() > kImageMetadataMaximumSide))
            return imageMetadataRefusal("The image is larger than an icon can be.");
        QImage image = reader.read();
        // A picture that fails to decode ends the loop but keeps those before it. The file is
        // refused only if the very first one fails.
        if (image.isNull()) break;
        decoded.frames.push_back(std::move(image));
        if (!reader.jumpToNextImage()) break;
    }
    if (decoded.frames.empty()) return imageMetadataRefusal("The image data cannot be decoded.");
    return decoded;
}

// The picture to scale for a side length: the smallest at least that large on its longer
// side, else the largest.
const QImage& imageMetadataSourceFor(const std::vector<QImage>& frames, int length) {
    const auto side = [](const QImage& image) { return std::max(image.width(), image.height()); };
    const QImage* best = nullptr;
    // With sides 16, 32 and 48, a length of 24 picks 32. The strict comparison keeps the earlier
    // of two equal frames.
    for (const auto& frame : frames)
        if (side(frame) >= length && (!best || side(frame) < side(*best))) best = &frame;
    if (best) return *best;
    // Reached when every frame is too small, as for length 64 with sides 16, 32 and 48, which
    // gives 48. The list must not be empty, since the result of max_element is dereferenced.
    return *std::max_element(frames.begin(), frames.end(), [&](const QImage& a, const QImage& b) { return side(a) < side(b); });
}

QImage imageMetadataSquare(const QImage& source, int length) {
    const QImage scaled = source.scaled(length, length, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.width() == length && scaled.height() == length) return scaled.convertToFormat(QImage::Format_ARGB32);
    QImage square(length, length, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so the margins would show garbage without this.
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // A 200 by 100 source at length 64 scales to 64 by 32 and is drawn at (0, 16). An odd
    // remainder rounds down, which leaves the extra row or column at the bottom or right.
    painter.drawImage((length - scaled.width()) / 2, (length - scaled.height()) / 2, scaled);
    return square;
}

// Writes the lowest byte first whatever the machine's byte order: 256 in two bytes becomes 0x00,
// 0x01.
void imageMetadataAppendLE(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

// An icon directory whose entries are PNG files.
std::optional<Data> imageMetadataIconFile(const std::vector<QImage>& pictures) {
    // The pictures are encoded before anything is written, because each directory entry states the
    // length and position of its PNG data.
    std::vector<QByteArray> pngs;
    for (const auto& picture : pictures) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG")) return std::nullopt;
        pngs.push_back(std::move(png));
    }
    QByteArray out;
    imageMetadataAppendLE(out, 0, 2);
    // Type 1 means icon. Together with the reserved zero it forms the signature that
    // imageMetadataRasterType knows as an ICO file.
    imageMetadataAppendLE(out, 1, 2);
    imageMetadataAppendLE(out, std::uint32_t(pictures.size()), 2);
    // The data starts after a 6-byte header and 16 bytes per entry. With two pictures the first
    // PNG is at 6 + 32 = 38, and if it takes 500 bytes the second is at 538.
    std::uint32_t offset = 6 + 16 * std::uint32_t(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // A side of 256 or more is written as 0, as the format wants.
        out.append(char(pictures[i].width() >= 256 ? 0 : pictures[i].width()));
        out.append(char(pictures[i].height() >= 256 ? 0 : pictures[i].height()));
        imageMetadataAppendLE(out, 0, 2);  // no palette, reserved
        imageMetadataAppendLE(out, 1, 2);  // colour planes
        // Bits per pixel, which holds because every branch of imageMetadataMakeIcon supplies
        // ARGB32 pictures.
        imageMetadataAppendLE(out, 32, 2);
        imageMetadataAppendLE(out, std::uint32_t(pngs[i].size()), 4);
        imageMetadataAppendLE(out, offset, 4);
        offset += std::uint32_t(pngs[i].size());
    }
    for (const auto& png : pngs) out.append(png);
    return Data(reinterpret_cast<const std::uint8_t*>(out.constData()), reinterpret_cast<const std::uint8_t*>(out.constData()) + out.size());
}

Result<Data> imageMetadataMakeIcon(const Data& data, const std::optional<std::vector<double>>& lengths) {
    if (lengths) {
        if (lengths->empty() || lengths->size() > std::size_t(kImageMetadataMaximumFrames))
            return imageMetadataRefusal("An icon needs between 1 and 64 side lengths.");
        // The range test is negated so that NaN, which fails both comparisons, is refused as well.
        // The rounding below therefore yields 1 to 1024.
        for (double length : *lengths)
            if (!(length >= 1 && length <= kImageMetadataMaximumLength)) return imageMetadataRefusal("An icon side length is out of range.");
    }
    auto decoded = imageMetadataDecode(data);
    if (!decoded) return decoded.error();
    std::vector<QImage> pictures;
    if (decoded->svg) {
        if (!lengths) return data;
        QSvgRenderer renderer(imageMetadataBytes(data));
        for (double length : *lengths) {
            const int side = int(std::lround(length));
            QImage picture(side, side, QImage::Format_ARGB32);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            // Without this a drawing that is not square would be stretched to fill the picture.
            renderer.setAspectRatioMode(Qt::KeepAspectRatio);
            renderer.render(&painter);
            // Painting must end before the picture is moved away, as the painter still refers to
            // it.
            painter.end();
            pictures.push_back(std::move(picture));
        }
    } else if (!lengths) {
        for (const auto& frame : decoded->frames) pictures.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    } else {
        for (double length : *lengths) {
            const int side = int(std::lround(length));
            pictures.push_back(imageMetadataSquare(imageMetadataSourceFor(decoded->frames, side), side));
        }
    }
    auto icon = imageMetadataIconFile(pictures);
    if (!icon) return makeWebEngineError(WebEngineError::Unknown, "The icon file could not be written.");
    return std::move(*icon);
}

}  // namespace

void getImageTypeAndAvailableSizes(
    WebView&, const Data& imageData,
    std::function<void(std::optional<std::string>, std::optional<std::vector<imaging::Size>>, std::optional<Error>)> completion) {
    // Decoding here, not in the posted block, means the block needs no reference to the caller's
    // data.
    auto decoded = imageMetadataDecode(imageData);
    dispatch::Queue::main()->async([completion = std::move(completion), decoded = std::move(decoded)] {
        if (!decoded) return completion(std::nullopt, std::nullopt, decoded.error());
        // For SVG this list is present but empty, which differs from a failure, where no list is
        // passed.
        std::vector<imaging::Size> sizes;
        for (const auto& frame : decoded->frames) sizes.push_back({double(frame.width()), double(frame.height())});
        completion(decoded->type, std::move(sizes), std::nullopt);
    });
}

void createIconDataFromImageData(WebView&, const Data& imageData, std::optional<std::vector<double>> sideLengths,
                                 std::function<void(std::optional<Data>, std::optional<Error>)> completion) {
    auto icon = imageMetadataMakeIcon(imageData, sideLengths);
    dispatch::Queue::main()->async([completion = std::move(completion), icon = std::move(icon)] {
        if (!icon) return completion(std::nullopt, icon.error());
        completion(*icon, std::nullopt);
    });
}

}  // namespace outside::webengine
