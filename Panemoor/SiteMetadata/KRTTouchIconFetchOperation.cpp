#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Marrowin/Support/URLFallbackIconExtras.h"
#include "Outside/Marrowin/Support/URLRequestExtras.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequest.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"
#include "Panemoor/SiteMetadata/KRTTouchIconWebProcessPlugInPageController.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

using outside::log::Hashed;
using outside::log::Priv;
using outside::log::Pub;

namespace {

std::string fetchLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The application the stores of fetches over the privacy proxy are attributed to.
constexpr const char* kTouchIconFetchingSourceApplicationSecondaryIdentifier = "com.zantic.Tallykeep.QXIconFetching";

// The downloader's answer for an icon larger than it takes: a body over its cap, or a picture
// whose header declares sides over its cap.
bool fetchIsRefusedAsTooLarge(const outside::Error& error) {
    return error.is(outside::kURLSessionErrorDomain, std::int64_t(outside::URLSessionErrorCode::ResponseTooLarge)) ||
           error.is(KRTImageFetchingURLSessionTaskManager::errorDomain, KRTImageFetchingURLSessionTaskManager::imageTooLargeErrorCode);
}

// A list of candidate URLs as the log writes it: "(first, second)".
std::string fetchURLListText(const std::vector<outside::URL>& urls) {
    std::string text = "(";
    for (const auto& url : urls) text += (text.size() > 1 ? ", " : "") + url.absoluteString();
    return text + ")";
}

void fetchAppendUnique(std::vector<outside::URL>& list, const std::optional<outside::URL>& url) {
    if (url && lumora_isHTTPFamilyURL(*url) && std::find(list.begin(), list.end(), *url) == list.end()) list.push_back(*url);
}

void fetchCollectLinks(const GumboNode* node, const outside::URL& base, KRTTouchIconFetchOperation::PageIcons& icons) {
    if (node->type != GUMBO_NODE_ELEMENT) return;
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_LINK) {
        const GumboAttribute* rel = gumbo_get_attribute(&element.attributes, "rel");
        const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
        if (rel && href) {
            auto resolved = outside::URL::parse(href->value, base);
            std::istringstream tokens(fetchLowercased(rel->value));
            std::string token;
            while (tokens >> token) {
                if (token == "touch-icon" || token == "touch-icon-precomposed") {
                    fetchAppendUnique(icons.touchIconURLs, resolved);
                } else if (token == "icon") {
                    fetchAppendUnique(icons.faviconURLs, resolved);
                } else if (token == "manifest" && !icons.manifestURL && resolved && lumora_isHTTPFamilyURL(*resolved)) {
                    icons.manifestURL = resolved;
                }
            }
        }
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
        fetchCollectLinks(static_cast<const GumboNode*>(element.children.data[i]), base, icons);
    }
}

std::optional<std::string> fetchFirstBaseHref(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT) return std::nullopt;
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_BASE) {
        if (const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href")) return std::string(href->value);
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
        if (auto found = fetchFirstBaseHref(static_cast<const GumboNode*>(element.children.data[i]))) return found;
    }
    return std::nullopt;
}

// Hears the off-screen page's reports on the engine's event thread and hands them to the
// main queue, where the rest of the fetch runs.
class FetchOperationIconObserver : public panemoor::KRTTouchIconObserver {
public:
    FetchOperationIconObserver(std::weak_ptr<KRTTouchIconFetchOperation> operation, outside::dispatch::QueuePtr queue)
        : operation_(std::move(operation)), queue_(std::move(queue)) {}
    void didFetchTouchIconURLs(std::vector<outside::URL> touch, std::vector<outside::URL> fallbackTouch, std::vector<outside::URL> favicons,
                               std::vector<outside::URL> fallbackFavicons, outside::URL pageURL) override {
        queue_->async([operation = operation_, touch = std::move(touch), fallbackTouch = std::move(fallbackTouch),
                       favicons = std::move(favicons), fallbackFavicons = std::move(fallbackFavicons),
                       pageURL = std::move(pageURL)]() mutable {
            if (auto self = operation.lock()) {
                self->didFetchTouchIconURLs(std::move(touch), std::move(fallbackTouch), std::move(favicons), std::move(fallbackFavicons),
                                            pageURL);
            }
        });
    }

private:
    std::weak_ptr<KRTTouchIconFetchOperation> operation_;
    outside::dispatch::QueuePtr queue_;
};

}  // namespace

// --- Result ---

std::shared_ptr<KRTTouchIconFetchOperationResult> KRTTouchIconFetchOperationResult::initWithTouchIcon(
    outside::imaging::ImagePtr touchIcon, std::optional<outside::Data> iconData, std::optional<outside::URL> iconURL, std::string host,
    bool isFavicon, bool pageRequestDidSucceed, std::optional<outside::URLResponse> response, bool networkFlag,
    std::optional<outside::Error> error, std::shared_ptr<const KRTFaviconInfoFromWebView> faviconInfoFromWebView) {
    auto result = std::make_shared<KRTTouchIconFetchOperationResult>();
    result->touchIcon_ = std::move(touchIcon);
    result->iconData_ = std::move(iconData);
    result->iconURL_ = std::move(iconURL);
    result->host_ = std::move(host);
    result->favicon_ = isFavicon;
    result->pageRequestDidSucceed_ = pageRequestDidSucceed;
    result->response_ = std::move(response);
    result->higherPriorityIconDownloadFailedDueToNetworkError_ = networkFlag;
    result->error_ = std::move(error);
    result->faviconInfo_ = std::move(faviconInfoFromWebView);
    return result;
}

KRTTouchIconFetchOperationResultPtr KRTTouchIconFetchOperationResult::resultForFetchFailureWithHost(
    std::string host, std::optional<outside::URLResponse> response, bool networkFlag, std::optional<outside::Error> error,
    std::optional<outside::URL> iconURL) {
    return initWithTouchIcon(nullptr, std::nullopt, std::move(iconURL), std::move(host), false, false, std::move(response),
                             networkFlag, std::move(error), nullptr);
}

KRTTouchIconFetchOperationResultPtr KRTTouchIconFetchOperationResult::resultWithTouchIcon(
    outside::imaging::ImagePtr touchIcon, std::string host, bool isFavicon, bool pageRequestDidSucceed,
    std::optional<outside::URLResponse> response, bool networkFlag, std::optional<outside::Error> error) {
    return initWithTouchIcon(std::move(touchIcon), std::nullopt, std::nullopt, std::move(host), isFavicon, pageRequestDidSucceed,
                             std::move(response), networkFlag, std::move(error), nullptr);
}

