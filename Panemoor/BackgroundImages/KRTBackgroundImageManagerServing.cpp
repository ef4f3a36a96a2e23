// Serving start pages their backgrounds, writing, clearing and deleting backgrounds.
#include <filesystem>
#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageManager.h"
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

namespace dispatch = outside::dispatch;
namespace fs = std::filesystem;

namespace {

// Held around each single read, store or removal of a cached response, by every manager.
std::mutex& imageCacheResponseLock() {
    // Function-local static, so it is built once, on first use, even when threads race there.
    // std::mutex is not recursive: removeResponsesUnderLock and _removeResponseForUUID take it
    // themselves, so calling either with it held would deadlock.
    static std::mutex lock;
    return lock;
}

// A missing list counts as empty, and entries that are not strings are passed over. The match is
// exact and the scan linear.
bool listContains(std::string_view key, const std::string& value) {
    auto array = lumora_browserDefaults()->arrayForKey(key);
    if (!array) return false;
    for (const auto& item : *array)
        if (item.asString() && *item.asString() == value) return true;
    return false;
}

void setListed(std::string_view key, const std::string& value, bool listed) {
    auto defaults = lumora_browserDefaults();
    if (listed) return lumora_addStringValue(*defaults, value, key);
    lumora_removeStringValue(*defaults, value, key);
}

// Gives null both for a null request and for one of another provider's types, so callers need one
// check only. The pointer is borrowed: it stays valid only while the request's shared pointer is
// held.
const KRTBackgroundImageContentRequest* contentRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTBackgroundImageContentRequest*>(request.get());
}

// The answer for "no picture": no image, not tiled, no luminance, no appearance. It is sent to
// requests but never put in the cache, so a background without a file is looked for on disk again
// by the next request.
std::shared_ptr<const KRTBackgroundImageResponse> emptyResponse() {
    return std::make_shared<const KRTBackgroundImageResponse>(std::shared_ptr<KRTRBImage>(), false, std::nullopt, nullptr);
}

// The tile's copies are put together from the start page's raw-image form.
KRTCGImage rawImage(const std::shared_ptr<KRTRBImage>& image) { return KRTCGImage::fromImage(image ? image->RBImage().get() : nullptr); }

// The error_code overload does not throw for file system errors, and a file that is already gone
// is no error. The result is dropped, so callers cannot tell whether anything was removed. Only a
// file URL may be passed, as its path is dereferenced.
void removeFile(const std::optional<outside::URL>& url) {
    std::error_code ec;
    if (url) fs::remove(*url->filePath(), ec);
}

// Opens the file on the calling thread. No URL, or a file that gives no image source, counts as
// not generated.
bool isGeneratedFile(const std::optional<outside::URL>& url) {
    auto source = url ? KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(*url) : nullptr;
    return source && backgroundimages::isGeneratedBackgroundImageInImageSource(source.get());
}


}  // namespace

std::shared_ptr<KRTBackgroundImageManager> KRTBackgroundImageManager::initWithTabGroupManager(std::shared_ptr<QNTabGroupManager> tabGroupManager) {
    auto manager = make();
    manager->_tabGroupManager = std::move(tabGroupManager);
    return manager;
}

std::optional<std::string> KRTBackgroundImageManager::_backgroundImageIdentifierForTabGroupUUID(const std::string& uuid) const {
    // Maps a request's UUID to the key that caches, files and lists use. A synced, named group
    // "G1" of profile "P1" gives "G1" while it is in the tab group list and "P1" otherwise; local
    // or unnamed groups give "P1" at all times. The answer follows the list, so the same UUID can
    // map differently before and after a write or a clear.
    if (uuid.empty() || !_tabGroupManager) return std::nullopt;
    auto group = _tabGroupManager->tabGroupWithUUID(uuid);
    if (!group) return std::nullopt;
    if (!group->isLocal && group->isNamed && _hasTabGroupSpecificBackgroundImage(uuid)) return uuid;
    return group->profileIdentifier;
}

