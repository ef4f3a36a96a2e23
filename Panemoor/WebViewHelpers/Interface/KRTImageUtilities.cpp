/*
 * Turns images into thumbnails, resized copies, silhouettes and encoded files, and decides which
 * pictures are usable. The pixel operations start from the decoded bitmap and report a missing one
 * as null or false, except flatImage, which hands the picture back. Scaled results are converted
 * from premultiplied alpha before they become images. Reading list data is the square thumbnail
 * encoded as PNG.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

#include <algorithm>
#include <cmath>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/FileSystem.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"

namespace im = outside::imaging;

const std::set<std::string>& KRTImageUtilities::lumora_PlexImageTypes() {
    // The decoder's list is turned into a set once, by the initialiser; later calls return the
    // same set.
    static const std::set<std::string> types = [] {
        auto list = im::decodableTypes();
        return std::set<std::string>(list.begin(), list.end());
    }();
    return types;
}

const std::set<std::string>& KRTImageUtilities::lumora_supportedBackgroundImageTypes() {
    static const std::set<std::string> types = {"image/png", "image/jpeg", "image/gif", "image/tiff", "image/webp", "image/heic", "image/heif"};
    return types;
}

std::shared_ptr<im::ImageSource> KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(const std::optional<outside::URL>& url) {
    if (!url) return nullptr;
    auto source = im::ImageSource::withURL(*url);
    if (!source || !lumora_supportedBackgroundImageTypes().contains(source->type())) return nullptr;
    return source;
}

// Refuses an empty path or an image without a bitmap before any encoding. A missing or non-numeric
// quality leaves 0.9 in force, and the file is touched only after encoding has succeeded.
bool KRTImageUtilities::savePlexImage(const im::Image& image, const std::filesystem::path& file, const outside::Value& options) {
    const im::Bitmap* bitmap = image.decodedBitmap();
    if (!bitmap || file.empty()) return false;
    double quality = 0.9;
    if (options.isDictionary())
        if (const outside::Value* q = options.find("LossyCompressionQuality"); q && q->isNumber()) quality = q->asDouble().value_or(quality);
    auto jpeg = im::encodeJPEG(*bitmap, quality);
    if (!jpeg) return false;
    return outside::writeFileAtomically(file, *jpeg, 0644).ok();
}

im::ImagePtr KRTImageUtilities::squareThumbnailImageFromImage(const im::Image& image, double thumbnailWidthInPixels) {
    const im::Bitmap* bitmap = image.decodedBitmap();
    // The fraction is dropped: 192.7 gives a side of 192, while 0.5 gives 0 and is refused below.
    int side = std::isfinite(thumbnailWidthInPixels) && thumbnailWidthInPixels < 1e5 ? static_cast<int>(thumbnailWidthInPixels) : 0;
    if (!bitmap || side < 1 || bitmap->width == 0 || bitmap->height == 0) return nullptr;
    int w = bitmap->width, h = bitmap->height, crop = std::min(w, h);
    // Half of the excess length is cut from the start of the longer side. A 300 by 200 bitmap is
    // cropped to 200 by 200 from x = 50, y = 0; with a width of 301 the offset is still 50 and the
    // odd column is lost at the far end.
    im::Bitmap square = im::cropped(*bitmap, w > h ? (w - h) / 2 : 0, h > w ? (h - w) / 2 : 0, crop, crop);
    return im::Image::withBitmap(im::unpremultiplied(im::drawScaled(square, side, side)));
}

im::ImagePtr KRTImageUtilities::flatImage(const im::Image& image, const KRTColor& color) {
    // Destination-in keeps the colour only as far as the image drawn over it is opaque, which
    // leaves the silhouette.
    if (auto flat = _lumora_imageWithBackgroundColor(image, color, im::CompositingOperation::destinationIn)) return flat;
    // Without a bitmap (an SVG alone) the same picture comes back.
    return std::make_shared<im::Image>(image.size(), image.representations());
}

// A null pointer counts as an image without a bitmap, so two nulls are not equal. Point sizes are
// not compared.
bool KRTImageUtilities::image(const im::Image* image, const im::Image* isEqualToImage) {
    const im::Bitmap* a = image ? image->decodedBitmap() : nullptr;
    const im::Bitmap* b = isEqualToImage ? isEqualToImage->decodedBitmap() : nullptr;
    return a && b && *a == *b;
}

// A size that already fits is returned unchanged, so small images are not enlarged. Otherwise the
// smaller ratio wins, so that both sides fit: 400 by 300 into 100 by 100 scales by 0.25 to 100 by
// 75.
im::Size KRTImageUtilities::imageSizeScalingSize(im::Size s, im::Size b) {
    if (s.width <= b.width && s.height <= b.height) return s;
    double scale = std::min(b.width / s.width, b.height / s.height);
    return {s.width * scale, s.height * scale};
}

im::ImagePtr KRTImageUtilities::resizedImage(const im::ImagePtr& image, im::Size size) {
    if (!image) return nullptr;
    // Tested before the bitmap is looked at, so an image without one is still returned when its
    // size matches. The caller then shares the same object rather than a copy.
    if (image->size() == size) return image;
    const im::Bitmap* bitmap = image->decodedBitmap();
    // The range is checked before the cast because converting a double that an int cannot hold is
    // undefined. Zero marks an unusable dimension; 50.8 becomes 50. Width and height are applied
    // independently, so the proportions follow the requested size.
    auto pixels = [](double v) { return std::isfinite(v) && v > 0 && v < 1e5 ? static_cast<int>(v) : 0; };
    int w = pixels(size.width), h = pixels(size.height);
    if (!bitmap || w == 0 || h == 0) return nullptr;
    return im::Image::withBitmap(im::unpremultiplied(im::drawScaled(*bitmap, w, h)));
}

std::optional<outside::Data> KRTImageUtilities::readingListThumbnailDataFromImage(const im::Image& image) {
    auto thumbnail = squareThumbnailImageFromImage(image, 192);
    if (!thumbnail) return std::nullopt;
    return lumora_pngData(*thumbnail);
}

bool KRTImageUtilities::isDisplayableImage(const im::Image* image, im::Size r) {
    if (!image) return false;
    im::Size s = image->size();
    // Only an image too small in both dimensions fails here. Against a required 100 by 100, an
    // image of 200 by 50 passes this test but fails the next, as 50 / 200 is 0.25; 200 by 70 gives
    // 0.35 and is accepted.
    if (s.width < r.width && s.height < r.height) return false;
    double longest = std::max(s.width, s.height);
    return longest > 0 && std::min(s.width, s.height) / longest > 0.3;
}

namespace {

// The dot keeps a kind ending in "phone" from matching "phonebook" while still matching
// "phone.compact". The length test comes first so that the character after the prefix exists.
bool conformsTo(const std::string& type, std::string_view kind) {
    return type == kind || (type.size() > kind.size() && type.starts_with(kind) && type[kind.size()] == '.');
}

}  // namespace

im::ImagePtr KRTImageUtilities::relaywiseIconForDeviceType(const std::string& deviceType) {
    static constexpr std::pair<const char*, const char*> kTemplates[] = {
        {KRTDeviceTypePortableComputer, "portable-computer"}, {KRTDeviceTypeDesktopComputer, "desktop-computer"},
        {KRTDeviceTypeWatch, "watch"},                          {KRTDeviceTypePhone, "phone"},
        {KRTDeviceTypePortableMediaPlayer, "phone"},            {KRTDeviceTypeTablet, "tablet"},
    };
    const char* name = "generic-device";
    // The first match wins. No kind in the table extends another by a dot, so the order of the
    // rows does not matter; a new row that does so must come before the more general one.
    if (!deviceType.empty())
        for (const auto& [kind, file] : kTemplates)
            if (conformsTo(deviceType, kind)) {
                name = file;
                break;
            }
    auto bundle = outside::Bundle::named("Panemoor");
    if (!bundle) return nullptr;
    auto source = bundle->dataForResource(name, "svg", "DeviceIcons");
    if (!source) return nullptr;
    auto image = std::make_shared<im::Image>(im::Size{32, 32},
                                             std::vector<im::Representation>{im::Representation::ofSVG(std::string(source->begin(), source->end()), 32, 32)});
    return image;
}
