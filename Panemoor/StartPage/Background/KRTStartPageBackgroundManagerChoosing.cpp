// Choosing a new background (a coalesced prefetch that decodes it, a commit that processes,
// installs and stores it) and clearing one.
#include <algorithm>
#include <filesystem>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/StartPage/Background/_KRTDesktopPictures.h"
#include "Panemoor/StartPage/KRTStartPageSection.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace dispatch = outside::dispatch;
namespace fs = std::filesystem;

namespace {

// Both limits are in nanoseconds: this ceiling is one second and the floor below it a tenth of a
// second. The ceiling is applied when the stored delay is read, so the stored value itself can
// reach two seconds.
constexpr std::int64_t kLongestCoalescingDelay = 1'000'000'000;
constexpr std::int64_t kShortestGrownDelay = 100'000'000;
// The desktop's shared pictures, those the picker's data source offers: this system keeps them
// under /usr/share/backgrounds/, where "file:///usr/share/backgrounds/" begins their URLs.
bool isDesktopPicture(const outside::URL& url) {
    // The comparison is made on URL text, so a picture in a subfolder counts as well.
    const auto folder = outside::URL::fileURL(krt_start_page_background::desktopPicturesDirectory());
    if (!folder) return false;
    std::string prefix = folder->absoluteString();
    // Without the closing slash a sibling such as /usr/share/backgrounds-old/a.jpg would match
    // too.
    if (!prefix.ends_with('/')) prefix += '/';
    return url.absoluteString().starts_with(prefix);
}

// The work is queued even when the caller is already on the main thread, so what it changes is not
// visible until the current main-thread work has returned.
void runOnMain(std::function<void()> work) { dispatch::Queue::main()->async(std::move(work)); }

}  // namespace

// Spaces out a quick run of picks. The delay in force applies to this request and is then grown
// for the next one, until a successful decode in _prefetchImage sets it back to zero. Starting
// from zero, successive requests wait 0, 0.2, 0.4, 0.8 and then 1 second.
void KRTStartPageBackgroundManager::prefetchImage(const outside::URL& url, double luminance, PrefetchCompletion completion) {
    const std::int64_t delay = std::min(_prefetchingCoalescingDelay.load(std::memory_order_acquire), kLongestCoalescingDelay);
    _prefetchImage(url, luminance, std::move(completion), delay);
    // The floor is what lets the delay leave zero, since doubling zero would give zero again.
    _prefetchingCoalescingDelay.store(std::max(delay, kShortestGrownDelay) * 2, std::memory_order_release);
}

// Starts without a delay and leaves the coalescing delay as it is. Unless the picture is already
// prefetched, it still becomes the latest request, so a prefetch of another URL that is waiting
// gives way to it.
void KRTStartPageBackgroundManager::cacheImageFromURL(const outside::URL& url, PrefetchCompletion completion) {
    _prefetchImage(url, 0, std::move(completion), 0);
}