KRTTouchIconFetchOperationResultPtr KRTTouchIconFetchOperationResult::resultWithFavicon(
    outside::imaging::ImagePtr favicon, outside::Data iconData, outside::URL iconURL, std::string host, bool pageRequestDidSucceed,
    std::optional<outside::URLResponse> response, bool networkFlag, std::optional<outside::Error> error,
    std::shared_ptr<const KRTFaviconInfoFromWebView> faviconInfo) {
    return initWithTouchIcon(std::move(favicon), std::move(iconData), std::move(iconURL), std::move(host), true, pageRequestDidSucceed,
                             std::move(response), networkFlag, std::move(error), std::move(faviconInfo));
}

// The errors after which asking again soon is pointless: the network is down or not there,
// or the host's name does not resolve. This platform's URL session reports no separate "not
// connected" or "no such record": the system's ENETDOWN and ENETUNREACH stand for the first,
// and the session's CannotFindHost for both a host that is not found and a name without a
// record.
namespace {
bool touchIconIsUnrecoverableNetworkError(const outside::Error& error) {
    if (error.domain == outside::kPOSIXErrorDomain || error.domain == "NSPOSIXErrorDomain") {
        return error.code == ENETDOWN || error.code == ENETUNREACH;
    }
    return error.is(outside::kURLSessionErrorDomain, std::int64_t(outside::URLSessionErrorCode::CannotFindHost));
}
}  // namespace

bool KRTTouchIconFetchOperationResult::failedDueToUnrecoverableNetworkError() const {
    if (pageRequestDidSucceed_ || !error_) return false;
    // Only the underlying errors tell; the result's own error says what the fetch made of them.
    for (auto underlying = error_->underlyingError(); underlying; underlying = underlying->underlyingError()) {
        if (touchIconIsUnrecoverableNetworkError(*underlying)) return true;
    }
    return false;
}

// --- Operation ---

struct KRTTouchIconFetchOperation::State {
    std::mutex mutex;
    // Guarded by mutex.
    std::shared_ptr<outside::URLSession> session;
    std::shared_ptr<outside::URLSessionDataTask> task;
    bool completed = false;
    // The main queue only.
    std::string host;
    std::optional<outside::URL> pageURL;
    std::vector<outside::URL> touchIconURLs;
    std::vector<outside::URL> candidates;
    std::size_t nextCandidate = 0;
    std::optional<outside::URLResponse> lastResponse;
    // The icon URL that was asked for when lastResponse came (before any redirect).
    std::optional<outside::URL> lastResponseIconURL;
    std::optional<outside::Error> lastError;
    bool networkFlag = false;
    bool httpsOnly = false;
    bool faviconRequest = false;
    bool usesWebView = false;
    // Whether the page declared an icon of the kind asked for, and whether a download was
    // refused as too large: why a fetch that ends without an icon failed.
    bool pageNamedIcons = false;
    bool refusedAsTooLarge = false;
    KRTIconFetchFailure failure() const {
        if (refusedAsTooLarge) return KRTIconFetchFailure::RefusedAsTooLarge;
        return pageNamedIcons ? KRTIconFetchFailure::NotFetched : KRTIconFetchFailure::PageNamesNoIcon;
    }
    // What each download of the current round got.
    std::map<outside::URL, outside::URLResponse> responsesByURL;
    std::map<outside::URL, outside::Error> errorsByURL;
    // The web engine's page: the off-screen view (main queue only; guarded by mutex), where the
    // fetch is in its course, and the candidates of a report that came during a download.
    std::shared_ptr<outside::webengine::WebView> webView;
    enum class Phase { WaitingForIconURLs, DownloadingIconURLs, WaitingForMoreIconURLs, DownloadingPendingIconURLs } phase =
        Phase::WaitingForIconURLs;
    std::optional<std::vector<outside::URL>> pendingCandidates;
    // The running time-out fires only while this is the number it was scheduled with.
    std::atomic<std::uint64_t> timeoutGeneration{0};
    // What the page's bundle sends the icon URLs to, exported on the view's registry (guarded
    // by mutex).
    std::shared_ptr<panemoor::KRTTouchIconObserver> observer;
    // The steps of the fetch; they hold the operation weakly, so keeping them here makes no cycle.
    std::function<void(const outside::URL&, std::size_t, std::chrono::milliseconds, std::function<void(outside::DataTaskResult)>)> get;
    std::function<void()> downloadNext;
    // The main queue only: the download round whose answer is awaited (a newer number
    // drops an older answer), and whether the downloads go over the privacy proxy.
    std::uint64_t downloadGeneration = 0;
    bool privacyProxy = false;
};

std::shared_ptr<KRTTouchIconFetchOperation> KRTTouchIconFetchOperation::make(KRTSiteMetadataRequestPtr request,
                                                                             bool allowFetchingOverCellularNetwork,
                                                                             CompletionHandler completionHandler, Limits limits) {
    if (!completionHandler) return nullptr;
    return std::make_shared<KRTTouchIconFetchOperation>(std::move(request), allowFetchingOverCellularNetwork,
                                                        std::move(completionHandler), std::move(limits));
}

std::shared_ptr<KRTTouchIconFetchOperation> KRTTouchIconFetchOperation::make(KRTSiteMetadataRequestPtr request,
                                                                             CompletionHandler completionHandler) {
    return make(std::move(request), true, std::move(completionHandler));
}

std::shared_ptr<KRTTouchIconFetchOperation> KRTTouchIconFetchOperation::make(KRTSiteMetadataRequestPtr request,
                                                                             outside::imaging::Size preferredFaviconSize,
                                                                             std::vector<double> faviconScales,
                                                                             CompletionHandler completionHandler) {
    return make(std::move(request), true, preferredFaviconSize, std::move(faviconScales), std::move(completionHandler), Limits{});
}

std::shared_ptr<KRTTouchIconFetchOperation> KRTTouchIconFetchOperation::make(KRTSiteMetadataRequestPtr request,
                                                                             bool allowFetchingOverCellularNetwork,
                                                                             outside::imaging::Size preferredFaviconSize,
                                                                             std::vector<double> faviconScales,
                                                                             CompletionHandler completionHandler) {
    return make(std::move(request), allowFetchingOverCellularNetwork, preferredFaviconSize, std::move(faviconScales),
                std::move(completionHandler), Limits{});
}

