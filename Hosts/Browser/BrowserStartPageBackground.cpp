#include "Hosts/Browser/BrowserStartPageBackground.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace fs = std::filesystem;
namespace imaging = outside::imaging;

namespace lumora::browser {

namespace {

constexpr const char* kErrorDomain = "com.zantic.Lumora.StartPageBackground";
enum ErrorCode : std::int64_t { unreadable = 1, notAPicture = 2, damaged = 3, tooLarge = 4, notStored = 5, badSize = 6 };

// The symbol of the profile's generated background.
constexpr const char* kProfileSymbol = "person.lanyardcard.fill";
constexpr int kLargestWindowEdge = 16384;
// The largest file the decoder reads.
constexpr std::uintmax_t kLargestFile = 256u << 20;

outside::Error failure(ErrorCode code, std::string message) { return outside::Error::withDescription(kErrorDomain, code, std::move(message)); }

std::string quoted(const fs::path& file) { return "\u201C" + file.filename().string() + "\u201D"; }

// Whether a JPEG stream holds all of its picture: its segments and scans lead, marker by
// marker, to the end-of-image marker. The decoder paints the missing part of a cut file grey
// without a word, where a cut PNG fails.
bool jpegIsWhole(const outside::Data& bytes) {
    const std::size_t n = bytes.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    std::size_t at = 2;
    while (at + 1 < n) {
        if (bytes[at] != 0xFF) return false;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill bytes before a marker
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (at + 1 >= n) return false;
        const std::size_t length = (std::size_t(bytes[at]) << 8) | bytes[at + 1];
        if (length < 2 || at + length > n) return false;
        at += length;
        if (marker != 0xDA) continue;
        // The scan's coded data: a 0xFF in it is stuffed (0x00) or a restart marker; anything
        // else ends the scan.
        while (at + 1 < n && !(bytes[at] == 0xFF && bytes[at + 1] != 0x00 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7))) ++at;
    }
    return false;
}

// The centred part of `source` with the window's proportions, scaled to the window.
imaging::Bitmap coverWindow(const imaging::Bitmap& source, int width, int height) {
    int cropWidth = source.width;
    int cropHeight = source.height;
    if (std::int64_t(source.width) * height > std::int64_t(source.height) * width)
        cropWidth = std::max(1, int(std::int64_t(source.height) * width / height));
    else
        cropHeight = std::max(1, int(std::int64_t(source.width) * height / width));
    const imaging::Bitmap part =
        (cropWidth == source.width && cropHeight == source.height)
            ? source
            : imaging::cropped(source, (source.width - cropWidth) / 2, (source.height - cropHeight) / 2, cropWidth, cropHeight);
    if (part.width == width && part.height == height) return part;
    imaging::Bitmap scaled = imaging::drawScaled(part, width, height);
    return part.hasAlpha ? imaging::unpremultiplied(scaled) : scaled;
}

// `tile` repeated from the top left over the window.
imaging::Bitmap tileWindow(const imaging::Bitmap& tile, int width, int height) {
    imaging::Bitmap out;
    out.width = width;
    out.height = height;
    out.hasAlpha = tile.hasAlpha;
    out.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = tile.pixel(0, y % tile.height);
        std::uint8_t* to = out.pixel(0, y);
        for (int x = 0; x < width; x += tile.width) {
            const int run = std::min(tile.width, width - x);
            std::memcpy(to + std::size_t(x) * 4, row, std::size_t(run) * 4);
        }
    }
    return out;
}

StartPageBackground finished(imaging::Bitmap bitmap, bool chosen) {
    StartPageBackground background;
    background.image = imaging::Image::withBitmap(std::move(bitmap));
    background.appearanceName = std::string(backgroundimages::appearanceNameForLuminance(KRTComputeAverageLuminance(background.image.get())));
    background.chosen = chosen;
    return background;
}

outside::Result<StartPageBackground> generatedBackground(int width, int height) {
    auto tile = backgroundimages::drawGeneratedProfileTile(kProfileSymbol, KRTStartPageBackgroundManager::presetIconColorForSymbol(kProfileSymbol));
    const imaging::Bitmap* bitmap = tile ? tile->decodedBitmap() : nullptr;
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return failure(notStored, "The profile background could not be drawn.");
    return finished(tileWindow(*bitmap, width, height), false);
}