// Answers a picture that is already prefetched at once, on the caller's thread; other requests are
// answered later from _internalQueue. Callers must therefore cope with a completion that runs
// before this method returns. An empty image passed to the completion means that nothing could be
// decoded or that nothing is prefetched.
void KRTStartPageBackgroundManager::_prefetchImage(const outside::URL& url, double luminance, PrefetchCompletion completion, std::int64_t nanoseconds) {
    {
        std::unique_lock guard(_imageLock);
        if (_prefetchedImage && _prefetchedImageURL && _prefetchedImageURL->absoluteString() == url.absoluteString()) {
            KRTCGImage image = _prefetchedImage;
            // The lock is dropped before the callback, which may call back into the manager and
            // take the same lock.
            guard.unlock();
            if (completion) completion(image);
            return;
        }
        // Marks this URL as the latest request. The queued block compares its own URL with this
        // value to find out whether it has been superseded.
        _lastPrefetchedFilePath = url.absoluteString();
    }
    // The appearance is read when the request is made, so a switch between light and dark during
    // the delay does not change which variant is decoded.
    const bool dark = isDarkSystemAppearance();
    auto block = [self = shared_from_this(), url, luminance, completion, dark] {
        auto finish = [&](KRTCGImage image) {
            if (completion) completion(std::move(image));
        };
        {
            std::unique_lock guard(self->_imageLock);
            // A newer request or clearPrefetchedImage has replaced this one, so the decode is
            // skipped. For example, if A is requested and then B before A's delay ends, A's block
            // finds B here and hands its completion whatever is prefetched at that moment, which
            // may be empty.
            if (self->_lastPrefetchedFilePath != url.absoluteString()) {
                KRTCGImage current = self->_prefetchedImage;
                guard.unlock();
                return finish(current);
            }
            // Two requests for the same URL can both pass the first check before either has
            // decoded. The second block finds the first one's result here and does not decode
            // again.
            if (self->_prefetchedImage && self->_prefetchedImageURL && self->_prefetchedImageURL->absoluteString() == url.absoluteString()) {
                KRTCGImage current = self->_prefetchedImage;
                guard.unlock();
                return finish(current);
            }
        }
        // One source serves both the full image and the thumbnail, so the file need not be opened
        // twice.
        auto source = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(url);
        KRTCGImage image = self->_fetchImage(url, source.get(), dark);
        // A failed decode leaves the earlier prefetched image in place and the coalescing delay as
        // grown.
        if (!image) return finish({});
        KRTCGImage thumbnail = source ? _thumbnailForImage(url, *source, dark) : KRTCGImage();
        {
            // Image, URL, thumbnail and luminance are replaced under one lock, so a reader holding
            // it does not see one picture's image beside another's URL.
            std::lock_guard guard(self->_imageLock);
            self->_prefetchedImage = image;
            self->_prefetchedImageURL = url;
            self->_prefetchedImageThumbnail = thumbnail;
            self->_prefetchedImageLuminance = luminance;
        }
        // The picture has arrived, so the next pick may start without waiting.
        self->_prefetchingCoalescingDelay.store(0, std::memory_order_release);
        finish(image);
    };
    if (nanoseconds == 0) _internalQueue->async(std::move(block));
    else _internalQueue->after(std::chrono::nanoseconds(nanoseconds), std::move(block));
}

// Decodes on the calling thread and does not store the result as the prefetched image.
KRTCGImage KRTStartPageBackgroundManager::fetchImage(const outside::URL& url) {
    {
        std::lock_guard guard(_imageLock);
        if (_prefetchedImage && _prefetchedImageURL && _prefetchedImageURL->absoluteString() == url.absoluteString()) return _prefetchedImage;
    }
    return _fetchImage(url, nullptr, isDarkSystemAppearance());
}

// Picks image 1 of a source that holds several, either because the file name ends in " Night.heic"
// or because a desktop picture is wanted for the dark appearance. "Dune Night.heic" with two
// images gives 1 even in the light appearance; with a single image it gives 0, which keeps the
// index in range.
std::size_t KRTStartPageBackgroundManager::_primaryIndexForImage(const outside::URL& url, const outside::imaging::ImageSource& source, bool adjustForDarkAppearance) {
    const bool night = url.filePath() && url.filePath()->string().ends_with(" Night.heic");
    return (night || (adjustForDarkAppearance && isDesktopPicture(url))) && source.imageCount() > 1 ? 1 : 0;
}

// Uses the same index rule as _fetchImage, so the thumbnail shows the same variant as the full
// image.
KRTCGImage KRTStartPageBackgroundManager::_thumbnailForImage(const outside::URL& url, const outside::imaging::ImageSource& source, bool adjustForDarkAppearance) {
    return KRTCGImage::fromImage(source.thumbnailAtIndex(_primaryIndexForImage(url, source, adjustForDarkAppearance)).get());
}

// The source is borrowed and may be null, in which case one is opened here. Callers must not hold
// _imageLock, which is taken twice below.
KRTCGImage KRTStartPageBackgroundManager::_fetchImage(const outside::URL& url, const outside::imaging::ImageSource* source, bool adjustForDarkAppearance) const {
    {
        std::lock_guard guard(_imageLock);
        if (_prefetchedImage && _prefetchedImageURL && _prefetchedImageURL->absoluteString() == url.absoluteString()) return _prefetchedImage;
    }
    // Owns a source opened here until the decode below is done; the raw pointer alone would not
    // keep it alive.
    std::shared_ptr<outside::imaging::ImageSource> opened;
    if (!source) {
        opened = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(url);
        source = opened.get();
    }
    if (!source) return {};
    // The image's properties: its orientation, which decoding does not apply (HEIF decoding does).
    KRTCGImage decoded = KRTCGImage::fromImage(source->imageAtIndex(_primaryIndexForImage(url, *source, adjustForDarkAppearance)).get());
    const outside::Value::Dictionary properties{{"Orientation", outside::Value(std::int64_t(source->orientation()))}};
    KRTCGImage previous;
    {
        // The earlier image is copied out so that the normalizing below runs without the lock.
        std::lock_guard guard(_imageLock);
        previous = _prefetchedImage;
    }
    return assignImage(normalizeImage(decoded, properties), previous);
}

