// Encoding and decoding through Qt's image codecs. QImage needs no application object or
// window system for this; the formats it knows are built in or come as codec plug-ins.
#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "Outside/Imaging/Image.h"

namespace outside::imaging {

namespace {

// An invalid or zero-sized bitmap becomes a null QImage, which encode turns into no data. The
// validity check matters because QImage reads height rows of width * 4 bytes straight from the
// vector: 3 x 2 pixels need 24 bytes.
QImage toQImage(const Bitmap& bitmap) {
    if (!bitmap.valid() || bitmap.width == 0 || bitmap.height == 0) return {};
    QImage image(bitmap.rgba.data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888);
    return image.copy();  // own the pixels: the bitmap may go before the image
}

// A quality of -1 leaves the choice to Qt's codec. The buffer writes into bytes, so bytes must
// outlive it.
std::optional<Data> encode(const QImage& image, const char* format, int quality) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality)) return std::nullopt;
    return Data(bytes.begin(), bytes.end());
}

}  // namespace

std::optional<Data> encodePNG(const Bitmap& bitmap) { return encode(toQImage(bitmap), "PNG", -1); }

std::optional<Data> encodeJPEG(const Bitmap& bitmap, double quality) {
    QImage image = toQImage(bitmap);
    if (image.isNull()) return std::nullopt;
    // Out-of-range qualities are clamped and the fraction is cut off: 0.855 gives 85, 1.7 gives
    // 100.
    return encode(image.convertToFormat(QImage::Format_RGB888), "JPEG", static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100));
}

std::optional<Bitmap> decodeBitmap(const Data& encoded) {
    if (encoded.empty()) return std::nullopt;
    QImage image;
    if (!image.loadFromData(encoded.data(), static_cast<int>(encoded.size()))) return std::nullopt;
    Bitmap bitmap;
    bitmap.width = image.width();
    bitmap.height = image.height();
    // Asked of the image as decoded, because the RGBA8888 copy made below has an alpha channel
    // whatever the source had. Grey pictures with alpha therefore count as rgb.
    bitmap.hasAlpha = image.hasAlphaChannel();
    bitmap.colorModel = image.isGrayscale() && !image.hasAlphaChannel() ? ColorModel::monochrome : ColorModel::rgb;
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    bitmap.rgba.resize(std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4);
    for (int y = 0; y < bitmap.height; ++y) {
        const uchar* line = rgba.constScanLine(y);
        // Row y starts at y * width * 4: with width 3, row 2 starts at byte 24.
        std::copy(line, line + std::size_t(bitmap.width) * 4, bitmap.rgba.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(bitmap.width) * 4));
    }
    return bitmap;
}

std::vector<std::string> decodableTypes() {
    std::vector<std::string> types;
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) types.push_back(type.toStdString());
    return types;
}

}  // namespace outside::imaging