// Opens a picture for decoding: a message naming the file and what is wrong with it when it
// cannot be, so nothing over the pixel cap is ever decoded.
outside::Result<std::shared_ptr<imaging::ImageSource>> openPicture(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        const int code = ec ? ec.value() : (fs::exists(file, ec) ? EISDIR : ENOENT);
        return failure(unreadable, "The picture " + quoted(file) + " could not be read: " + std::strerror(code) + ".");
    }
    if (::access(file.c_str(), R_OK) != 0) {
        const int code = errno;
        return failure(unreadable, "The picture " + quoted(file) + " could not be read: " + std::strerror(code) + ".");
    }
    if (const auto bytes = fs::file_size(file, ec); !ec && bytes > kLargestFile)
        return failure(tooLarge, "The picture " + quoted(file) + " is too large: " + std::to_string(bytes >> 20) + " MiB, more than " +
                                     std::to_string(kLargestFile >> 20) + " MiB.");
    auto url = outside::URL::fileURL(fs::absolute(file, ec));
    auto source = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(url);
    if (!source) return failure(notAPicture, quoted(file) + " is not a picture the start page can show (PNG, JPEG, GIF, TIFF, WebP or HEIC).");
    const auto size = source->pixelSize();
    if (!size || size->width <= 0 || size->height <= 0) return failure(damaged, "The picture " + quoted(file) + " is damaged.");
    if (source->type() == "image/jpeg") {
        const auto bytes = outside::readFile(file, kLargestFile);
        if (!bytes || !jpegIsWhole(*bytes)) return failure(damaged, "The picture " + quoted(file) + " is damaged.");
    }
    if (size->width * size->height > double(imaging::ImageSource::kLargestPixelCount))
        return failure(tooLarge, "The picture " + quoted(file) + " is too large: " + std::to_string(std::int64_t(size->width)) + " x " +
                                     std::to_string(std::int64_t(size->height)) + " pixels, more than " +
                                     std::to_string(imaging::ImageSource::kLargestPixelCount) + " in all.");
    return source;
}

}  // namespace

fs::path startPageBackgroundFile(const fs::path& profile) { return profile / "StartPageBackground" / "Background.heic"; }

outside::Status chooseStartPageBackground(const fs::path& profile, const fs::path& imageFile) {
    auto source = openPicture(imageFile);
    if (!source) return source.error();
    KRTCGImage decoded = KRTCGImage::fromImage((*source)->image().get());
    if (!decoded) return failure(damaged, "The picture " + quoted(imageFile) + " is damaged.");
    // Upright, then thresholded so that text over it stays readable, as the start page shows it.
    decoded = KRTStartPageBackgroundManager::normalizeImage(decoded, {});
    std::string appearanceName;
    double luminance = 0;
    const KRTCGImage processed = KRTStartPageBackgroundManager::assignImage(
        KRTStartPageBackgroundManager::analyzeImageAndThresholdIfNecessary(decoded, {}, 0, appearanceName, &luminance), decoded);

    const fs::path destination = startPageBackgroundFile(profile);
    if (auto made = outside::createDirectories(destination.parent_path(), outside::kOwnerOnlyDirectoryMode); !made) return made.error();
    std::error_code ec;
    auto sourceURL = outside::URL::fileURL(fs::absolute(imageFile, ec));
    auto destinationURL = outside::URL::fileURL(destination);
    if (!destinationURL || !backgroundimages::writeBackgroundImageFile(*processed.image(), luminance, false, sourceURL, *destinationURL, {}))
        return failure(notStored, "The background could not be stored in the profile.");
    return outside::Status();
}

outside::Result<StartPageBackground> loadStartPageBackground(const fs::path& profile, int width, int height) {
    if (width < 1 || height < 1 || width > kLargestWindowEdge || height > kLargestWindowEdge)
        return failure(badSize, "A window of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has no background.");
    const fs::path file = startPageBackgroundFile(profile);
    std::error_code ec;
    if (fs::exists(file, ec)) {
        // A stored file that no longer decodes (damaged on disk) shows the profile's own.
        if (auto source = openPicture(file)) {
            if (auto image = (*source)->image()) {
                if (const imaging::Bitmap* bitmap = image->decodedBitmap(); bitmap && bitmap->width > 0 && bitmap->height > 0)
                    return finished(coverWindow(*bitmap, width, height), true);
            }
        }
    }
    return generatedBackground(width, height);
}

}  // namespace lumora::browser