bool KRTTouchIconFetchOperation::_shouldFetchWithHTTPSOnly() const {
    const auto* touchRequest = dynamic_cast<const KRTTouchIconRequest*>(request().get());
    return touchRequest && (touchRequest->options() & KRTTouchIconRequestOptionHTTPSOnly);
}

bool KRTTouchIconFetchOperation::_servesFaviconRequest() const { return dynamic_cast<const KRTFaviconRequest*>(request().get()) != nullptr; }

std::shared_ptr<KRTTouchIconFetchOperation> KRTTouchIconFetchOperation::make(KRTSiteMetadataRequestPtr request,
                                                                             bool allowFetchingOverCellularNetwork,
                                                                             CompletionHandler completionHandler) {
    return make(std::move(request), allowFetchingOverCellularNetwork, std::move(completionHandler), Limits{});
}

std::shared_ptr<KRTTouchIconFetchOperation> KRTTouchIconFetchOperation::make(KRTSiteMetadataRequestPtr request,
                                                                             bool allowFetchingOverCellularNetwork,
                                                                             outside::imaging::Size preferredFaviconSize,
                                                                             std::vector<double> faviconScales,
                                                                             CompletionHandler completionHandler, Limits limits) {
    auto operation = make(std::move(request), allowFetchingOverCellularNetwork, std::move(completionHandler), std::move(limits));
    if (operation) {
        operation->preferredFaviconSize_ = preferredFaviconSize;
        operation->faviconScales_ = std::move(faviconScales);
    }
    return operation;
}

KRTTouchIconFetchOperation::KRTTouchIconFetchOperation(KRTSiteMetadataRequestPtr request, bool allowFetchingOverCellularNetwork,
                                                       CompletionHandler completionHandler, Limits limits)
    : KRTWebViewMetadataFetchOperation(std::move(request)),
      allowFetchingOverCellularNetwork_(allowFetchingOverCellularNetwork),
      preferredFaviconSize_(KRTFaviconProviderUtilities::defaultFaviconSize()),
      completionHandler_(std::move(completionHandler)),
      limits_(std::move(limits)),
      activity_("Touch Icon Fetch Operation",
                this->request() ? std::optional<outside::log::Activity>(this->request()->activity()) : std::nullopt),
      state_(std::make_unique<State>()) {}

KRTTouchIconFetchOperation::~KRTTouchIconFetchOperation() {
    std::shared_ptr<outside::URLSession> session;
    {
        std::lock_guard lock(state_->mutex);
        session = std::move(state_->session);
    }
    if (session) session->invalidateAndCancel();
}

bool KRTTouchIconFetchOperation::isEqualToOperation(const KRTSiteMetadataFetchOperation& other) const {
    if (this == &other) return true;
    const auto* o = dynamic_cast<const KRTTouchIconFetchOperation*>(&other);
    if (!o) return false;
    auto hostOf = [](const KRTSiteMetadataFetchOperation& op) {
        return op.request() && op.request()->url() ? op.request()->url()->host() : std::nullopt;
    };
    bool touch = dynamic_cast<const KRTTouchIconRequest*>(request().get()) != nullptr;
    bool otherTouch = dynamic_cast<const KRTTouchIconRequest*>(o->request().get()) != nullptr;
    return touch == otherTouch && hostOf(*this) == hostOf(*o);
}

void KRTTouchIconFetchOperation::reportFetchCompletionOfType(std::int64_t type, const std::vector<outside::URL>& iconURLs,
                                                             const std::map<outside::URL, outside::URLResponse>& responses,
                                                             const std::map<outside::URL, outside::Error>& errors,
                                                             const std::optional<outside::URL>& lastFetchedURL,
                                                             const outside::imaging::ImagePtr& lastFetchedIcon, bool didUseOffScreenWebView) {
    auto logger = KRTAnalyticsLogger::sharedLogger();
    if (!logger) return;
    const auto size = lastFetchedIcon ? lastFetchedIcon->size() : outside::imaging::Size{};
    logger->didCompleteSiteIconFetchOfType(type, lastFetchedURL, size.width, size.height, lastFetchedIcon != nullptr, didUseOffScreenWebView,
                                           std::int64_t(responses.size()));
    for (const auto& url : iconURLs) {
        if (lastFetchedIcon && lastFetchedURL == url) continue;
        auto response = responses.find(url);
        auto error = errors.find(url);
        if (response == responses.end() && error == errors.end()) continue;
        logger->didFailSiteIconDownloadForFetchType(
            type, url, 0, 0, didUseOffScreenWebView,
            response != responses.end() ? std::optional<outside::URLResponse>(response->second) : std::nullopt,
            error != errors.end() ? std::optional<outside::Error>(error->second) : std::nullopt);
    }
}

void KRTTouchIconFetchOperation::reportFetchCompletionOfType(std::int64_t type, const std::optional<outside::URL>& iconURL,
                                                             outside::imaging::Size iconSize, bool didSucceed, bool didUseOffScreenWebView,
                                                             const std::optional<outside::URLResponse>& response,
                                                             const std::optional<outside::Error>& error) {
    auto logger = KRTAnalyticsLogger::sharedLogger();
    if (!logger) return;
    logger->didCompleteSiteIconFetchOfType(type, iconURL, iconSize.width, iconSize.height, didSucceed, didUseOffScreenWebView, 1);
    if (!didSucceed) logger->didFailSiteIconDownloadForFetchType(type, iconURL, iconSize.width, iconSize.height, didUseOffScreenWebView, response, error);
}

void KRTTouchIconFetchOperation::reportFetchFailureWithError(const outside::Error& error) const {
    reportFetchCompletionOfType(state_->faviconRequest ? 0 : 1, std::nullopt, {}, false, state_->usesWebView, std::nullopt, error);
}

void KRTTouchIconFetchOperation::reportDownloadRound(const outside::imaging::ImagePtr& image, const std::optional<outside::URL>& imageURL) const {
    const auto& s = *state_;
    inActivity([&] {
        std::string imageText = "(null)";
        if (image) imageText = "<image " + std::to_string(int(image->size().width)) + "x" + std::to_string(int(image->size().height)) + ">";
        std::string errorsText;
        for (const auto& [url, error] : s.errorsByURL) {
            errorsText += (errorsText.empty() ? "" : ", ") + url.absoluteString() + ": " + error.domain + " " + std::to_string(error.code);
        }
        siteMetadataLog().notice("Downloaded image from first valid URL for URL {}. First valid URL {}, image {}, errors {}",
                                 {Hashed(s.pageURL ? s.pageURL->absoluteString() : s.host),
                                  Hashed(imageURL ? imageURL->absoluteString() : std::string("(null)")), Hashed(imageText),
                                  Hashed("{" + errorsText + "}")});
    });
    reportFetchCompletionOfType(s.faviconRequest ? 0 : 1, s.candidates, s.responsesByURL, s.errorsByURL, imageURL, image, s.usesWebView);
}

