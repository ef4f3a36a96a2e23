/*
 * Turns a request for a page's context into an off-screen web view load and an answer delivered
 * later. The provider gives the manager a block that builds a fetch operation, and it passes the
 * operation's web view calls on to that manager. The operation loads the URL, starts a data
 * fetcher when navigation ends or the timer fires, checks the sample against the page still shown,
 * commits it to the page context, and computes feature text before replying. Success and failure
 * meet in didCompleteWithResponse, where the completed_ flag lets the first outcome win.
 */
#include "Panemoor/InPageScripting/PageContext/KRTPageContextProvider.h"

#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

using outside::log::Hashed;
using outside::log::Pub;

namespace {

// A preview image is read up to this many bytes and shrunk to fit this size before its
// 192-pixel thumbnail is drawn.
constexpr outside::imaging::Size kPageContextPreviewImageDecodeSize{768, 768};
// 8 << 20 is 8 × 1,048,576 = 8,388,608 bytes.
constexpr std::int64_t kPageContextPreviewImageByteLimit = 8 << 20;


// The handle is a function-local static, so it is built on first use and shared by later calls.
const outside::log::Handle& pageContextSiteMetadataLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "SiteMetadata");
    return handle;
}

constexpr const char* kPageContextRoleKey = "role";
constexpr const char* kPageContextTitleKey = "title";
constexpr const char* kPageContextProfileKey = "profileIdentifier";

// The title key is written even when no title is given, while the profile key is left out when
// there is none. A request made without either therefore reads back an empty string from title()
// and nullopt from profileIdentifier().
outside::Value::Dictionary pageContextExtraInfo(std::int64_t role, const std::optional<std::string>& title,
                                                const std::optional<std::string>& profileIdentifier) {
    outside::Value::Dictionary info;
    info[kPageContextRoleKey] = outside::Value(role);
    info[kPageContextTitleKey] = outside::Value(title.value_or(""));
    if (profileIdentifier) info[kPageContextProfileKey] = outside::Value(*profileIdentifier);
    return info;
}

// A missing dictionary, a missing key and a value that is not a string all give nullopt, so
// callers cannot tell these cases apart.
std::optional<std::string> pageContextExtraString(const KRTSiteMetadataRequest& request, const char* key) {
    if (!request.extraInfo()) return std::nullopt;
    auto it = request.extraInfo()->find(key);
    if (it == request.extraInfo()->end() || !it->second.isString()) return std::nullopt;
    return *it->second.asString();
}

// The enum value itself becomes the error's numeric code: EmptyTextSamples gives 2 and
// NavigatedAway gives 3. A code added to the enum would get the navigation text until it has a
// branch here.
outside::Error pageContextFetchError(KRTPageContextFetchOperationErrorCode code) {
    const char* description = code == KRTPageContextFetchOperationErrorCode::EmptyTextSamples
                                  ? "Fetched text samples are empty or nil"
                                  : "Page navigated to a different URL during text extraction";
    return outside::Error::withDescription(std::string(KRTPageContextFetchOperationErrorDomain), static_cast<std::int64_t>(code), description);
}

}  // namespace

// MARK: - Request and response

KRTPageContextRequest::KRTPageContextRequest(std::int64_t role, outside::URL url, std::optional<std::string> profileIdentifier)
    : KRTPageContextRequest(role, std::move(url), std::nullopt, {}, std::move(profileIdentifier)) {}

// Role, title and profile travel in the base request's dictionary and are read back from there by
// the accessors. The window size stays in a member of its own, outside that dictionary.
KRTPageContextRequest::KRTPageContextRequest(std::int64_t role, outside::URL url, std::optional<std::string> title,
                                             outside::imaging::Size windowSize, std::optional<std::string> profileIdentifier)
    : KRTSiteMetadataRequest(std::move(url), pageContextExtraInfo(role, title, profileIdentifier)), windowSize_(windowSize) {}

// The dictionary is dereferenced unchecked because the constructors supply one. An absent or
// non-integer role reads as 0, which is also the role that accepts an empty text sample.
std::int64_t KRTPageContextRequest::role() const {
    auto it = extraInfo()->find(kPageContextRoleKey);
    return it != extraInfo()->end() ? it->second.asInt64().value_or(0) : 0;
}