bool KRTBackgroundImageManager::_hasProfileSpecificBackgroundImage(const std::string& identifier) {
    return listContains(KRTProfilesWithSpecifiedStartPageBackgroundImage, identifier);
}

bool KRTBackgroundImageManager::_hasTabGroupSpecificBackgroundImage(const std::string& uuid) {
    return listContains(KRTTabGroupsWithSpecifiedStartPageBackgroundImage, uuid);
}

void KRTBackgroundImageManager::_setHasProfileSpecificBackgroundImage(bool has, const std::string& identifier) {
    setListed(KRTProfilesWithSpecifiedStartPageBackgroundImage, identifier, has);
}

void KRTBackgroundImageManager::_setHasTabGroupSpecificBackgroundImage(bool has, const std::string& uuid) {
    setListed(KRTTabGroupsWithSpecifiedStartPageBackgroundImage, uuid, has);
}

std::optional<outside::URL> KRTBackgroundImageManager::fileURLForBackgroundIdentifier(const std::string& identifier) const {
    // The default profile's file comes from a function of its own, so its identifier must be
    // tested for before the general lookup.
    if (identifier == KRTDefaultProfileIdentifier) return Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile();
    return Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(identifier);
}

std::optional<outside::URL> KRTBackgroundImageManager::backgroundImageURLForIdentifier(const std::string& uuid) const {
    if (uuid.empty()) return std::nullopt;
    auto identifier = _backgroundImageIdentifierForTabGroupUUID(uuid);
    return identifier ? fileURLForBackgroundIdentifier(*identifier) : std::nullopt;
}

bool KRTBackgroundImageManager::canHandleRequest(const KRTSiteMetadataRequestPtr& request) { return contentRequest(request) != nullptr; }

KRTSiteMetadataResponsePtr KRTBackgroundImageManager::responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) {
    const auto* content = contentRequest(request);
    auto identifier = content ? _backgroundImageIdentifierForTabGroupUUID(content->uuidString()) : std::nullopt;
    if (!identifier || identifier->empty()) {
        willProvideUpdates = false;
        return nullptr;
    }
    // Set even when nothing is cached yet: a null return then means that the picture is still to
    // come, through the provider delegate, once prepareResponseForRequest has had it loaded.
    willProvideUpdates = true;
    // Taken because this runs on the caller's thread while the internal queue may be storing or
    // dropping responses. The identifier is mapped beforehand, which keeps the tab group and
    // defaults lookups outside the lock.
    std::lock_guard guard(imageCacheResponseLock());
    if (dynamic_cast<const KRTBackgroundImageRequest*>(content)) return _backgroundImageCache.responseForUUID(*identifier);
    if (dynamic_cast<const KRTBackgroundImageThumbnailRequest*>(content)) return _backgroundImageThumbnailCache.responseForUUID(*identifier);
    return nullptr;
}

void KRTBackgroundImageManager::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) {
    // The captured shared pointer keeps the manager alive until the block has run;
    // shared_from_this needs a manager that is owned by a shared pointer, as those from make()
    // are.
    _internalQueue->async([self = shared_from_this(), request] {
        // Registration comes before any load, because sendResponse reaches only requests that are
        // in the set. A request added after its load had finished would miss the delivery.
        if (!self->_registerRequest(request)) return;
        if (dynamic_cast<const KRTBackgroundImageRequest*>(request.get())) self->_loadImageFromDiskIfNeededForRequest(request);
        else self->_loadImageThumbnailsFromDiskIfNeededForRequest(request);
    });
}

bool KRTBackgroundImageManager::_registerRequest(const KRTSiteMetadataRequestPtr& request) {
    const auto* content = contentRequest(request);
    if (dynamic_cast<const KRTBackgroundImageRequest*>(content)) _backgroundImageCache.cacheRequest(request);
    else if (dynamic_cast<const KRTBackgroundImageThumbnailRequest*>(content)) _backgroundImageThumbnailCache.cacheRequest(request);
    else return false;
    return true;
}

