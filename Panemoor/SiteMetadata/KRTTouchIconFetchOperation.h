// Finds and downloads the icon of a website when nothing is cached: loads the request's page in
// an off-screen web view whose page controller reports the icons the page declares, or, without
// an engine, over HTTP(S) and reads the icons its markup declares (touch icon links and their precomposed variant,
// the web app manifest's icons, favicon links) and the conventional files at the root of the
// site, and has the shared image downloader download the candidates in order until one is a
// valid image. Every fetch has a size cap, a time-out and a redirect limit; the downloader
// refuses a picture whose header claims absurd dimensions before decoding it. A fetch without
// an icon says why: an icon the downloader refused as too large, a page that names none, or
// none could be had.
//
// Thread-safe as its base. The completion runs once, unless the operation was cancelled: on the
// main queue, or for a favicon request on the thread the favicon analysis answers on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URLSession.h"
#include "Panemoor/SiteMetadata/KRTWebViewMetadataFetchOperation.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"

namespace outside::webengine {
class WebsiteDataStore;
struct WebViewConfiguration;
}

class KRTFaviconInfoFromWebView;

// The error domain of failed page fetches: code 0 the page could not be loaded, 1 time-out.
inline constexpr std::string_view KRTWebViewMetadataFetchOperationErrorDomain = "com.zantic.Panemoor.KRTWebViewMetadataFetchOperation";

class KRTTouchIconFetchOperationResult {
public:
    static std::shared_ptr<const KRTTouchIconFetchOperationResult> resultForFetchFailureWithHost(
        std::string host, std::optional<outside::URLResponse> response, bool higherPriorityIconDownloadFailedDueToNetworkError,
        std::optional<outside::Error> error, std::optional<outside::URL> iconURL = std::nullopt);
    static std::shared_ptr<const KRTTouchIconFetchOperationResult> resultWithTouchIcon(
        outside::imaging::ImagePtr touchIcon, std::string host, bool isFavicon, bool pageRequestDidSucceed,
        std::optional<outside::URLResponse> response, bool higherPriorityIconDownloadFailedDueToNetworkError,
        std::optional<outside::Error> error);
    // A favicon analysed through the operation's web view: its downloaded bytes and what the
    // analysis found (none when it failed; the error is then the analysis's unless the download
    // had one).
    static std::shared_ptr<const KRTTouchIconFetchOperationResult> resultWithFavicon(
        outside::imaging::ImagePtr favicon, outside::Data iconData, outside::URL iconURL, std::string host, bool pageRequestDidSucceed,
        std::optional<outside::URLResponse> response, bool higherPriorityIconDownloadFailedDueToNetworkError,
        std::optional<outside::Error> error, std::shared_ptr<const KRTFaviconInfoFromWebView> faviconInfo);

    bool isFavicon() const { return favicon_; }
    // The downloaded bytes, the image's URL and its decoded favicon: favicon results only (the
    // URL also on a failure of a favicon request, see resultForFetchFailureWithHost).
    const std::optional<outside::Data>& iconData() const { return iconData_; }
    const std::shared_ptr<const KRTFaviconInfoFromWebView>& faviconInfoFromWebView() const { return faviconInfo_; }
    bool pageRequestDidSucceed() const { return pageRequestDidSucceed_; }
    bool higherPriorityIconDownloadFailedDueToNetworkError() const { return higherPriorityIconDownloadFailedDueToNetworkError_; }
    const outside::imaging::ImagePtr& touchIcon() const { return touchIcon_; }
    const std::optional<outside::URL>& iconURL() const { return iconURL_; }
    const std::string& host() const { return host_; }
    const std::optional<outside::URLResponse>& response() const { return response_; }
    const std::optional<outside::Error>& error() const { return error_; }
    // A failure for want of any network at all (not of one server): the error's underlying
    // error says the host name could not be resolved or no network was there.
    bool failedDueToUnrecoverableNetworkError() const;

private:
    // Set once by the initialiser below; a result does not change after it.
    bool favicon_ = false;
    bool pageRequestDidSucceed_ = false;
    bool higherPriorityIconDownloadFailedDueToNetworkError_ = false;
    outside::imaging::ImagePtr touchIcon_;
    std::optional<outside::Data> iconData_;
    std::optional<outside::URL> iconURL_;
    std::string host_;
    std::optional<outside::URLResponse> response_;
    std::optional<outside::Error> error_;
    std::shared_ptr<const KRTFaviconInfoFromWebView> faviconInfo_;

