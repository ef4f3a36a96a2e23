/*
 * Icon bytes sit in one map under a random UUID, and two more maps lead a page URL or an icon URL
 * to an info naming that UUID, so several pages can share one icon. Icon lookups go through
 * present, which treats an entry as missing once its bytes are gone; saving and linking start from
 * the same test. Removing the last page of an icon removes its entry and bytes too. Rejections
 * have a map of their own that neither eviction nor removal touches. dataMutex_ guards the bytes
 * alone; the other maps rely on the single serial caller.
 */
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPrivateCache.h"

#include <iterator>
#include <set>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/MemoryPressure.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"

using Info = KRTFaviconProviderPrivateCache::IconInfo;

KRTFaviconProviderPrivateCache::KRTFaviconProviderPrivateCache() {
    outside::MemoryPressureMonitor::shared();
    // Heard on the posting thread: the bytes go, the entries stay (absent until written again).
    memoryPressure_ = outside::NotificationCenter::defaultCenter().addObserver(outside::memoryPressureNotification, nullptr, nullptr,
                                                                               [this](const outside::Notification&) { evictAllImageData(); });
}

void KRTFaviconProviderPrivateCache::holdImageData(const std::string& uuid, outside::Data data) {
    std::lock_guard lock(dataMutex_);
    uuidToImageDataCache_[uuid] = std::move(data);
}

void KRTFaviconProviderPrivateCache::dropImageData(const std::string& uuid) {
    std::lock_guard lock(dataMutex_);
    uuidToImageDataCache_.erase(uuid);
}

void KRTFaviconProviderPrivateCache::evictAllImageData() {
    std::lock_guard lock(dataMutex_);
    uuidToImageDataCache_.clear();
}

// Returns a copy made under the lock, so an eviction right afterwards cannot pull the bytes from
// under the caller. The mutex is not recursive: no caller may already hold it.
std::optional<outside::Data> KRTFaviconProviderPrivateCache::heldImageData(const std::optional<std::string>& uuid) const {
    if (!uuid) return std::nullopt;
    std::lock_guard lock(dataMutex_);
    auto found = uuidToImageDataCache_.find(*uuid);
    return found == uuidToImageDataCache_.end() ? std::nullopt : std::optional(found->second);
}

Info KRTFaviconProviderPrivateCache::present(const std::map<std::string, KRTFaviconProviderIconInfo>& map,
                                             const std::string& key) const {
    auto found = map.find(key);
    // An info without a UUID fails here as well, which is why callers may dereference the
    // UUIDString of whatever present returns.
    if (found == map.end() || !heldImageData(found->second.UUIDString())) return std::nullopt;
    return found->second;
}

std::optional<outside::Data> KRTFaviconProviderPrivateCache::imageDataForPageURLString(const std::string& pageURLString) const {
    auto info = present(pageURLStringToIconInfoDict_, pageURLString);
    // The bytes are looked up a second time, since an eviction on another thread may fall between
    // the two steps; the answer is then empty.
    return info ? heldImageData(info->UUIDString()) : std::nullopt;
}

std::optional<outside::Data> KRTFaviconProviderPrivateCache::imageDataForIconURLString(const std::string& iconURLString) const {
    auto info = present(iconURLStringToIconInfoDict_, iconURLString);
    return info ? heldImageData(info->UUIDString()) : std::nullopt;
}

std::optional<outside::Data> KRTFaviconProviderPrivateCache::firstImageDataMatchingPageURLStringIn(
    const std::vector<std::string>& pageURLStrings, std::string* matchedPageURLString) const {
    // The order of the list decides: the first page with held bytes wins, and matchedPageURLString
    // is written only on a match.
    for (const auto& page : pageURLStrings) {
        if (auto data = imageDataForPageURLString(page)) {
            if (matchedPageURLString) *matchedPageURLString = page;
            return data;
        }
    }
    return std::nullopt;
}

std::vector<std::string> KRTFaviconProviderPrivateCache::pageURLStringsWithPrefixesIn(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> pages;
    // Only the entries are read here, not the bytes, so a page whose icon was evicted is still
    // listed.
    for (const auto& [page, info] : pageURLStringToIconInfoDict_) {
        const auto lowered = outside::asciiLowercase(page);
        for (const auto& prefix : prefixes) {
            if (lowered.rfind(outside::asciiLowercase(prefix), 0) == 0) {
                pages.push_back(page);
                // A page that matches several prefixes is listed once.
                break;
            }
        }
    }
    return pages;
}

Info KRTFaviconProviderPrivateCache::imageInfoForPageURLString(const std::string& pageURLString) const {
    return present(pageURLStringToIconInfoDict_, pageURLString);
}

Info KRTFaviconProviderPrivateCache::imageInfoForIconURLString(const std::string& iconURLString) const {
    return present(iconURLStringToIconInfoDict_, iconURLString);
}