void KRTBackgroundImageManager::_loadImageFromDiskIfNeededForRequest(const KRTSiteMetadataRequestPtr& request) {
    if (auto identifier = identifierToLoadForRequest(request, _backgroundImageCache)) _loadImageFromDiskForIdentifier(*identifier);
}

void KRTBackgroundImageManager::_loadImageThumbnailsFromDiskIfNeededForRequest(const KRTSiteMetadataRequestPtr& request) {
    if (auto identifier = identifierToLoadForRequest(request, _backgroundImageThumbnailCache)) _loadImageThumbnailsFromDiskForIdentifier(*identifier);
}

std::optional<std::string> KRTBackgroundImageManager::identifierToLoadForRequest(const KRTSiteMetadataRequestPtr& request, KRTBackgroundImageCache& cache) {
    const auto* content = contentRequest(request);
    auto identifier = content ? _backgroundImageIdentifierForTabGroupUUID(content->uuidString()) : std::nullopt;
    if (!identifier) return std::nullopt;
    std::shared_ptr<const KRTSiteMetadataResponse> cached;
    {
        // The lock covers the lookup alone and is released before the delegate is called. A
        // delegate that called responseForRequest from its callback would otherwise wait on a
        // mutex its own thread holds.
        std::lock_guard guard(imageCacheResponseLock());
        cached = cache.responseForUUID(*identifier);
    }
    if (cached) {
        // Only this request is answered, with the new-data flag false, since the picture was in
        // the cache already. Without a delegate nothing is delivered, and no load starts either.
        if (auto delegate = providerDelegate())
            delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(*this, cached, KRTSiteMetadataResponseType::Immediate, false,
                                                                                              request);
        return std::nullopt;
    }
    // Two start pages asking for "P1" at once cause one read: the first sets the pending mark, the
    // second stops here. It is already registered, so the delivery that ends the first load
    // reaches it as well.
    if (cache.pendingLoadForUUID(*identifier)) return std::nullopt;
    return identifier;
}

// Internal queue, without the response lock held, as the delegate is called from here. Serves
// full-size requests only.
void KRTBackgroundImageManager::sendResponse(const std::shared_ptr<const KRTSiteMetadataResponse>& response, const std::string& identifier, bool newData) {
    auto delegate = providerDelegate();
    if (!delegate) return;
    for (const auto& request : _backgroundImageCache.requests()) {
        const auto* content = contentRequest(request);
        // Requests are matched by what their UUID maps to now, not by the UUID itself, so one
        // response for "P1" reaches each tab group that shows its profile's background. A UUID
        // that maps to nothing equals no identifier and is skipped.
        if (content && _backgroundImageIdentifierForTabGroupUUID(content->uuidString()) == identifier)
            delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(*this, response, KRTSiteMetadataResponseType::Immediate,
                                                                                              newData, request);
    }
}

void KRTBackgroundImageManager::_loadImageFromDiskForIdentifier(const std::optional<std::string>& identifier) {
    if (!identifier) return;
    // Marked here on the internal queue, before the slow work is queued, so that a request handled
    // there in the meantime sees the load. Nothing here tests the mark first: that is up to the
    // caller, and the reload methods load regardless of it.
    _backgroundImageCache.setPendingLoadForUUID(*identifier);
    _imageOperationQueue->async([self = shared_from_this(), identifier = *identifier] {
        auto file = self->fileURLForBackgroundIdentifier(identifier);
        std::error_code ec;
        // A missing file leaves the source null and so ends as "no image". Luminance then stays 0,
        // but that value goes no further, as the empty response carries none.
        auto source = file && fs::exists(*file->filePath(), ec) ? KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(*file) : nullptr;
        auto decoded = source ? source->image() : nullptr;
        const double luminance = decoded ? KRTComputeAverageLuminance(decoded.get()) : 0;
        const bool tiled = source && backgroundimages::isGeneratedBackgroundImageInImageSource(source.get());
        auto image = KRTRBImage::imageByAdoptingRBImage(decoded);
        self->_internalQueue->async([self, identifier, image, luminance, tiled] {
            // Cleared before the early returns below. If it were left set after a missing file or
            // without a delegate, later requests would take the load to be still under way and
            // wait for a delivery that never comes.
            self->_backgroundImageCache.removePendingLoadForUUID(identifier);
            // Without a delegate the decoded image is dropped and not cached; a later request
            // reads the file again.
            if (!self->providerDelegate()) return;
            if (!image) return self->sendResponse(emptyResponse(), identifier, true);
            auto response = std::make_shared<const KRTBackgroundImageResponse>(image, tiled, luminance,
                                                                               backgroundimages::appearanceForLuminance(luminance));
            {
                // Cached before it is sent, so that a start page reacting to the delivery by
                // calling responseForRequest finds the new picture. The inner scope ends the lock
                // before the delegate runs.
                std::lock_guard guard(imageCacheResponseLock());
                self->_backgroundImageCache.cacheResponse(response, identifier);
            }
            self->sendResponse(response, identifier, true);
        });
    });
}