    // The one initialiser the three constructors go through; what a constructor does not name
    // is NO or none.
    static std::shared_ptr<KRTTouchIconFetchOperationResult> initWithTouchIcon(
        outside::imaging::ImagePtr touchIcon, std::optional<outside::Data> iconData, std::optional<outside::URL> iconURL, std::string host,
        bool isFavicon, bool pageRequestDidSucceed, std::optional<outside::URLResponse> response,
        bool higherPriorityIconDownloadFailedDueToNetworkError, std::optional<outside::Error> error,
        std::shared_ptr<const KRTFaviconInfoFromWebView> faviconInfoFromWebView);
};

using KRTTouchIconFetchOperationResultPtr = std::shared_ptr<const KRTTouchIconFetchOperationResult>;

// Where a fetch in a web view is: the page loads and nothing has been reported yet; the first
// candidates are downloaded (a later report waits as pending); they failed and a second report
// is awaited for 10 seconds; the last candidates are downloaded and further reports ignored.
enum class KRTTouchIconFetchOperationState : std::int64_t {
    WaitingForIconURLs = 0,
    DownloadingIconURLs = 1,
    WaitingForMoreIconURLs = 2,
    DownloadingPendingIconURLs = 3,
};

class KRTTouchIconFetchOperation : public KRTWebViewMetadataFetchOperation {
public:
    using CompletionHandler = std::function<void(KRTTouchIconFetchOperationResultPtr)>;

    struct Limits {
        std::size_t maximumPageBytes = std::size_t{2} << 20;
        std::size_t maximumManifestBytes = std::size_t{256} << 10;
        // The byte cap of the markup path's session, and the limits imageIsTooLarge() checks
        // for hosts that show an icon they read themselves; the shared downloader keeps its
        // own caps for the icons it downloads.
        std::size_t maximumImageBytes = std::size_t{1} << 20;
        int maximumImageSide = 2048;
        std::int64_t maximumImagePixels = std::int64_t{2048} * 2048;
        long maximumRedirects = 5;
        std::chrono::milliseconds pageTimeout = std::chrono::seconds(30);
        // The markup path's manifest request.
        std::chrono::milliseconds imageTimeout = std::chrono::seconds(10);
        // Extra trusted certificates (tests).
        std::optional<std::filesystem::path> additionalCertificateAuthorityFile;
        // The page loads in an off-screen web view whose page controller reports the icon URLs
        // the page declares, also those its scripts add. Its store is the one
        // webViewConfiguration() picks unless one is given here (to share a running engine).
        std::shared_ptr<outside::webengine::WebsiteDataStore> webEngineDataStore;
        // Reads the page's markup over HTTP instead, with no engine: nothing the page's scripts
        // add is seen, and no second report comes. Only where no engine exists (unit tests):
        // every program finds icons in the off-screen web view.
        bool readsPageMarkupOverHTTP = false;
        // How long to wait for another report once the first candidates all failed.
        std::chrono::milliseconds moreIconURLsTimeout = std::chrono::seconds(10);
        // Shown every result, on the operation's thread, just after its completion handler: how
        // a host that reports on one fetch learns that it ended without an icon, and why (the
        // reason means nothing for a result with an icon).
        std::function<void(const KRTTouchIconFetchOperationResult&, KRTIconFetchFailure)> resultObserver;
    };

