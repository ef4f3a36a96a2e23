/*
 * Stores page icons by host in a PNG image cache and puts a blocking lookup over that cache's
 * callback interface. make also subscribes to the removal of history items, and the hosts named in
 * such a notification lose their icons. The destructor has the image cache save its pending
 * changes.
 */
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLinkglanceIconCache.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"

std::shared_ptr<KRTLinkglanceIconCache> KRTLinkglanceIconCache::make(std::optional<std::filesystem::path> imageDirectoryURL) {
    std::shared_ptr<KRTLinkglanceIconCache> cache(new KRTLinkglanceIconCache(std::move(imageDirectoryURL)));
    // The observation is a member of the cache, so a handler holding the cache strongly would keep
    // alive the very object whose end should cancel it.
    std::weak_ptr<KRTLinkglanceIconCache> weakCache = cache;
    cache->historyObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTHistoryItemsWereRemovedNotification, nullptr, nullptr, [weakCache](const outside::Notification& notification) {
            if (auto cache = weakCache.lock()) cache->historyItemsWereRemoved(notification.details);
        });
    return cache;
}

KRTLinkglanceIconCache::KRTLinkglanceIconCache(std::optional<std::filesystem::path> imageDirectoryURL)
    : imageCache_(KRTSiteMetadataImageCache::make(std::move(imageDirectoryURL), KRTSiteMetadataImageType::PNG)) {
    imageCache_->setUpImageCache();
}

KRTLinkglanceIconCache::~KRTLinkglanceIconCache() { imageCache_->savePendingChangesBeforeTermination(); }

outside::imaging::ImagePtr KRTLinkglanceIconCache::imageForHost(const std::string& host) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
        outside::imaging::ImagePtr image;
    };
    // Shared with the callback because that may run after the wait has timed out and this frame is
    // gone; it then fills an Answer that nobody reads.
    auto answer = std::make_shared<Answer>();
    imageCache_->getImageForKeyString(host, [answer](outside::imaging::ImagePtr image, KRTSiteMetadataImageState) {
        std::lock_guard lock(answer->mutex);
        answer->image = std::move(image);
        answer->done = true;
        answer->arrived.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    // The predicate covers an answer that arrived before the wait began, as well as spurious
    // wake-ups. A timeout returns null, just like a host without an icon, so callers cannot tell
    // the two apart.
    answer->arrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return answer->done; });
    return answer->done ? answer->image : nullptr;
}

void KRTLinkglanceIconCache::saveImage(const outside::imaging::ImagePtr& image, const std::string& forHost) {
    imageCache_->saveImageToDisk(image, forHost);
}

void KRTLinkglanceIconCache::historyItemsWereRemoved(const outside::Value::Dictionary& details) {
    // Hosts pass through unchanged, because saveImage uses the plain host as the key.
    const auto hosts = KRTHistoryItemHosts(details, [](const std::string& host) { return host; });
    if (!hosts.empty()) imageCache_->removeImagesFromCacheForKeyStrings(std::vector<std::string>(hosts.begin(), hosts.end()));
}