void KRTBackgroundImageManager::_loadImageThumbnailsFromDiskForIdentifier(const std::string& identifier) {
    // Thumbnails exist only inside the background files, which other code reads: nothing fills
    // this cache, the load only passes through the image queue.
    _backgroundImageThumbnailCache.setPendingLoadForUUID(identifier);
    // No response comes out of this trip. The pending mark set above lets further thumbnail
    // requests for the same identifier stop early until both queues have been passed through.
    _imageOperationQueue->async([self = shared_from_this(), identifier] {
        self->_internalQueue->async([self, identifier] { self->_backgroundImageThumbnailCache.removePendingLoadForUUID(identifier); });
    });
}

void KRTBackgroundImageManager::_removeResponseForUUID(const std::string& identifier, KRTBackgroundImageCache& cache) {
    // Dropped once no registered request maps to the identifier any more.
    for (const auto& request : cache.requests()) {
        // Looks only at the requests of the cache it was given: a thumbnail request does not keep
        // a full-size response alive. With two tab groups showing "P1", the first to stop leaves
        // the response in place and the second lets it go.
        const auto* content = contentRequest(request);
        if (content && _backgroundImageIdentifierForTabGroupUUID(content->uuidString()) == identifier) return;
    }
    std::lock_guard guard(imageCacheResponseLock());
    cache.removeResponseFromCacheForUUID(identifier);
}

void KRTBackgroundImageManager::stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    _internalQueue->async([self = shared_from_this(), request] {
        const auto* content = contentRequest(request);
        auto identifier = content ? self->_backgroundImageIdentifierForTabGroupUUID(content->uuidString()) : std::nullopt;
        if (!identifier) return;
        KRTBackgroundImageCache* cache = dynamic_cast<const KRTBackgroundImageRequest*>(content) ? &self->_backgroundImageCache
                                         : dynamic_cast<const KRTBackgroundImageThumbnailRequest*>(content) ? &self->_backgroundImageThumbnailCache
                                                                                                            : nullptr;
        if (!cache) return;
        // The request has to leave the set first. The check that follows walks the remaining
        // requests, and this one would otherwise count as still using the response and keep it
        // cached.
        cache->removeRequestFromCache(request);
        self->_removeResponseForUUID(*identifier, *cache);
    });
}

void KRTBackgroundImageManager::removeResponsesUnderLock(const std::string& identifier) {
    // Both caches are emptied of the identifier under one lock, so a reader on another thread
    // cannot find one cleared and the other not yet.
    std::lock_guard guard(imageCacheResponseLock());
    _backgroundImageCache.removeResponseFromCacheForUUID(identifier);
    _backgroundImageThumbnailCache.removeResponseFromCacheForUUID(identifier);
}