    // None without a completion. Without the cellular flag, cellular fetching is allowed.
    static std::shared_ptr<KRTTouchIconFetchOperation> make(KRTSiteMetadataRequestPtr request, CompletionHandler completionHandler);
    static std::shared_ptr<KRTTouchIconFetchOperation> make(KRTSiteMetadataRequestPtr request, bool allowFetchingOverCellularNetwork,
                                                            CompletionHandler completionHandler, Limits limits);
    static std::shared_ptr<KRTTouchIconFetchOperation> make(KRTSiteMetadataRequestPtr request, bool allowFetchingOverCellularNetwork,
                                                            CompletionHandler completionHandler);
    // For a favicon request: the size in points and the display scales its icon is decoded for
    // (without them: the default favicon size at scale 1).
    static std::shared_ptr<KRTTouchIconFetchOperation> make(KRTSiteMetadataRequestPtr request, bool allowFetchingOverCellularNetwork,
                                                            outside::imaging::Size preferredFaviconSize, std::vector<double> faviconScales,
                                                            CompletionHandler completionHandler, Limits limits);
    static std::shared_ptr<KRTTouchIconFetchOperation> make(KRTSiteMetadataRequestPtr request, bool allowFetchingOverCellularNetwork,
                                                            outside::imaging::Size preferredFaviconSize, std::vector<double> faviconScales,
                                                            CompletionHandler completionHandler);
    static std::shared_ptr<KRTTouchIconFetchOperation> make(KRTSiteMetadataRequestPtr request, outside::imaging::Size preferredFaviconSize,
                                                            std::vector<double> faviconScales, CompletionHandler completionHandler);
    KRTTouchIconFetchOperation(KRTSiteMetadataRequestPtr request, bool allowFetchingOverCellularNetwork,
                               CompletionHandler completionHandler, Limits limits);
    ~KRTTouchIconFetchOperation() override;

    std::string className() const override { return "KRTTouchIconFetchOperation"; }
    void start() override;
    void cancel() override;
    // The same kind of request (favicon or not) for a URL with an equal host.
    bool isEqualToOperation(const KRTSiteMetadataFetchOperation& other) const override;
    bool allowFetchingOverCellularNetwork() const { return allowFetchingOverCellularNetwork_; }
    const CompletionHandler& completionHandler() const { return completionHandler_; }
    // A touch icon request with the HTTPS-only option; a favicon request.
    bool _shouldFetchWithHTTPSOnly() const;
    bool _servesFaviconRequest() const;
    outside::imaging::Size preferredFaviconSize() const { return preferredFaviconSize_; }
    const std::vector<double>& faviconScales() const { return faviconScales_; }
    // The off-screen web view's configuration (main queue): the group "TouchIconExtractor" and
    // the browser's default store when cellular fetching is allowed, else a store of its own
    // that keeps nothing (this platform tells no metered network apart, so the flag chooses the
    // store and nothing else). The limits' store, when given, replaces either. The view's
    // pages carry the page controller that reports the icon URLs to this operation.
    outside::webengine::WebViewConfiguration webViewConfiguration() const override;

    // The candidates a page declares, in download order: touch icon links (and their
    // precomposed variant), the manifest's icons (largest first), the touch icon files at the
    // root of the request's site and of the page's, the favicon links, the root favicons.
    struct PageIcons {
        std::vector<outside::URL> touchIconURLs;
        std::vector<outside::URL> faviconURLs;
        std::optional<outside::URL> manifestURL;
    };
    static PageIcons iconsDeclaredInPage(const std::string& html, const outside::URL& pageURL);
    static std::vector<outside::URL> iconsDeclaredInManifest(const std::string& json, const outside::URL& manifestURL);
    // Reads only the image's header: false for what no codec knows or what is too large.
    static bool imageDimensionsAreAcceptable(const outside::Data& data, const Limits& limits);
    // Reads only the image's header: whether it is a picture larger than the limits allow.
    static bool imageIsTooLarge(const outside::Data& data, const Limits& limits);