// Fills in a missing thumbnail for a desktop picture from the .thumbnails folder beside it:
// /usr/share/backgrounds/a.jpg is looked up as /usr/share/backgrounds/.thumbnails/a.jpg. If that
// file cannot be read, the thumbnail stays empty.
void KRTStartPageBackgroundManager::_updateThumbnailIfNeeded() {
    std::optional<outside::URL> url;
    {
        std::lock_guard guard(_imageLock);
        if (_prefetchedImageThumbnail || !_prefetchedImageURL || !isDesktopPicture(*_prefetchedImageURL)) return;
        url = _prefetchedImageURL;
    }
    // The file is read without the lock. This runs on _internalQueue, as the prefetch decode and
    // the queued clear do, so neither can swap the picture between the two locked sections.
    const fs::path picture = *url->filePath();
    auto thumbnailURL = outside::URL::fileURL(picture.parent_path() / ".thumbnails" / picture.filename());
    auto source = thumbnailURL ? outside::imaging::ImageSource::withURL(*thumbnailURL) : nullptr;
    KRTCGImage thumbnail = source ? KRTCGImage::fromImage(source->image().get()) : KRTCGImage();
    if (!thumbnail) return;
    std::lock_guard guard(_imageLock);
    _prefetchedImageThumbnail = thumbnail;
}

// Analyses and commits what is prefetched when its turn on _internalQueue comes. If nothing is
// prefetched by then, it returns without calling completionHandler.
void KRTStartPageBackgroundManager::processImageForIdentifier(const std::string& identifier, bool isGeneratedImage, bool withinProfile,
                                                              std::function<void()> completionHandler) {
    _internalQueue->async([self = shared_from_this(), identifier, isGeneratedImage, withinProfile, completionHandler] {
        {
            std::lock_guard guard(self->_imageLock);
            if (!self->_prefetchedImage) return;
        }
        self->_processImageForIdentifier(identifier, isGeneratedImage, withinProfile, completionHandler);
    });
}

// Must run on _internalQueue. It does not itself require a prefetched image, which clearImage
// relies on when it calls it directly.
void KRTStartPageBackgroundManager::_processImageForIdentifier(const std::string& identifier, bool isGeneratedImage, bool withinProfile,
                                                               std::function<void()> completionHandler) {
    // This has to come before the copies below, because the analysis works on the copied
    // thumbnail.
    _updateThumbnailIfNeeded();
    KRTCGImage prefetched, thumbnail;
    double precomputed;
    {
        std::lock_guard guard(_imageLock);
        prefetched = _prefetchedImage;
        thumbnail = _prefetchedImageThumbnail;
        precomputed = _prefetchedImageLuminance;
    }
    std::string appearanceName;
    double luminance = 0;
    KRTCGImage processed = analyzeImageAndThresholdIfNecessary(prefetched, thumbnail, precomputed, appearanceName, &luminance);
    _commitImage(assignImage(processed, prefetched), appearanceName, luminance, identifier, isGeneratedImage, withinProfile, std::move(completionHandler));
}

// Commits the prefetched image as it is, without the analysis that processImageForIdentifier
// makes: the appearance name follows from the caller's luminance alone.
void KRTStartPageBackgroundManager::commitPrefetchedImageWithLuminance(double luminance, const std::string& identifier, bool isGeneratedImage,
                                                                       bool withinProfile) {
    _internalQueue->async([self = shared_from_this(), luminance, identifier, isGeneratedImage, withinProfile] {
        KRTCGImage prefetched;
        {
            std::lock_guard guard(self->_imageLock);
            prefetched = self->_prefetchedImage;
        }
        if (!prefetched) return;
        self->_commitImage(prefetched, std::string(backgroundimages::appearanceNameForLuminance(luminance)), luminance, identifier, isGeneratedImage,
                           withinProfile, nullptr);
    });
}

