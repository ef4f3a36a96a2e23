/*
 * Finds the offered background images, reads each one's luminance from its name and hands out
 * thumbnails by index. Construction sets up the queues and starts one listing on the loading
 * queue, whose result is published on the main queue. Until then thumbnail requests are parked;
 * publishing replays them and then posts the update notification. A thumbnail is looked for in
 * memory, then on the loading queue beside the image, in the disk cache, and last by decoding.
 * Indices tie the list, the parked requests and the memory cache together, so the list must keep
 * its order once published.
 */
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundImagesDataSource.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/StartPage/Background/_KRTDesktopPictures.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace fs = std::filesystem;
namespace dispatch = outside::dispatch;
namespace im = outside::imaging;

namespace {

constexpr const char* kThumbnailSizeKey = "ShowBackgroundImageThumbnailSize";
constexpr std::int64_t kDefaultThumbnailSize = 512;

struct DesktopPictures {
    std::mutex lock;
    std::optional<fs::path> directory;
};
// Shared by the whole process and guarded by its lock, because the loading queue reads the
// directory while a test may set it from another thread.
DesktopPictures& desktopPictures() {
    static DesktopPictures d;
    return d;
}
}  // namespace

// Returns a copy made under the lock, so callers can walk the directory without holding it.
fs::path krt_start_page_background::desktopPicturesDirectory() {
    std::lock_guard guard(desktopPictures().lock);
    return desktopPictures().directory.value_or("/usr/share/backgrounds");
}

namespace {

using krt_start_page_background::desktopPicturesDirectory;

// A URL that is no file URL gives an empty path, which the callers treat as a name without parts.
fs::path pathOf(const outside::URL& url) { return url.filePath().value_or(fs::path()); }

// Matches the extension exactly, case included, and does not descend into subfolders. A missing or
// unreadable folder gives an empty list, and an error midway ends the walk with what was found so
// far.
std::vector<outside::URL> filesWithExtension(const fs::path& directory, const std::string& extension) {
    std::vector<outside::URL> urls;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == extension)
            if (auto url = outside::URL::fileURL(it->path())) urls.push_back(*url);
    // directory_iterator promises no order, so sorting makes the result repeatable.
    std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.absoluteString() < b.absoluteString(); });
    return urls;
}

// The decoded bitmap scaled so that its longer side is at most `maximum` pixels.
KRTCGImage scaledDown(const im::Bitmap& bitmap, std::int64_t maximum) {
    const int longest = std::max(bitmap.width, bitmap.height);
    if (longest <= maximum) return KRTCGImage(bitmap);
    // With a maximum of 512, 4000 x 3000 gives a scale of 0.128 and so 512 x 384. The lower bound
    // of 1 keeps a very thin image from losing a side: a height of 2 would otherwise round to 0.
    const double scale = double(maximum) / longest;
    const int width = std::max(1, int(bitmap.width * scale + 0.5)), height = std::max(1, int(bitmap.height * scale + 0.5));
    return KRTCGImage(im::unpremultiplied(im::drawScaled(bitmap, width, height)));
}

}  // namespace

// Read when a listing runs, so it must be set before the data source is made; an empty value
// brings back the default directory.
void KRTStartPageBackgroundImagesDataSource::setDesktopPicturesDirectoryForTesting(std::optional<fs::path> directory) {
    std::lock_guard guard(desktopPictures().lock);
    desktopPictures().directory = std::move(directory);
}

// "Sky.600.heic" has the stem "Sky.600", whose own extension ".600" gives 600 / 1000 = 0.6.
// "Sky.heic" leaves no second extension and gives 0, the value analyzeImageAndThresholdIfNecessary
// takes as not yet measured.
double KRTStartPageBackgroundImagesDataSource::luminanceFromFileURL(const outside::URL& url) {
    const fs::path stem = pathOf(url).stem();
    const std::string extension = stem.extension().string();
    if (extension.size() < 2) return 0;
    // strtod in the C locale: the decimal separator is always '.'.
    const std::string digits = extension.substr(1);
    char* end = nullptr;
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    const double value = c ? strtod_l(digits.c_str(), &end, c) : std::strtod(digits.c_str(), &end);
    if (c) freelocale(c);
    // strtod leaves `end` at the start when it could read no number, as in "Sky.blue.heic".
    if (end == digits.c_str()) return 0;
    return value / 1000;
}

std::shared_ptr<KRTStartPageBackgroundImagesDataSource> KRTStartPageBackgroundImagesDataSource::initWithBundle(const outside::Bundle& bundle,
                                                                                                              const outside::URL& localCachesDirectory) {
    const fs::path folder = bundle.resourcePath() / "Background Images";
    auto urls = filesWithExtension(folder, ".heic");
    auto pngs = filesWithExtension(folder, ".png");
    // This order does not last: initWithBuiltInImageURLs sorts the joined list by URL text, which
    // mixes the two kinds.
    urls.insert(urls.end(), pngs.begin(), pngs.end());
    return initWithBuiltInImageURLs(std::move(urls), localCachesDirectory);
}