KRTTouchIconFetchOperation::PageIcons KRTTouchIconFetchOperation::iconsDeclaredInPage(const std::string& html,
                                                                                      const outside::URL& pageURL) {
    PageIcons icons;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    if (!output) return icons;
    // The document's first <base href> with a URL resolves the links, as a browser does.
    outside::URL base = pageURL;
    if (auto declared = fetchFirstBaseHref(output->root)) {
        if (auto resolved = outside::URL::parse(*declared, pageURL); resolved && lumora_isHTTPFamilyURL(*resolved)) base = *resolved;
    }
    fetchCollectLinks(output->root, base, icons);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return icons;
}

std::vector<outside::URL> KRTTouchIconFetchOperation::iconsDeclaredInManifest(const std::string& json, const outside::URL& manifestURL) {
    std::vector<std::pair<int, outside::URL>> sized;
    auto decoded = outside::json::decode(json);
    const auto* top = decoded ? decoded->asDictionary() : nullptr;
    auto icons = top ? top->find("icons") : decltype(top->end()){};
    if (!top || icons == top->end() || !icons->second.isArray()) return {};
    for (const auto& icon : *icons->second.asArray()) {
        const auto* fields = icon.asDictionary();
        if (!fields) continue;
        auto src = fields->find("src");
        if (src == fields->end() || !src->second.isString()) continue;
        auto url = outside::URL::parse(*src->second.asString(), manifestURL);
        if (!url || !lumora_isHTTPFamilyURL(*url)) continue;
        int largest = 0;
        if (auto sizes = fields->find("sizes"); sizes != fields->end() && sizes->second.isString()) {
            std::istringstream tokens(fetchLowercased(*sizes->second.asString()));
            std::string token;
            while (tokens >> token) {
                int w = 0, h = 0;
                if (std::sscanf(token.c_str(), "%dx%d", &w, &h) == 2) largest = std::max(largest, std::min(w, h));
            }
        }
        sized.push_back({largest, *url});
    }
    std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<outside::URL> urls;
    for (auto& [size, url] : sized) fetchAppendUnique(urls, url);
    return urls;
}

bool KRTTouchIconFetchOperation::imageDimensionsAreAcceptable(const outside::Data& data, const Limits& limits) {
    const auto size = outside::imaging::encodedPixelSize(data);
    if (!size || size->width <= 0 || size->height <= 0) return false;
    return size->width <= limits.maximumImageSide && size->height <= limits.maximumImageSide &&
           size->width * size->height <= double(limits.maximumImagePixels);
}

bool KRTTouchIconFetchOperation::imageIsTooLarge(const outside::Data& data, const Limits& limits) {
    const auto size = outside::imaging::encodedPixelSize(data);
    return size && size->width > 0 && size->height > 0 && !imageDimensionsAreAcceptable(data, limits);
}

void KRTTouchIconFetchOperation::completeWithResult(KRTTouchIconFetchOperationResultPtr result, KRTIconFetchFailure failure) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->completed) return;
        state_->completed = true;
        state_->task.reset();
        // The views belong to the main queue: there a lent one is given back, and one of the
        // operation's own let go.
        outside::dispatch::Queue::main()->async(
            [self = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this()), view = std::move(state_->webView)] {
                self->clearWebView();
            });
    }
    if (result && !isCancelled()) {
        completionHandler_(result);
        if (limits_.resultObserver) limits_.resultObserver(*result, failure);
    }
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}

void KRTTouchIconFetchOperation::cancel() {
    bool wasCancelled = isCancelled();
    KRTSiteMetadataFetchOperation::cancel();
    if (wasCancelled || !isExecuting()) return;
    std::shared_ptr<outside::URLSessionDataTask> task;
    {
        std::lock_guard lock(state_->mutex);
        task = state_->task;
    }
    if (task) task->cancel();
    completeWithResult(nullptr);
}