void KRTBackgroundImageManager::updateImageFromURL(const std::optional<outside::URL>& sourceURL, const std::string& identifier, bool isGeneratedImage,
                                                   bool withinProfile, std::function<void(bool)> completionHandler) {
    if (!sourceURL || identifier.empty()) {
        if (completionHandler) completionHandler(false);
        return;
    }
    // Picks the key to write under. Within a profile, a tab group's UUID gives what it maps to,
    // usually its profile; an identifier that maps to no tab group is used as it stands. The
    // default profile skips the lookup.
    std::string background =
        identifier == KRTDefaultProfileIdentifier ? identifier : _backgroundImageIdentifierForTabGroupUUID(identifier).value_or(identifier);
    // A named synced tab group's own picture is its own from the first write on: it is listed
    // as having one only once written, and until then it maps to its profile, whose picture the
    // write would otherwise replace.
    if (!withinProfile && identifier != KRTDefaultProfileIdentifier && _tabGroupManager)
        if (auto group = _tabGroupManager->tabGroupWithUUID(identifier); group && !group->isLocal && group->isNamed) background = identifier;
    auto self = shared_from_this();
    // Shared by each failure on the image queue. The pending mark must go, or later requests for
    // this background would wait for good. The old response was dropped when the write began, so
    // the next request reads from disk.
    auto fail = [self, background, completionHandler] {
        self->_internalQueue->async([self, background] { self->_backgroundImageCache.removePendingLoadForUUID(background); });
        dispatch::Queue::main()->async([completionHandler] {
            if (completionHandler) completionHandler(false);
        });
    };
    _internalQueue->async([self, background] {
        // The mark keeps requests that arrive during the write from loading the old file, and
        // dropping the response keeps them from being served the old picture. They stay registered
        // and are answered when the write is done.
        self->_backgroundImageCache.setPendingLoadForUUID(background);
        std::lock_guard guard(imageCacheResponseLock());
        self->_backgroundImageCache.removeResponseFromCacheForUUID(background);
    });
    _imageOperationQueue->async([self, source = *sourceURL, identifier, background, isGeneratedImage, withinProfile, completionHandler, fail] {
        auto opened = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(source);
        auto decoded = opened ? opened->image() : nullptr;
        if (!decoded) return fail();
        const double luminance = KRTComputeAverageLuminance(decoded.get());
        // The tag in the source file counts as well as the caller's word: a generated tile passed
        // in with isGeneratedImage false still gives a tiled response.
        const bool tiled = isGeneratedImage || backgroundimages::isGeneratedBackgroundImageInImageSource(opened.get());
        auto destination = self->fileURLForBackgroundIdentifier(background);
        // The result is ignored on purpose: if the folder could not be made, the write below fails
        // and takes the ordinary failure path.
        if (destination) (void)Velloway::lumora_ensureDirectoryExists(*outside::URL::fileURL(destination->filePath()->parent_path(), true));
        if (!destination || !backgroundimages::writeBackgroundImageFile(*decoded, luminance, isGeneratedImage, source, *destination,
                                                                        KRTBackgroundImageAssetController::tidepackBackgroundImageNamesOnDisk())) {
            KRTOSLogStartPage().error("Failed to save background image to {}",
                                      {outside::log::Hashed(destination ? destination->absoluteString() : background)});
            return fail();
        }
        const auto appearanceName = backgroundimages::appearanceNameForLuminance(luminance);
        // Only the default profile has its last appearance name remembered in defaults. Clearing
        // its background removes the value again.
        if (background == KRTDefaultProfileIdentifier)
            lumora_browserDefaults()->setObject(outside::Value(std::string(appearanceName)), KRTLastKnownStartPageAppearancePreferenceKey);
        // Built from the image already decoded for the write, so the new picture can be served
        // without reading the stored file back.
        auto response = std::make_shared<const KRTBackgroundImageResponse>(KRTRBImage::imageByAdoptingRBImage(decoded), tiled, luminance,
                                                                           outside::ui::Appearance::named(appearanceName));
        self->_internalQueue->async([self, identifier, background, response, isGeneratedImage, withinProfile, completionHandler] {
            {
                std::lock_guard guard(imageCacheResponseLock());
                self->_backgroundImageCache.cacheResponse(response, background);
            }
            self->_backgroundImageCache.removePendingLoadForUUID(background);
            self->sendResponse(response, background, true);
            // The main-queue step is queued only from here, after the new picture is cached
            // and sent: queued beside this block from the image queue, it could report the
            // write done to a caller that then still read the old, or no, picture.
            dispatch::Queue::main()->async([self, identifier, background, isGeneratedImage, withinProfile, completionHandler] {
                // The lists change only after a successful write, and on the main queue, where the
                // set of generated backgrounds may be touched. A write within a profile lists the
                // mapped identifier; otherwise a named tab group lists its own UUID, and an
                // unnamed one adds no entry.
                if (withinProfile) {
                    _setHasProfileSpecificBackgroundImage(true, background);
                    // An ordinary picture has replaced the tile, so a remembered "generated"
                    // answer would now be wrong. For a generated image the entry is left alone,
                    // and the generating method adds it in its completion.
                    if (!isGeneratedImage) self->_profilesWithGeneratedBackgroundImages.erase(background);
                } else if (auto group = self->_tabGroupManager ? self->_tabGroupManager->tabGroupWithUUID(identifier) : std::nullopt; group && group->isNamed) {
                    _setHasTabGroupSpecificBackgroundImage(true, identifier);
                }
                if (background == KRTDefaultProfileIdentifier)
                    outside::NotificationCenter::defaultCenter().post(std::string(KRTBackgroundImageNeedsSkyledgerUpdateNotification));
                if (completionHandler) completionHandler(true);
            });
        });
    });
}