    // Usage reports to the shared analytics logger (type 0 favicon, 1 touch icon). One round of
    // downloads: the fetch's outcome with the number of answered downloads as attempts, then
    // each URL that was answered or failed, except the one the icon came from.
    static void reportFetchCompletionOfType(std::int64_t type, const std::vector<outside::URL>& iconURLs,
                                            const std::map<outside::URL, outside::URLResponse>& responses,
                                            const std::map<outside::URL, outside::Error>& errors,
                                            const std::optional<outside::URL>& lastFetchedURL,
                                            const outside::imaging::ImagePtr& lastFetchedIcon, bool didUseOffScreenWebView);
    // One download: the outcome with one attempt and, when it failed, the failure.
    static void reportFetchCompletionOfType(std::int64_t type, const std::optional<outside::URL>& iconURL, outside::imaging::Size iconSize,
                                            bool didSucceed, bool didUseOffScreenWebView, const std::optional<outside::URLResponse>& response,
                                            const std::optional<outside::Error>& error);

    // The icon URLs the off-screen page reported; from the page's controller, on the main
    // queue. A page reports twice: after its document loaded and after onload.
    void didFetchTouchIconURLs(std::vector<outside::URL> touchIconURLs, std::vector<outside::URL> fallbackTouchIconURLs,
                               std::vector<outside::URL> faviconURLs, std::vector<outside::URL> fallbackFaviconURLs,
                               const outside::URL& pageURL);

    // The off-screen page goes only to http and https addresses: any other navigation of it (a
    // file, another scheme's handler) is cancelled. Main queue.
    void decidePolicyForNavigationAction(outside::webengine::WebView& webView, const outside::webengine::NavigationAction& action,
                                         std::function<void(std::int64_t)> decisionHandler) override;

    // On the main queue, as the reports above.
    KRTTouchIconFetchOperationState state() const;
    // Back to waiting for a first report: the running time-out is dropped, and so are pending
    // candidates.
    void resetState();
    // The logging activity "Touch Icon Fetch Operation", made under the request's activity:
    // every line the operation logs is written inside it.
    const outside::log::Activity& activity() const { return activity_; }

    struct State;

protected:
    // The page loads in the web view the provider lent (main queue).
    void startOffscreenFetching() override;
    void didFailFetchWithError(const outside::Error& error) override;
    void didNotGetWebView() override;
    // The observer is exported on a lent view's registry while the operation holds it.
    void didCreateWebView() override;
    void willClearWebView() override;

private:
    void startInWebEngine();
    void loadPageInWebView(const std::shared_ptr<outside::webengine::WebView>& view);
    // The page could not be loaded (or its process ended) before it reported any icon URL.
    void failPageWithError(const outside::Error& error);
    void failWithError(const outside::Error& error, bool networkFlag);
    void exportObserverOn(outside::webengine::WebView& view);
    // A round of downloads of the current candidates; of the pending ones (state 3).
    void downloadCandidates();
    void downloadPendingTouchIconURLs();
    // The page failed or timed out before any download.
    void reportFetchFailureWithError(const outside::Error& error) const;
    void reportDownloadRound(const outside::imaging::ImagePtr& image, const std::optional<outside::URL>& imageURL) const;
    // Makes the session and the GET and download steps.
    void setUpFetchSteps();
    // On the main queue: what the shared image downloader answered for the candidates
    // from nextCandidate on, and the end of a round of candidates without an icon.
    void didDownloadCandidates(KRTImageFetchingURLSessionTaskManager::Result result);
    void didFinishDownloadRound();
    // A result without an icon comes with why it has none, for the result observer.
    void completeWithResult(KRTTouchIconFetchOperationResultPtr result, KRTIconFetchFailure failure = KRTIconFetchFailure::NotFetched);
    // Schedules the time-out of the current phase on the main queue; a later schedule
    // or a reset drops it.
    void scheduleTimeout(std::chrono::milliseconds interval);
    void inActivity(const std::function<void()>& work) const { activity_.run(work); }

    bool allowFetchingOverCellularNetwork_;
    outside::imaging::Size preferredFaviconSize_;
    std::vector<double> faviconScales_{1};
    CompletionHandler completionHandler_;
    Limits limits_;
    outside::log::Activity activity_;
    std::unique_ptr<State> state_;
};
