/*
 * Wraps the encoded bytes in a Qt buffer and asks the image reader for the size alone, turning
 * each failure into an empty result.
 */
#include "Outside/Imaging/EncodedImageSize.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace outside::imaging {

std::optional<Size> encodedPixelSize(const Data& encoded) {
    if (encoded.empty()) return std::nullopt;
    // fromRawData does not copy: `encoded` must stay alive and unchanged while the reader works.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    // Only the header is read: size() never decodes pixels.
    const QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    return Size{double(size.width()), double(size.height())};
}

}  // namespace outside::imaging
