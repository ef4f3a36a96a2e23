// Favicons for the site metadata manager: answers KRTFaviconRequests from the favicon store
// (the page's URL and its site's roots, or a domain's root favicons) and, when a request may
// download and nothing is stored, has the manager run a fetch operation that finds the icons
// the page declares; the icon found is stored and every registered request of that site is
// answered again. Requests are grouped by host (without "www."); answers are cached per URL,
// size and fallback until the store changes or the system runs short of memory (see
// KRTFaviconResponseCache).
//
// State lives on the internal queue; the response cache has its own lock, since the manager
// reads it from its own queue. Work asked for before set-up ends waits for it. Create with make().
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderIconInfo.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequest.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconResponseCache.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"

class KRTFaviconInfoFromWebView;
class KRTFaviconProviderPersistenceController;

class KRTFaviconProvider : public KRTSiteMetadataProvider,
                           public KRTWebViewMetadataFetchOperationDelegate,
                           public std::enable_shared_from_this<KRTFaviconProvider> {
public:
    // 0 not set up, 1 set up without a usable store, 2 ready.
    enum class ProviderState : std::int64_t { NotSetUp = 0, Unavailable = 1, Ready = 2 };

    // `preferredIconSize` in points at the display scale `preferredIconScale`; icon files are
    // made for every scale of `allIconScales`. `shouldCheckIntegrityWhenOpeningDatabase` is
    // asked once at set-up whether the store's file is checked for damage.
    static std::shared_ptr<KRTFaviconProvider> make(std::filesystem::path persistenceBaseURL, std::string persistenceName,
                                                    outside::imaging::Size preferredIconSize, double preferredIconScale,
                                                    std::vector<double> allIconScales, bool isReadOnly,
                                                    std::function<bool()> shouldCheckIntegrityWhenOpeningDatabase);
    // At scale 1, with icon files for scales 1 and 2, the store checked at set-up.
    static std::shared_ptr<KRTFaviconProvider> make(std::filesystem::path persistenceBaseURL, std::string persistenceName,
                                                    outside::imaging::Size preferredIconSize, bool isReadOnly);
    ~KRTFaviconProvider() override;

    // Opens the store (retrying with a fresh file when it is unusable); the handler runs once
    // set-up is over, whatever its outcome.
    void setUpWithCompletionHandler(std::function<void()> completionHandler);
    // Blocks the caller; asked while the store opens, it answers once set-up is over (so never
    // ask it from a thread set-up needs, such as the store's own queues).
    ProviderState providerState();
    // The 16 by 16 points icons are drawn at unless a request says otherwise.
    static outside::imaging::Size defaultFaviconSize();
    // Seven days: the age after which a stored icon or a refusal no longer blocks a new save.
    static constexpr double expirationInterval() { return 604800; }
    const std::filesystem::path& baseURL() const { return baseURL_; }
    bool isReadOnly() const { return isReadOnly_; }
    outside::imaging::Size preferredIconSize() const { return preferredIconSize_; }
    double preferredIconScale() const { return preferredIconScale_; }
    const std::vector<double>& allIconScales() const { return allIconScales_; }
    // Nothing to set up here: answers YES.
    void setUpPersistenceAtPath(const std::filesystem::path& path, std::function<void(bool)> completionHandler);
    // What the icon fetches of requests that may download may fetch and where their pages load.
    // Set before the provider is registered with a manager.
    void setTouchIconFetchOperationLimits(KRTTouchIconFetchOperation::Limits limits) { touchIconFetchOperationLimits_ = std::move(limits); }
    const std::shared_ptr<KRTFaviconProviderPersistenceController>& persistenceController() const { return persistenceController_; }

    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void emptyCaches() override;
    void savePendingChangesBeforeTermination() override;
    bool providesFavicons() const override { return true; }
    // This provider has neither: every icon it answers with is a stored one.
    outside::imaging::ImagePtr builtInIconForRequest(const KRTSiteMetadataRequestPtr&) const { return nullptr; }
    outside::imaging::ImagePtr fallbackIconForRequest(const KRTSiteMetadataRequestPtr&) const { return nullptr; }
    std::string providerName() const override { return "KRTFaviconProvider"; }

    void removeIconForURLString(std::string pageURLString, std::function<void()> completionHandler);
    void removeAllIconsForURLStringsNotIn(std::vector<std::string> pageURLStrings, std::function<void()> completionHandler);
    // Count users of private browsing's icons; the last release forgets them.
    void retainPrivateData();
    void releasePrivateData();
    // Forgets private browsing's icons and answers their pages' requests again.
    void flushPrivateDataFromMemoryWithCompletionHandler(std::function<void()> completionHandler);

    // Whether a download of `iconURL` for the page should be stored (`size` as the page announced
    // it, or zero). May link the page to an icon already stored as a side effect.
    void shouldIconDataBeSavedForIconWithPageURL(std::optional<outside::URL> pageURL, std::optional<outside::URL> originalPageURL,
                                                 std::optional<outside::URL> iconURL, outside::imaging::Size size, bool isPrivate,
                                                 std::function<void(bool)> completionHandler);
    // Links `toCurrentPageURL` to the icon of `fromPageURL`; YES when that page had one.
    void linkIconFromPageURL(std::optional<outside::URL> fromPageURL, std::optional<outside::URL> toCurrentPageURL, bool isPrivate,
                             std::function<void(bool)> completionHandler);
    // Analyses downloaded icon bytes and stores them when they beat the page's stored icon; the
    // handler runs once when the work is over, whether or not anything was stored. The bytes are
    // read in `usingWebView` when one is given (it stays the caller's: it is neither closed nor
    // handed to the delegate), else in a web view the delegate lends.
    void saveFaviconImageData(outside::Data data, KRTSiteMetadataProviderDelegate::WebViewPtr usingWebView,
                              std::optional<outside::URL> iconURL, std::optional<outside::URL> pageURL,
                              std::optional<outside::URL> originalPageURL, outside::imaging::Size size, bool isPrivate,
                              std::function<void()> completionHandler);
    // The same without a web view of the caller's.
    void saveFaviconImageData(outside::Data data, std::optional<outside::URL> iconURL, std::optional<outside::URL> pageURL,
                              std::optional<outside::URL> originalPageURL, outside::imaging::Size size, bool isPrivate,
                              std::function<void()> completionHandler);

    // The grouping key of a URL: a file URL's whole string, else its host without "www.".
    static std::string hostKey(const std::optional<outside::URL>& url);

    // KRTWebViewMetadataFetchOperationDelegate: the fetch operations it runs borrow their web
    // views from the provider's delegate (the manager's pool) and give them back there.
    void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTWebViewMetadataFetchOperation& operation, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completionHandler) override;
    void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation& operation, const WebViewPtr& webView) override;

