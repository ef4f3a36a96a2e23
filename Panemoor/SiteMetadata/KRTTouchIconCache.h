// The provider of touch icons: one icon per host, kept as an image file under "Images" of the
// cache directory (named by a digest of the host, or by a UUID) with per-host bookkeeping in
// "TouchIconCacheSettings.db" (an in-memory database without a directory). It decides when an
// icon is worth fetching again, starts touch icon fetch operations through the manager, saves
// what they bring (bounded to twice the largest size any caller draws), and draws a monogram
// on the icon's key colour when a host has no usable icon.
//
// Thread-safe. State lives on the cache's internal serial queue; the per-host settings map is
// also read from other threads under its own lock; every call into the manager is made from
// the internal queue. uuidStringToHost and savePendingChangesBeforeTermination block on the
// internal queue and must not be called from it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCache.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCacheSettingsEntry.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCacheSettingsSQLiteStore.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

enum class KRTTouchIconCacheFileMappingStyle : std::int64_t { HostDigest = 0, UUID = 1 };

// Posted on the default notification centre, with the cache as object, before a purge.
inline constexpr const char* KRTTouchIconCacheWillPurgeUnneededImagesNotification = "KRTTouchIconCacheWillPurgeUnneededImagesNotification";

class KRTTouchIconCache : public KRTSiteMetadataProvider,
                          public KRTSiteMetadataImageCacheDelegate,
                          public KRTWebViewMetadataFetchOperationDelegate,
                          public std::enable_shared_from_this<KRTTouchIconCache> {
public:
    // KRTWebViewMetadataFetchOperationDelegate: the fetch operations the cache runs borrow their
    // web views from the cache's delegate (the manager's pool) and give them back there.
    void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTWebViewMetadataFetchOperation& operation, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(KRTWebViewMetadataFetchOperationDelegate::WebViewPtr)> completionHandler) override;
    void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation& operation,
                                                            const KRTWebViewMetadataFetchOperationDelegate::WebViewPtr& webView) override;

    struct Options {
        bool readOnly = false;
        std::int64_t protectionType = 0;
        bool allowFetchingOverCellularNetwork = true;
        KRTTouchIconCacheFileMappingStyle fileMappingStyle = KRTTouchIconCacheFileMappingStyle::HostDigest;
        bool canFetchOutsideOfUserLoadedWebpage = false;
        // What the cache's fetch operations may fetch and where their pages load.
        KRTTouchIconFetchOperation::Limits fetchOperationLimits;
    };

    static constexpr double kSucceededIconRefetchAge = 345600;   // 4 days
    static constexpr double kDefiniteFailureRefetchAge = 604800;  // 7 days
    static constexpr double kNetworkFailureRefetchAge = 3600;     // 1 hour

    // Without a directory: an in-memory database and images kept in memory.
    static std::shared_ptr<KRTTouchIconCache> make(std::optional<std::filesystem::path> cacheDirectoryURL);
    static std::shared_ptr<KRTTouchIconCache> make(std::optional<std::filesystem::path> cacheDirectoryURL, Options options);
    // The browser's touch icon cache ("lumora/TouchIcons" in the user's cache directory), made
    // on first use and kept to the process's end.
    static std::shared_ptr<KRTTouchIconCache> sharedCache();
    ~KRTTouchIconCache() override;

    // KRTSiteMetadataProvider
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void emptyCaches() override;
    void purgeUnneededCacheEntries() override;
    void savePendingChangesBeforeTermination() override;
    void performMaintenanceWork() override;
    std::string providerName() const override { return "KRTTouchIconCache"; }

    // For the browser.
    bool shouldRequestTouchIconForURL(const outside::URL& url, bool inUserLoadedWebpage);
    bool shouldRequestTouchIconForWebPageNavigationFromBookmarkInteractionForURL(const outside::URL& url);
    // The first valid image among icon URLs found in a page the user loaded becomes the host's.
    void cacheFirstAvailableTouchIcon(const std::vector<outside::URL>& iconURLs, const outside::URL& pageURL);
    bool hasDeterminedIconAvailabilityForURL(const outside::URL& url);
    void retainTouchIconForHost(const std::string& host) { imageCache_->retainImageForKeyString(host); }
    void retainTouchIconsForHosts(const std::vector<std::string>& hosts) { imageCache_->retainImagesForKeyStrings(hosts); }
    void releaseTouchIconForHost(const std::string& host) { imageCache_->releaseImageForKeyString(host); }
    void releaseTouchIconsForHosts(const std::vector<std::string>& hosts) { imageCache_->releaseImagesForKeyStrings(hosts); }
    // By what a user typed or a stored URL string: the host of the URL it stands for, found when
    // the image cache asks for the key.
    void retainTouchIconForURLString(const std::string& urlString);
    void releaseTouchIconForURLString(const std::string& urlString);
    void removeTouchIconMetadataForHosts(const std::vector<std::string>& hosts, std::function<void()> completionHandler);
    void saveTouchIconSettings(const KRTTouchIconCacheSettingsEntryPtr& entry, const outside::imaging::ImagePtr& touchIcon);
    std::map<std::string, std::string> uuidStringToHost();

    const std::optional<std::filesystem::path>& cacheDirectoryURL() const { return cacheDirectoryURL_; }
    const std::optional<std::filesystem::path>& imageDirectoryURL() const { return imageCache_->imageDirectoryURL(); }
    const Options& options() const { return options_; }
    bool isReadOnly() const { return options_.readOnly; }
    const std::shared_ptr<KRTSiteMetadataImageCache>& imageCache() const { return imageCache_; }

    static KRTColor defaultBackgroundColor() { return KRTColor::sRGB(147.0 / 255, 149.0 / 255, 161.0 / 255); }
    static KRTColor defaultGlyphColor() { return KRTColor::sRGB(1, 1, 1); }
    // The monogram configuration the generated icons start from: the generator's defaults on
    // the default background colour.
    static std::shared_ptr<KRTTemplateIconMonogramConfiguration> _monogramConfiguration();
    // The picture used when a title and URL give no monogram: none.
    static outside::imaging::ImagePtr _generateDefaultFavoritesIcon() { return nullptr; }
    static outside::imaging::ImagePtr generateFavoritesIconForTitle(const std::optional<std::string>& title,
                                                                    const std::optional<outside::URL>& url, const KRTColor& backgroundColor,
                                                                    bool shouldRemoveGrammaticalArticles = true,
                                                                    KRTFontWeight fontWeight = KRTFontWeight::Light,
                                                                    KRTFontDesign fontDesign = KRTFontDesign::Default, double fontSize = 0);

    // KRTSiteMetadataImageCacheDelegate
    void siteMetadataImageCacheDidFinishLoadingImageForKeyString(KRTSiteMetadataImageCache&, const outside::imaging::ImagePtr& image,
                                                                 const std::string& key) override;
    void siteMetadataImageCacheDidRemoveImageFromCacheForKeyString(KRTSiteMetadataImageCache&, const std::string& key) override;
    void siteMetadataImageCacheDidEmptyCache(KRTSiteMetadataImageCache&) override;
    bool respondsToCustomFileName() const override { return true; }
    std::optional<std::string> siteMetadataImageCacheCustomFileNameForKeyString(KRTSiteMetadataImageCache&, const std::string& key) override;

    struct State;
    KRTTouchIconCache(std::optional<std::filesystem::path> cacheDirectoryURL, Options options);