void KRTBackgroundImageManager::clearImageForIdentifier(const std::string& uuid) {
    if (uuid.empty()) return;
    // Mapped once and captured, because unlisting below changes what the UUID maps to. For a tab
    // group without a background of its own this is the profile's identifier, so the profile's
    // file is the one removed.
    auto identifier = _backgroundImageIdentifierForTabGroupUUID(uuid);
    if (!identifier) return;
    // Removed at once on the caller's thread, before the queued steps, so a load that starts after
    // the cached responses are gone finds no file to bring back.
    removeFile(fileURLForBackgroundIdentifier(*identifier));
    auto self = shared_from_this();
    _internalQueue->async([self, uuid, identifier = *identifier] {
        self->removeResponsesUnderLock(identifier);
        // Has to come before the unlisting. While "G1" is listed, its requests map to "G1" and get
        // the empty response; once unlisted they map to "P1" and would no longer match.
        self->sendResponse(emptyResponse(), identifier, true);
        _setHasProfileSpecificBackgroundImage(false, identifier);
        // The manager needs no null check: without one the UUID would have mapped to no
        // identifier, and the method would have returned before queuing this.
        if (auto group = self->_tabGroupManager->tabGroupWithUUID(uuid); group && group->isNamed)
            _setHasTabGroupSpecificBackgroundImage(false, uuid);
    });
    // The set of generated backgrounds belongs to the main thread, so its entry is erased there
    // and not in the block above.
    dispatch::Queue::main()->async([self, identifier = *identifier] {
        self->_profilesWithGeneratedBackgroundImages.erase(identifier);
        if (identifier != KRTDefaultProfileIdentifier) return;
        lumora_browserDefaults()->removeObject(KRTLastKnownStartPageAppearancePreferenceKey);
        outside::NotificationCenter::defaultCenter().post(std::string(KRTBackgroundImageNeedsSkyledgerUpdateNotification));
    });
}

void KRTBackgroundImageManager::reloadBackgroundImageFromDiskForIdentifier(const std::string& uuid) {
    if (uuid.empty()) return;
    _internalQueue->async([self = shared_from_this(), uuid] {
        auto identifier = self->_backgroundImageIdentifierForTabGroupUUID(uuid);
        if (!identifier) return;
        // Both cached responses go first, so requests arriving during the read are not handed the
        // old picture. The load then starts even if another is pending, since that one may have
        // read the file before it changed.
        self->removeResponsesUnderLock(*identifier);
        self->_loadImageFromDiskForIdentifier(*identifier);
    });
}