private:
    using RequestSet = std::unordered_set<KRTSiteMetadataRequestPtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>;

    KRTFaviconProvider(std::filesystem::path persistenceBaseURL, std::string persistenceName, outside::imaging::Size preferredIconSize,
                       double preferredIconScale, std::vector<double> allIconScales, bool isReadOnly,
                       std::function<bool()> shouldCheckIntegrityWhenOpeningDatabase);
    // Ends set-up in the store's last callback: resumes the internal queue, then tells the caller.
    void finishSetUp(std::function<void()> completionHandler);
    // `mayFetch` NO: an answer that finds nothing is delivered as it is, never a download begun.
    void prepareAndSendResponses(const std::vector<KRTSiteMetadataRequestPtr>& requests, bool forceNewData, bool mayFetch = true);
    void lookUpIcon(const KRTSiteMetadataRequestPtr& request, std::function<void(std::shared_ptr<const KRTFaviconResponse>)> answer);
    void beginFetchOperation(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataResponsePtr existingResponse);
    // Begins the fetch when the saving decision would store an icon of the request's page, else
    // delivers `response`.
    void fetchIfIconWouldBeSaved(const KRTSiteMetadataRequestPtr& request, std::shared_ptr<const KRTFaviconResponse> response,
                                 bool newData);
    // Looks every registered request up again, as set-up ends.
    void refreshAllRegisteredRequests();
    void updateOutstandingRequestsForPageURL(const std::optional<outside::URL>& pageURL, bool forceDidReceiveNewData, bool mayFetch = true);
    void deliver(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataResponsePtr response, bool didReceiveNewData);

    std::shared_ptr<const KRTFaviconResponse> cachedResponse(const KRTSiteMetadataRequestPtr& request);
    void storeResponse(const KRTSiteMetadataRequestPtr& request, std::shared_ptr<const KRTFaviconResponse> response);
    void removeCachedResponsesOfURL(const std::string& urlString);

    // Saving and linking (KRTFaviconProviderSaving.cpp).
    // `counted`: the link was counted for termination when it was asked for (countSaveBeingAnalysed).
    void atomicallyLinkPageURLs(std::vector<outside::URL> pageURLs, KRTFaviconProviderIconInfo info, bool isPrivate, bool counted = false);
    void linkPageURLsInTurn(std::vector<outside::URL> pageURLs, std::size_t index, KRTFaviconProviderIconInfo info, bool isPrivate,
                            std::function<void()> done);
    void linkPageURL(outside::URL pageURL, KRTFaviconProviderIconInfo info, bool isPrivate, std::function<void()> completionHandler);
    // Analyses the bytes, then hands the save to the saving queue. `fetched`: the bytes come
    // from the provider's own fetch, so the requests answered again afterwards start no other
    // download. The caller has counted the save for termination (countSaveBeingAnalysed).
    void saveImageData(outside::Data data, KRTSiteMetadataProviderDelegate::WebViewPtr usingWebView, outside::URL iconURL,
                       outside::URL pageURL, outside::URL originalPageURL, outside::imaging::Size size, bool isPrivate, bool fetched,
                       std::function<void()> completionHandler);
    // The icon's type and sizes, and the icon file to store, read through `usingWebView` when
    // given, else through a web view the delegate lends; none without either, when no web view
    // was lent or the view did not answer before a deadline. The error is the web
    // view's when it could not read the bytes.
    void analyseImageDataForSaving(outside::Data data, KRTSiteMetadataProviderDelegate::WebViewPtr usingWebView,
                                   std::function<void(std::optional<KRTFaviconInfoFromWebView>, std::optional<outside::Error>)> completion);
    void saveAnalysedImageData(const KRTFaviconInfoFromWebView& info, std::size_t dataLength, outside::URL iconURL, outside::URL pageURL,
                               outside::URL originalPageURL, outside::imaging::Size size, bool isPrivate, bool fetched,
                               std::function<void()> completionHandler);
    // Queues the save of analysed icon data on the saving queue: its decision, writes and links
    // run in full before the next saving job. `fetched` as for saveImageData; `counted`: the save
    // was counted for termination when it was asked for.
    void atomicallySaveImageDataUsingInfoFromWebView(KRTFaviconInfoFromWebView info, outside::URL iconURL, outside::URL pageURL,
                                                     outside::URL originalPageURL, outside::imaging::Size size, bool isPrivate,
                                                     std::function<void()> completionHandler, bool fetched = false, bool counted = false);
    // The icon the provider's own fetch found without a web view's analysis, read in a view the
    // delegate lends, through the same saving queue.
    void saveFetchedIconData(outside::Data data, outside::URL iconURL, outside::URL pageURL, outside::imaging::Size size);
    void confirmImageDataShouldBeSaved(bool hasData, outside::imaging::Size size, outside::URL pageURL, outside::URL iconURL,
                                       bool isPrivate, outside::imaging::Size preferredSizeFromData, bool isMultiResolution,
                                       std::size_t dataLength, std::function<void(bool)> completionHandler);
    // Queues a job on the saving queue, which the job suspends until it calls the `done` it is
    // given, so jobs run one at a time, each in full. `counted`: the job was counted for
    // termination while its bytes were analysed.
    void enqueueSavingJob(std::function<void(std::function<void()> done)> job, bool counted = false);
    // A save counts as a saving job for termination from the moment it is asked for (while
    // the store opens too) until it is queued on the saving queue or is given up.
    void countSaveBeingAnalysed();
    void forgetSaveBeingAnalysed();
    // Waits until every saving job queued (or counted) so far is over.
    void waitForSavingJobsEnqueuedSoFar();

    const std::filesystem::path baseURL_;
    const bool isReadOnly_;
    const outside::imaging::Size preferredIconSize_;
    const double preferredIconScale_;
    const std::vector<double> allIconScales_;
    // preferredIconSize_ times preferredIconScale_: the size every comparison of sizes aims at.
    const outside::imaging::Size scaledPreferredIconSize_;
    const std::function<bool()> shouldCheckIntegrityWhenOpeningDatabase_;
    const std::shared_ptr<KRTFaviconProviderPersistenceController> persistenceController_;
    const outside::dispatch::QueuePtr internalQueue_;
    // Saves and links, one job at a time (each job holds it suspended until it is over).
    const outside::dispatch::QueuePtr internalSavingQueue_;
    KRTTouchIconFetchOperation::Limits touchIconFetchOperationLimits_;

    // URL string, then "{width, height}-fallback"; it has its own lock.
    KRTFaviconResponseCache responseCache_;

    // The rest is touched on the internal queue only.
    ProviderState state_ = ProviderState::NotSetUp;
    std::map<std::string, RequestSet> hostsToRequestsMap_;
    std::vector<KRTSiteMetadataRequestPtr> requestsPendingResponse_;
    std::uint64_t privateDataRetentionCount_ = 0;
    // Set once termination has begun: an open it cut short is not tried again.
    std::atomic<bool> terminated_{false};

    std::mutex savingMutex_;
    std::condition_variable savingJobFinished_;
    // Guarded by savingMutex_: saving jobs queued (or counted) and jobs over, from the start.
    std::uint64_t savingJobsEnqueued_ = 0;
    std::uint64_t savingJobsFinished_ = 0;
};