void KRTTouchIconFetchOperation::start() {
    if (!beginStart()) return;
    auto& s = *state_;
    s.pageURL = request() ? request()->url() : std::nullopt;
    const auto* touchRequest = dynamic_cast<const KRTTouchIconRequest*>(request().get());
    s.httpsOnly = _shouldFetchWithHTTPSOnly();
    s.faviconRequest = _servesFaviconRequest();
    s.privacyProxy = touchRequest && (touchRequest->options() & KRTTouchIconRequestOptionFetchOverPrivacyProxy);
    // HTTPS only: besides the integrity policy bit the view's pages get (whose meaning is the
    // engine's, and this engine gives it none), the fetch itself keeps off plain HTTP, so that
    // a caller that asked for HTTPS gets nothing from a peer over an unprotected connection.
    if (s.httpsOnly && s.pageURL && s.pageURL->scheme() == "http") {
        s.pageURL = outside::URL::parse("https" + s.pageURL->absoluteString().substr(4));
    }
    s.host = s.pageURL && s.pageURL->host() ? *s.pageURL->host() : std::string();
    // The request's URL is the caller's: a URL outside the HTTP family (a local file, a custom
    // scheme) or without a host is never loaded in the view nor handed to the downloader, and
    // fails as a page that could not be loaded.
    if (!s.pageURL || s.host.empty() || !lumora_isHTTPFamilyURL(*s.pageURL)) {
        completeWithResult(KRTTouchIconFetchOperationResult::resultForFetchFailureWithHost(
            s.host, std::nullopt, false, outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0)));
        return;
    }
    setUpFetchSteps();
    if (!limits_.readsPageMarkupOverHTTP) {
        startInWebEngine();
        return;
    }
    inActivity([&] { siteMetadataLog().notice("Touch Icon fetch operation started for URL {}", {Hashed(s.pageURL->absoluteString())}); });
    std::weak_ptr<KRTTouchIconFetchOperation> weak = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this());

    auto chooseCandidates = [weak](const PageIcons& icons, const std::vector<outside::URL>& manifestIcons,
                                                 const outside::URL& finalPageURL) {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        std::vector<outside::URL> touch = icons.touchIconURLs;
        for (const auto& url : manifestIcons) fetchAppendUnique(touch, url);
        // After a redirect to another host, the requested site's own root files come first.
        std::vector<outside::URL> roots{*s.pageURL};
        if (finalPageURL.host() != s.pageURL->host()) roots.push_back(finalPageURL);
        for (const auto& root : roots) {
            fetchAppendUnique(touch, lumora_fallbackPrecomposedTouchIconURL(root));
            fetchAppendUnique(touch, lumora_fallbackTouchIconURL(root));
        }
        std::vector<outside::URL> favicons = icons.faviconURLs;
        s.pageNamedIcons = !favicons.empty() || (!s.faviconRequest && (!icons.touchIconURLs.empty() || !manifestIcons.empty()));
        for (const auto& root : roots) fetchAppendUnique(favicons, lumora_fallbackFaviconURL(root));
        self->inActivity([&] {
            siteMetadataLog().info("Extracted touch icon URLs {}, favicon URLs {} for URL {}",
                                   {Hashed(fetchURLListText(touch)), Hashed(fetchURLListText(favicons)), Hashed(s.pageURL->absoluteString())});
        });
        s.touchIconURLs = s.faviconRequest ? std::vector<outside::URL>{} : touch;
        s.candidates = s.touchIconURLs;
        for (const auto& url : favicons) fetchAppendUnique(s.candidates, url);
        // An HTTPS-only fetch never downloads over plain HTTP.
        if (s.httpsOnly) std::erase_if(s.candidates, [](const outside::URL& url) { return url.scheme() != "https"; });
        s.downloadNext();
    };

    s.get(*s.pageURL, limits_.maximumPageBytes, limits_.pageTimeout, [weak, chooseCandidates](outside::DataTaskResult result) {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        if (!result) {
            self->inActivity([&] {
                siteMetadataLog().error("Failed to extract icon URLs for URL {}. {}",
                                        {Hashed(s.pageURL->absoluteString()), Pub(siteMetadataErrorDescription(result.error()))});
            });
            auto error = outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0);
            error.setUnderlyingError(result.error());
            self->reportFetchFailureWithError(error);
            self->completeWithResult(KRTTouchIconFetchOperationResult::resultForFetchFailureWithHost(
                s.host, std::nullopt, lumora_isOrContainsClientSideNetworkError(result.error()), error));
            return;
        }
        // Whatever the status, the document is read: an error page still declares its icons.
        const auto& [response, body] = *result;
        std::string html(body.begin(), body.end());
        auto icons = iconsDeclaredInPage(html, response.url);
        outside::URL finalURL = response.url;
        if (!icons.manifestURL) {
            chooseCandidates(icons, {}, finalURL);
            return;
        }
        s.get(*icons.manifestURL, self->limits_.maximumManifestBytes, self->limits_.imageTimeout,
            [icons, finalURL, chooseCandidates](outside::DataTaskResult manifest) {
                std::vector<outside::URL> manifestIcons;
                if (manifest && manifest->first.statusCode >= 200 && manifest->first.statusCode < 300) {
                    manifestIcons = iconsDeclaredInManifest(std::string(manifest->second.begin(), manifest->second.end()),
                                                            manifest->first.url);
                }
                chooseCandidates(icons, manifestIcons, finalURL);
            });
    });
}

void KRTTouchIconFetchOperation::setUpFetchSteps() {
    auto& s = *state_;
    outside::URLSessionConfiguration configuration = outside::URLSessionConfiguration::ephemeral();
    configuration.maximumRedirects = limits_.maximumRedirects;
    configuration.additionalCertificateAuthorityFile = limits_.additionalCertificateAuthorityFile;
    configuration.maximumResponseBytes = std::max({limits_.maximumPageBytes, limits_.maximumManifestBytes, limits_.maximumImageBytes});
    configuration.timeoutIntervalForResource = limits_.pageTimeout;
    // The fetch runs on the main queue, as the web view it reads and the page's reports do: the
    // session's answers, the downloader's, the time-outs and the completion all come there.
    auto session = outside::URLSession::make(configuration, outside::dispatch::Queue::main());
    {
        std::lock_guard lock(s.mutex);
        s.session = session;
    }
    std::weak_ptr<KRTTouchIconFetchOperation> weak = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this());
    // One GET with this fetch's limits; `done` runs on the session's queue with the response
    // and body, or the error.
    s.get = [weak](const outside::URL& url, std::size_t maximumBytes, std::chrono::milliseconds timeout,
                      std::function<void(outside::DataTaskResult)> done) {
        auto self = weak.lock();
        if (!self || self->isCancelled()) return;
        outside::URLRequest request(url);
        request.timeoutInterval = timeout;
        std::shared_ptr<outside::URLSession> session;
        {
            std::lock_guard lock(self->state_->mutex);
            session = self->state_->session;
        }
        if (!session) return;
        auto task = session->dataTask(request, [maximumBytes, done](outside::DataTaskResult result) {
            if (result && result->second.size() > maximumBytes) {
                result = outside::Error(std::string(outside::kURLSessionErrorDomain), std::int64_t(outside::URLSessionErrorCode::ResponseTooLarge));
            }
            done(std::move(result));
        });
        {
            std::lock_guard lock(self->state_->mutex);
            self->state_->task = task;
        }
        task->resume();
    };

    // Downloads the candidates through the shared image downloader, which answers the first of
    // them that is a valid image.
    s.downloadNext = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        if (s.nextCandidate >= s.candidates.size()) return self->didFinishDownloadRound();
        std::vector<outside::URL> urls(s.candidates.begin() + std::ptrdiff_t(s.nextCandidate), s.candidates.end());
        const std::uint64_t round = ++s.downloadGeneration;
        outside::dispatch::QueuePtr queue;
        {
            std::lock_guard lock(s.mutex);
            if (!s.session) return;
            queue = s.session->delegateQueue();
        }
        KRTImageFetchingURLSessionTaskManager::Options options = 0;
        if (self->allowFetchingOverCellularNetwork_) options |= 1;
        if (s.privacyProxy) options |= 4;
        KRTImageFetchingURLSessionTaskManager::sharedManager()->downloadFirstValidImageWithURLs(
            urls, options, [weak, queue, round](KRTImageFetchingURLSessionTaskManager::Result result) {
                queue->async([weak, round, result = std::move(result)]() mutable {
                    auto self = weak.lock();
                    if (!self || self->state_->downloadGeneration != round) return;
                    ++self->state_->downloadGeneration;
                    self->didDownloadCandidates(std::move(result));
                });
            });
    };
}