std::optional<std::string> KRTPageContextRequest::title() const { return pageContextExtraString(*this, kPageContextTitleKey); }

std::optional<std::string> KRTPageContextRequest::profileIdentifier() const { return pageContextExtraString(*this, kPageContextProfileKey); }

KRTPageContextResponse::KRTPageContextResponse(std::optional<outside::URL> url, std::shared_ptr<KRTPageContext> pageContext,
                                               std::optional<outside::Error> error)
    : KRTSiteMetadataResponse(std::move(url)), pageContext_(std::move(pageContext)), error_(std::move(error)) {}

// The error is fixed as nullopt, so success() depends on the page context being non-null. The
// optional parts are set here while the object is still mutable; the operation then hands it on as
// a pointer to const.
std::shared_ptr<KRTPageContextResponse> KRTPageContextResponse::responseWithURL(std::optional<outside::URL> url,
                                                                                std::shared_ptr<KRTPageContext> pageContext,
                                                                                std::optional<outside::URL> imageURL,
                                                                                std::optional<outside::Data> thumbnailData,
                                                                                std::optional<std::string> lpSummary) {
    auto response = std::make_shared<KRTPageContextResponse>(std::move(url), std::move(pageContext), std::nullopt);
    response->setImageURL(std::move(imageURL));
    response->setThumbnailData(std::move(thumbnailData));
    response->setLPSummary(std::move(lpSummary));
    return response;
}

// A null page context together with an error makes success() false.
std::shared_ptr<KRTPageContextResponse> KRTPageContextResponse::responseWithURL(std::optional<outside::URL> url, outside::Error error) {
    return std::make_shared<KRTPageContextResponse>(std::move(url), nullptr, std::move(error));
}

// MARK: - Provider

bool KRTPageContextProvider::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    // The cast tests the dynamic type, so a null request or another kind of metadata request gives
    // false.
    return dynamic_cast<const KRTPageContextRequest*>(request.get()) != nullptr;
}

// There is no answer at once: null is returned, and the flag tells the caller whether a later one
// is to be expected. That later answer comes through prepareResponseForRequest.
KRTSiteMetadataResponsePtr KRTPageContextProvider::responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) {
    willProvideUpdates = canHandleRequest(request);
    return nullptr;
}

void KRTPageContextProvider::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) {
    auto pageContextRequest = std::dynamic_pointer_cast<const KRTPageContextRequest>(request);
    auto manager = providerDelegate();
    if (!pageContextRequest || !manager) return;
    // The blocks below hold the provider weakly, so a queued or running operation does not keep it
    // alive. Both lock it again before use and give up when it has gone.
    std::weak_ptr<KRTPageContextProvider> weak = weak_from_this();
    manager->siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(
        *this, nullptr, request, [weak, pageContextRequest]() -> KRTSiteMetadataFetchOperationPtr {
            auto self = weak.lock();
            if (!self) return nullptr;
            // The request's title seeds the context. commitSample falls back on it when the page
            // yields neither text nor a title.
            auto pageContext = KRTPageContext::make(pageContextRequest->role(), *pageContextRequest->url(),
                                                    pageContextRequest->title().value_or(""), std::nullopt,
                                                    pageContextRequest->profileIdentifier());
            auto operation = KRTPageContextFetchOperation::make(
                pageContextRequest, std::move(pageContext), [weak, pageContextRequest](std::shared_ptr<const KRTPageContextResponse> response) {
                    auto self = weak.lock();
                    auto manager = self ? self->providerDelegate() : nullptr;
                    if (!manager) return;
                    manager->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                        *self, std::move(response), KRTSiteMetadataResponseType::Immediate, true, pageContextRequest);
                });
            // The provider becomes the operation's delegate, so the operation's calls to borrow
            // and return a web view arrive at the two methods below.
            operation->setDelegate(self);
            return operation;
        });
}

void KRTPageContextProvider::webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
    KRTWebViewMetadataFetchOperation&, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
    std::function<void(WebViewPtr)> completionHandler) {
    auto manager = providerDelegate();
    // The handler is still called, with null, when the manager has gone, so the asker is not left
    // waiting for a view.
    if (!manager) return completionHandler(nullptr);
    manager->siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(*this, size, std::move(configuration), std::move(completionHandler));
}