std::shared_ptr<KRTStartPageBackgroundImagesDataSource> KRTStartPageBackgroundImagesDataSource::initWithBuiltInImageURLs(
    std::vector<outside::URL> urls, const outside::URL& localCachesDirectory) {
    auto self = std::make_shared<KRTStartPageBackgroundImagesDataSource>();
    self->_imageLoadingQueue = dispatch::Queue::makeSerial("com.zantic.Lumora.KRTStartPageBackgroundImagesDataSource.Loading", dispatch::QoS::UserInitiated);
    self->_imageSavingQueue = dispatch::Queue::makeSerial("com.zantic.Lumora.KRTStartPageBackgroundImagesDataSource.Saving", dispatch::QoS::Background);
    // An engaged map, even an empty one, means that the list is not ready;
    // imageThumbnailWithItemIndex tests just that.
    self->_pendingImageThumbnailRequests.emplace();
    self->_thumbnailsPath = pathOf(localCachesDirectory) / "StartPage" / "BackgroundThumbnails";
    // Left unset when there are no built-in images, which makes start() turn to the desktop
    // pictures.
    if (!urls.empty()) {
        std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.absoluteString() < b.absoluteString(); });
        self->_defaultImageURLs = std::move(urls);
    }
    // Must come last: it uses the loading queue and the built-in list, and weak_from_this() works
    // only once make_shared has given the object an owner.
    self->start();
    return self;
}

void KRTStartPageBackgroundImagesDataSource::start() {
    // The built-in list is copied into the block, so the loading queue touches no member; the weak
    // pointer lets the data source go away while the listing runs.
    _imageLoadingQueue->async([weak = weak_from_this(), defaults = _defaultImageURLs] {
        std::vector<outside::URL> list = defaults.value_or(std::vector<outside::URL>{});
        if (list.empty()) {
            const fs::path directory = desktopPicturesDirectory();
            std::error_code ec;
            fs::directory_iterator it(directory, ec);
            // A failed listing is logged but still published as an empty list, so that parked
            // requests get their answer.
            if (ec) {
                KRTOSLogStartPage().error("Unable to read background images from primary or fallback path: {}", {outside::log::Pub(lumora_privacyPreservingDescription(outside::posixError(ec.value(), "opendir", directory)))});
            }
            for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                auto url = outside::URL::fileURL(it->path());
                // Keeps just the entries an image source can be made for, so other files in the
                // directory take up no index.
                if (url && KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(*url)) list.push_back(*url);
            }
        }
        dispatch::Queue::main()->async([weak, list] {
            auto self = weak.lock();
            if (!self) return;
            std::vector<KRTStartPageBackgroundImageDescription> descriptions;
            for (const auto& url : list) descriptions.emplace_back(url, luminanceFromFileURL(url));
            self->_imageURLsWithLuminance = std::move(descriptions);
            // The order matters: the list is in place first, then the map is taken out and reset,
            // and only then are the requests replayed. With the map still engaged, each replayed
            // request would be parked again.
            auto pending = std::move(*self->_pendingImageThumbnailRequests);
            self->_pendingImageThumbnailRequests.reset();
            for (auto& [index, completion] : pending) self->imageThumbnailWithItemIndex(index, std::move(completion));
            outside::NotificationCenter::defaultCenter().post(std::string(KRTStartPageBackgroundImagesDataSourceUpdatedImages), self.get());
        });
    });
}

// Needs a published list. An index outside it, negative ones included since they turn into huge
// unsigned values, makes at() throw std::out_of_range.
const KRTStartPageBackgroundImageDescription& KRTStartPageBackgroundImagesDataSource::imageURLAndLuminanceWithItemIndex(std::int64_t index) const {
    return _imageURLsWithLuminance->at(std::size_t(index));
}

outside::URL KRTStartPageBackgroundImagesDataSource::_thumbnailURLWithItemIndex(std::int64_t index) const {
    // Both the extension and the luminance part are dropped: "Sky.600.png" is cached as
    // "Sky.heic".
    const fs::path name = pathOf(imageURLAndLuminanceWithItemIndex(index).url()).filename();
    return *outside::URL::fileURL(_thumbnailsPath / (name.stem().stem().string() + ".heic"));
}

