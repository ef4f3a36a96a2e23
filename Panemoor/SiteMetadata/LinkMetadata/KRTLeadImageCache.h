// Lead images of pages as square thumbnails (168 pixels) for the start page: answered from an
// on-disk site metadata image cache (JPEG files keyed by the page URL) or, when the request
// allows it, downloaded through the image download task manager and stored. A URL whose last
// download gave nothing is not tried again by requests that allow no retries.
//
// All state lives on the internal queue; callbacks hold the cache weakly. Create with make().
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCache.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTLeadImageCacheRequest : public KRTSiteMetadataRequest {
public:
    explicit KRTLeadImageCacheRequest(std::optional<outside::URL> url, bool allowDownloading = true, bool allowRetries = true)
        : KRTSiteMetadataRequest(std::move(url)), allowDownloading_(allowDownloading), allowRetries_(allowRetries) {}
    bool allowDownloading() const { return allowDownloading_; }
    bool allowRetries() const { return allowRetries_; }
    std::string className() const override { return "KRTLeadImageCacheRequest"; }

private:
    bool allowDownloading_;
    bool allowRetries_;
};

class KRTLeadImageCacheResponse : public KRTSiteMetadataResponse {
public:
    explicit KRTLeadImageCacheResponse(std::optional<outside::URL> url = std::nullopt, outside::imaging::ImagePtr thumbnail = nullptr)
        : KRTSiteMetadataResponse(std::move(url)), thumbnail_(std::move(thumbnail)) {}
    const outside::imaging::ImagePtr& thumbnail() const { return thumbnail_; }
    std::string className() const override { return "KRTLeadImageCacheResponse"; }

private:
    outside::imaging::ImagePtr thumbnail_;
};

class KRTLeadImageCache : public KRTSiteMetadataProvider,
                          public KRTSiteMetadataImageCacheDelegate,
                          public std::enable_shared_from_this<KRTLeadImageCache> {
public:
    static constexpr double thumbnailWidth = 168;

    // Without a directory thumbnails live in memory only.
    static std::shared_ptr<KRTLeadImageCache> make(std::optional<std::filesystem::path> imageDirectoryURL);
    ~KRTLeadImageCache() override;

    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void emptyCaches() override;
    void purgeUnneededCacheEntries() override;
    void savePendingChangesBeforeTermination() override;
    std::string providerName() const override { return "KRTLeadImageCache"; }

    void saveImage(const outside::imaging::ImagePtr& image, const outside::URL& forURL, std::function<void(bool)> completionHandler);

    void siteMetadataImageCacheDidEmptyCache(KRTSiteMetadataImageCache& cache) override;

private:
    explicit KRTLeadImageCache(std::optional<std::filesystem::path> imageDirectoryURL);
    void respond(const KRTSiteMetadataRequestPtr& request, outside::imaging::ImagePtr thumbnail, bool didReceiveNewData = true);

    const std::shared_ptr<KRTSiteMetadataImageCache> imageCache_;
    const outside::dispatch::QueuePtr internalQueue_;
    // Touched on the internal queue only.
    std::map<std::string, std::unordered_set<KRTSiteMetadataRequestPtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>>
        urlStringToRequestSets_;
    std::set<std::string> urlStringsWithFailedDownloads_;
};