void KRTPageContextProvider::webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation&, const WebViewPtr& webView) {
    if (auto manager = providerDelegate()) manager->siteMetadataProviderDidFinishUsingWebView(*this, webView);
}

// MARK: - Fetch operation

std::shared_ptr<KRTPageContextFetchOperation> KRTPageContextFetchOperation::make(std::shared_ptr<const KRTPageContextRequest> request,
                                                                                 std::shared_ptr<KRTPageContext> pageContext,
                                                                                 CompletionHandler completion) {
    // Invalid input is reported twice: the completion runs with null before this returns, and the
    // caller gets a null operation. The constructor and the later steps dereference these values
    // without checking them.
    if (!request || !request->url() || !pageContext) {
        if (completion) completion(nullptr);
        return nullptr;
    }
    return std::shared_ptr<KRTPageContextFetchOperation>(
        new KRTPageContextFetchOperation(std::move(request), std::move(pageContext), std::move(completion)));
}

// The request is copied into the base rather than moved, because activity_ reads it again
// afterwards. The page context and the handler are not needed again and are moved.
KRTPageContextFetchOperation::KRTPageContextFetchOperation(std::shared_ptr<const KRTPageContextRequest> request,
                                                           std::shared_ptr<KRTPageContext> pageContext, CompletionHandler completion)
    : KRTWebViewMetadataFetchOperation(request), activity_("Page Context Fetch Operation", request->activity()),
      pageContext_(std::move(pageContext)), completionHandler_(std::move(completion)) {}

// A borrowed web view always goes back, even when the operation ends before completing.
KRTPageContextFetchOperation::~KRTPageContextFetchOperation() { clearWebView(); }

// The static cast holds because the constructor accepts nothing but a KRTPageContextRequest.
const KRTPageContextRequest& KRTPageContextFetchOperation::pageContextRequest() const {
    return static_cast<const KRTPageContextRequest&>(*request());
}

outside::imaging::Size KRTPageContextFetchOperation::webViewSize() const {
    auto size = pageContextRequest().windowSize();
    // One zero side discards the other as well: 0 × 800 gives 1920 × 1080, not 1920 × 800.
    if (size.width == 0 || size.height == 0) return {1920, 1080};
    return size;
}

outside::webengine::WebViewConfiguration KRTPageContextFetchOperation::webViewConfiguration() const {
    auto configuration = KRTWebViewMetadataFetchOperation::webViewConfiguration();
    configuration.preferences.contentScriptsEnabled = true;
    return configuration;
}

// A caller that asked must hear back: without a web view to read the page in, the operation
// fails (rather than finish without an answer).
void KRTPageContextFetchOperation::didNotGetWebView() {
    didFailFetchWithError(outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0));
}

void KRTPageContextFetchOperation::startOffscreenFetching() {
    // An operation cancelled before loading returns its web view and finishes without calling the
    // completion handler.
    if (isCancelled()) {
        clearWebView();
        return _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
    }
    activity_.run([this] {
        const auto& url = request()->url()->absoluteString();
        pageContextSiteMetadataLog().notice("Web page context fetch operation started for URL {}", {Hashed(url)});
        loadRequest();
        pageContextSiteMetadataLog().notice("Started offscreen page context fetch request for URL {}", {Hashed(url)});
    });
}

void KRTPageContextFetchOperation::loadRequest() {
    // A request marked as not initiated by the app only tells the system's report of the
    // addresses each app contacts to leave it out; this platform keeps no such report, so there
    // is nothing to mark and the URL is loaded as it is.
    webView()->load(request()->url()->absoluteString());
    // The 30 seconds convert to 30,000 milliseconds and are counted from this call, after the load
    // has been asked for.
    scheduleTimeoutWithTimeInterval(kLoadingTimeout);
}