// Installs the image for immediate use and then queues the write to disk. An empty image means a
// clear. Callers pass their own copy rather than _prefetchedImage itself, which is emptied here
// before the image is used.
void KRTStartPageBackgroundManager::_commitImage(const KRTCGImage& image, const std::string& appearanceName, double luminance,
                                                 const std::string& identifier, bool isGeneratedImage, bool withinProfile,
                                                 std::function<void()> completionHandler) {
    auto self = shared_from_this();
    // The luminance map is changed on the main queue. Posting this before the install puts the
    // luminance in place ahead of main-queue work that the install adds.
    if (image) runOnMain([self, identifier, luminance] { self->_backgroundImageIdentifierToLuminance[identifier] = luminance; });
    _clearPrefetchedImage();
    _setImage(image, appearanceName, identifier);
    // The callback comes once the save attempt is over, whether or not it succeeded, so the
    // notification and completionHandler do not tell that a file was written.
    _saveImage(image, appearanceName, luminance, identifier, isGeneratedImage, withinProfile, [identifier, withinProfile, completionHandler] {
        runOnMain([identifier, withinProfile, completionHandler] {
            outside::Value::Dictionary details{{std::string(KRTStartPageBackgroundImageIdentifierUserInfoKey), outside::Value(identifier)}};
            if (withinProfile) details[std::string(KRTProfileBackgroundImageUserInfoKey)] = outside::Value(true);
            outside::NotificationCenter::defaultCenter().post(std::string(KRTStartPageBackgroundImageNeedsSkyledgerUpdateNotification), nullptr,
                                                              std::move(details));
            if (completionHandler) completionHandler();
        });
    });
}

// Writes or removes the stored file. Saves share one serial queue, so they take effect in the
// order of the commits and a later clear is not overtaken by an earlier, slower write.
void KRTStartPageBackgroundManager::_saveImage(const KRTCGImage& image, const std::string& appearanceName, double luminance,
                                               const std::string& identifier, bool isGeneratedImage, bool withinProfile,
                                               std::function<void()> completion) {
    _imageReadWriteQueue->async([self = shared_from_this(), image, appearanceName, luminance, identifier, isGeneratedImage, withinProfile, completion] {
        std::optional<outside::URL> file = self->_imageURL;
        if (!identifier.empty()) {
            // A clear takes the identifier's own background away; only a stored image marks it.
            if (withinProfile) self->_setHasProfileSpecificBackgroundImage(static_cast<bool>(image), identifier);
            else self->_setHasTabGroupSpecificBackgroundImage(static_cast<bool>(image), identifier);
            file = self->fileURLForIdentifier(identifier);
        }
        auto defaults = lumora_browserDefaults();
        if (file) {
            (void)Velloway::lumora_ensureDirectoryExists(*outside::URL::fileURL(file->filePath()->parent_path(), true));
            if (!image) {
                // For a missing file fs::remove returns false and leaves ec clear, so both tests
                // are needed to single out a real failure.
                std::error_code ec;
                // A file already gone is what a clear wants.
                if (!fs::remove(*file->filePath(), ec) && ec)
                    KRTOSLogStartPage().error("Failed to clear wallpaper {}",
                                              {outside::log::Pub(lumora_privacyPreservingDescription(outside::posixError(ec.value(), "remove", *file->filePath())))});
                // With no stored value, the next load gives its preview the vibrant dark
                // appearance.
                defaults->removeObject(KRTLastKnownStartPageAppearancePreferenceKey);
            } else {
                std::optional<outside::URL> chosen;
                {
                    std::lock_guard guard(self->_imageLock);
                    chosen = self->_prefetchedImageURL;
                }
                auto picture = image.image();
                const bool saved = picture && backgroundimages::writeBackgroundImageFile(
                                                  *picture, luminance, isGeneratedImage, chosen, *file,
                                                  KRTBackgroundImageAssetController::rivariDidadBackgroundImageNamesOnDisk(),
                                                  "Failed to register Lumora metadata namespace for profile specific generated background image");
                if (!saved) {
                    KRTOSLogStartPage().error("Unable to save image to path {}", {outside::log::Priv(file->absoluteString())});
                } else {
                    // The stored name is the file name without its extension: /a/Blue Dune.heic
                    // gives "Blue Dune". Without a chosen URL, or with one that has no file path,
                    // the name is empty.
                    const std::string name = chosen ? chosen->filePath().value_or(fs::path()).stem().string() : std::string();
                    defaults->setObject(outside::Value(name), KRTLastKnownStartPageBackgroundImageNameKey);
                    defaults->setObject(outside::Value(appearanceName), KRTLastKnownStartPageAppearancePreferenceKey);
                    // A new picture now lies under the same URL, so the remembered tile answer no
                    // longer holds. It is dropped before the notification, so that an observer
                    // asking again gets a fresh reading.
                    runOnMain([self, key = file->absoluteString()] {
                        self->_imageURLToTileRequired.erase(key);
                        outside::NotificationCenter::defaultCenter().post(std::string(KRTStartPageBackgroundImageDidChangeNotification), self.get());
                    });
                }
            }
        }
        if (completion) completion();
    });
}