void KRTBackgroundImageManager::reloadDefaultProfileBackgroundImage() {
    _internalQueue->async([self = shared_from_this()] {
        const std::string identifier(KRTDefaultProfileIdentifier);
        self->removeResponsesUnderLock(identifier);
        self->_loadImageFromDiskForIdentifier(identifier);
    });
}

void KRTBackgroundImageManager::_deleteImageWithIdentifier(const std::string& identifier) {
    if (identifier.empty()) return;
    // Uses the identifier as given, without mapping it, so deleting a tab group's background
    // cannot reach its profile's file. Unlike clearing, no empty response is sent: the matching
    // full-size requests are dropped from the set.
    removeFile(Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(identifier));
    _internalQueue->async([self = shared_from_this(), identifier] {
        auto mapped = self->_backgroundImageIdentifierForTabGroupUUID(identifier);
        for (const auto& request : self->_backgroundImageCache.requests()) {
            const auto* content = contentRequest(request);
            auto requestIdentifier = content ? self->_backgroundImageIdentifierForTabGroupUUID(content->uuidString()) : std::nullopt;
            if (!requestIdentifier || requestIdentifier != mapped) continue;
            self->_backgroundImageCache.removeRequestFromCache(request);
            self->_removeResponseForUUID(*requestIdentifier, self->_backgroundImageCache);
        }
    });
}

void KRTBackgroundImageManager::tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager& manager, const std::string& uuid) {
    // The group is looked up among the removed ones, as this is called after its removal. A group
    // that showed its profile's background is not listed and stops here, so that background stays.
    auto group = manager.removedTabGroupWithUUID(uuid);
    if (!group || group->isLocal || group->isPrivateBrowsing || !_hasTabGroupSpecificBackgroundImage(group->uuid)) return;
    _deleteImageWithIdentifier(group->uuid);
    _setHasTabGroupSpecificBackgroundImage(false, group->uuid);
}

void KRTBackgroundImageManager::tabGroupManagerDidRemoveProfileWithIdentifier(QNTabGroupManager& manager, const std::string& identifier) {
    if (!manager.profileWithIdentifier(identifier) || !_hasProfileSpecificBackgroundImage(identifier)) return;
    _deleteImageWithIdentifier(identifier);
    _setHasProfileSpecificBackgroundImage(false, identifier);
    // Once no named profile is left, the default profile loses its generated tile too. A picture
    // without the tile tag is left in place.
    if (manager.namedProfiles().empty()) _clearGeneratedImageForDefaultProfileIfNeeded();
}

void KRTBackgroundImageManager::_clearGeneratedImageForDefaultProfileIfNeeded() {
    const auto file = Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile();
    if (!isGeneratedFile(file)) return;
    removeFile(file);
    auto self = shared_from_this();
    _internalQueue->async([self] {
        const std::string identifier(KRTDefaultProfileIdentifier);
        self->removeResponsesUnderLock(identifier);
        self->sendResponse(emptyResponse(), identifier, true);
    });
    dispatch::Queue::main()->async([] {
        lumora_browserDefaults()->removeObject(KRTLastKnownStartPageAppearancePreferenceKey);
        outside::NotificationCenter::defaultCenter().post(std::string(KRTBackgroundImageNeedsSkyledgerUpdateNotification));
    });
}

bool KRTBackgroundImageManager::hasGeneratedBackgroundImageForProfileIdentifier(const std::string& identifier) {
    // The list is asked first, so a remembered entry does not count for a profile that is no
    // longer listed. Only positive answers are remembered; a listed profile with an ordinary
    // picture has its file opened on each call.
    if (!_hasProfileSpecificBackgroundImage(identifier)) return false;
    if (_profilesWithGeneratedBackgroundImages.contains(identifier)) return true;
    if (!isGeneratedFile(fileURLForBackgroundIdentifier(identifier))) return false;
    _profilesWithGeneratedBackgroundImages.insert(identifier);
    return true;
}