void KRTPageContextFetchOperation::scheduleTimeoutWithTimeInterval(std::chrono::milliseconds interval) {
    // Cancelling the earlier timer first keeps at most one wait pending.
    invalidateLoadingTimeout();
    std::weak_ptr<KRTPageContextFetchOperation> weak = std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this());
    // The callback must recognise its own timer, which does not exist until make returns. This
    // shared box is captured empty and filled afterwards; it holds the timer weakly, so the timer
    // does not keep itself alive through its own callback.
    auto timer = std::make_shared<std::weak_ptr<outside::dispatch::Timer>>();
    loadingTimeoutTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), interval, false, [weak, timer] {
        auto self = weak.lock();
        // Only the current timer ends the wait.
        auto current = timer->lock();
        // A callback from a timer that was cancelled or replaced after being queued fails the
        // comparison and does nothing. So does one that arrives after the web view has gone back.
        if (!self || !current || self->loadingTimeoutTimer_ != current || !self->webView()) return;
        self->loadingTimeoutTimer_.reset();
        // Whatever the page has shown by now is sampled.
        self->webView()->setNavigationDelegate({});
        // The delegate is removed before loading stops, so a navigation callback caused by the
        // stop cannot reach the operation as a failure and end it before sampling.
        self->webView()->stopLoading();
        self->schedulePageContextDataFetching();
    });
    *timer = loadingTimeoutTimer_;
}

// The loading timer is not cancelled here; it runs on until the fetcher finishes or the web view
// is cleared.
void KRTPageContextFetchOperation::didFinishNavigation() { schedulePageContextDataFetching(); }

void KRTPageContextFetchOperation::schedulePageContextDataFetching() {
    // The end of navigation and the timeout both lead here, so a second call while a fetcher is at
    // work must not start another. Calls after completion or without a web view are dropped too.
    if (pageContextFetcher_ || completed_ || !webView()) return;
    pageContextFetcher_ = KRTPageContextDataFetcher::make(outside::UUID::random().uuidString());
    pageContextFetcher_->setWebView(webView());
    pageContextFetcher_->setDelegate(std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this()));
    pageContextFetcher_->setOffscreenFetching(true);
    pageContextSiteMetadataLog().notice("Schedule background text summary fetching for URL {}", {Hashed(request()->url()->absoluteString())});
    // Scheduling comes last because the fetcher needs its web view, its delegate and its
    // off-screen setting in place before it starts.
    pageContextFetcher_->scheduleFetchingTextSamples();
}

// A failure is answered like a success, through the completion handler, with a response that
// carries the request's URL and the error.
void KRTPageContextFetchOperation::didFailFetchWithError(const outside::Error& error) {
    pageContextSiteMetadataLog().error("Failed to fetch page context for URL {}. {}",
                                       {Hashed(request()->url()->absoluteString()), Pub(lumora_privacyPreservingDescription(error))});
    didCompleteWithResponse(KRTPageContextResponse::responseWithURL(request()->url(), error));
}

void KRTPageContextFetchOperation::didCompleteWithResponse(std::shared_ptr<const KRTPageContextResponse> response) {
    // Failures after a response (a late navigation error) change nothing.
    if (std::exchange(completed_, true)) return;
    // A cancelled operation or a null response skips the handler, but the cleanup below still
    // happens.
    if (response && !isCancelled() && completionHandler_) completionHandler_(response);
    clearWebView();
    // The fetcher may be the caller: it goes away once its call has returned.
    if (auto fetcher = std::move(pageContextFetcher_)) outside::dispatch::Queue::main()->async([fetcher] {});
    // Finished is set last, once the handler has been called and the web view released.
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}

void KRTPageContextFetchOperation::pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string&,
                                                                           const std::optional<outside::Error>& error) {
    invalidateLoadingTimeout();
    if (auto fetcher = std::move(pageContextFetcher_)) outside::dispatch::Queue::main()->async([fetcher] {});
    // The end of fetching without an error is not the end of the operation. The answer comes from
    // the text sample's path, where the title, feature text or preview image may still be pending.
    if (!error) return;
    pageContextSiteMetadataLog().error("Failed to extract data from webpage: {}", {Pub(lumora_privacyPreservingDescription(*error))});
    didCompleteWithResponse(KRTPageContextResponse::responseWithURL(request()->url(), *error));
}

void KRTPageContextFetchOperation::pageContextDataFetcherDidFetchMetadata(KRTPageContextDataFetcher&, const std::string&,
                                                                          const KRTPageLinkMetadata& metadata) {
    // Kept until the feature text is ready, so metadata has to arrive before then to supply the
    // summary and preview image.
    lpLinkMetadata_ = metadata;
}