// Keeps _prefetchedImageURL on purpose: _saveImage runs later on another queue and still needs it
// for the file's metadata and the stored name. The URL left behind does not count as a cache hit,
// because those checks also require an image.
void KRTStartPageBackgroundManager::_clearPrefetchedImage() {
    std::lock_guard guard(_imageLock);
    _prefetchedImage = {};
    _prefetchedImageThumbnail = {};
    _prefetchedImageLuminance = 0;
}

// The request is withdrawn at once, so a prefetch still waiting finds itself superseded. A decode
// already running may still publish its image, but the clear queued behind it on the serial queue
// then drops it.
void KRTStartPageBackgroundManager::clearPrefetchedImage() {
    {
        std::lock_guard guard(_imageLock);
        _lastPrefetchedFilePath.reset();
    }
    _internalQueue->async([self = shared_from_this()] { self->_clearPrefetchedImage(); });
}

// Relies on the serial queue: the prefetched image is dropped before the second block processes
// and commits for the empty identifier, which stands for the global background.
void KRTStartPageBackgroundManager::clearImage() {
    clearPrefetchedImage();
    _internalQueue->async([self = shared_from_this()] { self->_processImageForIdentifier("", false, false, nullptr); });
}

// Removes the file and the in-memory entries first, then commits an empty image, whose save step
// takes the identifier off its list. The deletion has to come first because it reads that list to
// label its notification. Call it on the main thread, where the maps are changed.
void KRTStartPageBackgroundManager::clearImageWithIdentifier(const std::string& identifier, bool withinProfile) {
    _deleteImageWithIdentifier(identifier);
    // A clear commits no image, whatever is prefetched at the moment.
    _internalQueue->async([self = shared_from_this(), identifier, withinProfile] {
        self->_commitImage(KRTCGImage(), std::string(outside::ui::kAppearanceNameVibrantLight), 0, identifier, false, withinProfile, nullptr);
    });
}

// Returns the full prefetched image, not _prefetchedImageThumbnail.
KRTCGImage KRTStartPageBackgroundManager::prefetchedImageThumbnailForProfile(const Profile* profile) const {
    std::lock_guard guard(_imageLock);
    return _prefetchedImageForProfileLocked(profile);
}

// The caller must hold _imageLock. The result is empty when no request is current or when the
// preference hides backgrounds for this profile.
KRTCGImage KRTStartPageBackgroundManager::_prefetchedImageForProfileLocked(const Profile* profile) const {
    if (!_lastPrefetchedFilePath) return {};
    if (!(profile && profile->kind() == 1 ? profile->settingForKey(KRTShowBackgroundImagePreferenceKey).value_or(false)
                                          : lumora_browserDefaults()->boolForKey(KRTShowBackgroundImagePreferenceKey)))
        return {};
    return _prefetchedImage;
}

// Tries the file name of the latest request, then the name stored by the last save or load, then a
// localized generic name.
std::string KRTStartPageBackgroundManager::prefetchedImageNameForProfile(const Profile* profile) const {
    {
        std::lock_guard guard(_imageLock);
        // A non-empty image also shows that _lastPrefetchedFilePath has a value, which the next
        // line dereferences.
        if (_prefetchedImageForProfileLocked(profile))
            if (auto url = outside::URL::parse(*_lastPrefetchedFilePath)) return url->filePath().value_or(fs::path()).stem().string();
    }
    if (auto name = lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageBackgroundImageNameKey); name && name->asString()) return *name->asString();
    return startPageLocalizedString("A custom image");
}