protected:
    // Hooks for subclasses.
    virtual KRTSiteMetadataResponsePtr _didGenerateResponse(KRTSiteMetadataResponsePtr response, const KRTSiteMetadataRequestPtr&) {
        return response;
    }
    virtual KRTSiteMetadataFetchOperationPtr _operationWithRequest(const KRTSiteMetadataRequestPtr& request,
                                                                   KRTTouchIconFetchOperation::CompletionHandler completionHandler);
    virtual double _maximumScreenScale() const { return 2.0; }
    // Before each settings save (internal queue); nothing here.
    virtual void _willSaveTouchIcon(const outside::imaging::ImagePtr&, const KRTTouchIconCacheSettingsEntryPtr&) {}
    // A cached icon was looked up: its entry's transparency analysis result goes onto it.
    virtual void _didLoadTouchIcon(const outside::imaging::ImagePtr& image, const KRTTouchIconCacheSettingsEntryPtr& entry);
    // What a saved entry records of the icon's transparency; 0 for no image.
    virtual std::int64_t _transparencyAnalysisResultForImage(const outside::imaging::ImagePtr& image);

    // The set-up every cache needs once it is shared: make() calls it, and so does a
    // subclass's own maker.
    static void _setUpCache(const std::shared_ptr<KRTTouchIconCache>& cache);

private:
    using TouchRequestPtr = std::shared_ptr<const KRTTouchIconRequest>;
    std::shared_ptr<KRTTouchIconCacheSettingsSQLiteStore> openStoreIfNeeded();
    outside::imaging::ImagePtr touchIconForURL(const std::optional<outside::URL>& url, KRTSiteMetadataImageState* state);
    static bool shouldGenerateTouchIcon(const outside::imaging::ImagePtr& icon, const KRTTouchIconRequest& request);
    KRTSiteMetadataResponsePtr buildResponse(const TouchRequestPtr& request, const outside::imaging::ImagePtr& icon);
    KRTSiteMetadataResponsePtr responseForRequestWithNoHost(const TouchRequestPtr& request);
    static outside::imaging::ImagePtr generateIconForRequest(const KRTTouchIconRequest& request, const KRTColor& background);
    void preparedResponse(const TouchRequestPtr& request, const outside::imaging::ImagePtr& image, KRTSiteMetadataImageState state,
                          bool didReceiveNewData);
    bool coreShouldRequest(const outside::URL& url, bool inUserLoadedWebpage, bool fromBookmark, bool& shouldCheckImageState);
    bool shouldRequestWithKnownImageState(const outside::URL& url, bool inUserLoadedWebpage, bool fromBookmark,
                                          KRTSiteMetadataImageState state);
    void saveFetchResult(const KRTTouchIconFetchOperationResultPtr& result, const TouchRequestPtr& request,
                         KRTSiteMetadataImageState knownState);
    std::vector<TouchRequestPtr> watchedRequests(const std::string& host);
    void saveTouchIconToDisk(const outside::imaging::ImagePtr& image, const std::string& host, bool requestDidSucceed, std::int64_t status,
                             bool isUserLoadedWebpageRequest, bool networkFlag);
    outside::imaging::ImagePtr resizedImageForHost(const outside::imaging::ImagePtr& image, const std::string& host);
    void updateTouchIconsData(const std::string& host, const outside::imaging::ImagePtr& image, bool requestDidSucceed,
                              std::int64_t status, bool isUserLoadedWebpageRequest, bool networkFlag, std::optional<std::string> uuid);
    void notifyImageWasLoaded(const outside::imaging::ImagePtr& image, const std::string& host);
    void removeTouchIconsDataForHost(const std::string& host, bool ifIconIsInCache);

    std::optional<std::filesystem::path> cacheDirectoryURL_;
    Options options_;
    std::shared_ptr<KRTSiteMetadataImageCache> imageCache_;
    std::unique_ptr<State> state_;
};