void KRTTouchIconFetchOperation::didDownloadCandidates(KRTImageFetchingURLSessionTaskManager::Result result) {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.completed) return;
    }
    // The downloader tried the candidates in order up to the one it answers with (all of them
    // when none gave an image).
    std::size_t tried = s.candidates.size();
    if (result.url) {
        auto at = std::find(s.candidates.begin() + std::ptrdiff_t(s.nextCandidate), s.candidates.end(), *result.url);
        if (at != s.candidates.end()) tried = std::size_t(at - s.candidates.begin()) + 1;
    }
    for (auto& [url, response] : result.responsesByURL) {
        s.responsesByURL.insert_or_assign(url, response);
    }
    // The flag tells of this download's errors only.
    s.networkFlag = false;
    for (auto& [url, error] : result.errorsByURL) {
        if (fetchIsRefusedAsTooLarge(error)) s.refusedAsTooLarge = true;
        if (lumora_isOrContainsClientSideNetworkError(error)) s.networkFlag = true;
        s.errorsByURL.insert_or_assign(url, error);
    }
    s.nextCandidate = tried;
    // What explains the last candidate tried: its answer, else its error.
    s.lastResponse.reset();
    s.lastResponseIconURL.reset();
    s.lastError.reset();
    if (result.url) {
        if (auto response = result.responsesByURL.find(*result.url); response != result.responsesByURL.end()) {
            s.lastResponse = response->second;
            s.lastResponseIconURL = *result.url;
        }
        if (auto error = result.errorsByURL.find(*result.url); error != result.errorsByURL.end()) s.lastError = error->second;
    }
    if (!result.image || !result.url) return didFinishDownloadRound();
    const outside::Data body = result.data.value_or(outside::Data{});
    const outside::URL url = *result.url;
    const auto image = result.image;
    const auto response = s.lastResponse;
    const auto downloadError = s.lastError;
    bool isFavicon = std::find(s.touchIconURLs.begin(), s.touchIconURLs.end(), url) == s.touchIconURLs.end();
    reportDownloadRound(image, url);
    std::shared_ptr<outside::webengine::WebView> view;
    if (s.faviconRequest) {
        std::lock_guard lock(s.mutex);
        view = s.webView;
    }
    if (view) {
        // A favicon is analysed where it was found, and the icon file for every display
        // scale made there, so the provider stores it as it comes.
        std::weak_ptr<KRTTouchIconFetchOperation> weakOperation = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this());
        KRTFaviconProviderUtilities::getImageInfoAndMultiResolutionDataForImageData(
            body, view, preferredFaviconSize_, faviconScales_,
            [weakOperation, image, body, url, host = s.host, response, networkFlag = s.networkFlag, downloadError](
                std::optional<KRTFaviconInfoFromWebView> info, std::optional<outside::Error> error) {
                auto operation = weakOperation.lock();
                if (!operation) return;
                operation->completeWithResult(KRTTouchIconFetchOperationResult::resultWithFavicon(
                    image, body, url, host, true, response, networkFlag, downloadError ? downloadError : error,
                    info ? std::make_shared<const KRTFaviconInfoFromWebView>(std::move(*info)) : nullptr));
            });
        return;
    }
    // Without the engine there is no view to analyse a favicon in: its result carries the bytes
    // and the URL alone, which the favicon provider analyses in a view of its own.
    if (s.faviconRequest) {
        completeWithResult(
            KRTTouchIconFetchOperationResult::resultWithFavicon(image, body, url, s.host, true, response, s.networkFlag, downloadError, nullptr));
        return;
    }
    completeWithResult(KRTTouchIconFetchOperationResult::resultWithTouchIcon(image, s.host, isFavicon, true, response, s.networkFlag, downloadError));
}

void KRTTouchIconFetchOperation::didFinishDownloadRound() {
    auto& s = *state_;
    reportDownloadRound(nullptr, std::nullopt);
    if (s.phase == State::Phase::DownloadingIconURLs) {
        if (s.pendingCandidates) return downloadPendingTouchIconURLs();
        s.phase = State::Phase::WaitingForMoreIconURLs;
        scheduleTimeout(limits_.moreIconURLsTimeout);
        return;
    }
    // The failure of a favicon request names the icon URL whose answer it keeps. The favicon
    // provider refuses an icon for its page when that answer says no icon is there (4xx, 5xx,
    // 204, 205), and it reads the icon URL from the result to do so; a failure without one
    // would leave that refusal never made, and such an icon fetched again at every visit
    // (KRTFaviconProviderTests checks the refusal). Touch icon failures carry none.
    completeWithResult(KRTTouchIconFetchOperationResult::resultForFetchFailureWithHost(
                           s.host, s.lastResponse, s.networkFlag, s.lastError,
                           s.faviconRequest && s.lastResponse ? s.lastResponseIconURL : std::nullopt),
                       s.failure());
}

void KRTTouchIconFetchOperation::downloadPendingTouchIconURLs() {
    auto& s = *state_;
    inActivity([&] { siteMetadataLog().notice("Downloading pending icon URLs for URL {}", {Hashed(s.pageURL->absoluteString())}); });
    s.phase = State::Phase::DownloadingPendingIconURLs;
    s.candidates = s.pendingCandidates ? std::move(*s.pendingCandidates) : std::vector<outside::URL>{};
    s.pendingCandidates.reset();
    downloadCandidates();
}

void KRTTouchIconFetchOperation::downloadCandidates() {
    auto& s = *state_;
    s.nextCandidate = 0;
    s.responsesByURL.clear();
    s.errorsByURL.clear();
    // A set's failure tells only of its own download: an empty set has no answer, no error and
    // no network failure, whatever an earlier set got.
    s.lastResponse.reset();
    s.lastResponseIconURL.reset();
    s.lastError.reset();
    s.networkFlag = false;
    s.downloadNext();
}

