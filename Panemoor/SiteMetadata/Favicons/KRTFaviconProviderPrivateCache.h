// The whole favicon store of private browsing, in memory only: icons saved, linked or
// rejected privately. Icons vanish when private data is flushed; rejections stay. The icon
// bytes are held without a limit in an evictable store: when the system runs short of memory
// (`outside::memoryPressureNotification`) every icon loses its bytes and counts as absent,
// its entries staying. Not thread-safe: the persistence controller's serial queue is its only
// caller; only the eviction of the bytes comes from another thread, under their own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Subscription.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderIconInfo.h"

class KRTFaviconProviderPrivateCache {
public:
    using IconInfo = std::optional<KRTFaviconProviderIconInfo>;
    KRTFaviconProviderPrivateCache();

    std::optional<outside::Data> imageDataForPageURLString(const std::string& pageURLString) const;
    std::optional<outside::Data> imageDataForIconURLString(const std::string& iconURLString) const;
    std::optional<outside::Data> firstImageDataMatchingPageURLStringIn(const std::vector<std::string>& pageURLStrings,
                                                                       std::string* matchedPageURLString) const;
    std::vector<std::string> pageURLStringsWithPrefixesIn(const std::vector<std::string>& prefixes) const;
    IconInfo imageInfoForPageURLString(const std::string& pageURLString) const;
    IconInfo imageInfoForIconURLString(const std::string& iconURLString) const;
    void setImageData(std::optional<outside::Data> imageData, const std::string& pageURLString, const std::string& iconURLString,
                      outside::imaging::Size iconSize, bool hasGeneratedResolutions);
    void setIsRejectedResource(bool isRejected, const std::string& pageURLString, const std::string& iconURLString);
    std::vector<KRTFaviconProviderIconInfo> rejectedResourceInfosForPageURLString(const std::string& pageURLString,
                                                                                  const std::string& iconURLString) const;
    bool linkPageURLString(const std::string& pageURLString, const std::string& toIconURLString);
    void removeImageDataForPageURLString(const std::string& pageURLString);
    void removeAllImageDataWithCompletionHandler(const std::function<void(std::vector<std::string>)>& completionHandler);

private:
    // An info counts only while its UUID's bytes are held.
    IconInfo present(const std::map<std::string, KRTFaviconProviderIconInfo>& map, const std::string& key) const;
    void holdImageData(const std::string& uuid, outside::Data data);
    void dropImageData(const std::string& uuid);
    void evictAllImageData();
    std::optional<outside::Data> heldImageData(const std::optional<std::string>& uuid) const;

    mutable std::mutex dataMutex_;
    std::map<std::string, outside::Data> uuidToImageDataCache_;
    std::map<std::string, KRTFaviconProviderIconInfo> pageURLStringToIconInfoDict_;
    std::map<std::string, KRTFaviconProviderIconInfo> iconURLStringToIconInfoDict_;
    // Rejections by page URL string and by icon URL string: each one is stored under both.
    std::map<std::string, KRTFaviconProviderIconInfo> urlStringToRejectedResourceIconInfoDict_;
    // Last, so that it ends before the maps it empties.
    outside::Subscription memoryPressure_;
};