void KRTPageContextFetchOperation::pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& sample,
                                                                             const std::string& url, const std::string& title) {
    if (completed_) return;
    std::string current = webView() ? webView()->url() : std::string();
    auto sampled = outside::URL::parse(url);
    auto shown = outside::URL::parse(current);
    // The sample's address is compared with what the view shows now, not with the requested URL. A
    // redirect that settled before sampling passes; a sample taken on page A while the view
    // already shows page B is rejected as NavigatedAway.
    if (!sampled || !shown || *sampled != *shown) {
        pageContextSiteMetadataLog().info("Page context fetch URL mismatch for {}, likely redirected", {Hashed(request()->url()->absoluteString())});
        return didCompleteWithResponse(KRTPageContextResponse::responseWithURL(
            request()->url(), pageContextFetchError(KRTPageContextFetchOperationErrorCode::NavigatedAway)));
    }
    // Role 0 may go on without text and is answered with a title alone. With any other role, say
    // 1, an empty sample ends in the EmptyTextSamples error.
    if (sample.empty() && pageContext_->role() != 0) {
        return didCompleteWithResponse(KRTPageContextResponse::responseWithURL(
            request()->url(), pageContextFetchError(KRTPageContextFetchOperationErrorCode::EmptyTextSamples)));
    }
    if (!title.empty()) return commitSample(sample, title);
    // Without a title of the sample's, the web view's own stands in.
    std::weak_ptr<KRTPageContextFetchOperation> weak = std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this());
    // The title arrives later, so the sample is copied into the callback and completed_ is checked
    // again: the operation may have ended in the meantime.
    KRTFetchWebViewTitle(*webView(), [weak, sample](std::string shown) {
        if (auto self = weak.lock(); self && !self->completed_) self->commitSample(sample, shown);
    });
}

// The context is committed before its feature text is computed. With text, the given title is used
// even when empty. Without text, an empty title falls back on the context's own: for a request
// titled "Notes" and a page with no title, "Notes" is committed with no text.
void KRTPageContextFetchOperation::commitSample(const std::string& sample, const std::string& title) {
    if (!sample.empty()) {
        pageContext_->commitWithTitle(title, sample);
        return completeAfterComputingFeatureText(true);
    }
    pageContext_->commitWithTitle(!title.empty() ? title : pageContext_->title(), std::nullopt);
    completeAfterComputingFeatureText(false);
}

// Passing false withholds the summary and preview image even when link metadata was fetched, so a
// page without text is answered with its context alone.
void KRTPageContextFetchOperation::completeAfterComputingFeatureText(bool withLinkMetadata) {
    std::weak_ptr<KRTPageContextFetchOperation> weak = std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this());
    // The computed text handed to this callback is ignored; the response carries the page context
    // itself.
    pageContext_->computeFeatureTextWithCompletionHandler([weak, withLinkMetadata](std::string) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> summary;
        // An empty summary is turned into nullopt, so the response does not carry a blank one.
        if (withLinkMetadata && self->lpLinkMetadata_ && !self->lpLinkMetadata_->summary.empty()) summary = self->lpLinkMetadata_->summary;
        auto image = withLinkMetadata && self->lpLinkMetadata_ ? outside::URL::parse(self->lpLinkMetadata_->imageURL) : std::nullopt;
        // Without a usable image address or a web view to load it in, the answer goes out now,
        // with neither image address nor thumbnail. The summary is still included.
        if (!image || !self->webView())
            return self->didCompleteWithResponse(KRTPageContextResponse::responseWithURL(self->request()->url(), self->pageContext_, std::nullopt,
                                                                                         std::nullopt, std::move(summary)));
        // The preview image is loaded for the page (its cookies, its referrer), read up to a
        // limit and shrunk before the thumbnail is drawn; one that fails leaves the response
        // with its address and no thumbnail.
        self->webView()->loadImage(*image, kPageContextPreviewImageDecodeSize, kPageContextPreviewImageByteLimit,
                                  [weak, image, summary = std::move(summary)](outside::Result<outside::imaging::ImagePtr> loaded) mutable {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      std::optional<outside::Data> thumbnail;
                                      // A result can succeed and still hold a null image, so both
                                      // are tested before the image is dereferenced.
                                      if (loaded && *loaded) thumbnail = KRTImageUtilities::readingListThumbnailDataFromImage(**loaded);
                                      self->didCompleteWithResponse(KRTPageContextResponse::responseWithURL(
                                          self->request()->url(), self->pageContext_, image, std::move(thumbnail), std::move(summary)));
                                  });
    });
}