void KRTTouchIconFetchOperation::scheduleTimeout(std::chrono::milliseconds interval) {
    outside::dispatch::QueuePtr queue;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->session) return;
        queue = state_->session->delegateQueue();
    }
    std::uint64_t generation = ++state_->timeoutGeneration;
    std::weak_ptr<KRTTouchIconFetchOperation> weak = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this());
    queue->after(interval, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->state_->timeoutGeneration != generation) return;
        auto phase = self->state_->phase;
        if (phase == State::Phase::WaitingForIconURLs || phase == State::Phase::WaitingForMoreIconURLs) {
            self->inActivity([] { siteMetadataLog().info("Touch Icon fetch operation timed out.", {}); });
            self->failWithError(outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 1), false);
        }
    });
}

KRTTouchIconFetchOperationState KRTTouchIconFetchOperation::state() const {
    switch (state_->phase) {
    case State::Phase::WaitingForIconURLs: return KRTTouchIconFetchOperationState::WaitingForIconURLs;
    case State::Phase::DownloadingIconURLs: return KRTTouchIconFetchOperationState::DownloadingIconURLs;
    case State::Phase::WaitingForMoreIconURLs: return KRTTouchIconFetchOperationState::WaitingForMoreIconURLs;
    case State::Phase::DownloadingPendingIconURLs: return KRTTouchIconFetchOperationState::DownloadingPendingIconURLs;
    }
    return KRTTouchIconFetchOperationState::WaitingForIconURLs;
}

void KRTTouchIconFetchOperation::resetState() {
    auto& s = *state_;
    ++s.timeoutGeneration;
    s.pendingCandidates.reset();
    s.phase = State::Phase::WaitingForIconURLs;
}

void KRTTouchIconFetchOperation::failWithError(const outside::Error& error, bool networkFlag) {
    {
        // A page that failed twice (its load and its navigation) is reported once.
        std::lock_guard lock(state_->mutex);
        if (state_->completed) return;
    }
    reportFetchFailureWithError(error);
    // A page that timed out, or could not be loaded, tells nothing about its icons.
    auto failure = state_->refusedAsTooLarge ? KRTIconFetchFailure::RefusedAsTooLarge : KRTIconFetchFailure::NotFetched;
    completeWithResult(KRTTouchIconFetchOperationResult::resultForFetchFailureWithHost(state_->host, std::nullopt, networkFlag, error), failure);
}

outside::webengine::WebViewConfiguration KRTTouchIconFetchOperation::webViewConfiguration() const {
    auto configuration = KRTWebViewMetadataFetchOperation::webViewConfiguration();
    // Scripts stay on: with Chromium's switch off the page never reports its icons.
    configuration.preferences.contentScriptsEnabled = true;
    configuration.groupIdentifier = std::string(panemoor::KRTTouchIconWebViewConfigurationGroupIdentifier);
    const auto* touchRequest = dynamic_cast<const KRTTouchIconRequest*>(request().get());
    const bool privacyProxy = touchRequest && (touchRequest->options() & KRTTouchIconRequestOptionFetchOverPrivacyProxy);
    const std::optional<std::string> secondaryIdentifier =
        privacyProxy ? std::optional<std::string>(kTouchIconFetchingSourceApplicationSecondaryIdentifier) : std::nullopt;
    // The bits' meaning is the engine's: 4 asks for HTTPS only, 0x200 and 0x400 for the privacy
    // proxy.
    auto& integrityPolicy = configuration.defaultWebpagePreferences.networkConnectionIntegrityPolicy;
    if (_shouldFetchWithHTTPSOnly()) integrityPolicy |= 4;
    if (privacyProxy) integrityPolicy |= 0x200 | 0x400;
    if (limits_.webEngineDataStore) {
        configuration.websiteDataStore = limits_.webEngineDataStore;
    } else if (allowFetchingOverCellularNetwork_) {
        configuration.websiteDataStore = privacyProxy ? lumora_defaultDataStoreWithSourceApplicationSecondaryIdentifier(secondaryIdentifier)
                                                      : lumora_defaultDataStore();
    } else {
        // The store configuration has no cellular setting here: the platform tells no metered
        // network apart.
        KRTWebsiteDataStoreConfiguration storeConfiguration;
        storeConfiguration.kind = KRTWebsiteDataStoreConfiguration::Kind::NonPersistent;
        storeConfiguration.sourceApplicationSecondaryIdentifier = secondaryIdentifier;
        configuration.websiteDataStore = lumora_dataStoreWithConfiguration(std::move(storeConfiguration));
    }
    return configuration;
}

void KRTTouchIconFetchOperation::startInWebEngine() {
    auto& s = *state_;
    s.usesWebView = true;
    std::weak_ptr<KRTTouchIconFetchOperation> weak = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this());
    outside::dispatch::QueuePtr queue;
    {
        std::lock_guard lock(s.mutex);
        queue = s.session->delegateQueue();
    }
    {
        std::lock_guard lock(s.mutex);
        s.observer = std::make_shared<FetchOperationIconObserver>(weak, queue);
    }
    // The provider lends a view of the manager's pool; a host without one gets a view of the
    // operation's own.
    if (hasDelegate()) {
        borrowWebView();
        return;
    }
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self || self->isCancelled()) return;
        // A view outside any pool loads no bundle: the browser's plug-in runs in this process
        // for its page, as the bundle would.
        auto configuration = self->webViewConfiguration();
        auto plugIn = std::make_shared<panemoor::KRTWebProcessPlugIn>();
        plugIn->initialize(std::make_shared<outside::webengine::WebProcessPlugInController>(), outside::Value());
        configuration.webProcessPlugIn = std::move(plugIn);
        // The store tables are the main queue's.
        self->loadPageInWebView(outside::webengine::WebView::make({0, 0, 320, 240}, configuration));
    });
}

void KRTTouchIconFetchOperation::startOffscreenFetching() {
    bool completed = false;
    {
        std::lock_guard lock(state_->mutex);
        completed = state_->completed;
    }
    // The fetch ended (timed out) while the view was on its way: it goes straight back.
    if (completed) return clearWebView();
    loadPageInWebView(webView());
}

void KRTTouchIconFetchOperation::didFailFetchWithError(const outside::Error& error) { failPageWithError(error); }

void KRTTouchIconFetchOperation::didNotGetWebView() {
    failPageWithError(outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0));
}

void KRTTouchIconFetchOperation::didCreateWebView() { exportObserverOn(*webView()); }

void KRTTouchIconFetchOperation::willClearWebView() {
    // The view goes back to the pool: its next page must not report to this operation.
    if (auto view = webView()) view->remoteObjectRegistry().unregisterExportedObject(std::string(panemoor::KRTTouchIconObserverInterfaceName));
}