void KRTStartPageBackgroundImagesDataSource::imageThumbnailWithItemIndex(std::int64_t index, ThumbnailCompletion completion) {
    if (!completion) return;
    if (_pendingImageThumbnailRequests) {
        (*_pendingImageThumbnailRequests)[index] = std::move(completion);
        return;
    }
    // Checked only once the list is there, so a parked request with a bad index gets its empty
    // answer at replay. notFound falls in here too.
    if (index < 0 || index >= itemCount()) {
        completion(KRTCGImage(), false);
        return;
    }
    if (auto it = _imageCache.find(index); it != _imageCache.end()) {
        completion(it->second, true);
        return;
    }
    // Both URLs are worked out here, on the main thread, because the list must not be read from
    // the loading queue.
    const outside::URL cacheURL = _thumbnailURLWithItemIndex(index);
    const outside::URL imageURL = imageURLAndLuminanceWithItemIndex(index).url();
    // The strong pointer keeps the object alive for _createThumbnail; the block sent back to the
    // main queue holds only the weak one.
    _imageLoadingQueue->async([weak = weak_from_this(), self = shared_from_this(), index, cacheURL, imageURL, completion] {
        const fs::path image = pathOf(imageURL);
        // Here the luminance part stays: "Sky.600.png" looks for "thumbnails/Sky.600.heic" in the
        // image's own folder.
        const fs::path readyMade = image.parent_path() / "thumbnails" / (image.stem().string() + ".heic");
        KRTCGImage thumbnail;
        if (auto source = im::ImageSource::withURL(*outside::URL::fileURL(readyMade))) thumbnail = KRTCGImage::fromImage(source->image().get());
        if (!thumbnail) thumbnail = self->_createThumbnail(cacheURL, KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(imageURL));
        dispatch::Queue::main()->async([weak, index, thumbnail, completion] {
            // A failed thumbnail is not remembered, so the next request tries again; the
            // completion runs either way.
            if (auto strong = weak.lock(); strong && thumbnail) strong->_imageCache[index] = thumbnail;
            completion(thumbnail, false);
        });
    });
}

KRTCGImage KRTStartPageBackgroundImagesDataSource::_createThumbnail(const outside::URL& cacheURL,
                                                                    const std::shared_ptr<im::ImageSource>& source) const {
    // The disk cache comes before the check of the source, so a cached thumbnail serves even when
    // the image itself cannot be opened.
    if (auto cached = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(cacheURL))
        if (auto image = cached->image()) return KRTCGImage::fromImage(image.get());
    if (!source) return {};
    const std::int64_t size = outside::Defaults::standard()->integerForKey(kThumbnailSizeKey);
    // 0 selects 512; other values are held to 128 to 1024, so 50 becomes 128 and 4000 becomes
    // 1024.
    const std::int64_t maximum = size == 0 ? kDefaultThumbnailSize : std::clamp<std::int64_t>(size, 128, 1024);
    // The embedded thumbnail is preferred because it spares decoding the full image. `picture` has
    // to stay in scope while the raw bitmap pointer is in use.
    im::ImagePtr picture = source->thumbnail();
    if (!picture) picture = source->image();
    const im::Bitmap* bitmap = picture ? picture->decodedBitmap() : nullptr;
    if (!bitmap) return {};
    // Upright as the file's orientation says (decoding leaves a JPEG as its pixels lie), before
    // it is scaled and cached.
    KRTCGImage thumbnail = scaledDown(im::uprightBitmap(*bitmap, source->orientation()), maximum);
    // Everything needed is captured by value, so the write does not depend on the data source
    // still existing. The caller has its thumbnail without waiting, and a failed write costs only
    // a new decode later.
    _imageSavingQueue->async([thumbnail, cacheURL, folder = _thumbnailsPath] {
        if (!Velloway::lumora_ensureDirectoryExists(*outside::URL::fileURL(folder, true))) return;
        // JPEG, whatever the name says; readers go by the content.
        if (auto data = im::encodeJPEG(*thumbnail.bitmap())) (void)outside::writeFileAtomically(pathOf(cacheURL), *data);
    });
    return thumbnail;
}

std::int64_t KRTStartPageBackgroundImagesDataSource::indexOfBackgroundImageWithName(const std::string& name) const {
    if (name.empty()) return notFound;
    if (_imageURLsWithLuminance) {
        // For "Sky.600.heic" both "Sky.600" and "Sky.600.heic" match, but "Sky" does not; the
        // first match wins.
        for (std::size_t i = 0; i < _imageURLsWithLuminance->size(); ++i) {
            const fs::path path = pathOf((*_imageURLsWithLuminance)[i].url());
            if (path.stem() == name || path.filename() == name) return std::int64_t(i);
        }
        return notFound;
    }
    // Before the list is published only the built-in images can be searched, by full file name.
    // Their indices stay valid afterwards, as start() publishes them in this same order.
    if (_defaultImageURLs)
        for (std::size_t i = 0; i < _defaultImageURLs->size(); ++i)
            if (pathOf((*_defaultImageURLs)[i]).filename() == name) return std::int64_t(i);
    return notFound;
}