void KRTFaviconProviderPrivateCache::setImageData(std::optional<outside::Data> imageData, const std::string& pageURLString,
                                                  const std::string& iconURLString, outside::imaging::Size iconSize,
                                                  bool hasGeneratedResolutions) {
    auto page = imageInfoForPageURLString(pageURLString);
    const auto icon = imageInfoForIconURLString(iconURLString);
    // The page moves to an icon URL not held yet, so it leaves its old icon first; overwriting the
    // entry alone would strand the old icon's bytes if this was its last page.
    if (page && !icon) {
        removeImageDataForPageURLString(pageURLString);
        page.reset();
    }
    if (page && icon) {
        if (page->UUIDString() == icon->UUIDString()) {
            if (imageData) {
                // The page already has this icon, so the bytes are replaced under the same UUID
                // and every page sharing it gets the new ones.
                holdImageData(*icon->UUIDString(), std::move(*imageData));
            } else {
                removeImageDataForPageURLString(pageURLString);
            }
            return;
        }
        // The page had a different icon. Leaving it cannot delete the target icon, whose UUID
        // differs, and `icon` is a copy in any case.
        removeImageDataForPageURLString(pageURLString);
    }
    // Without data the call only detaches: a page that had an icon has lost it by now, and nothing
    // new is stored.
    if (!imageData) return;
    if (!icon) {
        // Also reached when both entries exist but their bytes were evicted: insert_or_assign then
        // replaces the stale infos with ones under the new UUID.
        const auto uuid = outside::UUID::random().uuidString();
        const auto now = outside::dispatch::wallNow();
        pageURLStringToIconInfoDict_.insert_or_assign(
            pageURLString, KRTFaviconProviderIconInfo(pageURLString, iconURLString, uuid, now, iconSize, hasGeneratedResolutions, false));
        iconURLStringToIconInfoDict_.insert_or_assign(
            iconURLString, KRTFaviconProviderIconInfo(std::nullopt, iconURLString, uuid, now, iconSize, hasGeneratedResolutions, false));
        holdImageData(uuid, std::move(*imageData));
        return;
    }
    pageURLStringToIconInfoDict_.insert_or_assign(pageURLString, icon->withPageURLString(pageURLString));
    holdImageData(*icon->UUIDString(), std::move(*imageData));
}

void KRTFaviconProviderPrivateCache::setIsRejectedResource(bool isRejected, const std::string& pageURLString,
                                                           const std::string& iconURLString) {
    // One rejection is kept under its page URL string and under its icon URL string: it blocks
    // the page's other icons and the icon's other pages too, until it expires.
    if (!isRejected) {
        urlStringToRejectedResourceIconInfoDict_.erase(pageURLString);
        urlStringToRejectedResourceIconInfoDict_.erase(iconURLString);
        return;
    }
    const KRTFaviconProviderIconInfo info(pageURLString, iconURLString, std::nullopt, outside::dispatch::wallNow(), {}, false, true);
    urlStringToRejectedResourceIconInfoDict_.insert_or_assign(pageURLString, info);
    urlStringToRejectedResourceIconInfoDict_.insert_or_assign(iconURLString, info);
}

std::vector<KRTFaviconProviderIconInfo> KRTFaviconProviderPrivateCache::rejectedResourceInfosForPageURLString(
    const std::string& pageURLString, const std::string& iconURLString) const {
    std::vector<KRTFaviconProviderIconInfo> infos;
    // Both keys are asked, so a rejection of exactly this pair comes back twice. Expired ones are
    // returned as well; the caller has to compare dateAdded.
    for (const std::string* key : {&pageURLString, &iconURLString})
        if (auto found = urlStringToRejectedResourceIconInfoDict_.find(*key); found != urlStringToRejectedResourceIconInfoDict_.end())
            infos.push_back(found->second);
    return infos;
}

bool KRTFaviconProviderPrivateCache::linkPageURLString(const std::string& pageURLString, const std::string& toIconURLString) {
    const auto icon = imageInfoForIconURLString(toIconURLString);
    // An icon whose bytes were evicted cannot be linked, and the page keeps whatever entry it had.
    if (!icon) return false;
    const auto page = imageInfoForPageURLString(pageURLString);
    if (!page || page->UUIDString() != icon->UUIDString()) {
        // This must come before the new entry is written, since the removal finds the old icon
        // through the page's current entry. A page already on this icon skips both steps and still
        // answers true.
        removeImageDataForPageURLString(pageURLString);
        pageURLStringToIconInfoDict_.insert_or_assign(pageURLString, icon->withPageURLString(pageURLString));
    }
    return true;
}

void KRTFaviconProviderPrivateCache::removeImageDataForPageURLString(const std::string& pageURLString) {
    const auto page = imageInfoForPageURLString(pageURLString);
    if (!page) return;
    // Erased before the search below, which would otherwise find this page itself and always keep
    // the icon.
    pageURLStringToIconInfoDict_.erase(pageURLString);
    for (const auto& [other, info] : pageURLStringToIconInfoDict_)
        if (info.UUIDString() == page->UUIDString()) return;
    for (auto it = iconURLStringToIconInfoDict_.begin(); it != iconURLStringToIconInfoDict_.end(); ++it) {
        if (it->second.UUIDString() == page->UUIDString()) {
            // Each UUID is created for one icon URL, so the search can stop here; it has to,
            // because erase invalidates the iterator.
            iconURLStringToIconInfoDict_.erase(it);
            break;
        }
    }
    dropImageData(*page->UUIDString());
}

void KRTFaviconProviderPrivateCache::removeAllImageDataWithCompletionHandler(
    const std::function<void(std::vector<std::string>)>& completionHandler) {
    std::vector<std::string> pages;
    // Collected before the maps are cleared, and including pages whose bytes were already evicted.
    // The handler runs synchronously, after the store is empty.
    for (const auto& [page, info] : pageURLStringToIconInfoDict_) pages.push_back(page);
    evictAllImageData();
    pageURLStringToIconInfoDict_.clear();
    iconURLStringToIconInfoDict_.clear();
    if (completionHandler) completionHandler(std::move(pages));
}
