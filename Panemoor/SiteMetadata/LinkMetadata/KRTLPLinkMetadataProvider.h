// Rich link previews (title, summary, image, icon of a page) for the site metadata manager.
// Answers KRTLPLinkMetadataRequests from the link metadata cache, decides when a stored entry
// is stale (7 days after a failed fetch, 4 after one with an image, 2 after one without),
// starts fetch operations through the manager, and keeps prepared responses of URL strings
// that a caller retained until the last release.
//
// All state but the prepared responses lives on the provider's internal queue; the prepared
// responses are guarded by a lock, since the manager reads them from its own queue. Callbacks
// hold the provider weakly. Create with make().
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataInfo.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataRequest.h"

class KRTCacheRetainReleasePolicy;
class KRTLPLinkMetadataCache;
class KRTLinkglanceIconCache;

class KRTLPLinkMetadataProvider : public KRTSiteMetadataProvider, public std::enable_shared_from_this<KRTLPLinkMetadataProvider> {
public:
    // What the manager's cacheData takes for this provider: an entry's information and its
    // archived metadata (none: nothing was read).
    using CachedData = std::pair<KRTLPLinkMetadataInfo, std::optional<outside::Data>>;

    static constexpr double cacheExpirationInterval = 2592000;
    static constexpr double refetchIntervalAfterFailure = 604800;
    static constexpr double refetchIntervalWithImage = 345600;
    static constexpr double refetchIntervalWithoutImage = 172800;

    // Without a directory no cache is used: every preparation that may fetch, fetches.
    static std::shared_ptr<KRTLPLinkMetadataProvider> make(std::optional<std::filesystem::path> cacheDirectoryURL = std::nullopt);
    ~KRTLPLinkMetadataProvider() override;

    const std::optional<std::filesystem::path>& cacheDirectoryURL() const { return cacheDirectoryURL_; }

    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void emptyCaches() override;
    void savePendingChangesBeforeTermination() override;
    void savePendingChangesBeforeTerminationWithCompletionHandler(std::function<void()> completionHandler);
    std::string providerName() const override { return "KRTLPLinkMetadataProvider"; }

    // Metadata handed over by another component: a CachedData pair. Taken for a link metadata
    // request only; it is stored as the info says (never as read from a web view) and
    // replaces the prepared response of its request.
    bool respondsToCacheData() const override { return true; }
    bool cacheDataForRequestUsingToken(const std::any& data, const KRTSiteMetadataRequestPtr& request,
                                       const KRTSiteMetadataRequestToken& token) override;

    void retainResponseForURLString(const std::string& urlString, bool allowPreloading = true);
    void releaseResponseForURLString(const std::string& urlString);
    void reuseMetadataOfURLString(const std::string& sourceURLString, const std::string& forURLString,
                                  std::function<void(bool)> completionHandler);

    // Refreshes the stored metadata of the page the web view shows from its loaded document,
    // when the stored entry is old or poor enough; nothing for a page without a host.
    void updateMetadataIfNeededUsingWebView(const std::shared_ptr<outside::webengine::WebView>& webView);

    static std::optional<outside::webengine::LinkMetadata> unpackMetadataFromResponse(const KRTSiteMetadataResponsePtr& response);

    // Operations without a provider. Metadata for sharing the page at `url`, answered at once
    // and filled in by the service: read from the web view when it shows that page, else
    // fetched (with the view's title); its icon is at once the host's icon from `iconCache`,
    // and a fetched icon is kept there for a host that had none. None for a URL without a host.
    static std::shared_ptr<outside::webengine::LinkMetadataObject> linkMetadataForURL(
        const outside::URL& url, const std::shared_ptr<outside::webengine::WebView>& webView,
        const std::shared_ptr<KRTLinkglanceIconCache>& iconCache);
    // The metadata of the page the view shows, its images not downloaded; on the main queue.
    static void fetchMetadataForLoadedWebView(
        const std::shared_ptr<outside::webengine::WebView>& webView,
        std::function<void(std::optional<outside::webengine::LinkMetadata>, std::optional<outside::Error>)> completionHandler);
    // A short text of the page the view shows: its summary, else its article's (or body's)
    // text with runs of white space made one space, at most 220 UTF-16 code units; none when
    // there is no text. On the main queue.
    static constexpr std::size_t previewTextLimit = 220;
    static void fetchPreviewTextForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                           std::function<void(std::optional<std::string>)> completionHandler);

