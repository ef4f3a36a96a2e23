#include "Outside/Imaging/ImageSource.h"

#include <QImageReader>
#include <QString>

#include "Outside/Base/FileSystem.h"

namespace outside::imaging {

namespace {

// Qt names formats by their usual file extension; media types use the format's own name.
std::string mediaTypeOfFormat(std::string format) {
    if (format == "jpg") format = "jpeg";
    if (format == "tif") format = "tiff";
    if (format == "svg") format = "svg+xml";
    return "image/" + format;
}

// A larger file is no picture a background or an icon is made from.
constexpr std::size_t kLargestImageFile = 256u << 20;

}  // namespace

std::shared_ptr<ImageSource> ImageSource::withURL(const URL& fileURL) {
    if (!fileURL.isFileURL()) return nullptr;
    auto path = fileURL.filePath();
    if (!path) return nullptr;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return nullptr;
    QImageReader reader(QString::fromStdString(path->string()));
    reader.setDecideFormatFromContent(true);
    QByteArray format = reader.format();
    if (format.isEmpty()) return nullptr;
    return std::make_shared<ImageSource>(*path, mediaTypeOfFormat(format.toLower().toStdString()));
}

ImagePtr ImageSource::image() const {
    auto bytes = readFile(path_, kLargestImageFile);
    return bytes ? Image::withData(*bytes) : nullptr;
}

}  // namespace outside::imaging
