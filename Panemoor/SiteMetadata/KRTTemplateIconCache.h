// The provider of template icons: a site's SVG template icon rendered once (through an SVG
// rendering subrequest) and drawn flat in grey and, highlighted, in the site's theme colour;
// a monogram when the site has none. Rendered icons are PNG files of a site metadata image
// cache, one per host (without "www."); per-host records (last rendering, count, whether an
// icon is stored, theme colour) live in that cache's settings under "TemplateIcons". The hosts
// of the browsing history keep their icons: items loaded or added retain their hosts, items
// removed or a cleared history release them, and once a history on disk has loaded the icons
// of every other host are purged.
//
// Renderings enter through the manager's cacheData with a KRTTemplateIconCacheRecord.
// Thread-safe: state lives on the internal queue; the records map is read
// elsewhere under its own lock.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Subscription.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCache.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconRequest.h"

class KRTTemplateIconCacheRecord {
public:
    KRTTemplateIconCacheRecord(std::string host, outside::URL templateIconURL, std::optional<KRTColor> themeColor, bool canSaveToDisk)
        : host(std::move(host)), templateIconURL(std::move(templateIconURL)), themeColor(themeColor), canSaveToDisk(canSaveToDisk) {}
    // The record as bytes, and back; none for bytes of anything else.
    outside::Data data() const;
    static std::optional<KRTTemplateIconCacheRecord> fromData(const outside::Data& data);

    std::string host;
    outside::URL templateIconURL;
    std::optional<KRTColor> themeColor;
    bool canSaveToDisk;
};

class KRTTemplateIconCache : public KRTSiteMetadataProvider,
                             public KRTSiteMetadataImageCacheDelegate,
                             public std::enable_shared_from_this<KRTTemplateIconCache> {
public:
    static constexpr std::int64_t kCacheVersion = 7;
    static std::shared_ptr<KRTTemplateIconCache> make(std::optional<std::filesystem::path> imageDirectoryURL);
    ~KRTTemplateIconCache() override;

    const std::optional<std::filesystem::path>& imageDirectoryURL() const { return imageCache_->imageDirectoryURL(); }
    void setDefaultIconSize(outside::imaging::Size size);
    outside::imaging::Size defaultIconSize() const;

    // KRTSiteMetadataProvider
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    bool respondsToCacheData() const override { return true; }
    bool cacheDataForRequestUsingToken(const std::any& data, const KRTSiteMetadataRequestPtr& request,
                                       const KRTSiteMetadataRequestToken& token) override;
    void emptyCaches() override;
    void purgeUnneededCacheEntries() override;
    void savePendingChangesBeforeTermination() override;
    std::string providerName() const override { return "KRTTemplateIconCache"; }

    bool hasDeterminedIconAvailabilityForURL(const outside::URL& url);
    bool shouldRequestTemplateIconForURL(const outside::URL& url, bool allowRefresh);
    void retainTemplateIconForHost(const std::string& host);
    void releaseTemplateIconForHost(const std::string& host);
    void retainTemplateIconsForHosts(const std::vector<std::string>& hosts);
    void releaseTemplateIconsForHosts(const std::vector<std::string>& hosts);
    // By what a user typed or a stored URL string, keyed by its URL's host without "www.".
    void retainTemplateIconForURLString(const std::string& urlString);
    void releaseTemplateIconForURLString(const std::string& urlString);

    // KRTSiteMetadataImageCacheDelegate
    void siteMetadataImageCacheDidFinishLoadingSettings(KRTSiteMetadataImageCache&) override;
    void siteMetadataImageCacheDidFinishLoadingImageForKeyString(KRTSiteMetadataImageCache&, const outside::imaging::ImagePtr& image,
                                                                 const std::string& key) override;
    void siteMetadataImageCacheDidRemoveImageFromCacheForKeyString(KRTSiteMetadataImageCache&, const std::string& key) override;
    void siteMetadataImageCacheDidEmptyCache(KRTSiteMetadataImageCache&) override;

    // The host without a leading "www.".
    static std::string hostKey(const std::string& host);

    struct State;
    explicit KRTTemplateIconCache(std::optional<std::filesystem::path> imageDirectoryURL);

private:
    using TemplateRequestPtr = std::shared_ptr<const KRTTemplateIconRequest>;
    void requestTemplateIcon(const TemplateRequestPtr& request);
    void preparedResponse(const TemplateRequestPtr& request);
    KRTSiteMetadataResponsePtr generateResponse(const TemplateRequestPtr& request);
    KRTSiteMetadataResponsePtr monogramResponse(const TemplateRequestPtr& request, const std::optional<KRTColor>& themeColor);
    void saveTemplateIcon(const outside::imaging::ImagePtr& image, const std::optional<KRTColor>& themeColor, const std::string& host,
                          bool toDisk);
    void notifyImageWasLoaded(const outside::imaging::ImagePtr& image, const std::string& host);
    void writeRecords();
    // On the internal queue.
    void didAddHistoryItems(const outside::Value::Dictionary& details);
    void didRemoveHistoryItems(const outside::Value::Dictionary& details);
    void didLoadHistory(const outside::Value::Dictionary& details);

    std::shared_ptr<KRTSiteMetadataImageCache> imageCache_;
    std::unique_ptr<State> state_;
    std::vector<outside::Subscription> historyObservations_;
};