private:
    explicit KRTLPLinkMetadataProvider(std::optional<std::filesystem::path> cacheDirectoryURL);
    void setUp();
    // On the internal queue.
    void servePendingWork();
    void prepareCachedResponseForRequest(const KRTSiteMetadataRequestPtr& request);
    bool shouldStartFetchOperation(const KRTSiteMetadataRequestPtr& request, const std::optional<KRTLPLinkMetadataInfo>& info);
    void beginOperationForRequest(const KRTSiteMetadataRequestPtr& request);
    void didReceiveNewMetadata(std::optional<outside::webengine::LinkMetadata> metadata, const KRTSiteMetadataRequestPtr& request,
                               bool fetchedUsingWebView = false);
    void updateMetadataIfNeededForURL(const outside::URL& url, std::weak_ptr<outside::webengine::WebView> webView);
    bool shouldUseWebViewToUpdateMetadata(const std::optional<KRTLPLinkMetadataInfo>& info, const KRTSiteMetadataRequestPtr& request);
    void updateMetadataIfFetchIsNotInProgress(const KRTSiteMetadataRequestPtr& request, std::weak_ptr<outside::webengine::WebView> webView);
    void provideCachedResponse(const KRTSiteMetadataRequestPtr& request, const std::optional<KRTLPLinkMetadataInfo>& info);
    // Decodes the pictures of the metadata on the image decoding queue, then calls the handler there.
    void predecodePlatformImagesInMetadata(const std::optional<outside::webengine::LinkMetadata>& metadata,
                                           std::function<void()> completionHandler);
    // The metadata's pictures decoded first, then on the internal queue the response is
    // prepared and the delegate told.
    void storeAndNotify(const KRTSiteMetadataRequestPtr& request, std::optional<outside::webengine::LinkMetadata> metadata,
                        const std::optional<KRTLPLinkMetadataInfo>& info, bool didReceiveNewData);
    void storeAndNotifyDecoded(const KRTSiteMetadataRequestPtr& request, std::optional<outside::webengine::LinkMetadata> metadata,
                               const std::optional<KRTLPLinkMetadataInfo>& info, bool didReceiveNewData);
    bool hasPreparedResponse(const KRTSiteMetadataRequestPtr& request);
    void cacheHandedOverData(const KRTLPLinkMetadataInfo& info, const std::optional<outside::Data>& archived,
                             const KRTSiteMetadataRequestPtr& request, const KRTSiteMetadataRequestToken& token);
    void replacePreparedResponseWithMetadata(const outside::webengine::LinkMetadata& metadata, const KRTSiteMetadataRequestPtr& request);

    const std::optional<std::filesystem::path> cacheDirectoryURL_;
    const outside::dispatch::QueuePtr internalQueue_;
    // Where the pictures of metadata are decoded before a response carries them.
    const outside::dispatch::QueuePtr imageDecodingQueue_;

    std::mutex requestsToResponsesMutex_;
    // Guarded by requestsToResponsesMutex_.
    std::unordered_map<KRTSiteMetadataRequestPtr, std::shared_ptr<const KRTLPLinkMetadataResponse>, KRTSiteMetadataRequestHash,
                       KRTSiteMetadataRequestEqual>
        requestsToResponses_;

    // The rest is touched on the internal queue only.
    std::shared_ptr<KRTLPLinkMetadataCache> cache_;
    bool isCacheSetUpPending_ = false;
    std::vector<std::pair<KRTSiteMetadataRequestPtr, bool>> pendingRequests_;
    std::vector<std::pair<std::weak_ptr<outside::webengine::WebView>, outside::URL>> pendingUpdatesUsingWebViews_;
    // Data handed over while the cache was opening, stored once it is open.
    std::vector<std::function<void()>> pendingCacheData_;
    std::unordered_set<std::string> urlsWithActiveWebViewFetches_;
    std::unique_ptr<KRTCacheRetainReleasePolicy> cachedResponsePolicy_;
    std::unordered_set<KRTSiteMetadataRequestPtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        cancelledRequestsForRetainedURLStrings_;
};