void KRTTouchIconFetchOperation::exportObserverOn(outside::webengine::WebView& view) {
    std::shared_ptr<panemoor::KRTTouchIconObserver> observer;
    {
        std::lock_guard lock(state_->mutex);
        observer = state_->observer;
    }
    // The page's touch icon page controller reaches the operation through this registry.
    if (observer) view.remoteObjectRegistry().registerExportedObject(std::string(panemoor::KRTTouchIconObserverInterfaceName), observer);
}

void KRTTouchIconFetchOperation::loadPageInWebView(const std::shared_ptr<outside::webengine::WebView>& view) {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.completed) return;
        s.webView = view;
    }
    // A lent view had the observer exported and the operation made its navigation delegate when
    // it came (didCreateWebView); one of the operation's own gets them here.
    if (view != webView()) {
        exportObserverOn(*view);
        view->setNavigationDelegate(std::weak_ptr<outside::webengine::NavigationDelegate>(
            std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this())));
    }
    inActivity([&] { siteMetadataLog().notice("Touch Icon fetch operation started for URL {}", {Hashed(s.pageURL->absoluteString())}); });
    std::weak_ptr<KRTTouchIconFetchOperation> weak = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this());
    view->load(lumora_nonAppInitiatedRequestWithURL(*s.pageURL), [weak](outside::Status status) {
        auto self = weak.lock();
        if (self && !status.ok()) self->failPageWithError(status.error());
    });
    // A page that never finishes, or never reports, ends the fetch here.
    scheduleTimeout(limits_.pageTimeout);
    inActivity([&] { siteMetadataLog().info("Started offscreen touch icon fetch request for {}", {Priv(description())}); });
}

void KRTTouchIconFetchOperation::decidePolicyForNavigationAction(outside::webengine::WebView&, const outside::webengine::NavigationAction& action,
                                                                 std::function<void(std::int64_t)> decisionHandler) {
    const auto url = outside::URL::parse(action.requestURL);
    decisionHandler(url && lumora_isHTTPFamilyURL(*url) ? outside::webengine::NavigationActionPolicyAllow
                                                        : outside::webengine::NavigationActionPolicyCancel);
}

void KRTTouchIconFetchOperation::failPageWithError(const outside::Error& error) {
    outside::dispatch::QueuePtr queue;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->session || state_->completed) return;
        queue = state_->session->delegateQueue();
    }
    std::weak_ptr<KRTTouchIconFetchOperation> weak = std::static_pointer_cast<KRTTouchIconFetchOperation>(shared_from_this());
    // Whatever the fetch's course: a page that failed or whose content process ended leaves
    // no view to read a favicon in, nor a page to report more icons.
    queue->async([weak, error] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->state_->mutex);
            if (self->state_->completed) return;
        }
        self->inActivity([&] {
            siteMetadataLog().error("Failed to extract icon URLs for URL {}. {}",
                                    {Hashed(self->state_->pageURL->absoluteString()), Pub(siteMetadataErrorDescription(error))});
        });
        self->failWithError(error, lumora_isOrContainsClientSideNetworkError(error));
    });
}

void KRTTouchIconFetchOperation::didFetchTouchIconURLs(std::vector<outside::URL> touchIconURLs, std::vector<outside::URL> fallbackTouchIconURLs,
                                                       std::vector<outside::URL> faviconURLs, std::vector<outside::URL> fallbackFaviconURLs,
                                                       const outside::URL& pageURL) {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.completed || !s.pageURL) return;
    }
    // The report ends the wait it came in.
    ++s.timeoutGeneration;
    s.pageNamedIcons = s.pageNamedIcons || !faviconURLs.empty() || (!s.faviconRequest && !touchIconURLs.empty());
    // After a redirect to another host, the requested site's own root files come first.
    std::vector<outside::URL> fallbackTouch;
    std::vector<outside::URL> fallbackFavicons;
    if (pageURL.host() != s.pageURL->host()) {
        for (auto url : {lumora_fallbackPrecomposedTouchIconURL(*s.pageURL), lumora_fallbackTouchIconURL(*s.pageURL)})
            if (url) fallbackTouch.push_back(*url);
        if (auto url = lumora_fallbackFaviconURL(*s.pageURL)) fallbackFavicons.push_back(*url);
    }
    fallbackTouch.insert(fallbackTouch.end(), fallbackTouchIconURLs.begin(), fallbackTouchIconURLs.end());
    fallbackFavicons.insert(fallbackFavicons.end(), fallbackFaviconURLs.begin(), fallbackFaviconURLs.end());
    std::vector<outside::URL> touch = std::move(touchIconURLs);
    touch.insert(touch.end(), fallbackTouch.begin(), fallbackTouch.end());
    std::vector<outside::URL> favicons = std::move(faviconURLs);
    favicons.insert(favicons.end(), fallbackFavicons.begin(), fallbackFavicons.end());
    inActivity([&] {
        siteMetadataLog().info("Extracted touch icon URLs {}, favicon URLs {} for URL {}",
                               {Hashed(fetchURLListText(touch)), Hashed(fetchURLListText(favicons)), Hashed(s.pageURL->absoluteString())});
    });
    // A favicon request tries only favicons.
    std::vector<outside::URL> candidates = s.faviconRequest ? std::vector<outside::URL>{} : touch;
    candidates.insert(candidates.end(), favicons.begin(), favicons.end());
    // The four lists come from the page: a URL outside the HTTP family (a local file, a data
    // or custom scheme) is never handed to the downloader, so a page cannot make the fetch
    // read from this machine or another scheme handler.
    std::erase_if(candidates, [](const outside::URL& url) { return !lumora_isHTTPFamilyURL(url); });
    // An HTTPS-only fetch never downloads over plain HTTP.
    if (s.httpsOnly) std::erase_if(candidates, [](const outside::URL& url) { return url.scheme() != "https"; });
    s.touchIconURLs = std::move(touch);
    using Phase = State::Phase;
    switch (s.phase) {
    case Phase::WaitingForIconURLs:
        s.phase = Phase::DownloadingIconURLs;
        s.candidates = std::move(candidates);
        downloadCandidates();
        break;
    case Phase::DownloadingIconURLs:
        s.pendingCandidates = std::move(candidates);
        break;
    case Phase::WaitingForMoreIconURLs:
        s.pendingCandidates = std::move(candidates);
        downloadPendingTouchIconURLs();
        break;
    case Phase::DownloadingPendingIconURLs:
        break;
    }
}
