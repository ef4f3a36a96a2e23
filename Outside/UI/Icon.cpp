/*
 * Turns an icon request into pixels at a descriptor's pixel size. ApplicationIcon asks an icon
 * service first and decodes a file itself when the answer names one without a bitmap; TypeIcon
 * looks its image up by type. Where pixels are drawn here, rendered() sizes and draws the image,
 * fromImaging() repacks its pixels and imageOf() adds the size in points. A step that fails hands
 * an empty optional back to its caller.
 */
#include "Outside/UI/Icon.h"

#include <cmath>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"

namespace outside::ui {

using desktop::IconBitmap;

namespace {

// A file larger than this is no icon.
constexpr std::uintmax_t kLargestIconFile = 8u << 20;

std::optional<IconBitmap> fromImaging(const imaging::Bitmap& straight) {
    // The size is tested before reserve(), where a negative one cast to size_t would ask for a
    // huge buffer.
    if (!straight.valid() || straight.width <= 0 || straight.height <= 0) return std::nullopt;
    IconBitmap out{straight.width, straight.height, {}};
    out.pixels.reserve(std::size_t(straight.width) * std::size_t(straight.height));
    for (int y = 0; y < straight.height; ++y)
        for (int x = 0; x < straight.width; ++x) {
            const std::uint8_t* p = straight.pixel(x, y);
            // The first byte lands in the top eight bits and the fourth in the lowest: 0x11, 0x22,
            // 0x33, 0x44 become 0x11223344.
            out.pixels.push_back(std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
        }
    return out;
}

// The image drawn into the descriptor's pixels; none for an empty size.
std::optional<IconBitmap> rendered(const imaging::Image& image, const IconImageDescriptor& descriptor) {
    // Rounded to the nearest pixel: 16.5 points at scale 1.5 are 24.75, so 25 pixels. A tiny size
    // can round to 0, which gives no image.
    const int width = int(std::lround(descriptor.pointWidth * descriptor.scale));
    const int height = int(std::lround(descriptor.pointHeight * descriptor.scale));
    if (width <= 0 || height <= 0) return std::nullopt;
    auto drawn = image.render(width, height);
    if (!drawn) return std::nullopt;
    return fromImaging(imaging::unpremultiplied(*drawn));
}

std::optional<IconBitmap> decodedFile(const std::filesystem::path& file, const IconImageDescriptor& descriptor) {
    auto bytes = readFile(file, kLargestIconFile);
    if (!bytes.ok()) return std::nullopt;
    imaging::ImagePtr image;
    if (file.extension() == ".svg") {
        // The SVG gets its size in points; the scale comes in only when rendered() asks for
        // pixels.
        image = std::make_shared<imaging::Image>(imaging::Size{descriptor.pointWidth, descriptor.pointHeight},
                                                 std::vector<imaging::Representation>{imaging::Representation::ofSVG(std::string(bytes->begin(), bytes->end()))});
    } else {
        image = imaging::Image::withData(std::move(*bytes));
    }
    return image ? rendered(*image, descriptor) : std::nullopt;
}

IconImage imageOf(IconBitmap bitmap, const IconImageDescriptor& descriptor, std::filesystem::path file = {}) {
    IconImage image;
    image.file = std::move(file);
    image.bitmap = std::move(bitmap);
    image.pointWidth = descriptor.pointWidth;
    image.pointHeight = descriptor.pointHeight;
    return image;
}

class ApplicationIcon final : public Icon {
public:
    ApplicationIcon(std::string bundleIdentifier, std::shared_ptr<const ApplicationIconService> service)
        : bundleIdentifier_(std::move(bundleIdentifier)), service_(std::move(service)) {}

    std::optional<IconImage> prepareImage(const IconImageDescriptor& descriptor) const override {
        // Created at the first call and shared by all application icons from then on.
        static const std::shared_ptr<const ApplicationIconService> desktopService = ApplicationIconService::desktop();
        const auto& service = service_ ? service_ : desktopService;
        auto answer = service->prepareImage(bundleIdentifier_, descriptor);
        if (!answer) return std::nullopt;
        // A bitmap from the service is passed on as it is, without a check against the
        // descriptor's size.
        if (answer->bitmap) return answer;
        if (answer->file.empty()) return answer;
        auto decoded = decodedFile(answer->file, descriptor);
        // A file that does not decode still gives an image, with its path and point size but no
        // bitmap, so callers must test the bitmap before using it.
        if (!decoded) return IconImage{answer->file, std::nullopt, descriptor.pointWidth, descriptor.pointHeight};
        return imageOf(std::move(*decoded), descriptor, answer->file);
    }
    const std::string& identifier() const override { return bundleIdentifier_; }
    bool isType() const override { return false; }

private:
    std::string bundleIdentifier_;
    std::shared_ptr<const ApplicationIconService> service_;
};

class TypeIcon final : public Icon {
public:
    explicit TypeIcon(std::string typeIdentifier) : typeIdentifier_(std::move(typeIdentifier)) {}

    std::optional<IconImage> prepareImage(const IconImageDescriptor& descriptor) const override {
        // Looked up again at each call; nothing is kept between calls.
        auto image = imaging::iconForType(typeIdentifier_);
        if (!image) return std::nullopt;
        auto drawn = rendered(*image, descriptor);
        if (!drawn) return std::nullopt;
        return imageOf(std::move(*drawn), descriptor);
    }
    const std::string& identifier() const override { return typeIdentifier_; }
    bool isType() const override { return true; }

private:
    std::string typeIdentifier_;
};

}  // namespace

std::shared_ptr<const Icon> Icon::application(std::string bundleIdentifier, std::shared_ptr<const ApplicationIconService> service) {
    // A null service is stored as null and replaced by the desktop's only when an image is
    // prepared.
    return std::make_shared<ApplicationIcon>(std::move(bundleIdentifier), std::move(service));
}

std::shared_ptr<const Icon> Icon::type(std::string typeIdentifier) { return std::make_shared<TypeIcon>(std::move(typeIdentifier)); }

}  // namespace outside::ui