void KRTBackgroundImageManager::generateProfileSpecificBackgroundImageWithSymbol(const std::string& symbol, const std::string& profileIdentifier,
                                                                                 const std::optional<KRTNamedColorOption>& color, bool persist,
                                                                                 std::function<void(std::shared_ptr<KRTRBImage>)> completionHandler) {
    // Without a completion nothing is drawn or stored, even with persist set.
    if (!completionHandler) return;
    if (symbol.empty() || profileIdentifier.empty()) return completionHandler(nullptr);
    _imageOperationQueue->async([self = shared_from_this(), symbol, profileIdentifier, color, persist, completionHandler] {
        auto tile = _drawGeneratedTile(symbol, color);
        auto file = tile ? backgroundimages::writeGeneratedProfileTile(*tile, profileIdentifier) : std::nullopt;
        if (!file) return completionHandler(nullptr);
        const outside::imaging::Bitmap* pixels = tile->decodedBitmap();
        auto generated = KRTRBImage::imageByAdoptingRBImage(pixels ? outside::imaging::Image::withBitmap(*pixels) : nullptr);
        if (!persist) return completionHandler(generated);
        // The default profile passes false, so this write does not add it to the list of profiles
        // with their own background.
        const bool withinProfile = profileIdentifier != KRTDefaultProfileIdentifier;
        // File and identifier are both known to be present here, so the immediate false on the
        // calling thread cannot occur and the completion comes on the main queue. The insert into
        // the main-thread set relies on that. The call only queues work, so making it from the
        // image queue does not block.
        self->updateImageFromURL(*file, profileIdentifier, true, withinProfile, [self, profileIdentifier, generated, completionHandler](bool stored) {
            if (!stored) {
                KRTOSLogStartPage().error("Failed to save generated profile background image to permanent location");
                return completionHandler(nullptr);
            }
            self->_profilesWithGeneratedBackgroundImages.insert(profileIdentifier);
            completionHandler(generated);
        });
    });
}

backgroundimages::SymbolScale KRTBackgroundImageManager::_generatedImageScaleWithSymbol(const std::string& symbol) {
    return backgroundimages::generatedImageScaleWithSymbol(symbol);
}

double KRTBackgroundImageManager::_iconOpacityForBackgroundColor(const KRTColor& color, bool forDarkIcon) {
    return backgroundimages::iconOpacityForBackgroundColor(color, forDarkIcon);
}

std::shared_ptr<KRTRBImage> KRTBackgroundImageManager::_templateImageWithImage(const outside::imaging::Image& image, const KRTColor& color) {
    const KRTCGImage recoloured = backgroundimages::templateImageWithImage(image, color);
    return KRTRBImage::imageByAdoptingRBImage(recoloured.image());
}

outside::imaging::ImagePtr KRTBackgroundImageManager::_drawGeneratedTile(const std::string& symbol, const std::optional<KRTNamedColorOption>& color) {
    const auto symbolImage = outside::imaging::systemSymbolImage(symbol);
    const outside::imaging::Size symbolSize =
        symbolImage ? backgroundimages::generatedSymbolSize(*symbolImage, _generatedImageScaleWithSymbol(symbol)) : outside::imaging::Size{0, 0};
    const KRTColor background = backgroundimages::generatedBackgroundColor(color);
    const double grey = backgroundimages::generatedSymbolGrey(color);
    std::shared_ptr<KRTRBImage> first, second;
    if (auto sized = symbolImage ? backgroundimages::generatedSymbolImage(*symbolImage, symbolSize) : nullptr) {
        // Both sets of copies share one sized symbol and one grey, the same value in red, green
        // and blue. They differ only in opacity, which is worked out from the ground colour for
        // the light and the dark icon.
        first = _templateImageWithImage(*sized, KRTColor::sRGB(grey, grey, grey, _iconOpacityForBackgroundColor(background, false)));
        second = _templateImageWithImage(*sized, KRTColor::sRGB(grey, grey, grey, _iconOpacityForBackgroundColor(background, true)));
    }
    return backgroundimages::composeGeneratedProfileTile(background, rawImage(first), rawImage(second), symbolSize);
}
