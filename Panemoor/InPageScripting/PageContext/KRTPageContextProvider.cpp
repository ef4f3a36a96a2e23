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
constexpr std::int64_t kPageContextPreviewImageByteLimit = 8 << 20;


const outside::log::Handle& pageContextSiteMetadataLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "SiteMetadata");
    return handle;
}

constexpr const char* kPageContextRoleKey = "role";
constexpr const char* kPageContextTitleKey = "title";
constexpr const char* kPageContextProfileKey = "profileIdentifier";

outside::Value::Dictionary pageContextExtraInfo(std::int64_t role, const std::optional<std::string>& title,
                                                const std::optional<std::string>& profileIdentifier) {
    outside::Value::Dictionary info;
    info[kPageContextRoleKey] = outside::Value(role);
    info[kPageContextTitleKey] = outside::Value(title.value_or(""));
    if (profileIdentifier) info[kPageContextProfileKey] = outside::Value(*profileIdentifier);
    return info;
}

std::optional<std::string> pageContextExtraString(const KRTSiteMetadataRequest& request, const char* key) {
    if (!request.extraInfo()) return std::nullopt;
    auto it = request.extraInfo()->find(key);
    if (it == request.extraInfo()->end() || !it->second.isString()) return std::nullopt;
    return *it->second.asString();
}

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

KRTPageContextRequest::KRTPageContextRequest(std::int64_t role, outside::URL url, std::optional<std::string> title,
                                             outside::imaging::Size windowSize, std::optional<std::string> profileIdentifier)
    : KRTSiteMetadataRequest(std::move(url), pageContextExtraInfo(role, title, profileIdentifier)), windowSize_(windowSize) {}

std::int64_t KRTPageContextRequest::role() const {
    auto it = extraInfo()->find(kPageContextRoleKey);
    return it != extraInfo()->end() ? it->second.asInt64().value_or(0) : 0;
}

std::optional<std::string> KRTPageContextRequest::title() const { return pageContextExtraString(*this, kPageContextTitleKey); }

std::optional<std::string> KRTPageContextRequest::profileIdentifier() const { return pageContextExtraString(*this, kPageContextProfileKey); }

KRTPageContextResponse::KRTPageContextResponse(std::optional<outside::URL> url, std::shared_ptr<KRTPageContext> pageContext,
                                               std::optional<outside::Error> error)
    : KRTSiteMetadataResponse(std::move(url)), pageContext_(std::move(pageContext)), error_(std::move(error)) {}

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

std::shared_ptr<KRTPageContextResponse> KRTPageContextResponse::responseWithURL(std::optional<outside::URL> url, outside::Error error) {
    return std::make_shared<KRTPageContextResponse>(std::move(url), nullptr, std::move(error));
}

// MARK: - Provider

bool KRTPageContextProvider::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTPageContextRequest*>(request.get()) != nullptr;
}

KRTSiteMetadataResponsePtr KRTPageContextProvider::responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) {
    willProvideUpdates = canHandleRequest(request);
    return nullptr;
}

void KRTPageContextProvider::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) {
    auto pageContextRequest = std::dynamic_pointer_cast<const KRTPageContextRequest>(request);
    auto manager = providerDelegate();
    if (!pageContextRequest || !manager) return;
    std::weak_ptr<KRTPageContextProvider> weak = weak_from_this();
    manager->siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(
        *this, nullptr, request, [weak, pageContextRequest]() -> KRTSiteMetadataFetchOperationPtr {
            auto self = weak.lock();
            if (!self) return nullptr;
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
            operation->setDelegate(self);
            return operation;
        });
}

void KRTPageContextProvider::getWebViewOfSizeWithConfiguration(outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
                                                               std::function<void(WebViewPtr)> completion) {
    auto manager = providerDelegate();
    if (!manager) return completion(nullptr);
    manager->siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(*this, size, std::move(configuration), std::move(completion));
}

void KRTPageContextProvider::didFinishUsingWebView(const WebViewPtr& webView) {
    if (auto manager = providerDelegate()) manager->siteMetadataProviderDidFinishUsingWebView(*this, webView);
}

// MARK: - Fetch operation

std::shared_ptr<KRTPageContextFetchOperation> KRTPageContextFetchOperation::make(std::shared_ptr<const KRTPageContextRequest> request,
                                                                                 std::shared_ptr<KRTPageContext> pageContext,
                                                                                 CompletionHandler completion) {
    if (!request || !request->url() || !pageContext) {
        if (completion) completion(nullptr);
        return nullptr;
    }
    return std::shared_ptr<KRTPageContextFetchOperation>(
        new KRTPageContextFetchOperation(std::move(request), std::move(pageContext), std::move(completion)));
}

KRTPageContextFetchOperation::KRTPageContextFetchOperation(std::shared_ptr<const KRTPageContextRequest> request,
                                                           std::shared_ptr<KRTPageContext> pageContext, CompletionHandler completion)
    : KRTSiteMetadataFetchOperation(std::move(request)), pageContext_(std::move(pageContext)), completionHandler_(std::move(completion)) {}

KRTPageContextFetchOperation::~KRTPageContextFetchOperation() {
    // A borrowed web view always goes back, even when the operation ends before completing.
    if (!webView_) return;
    if (auto delegate = delegate_.lock()) delegate->didFinishUsingWebView(webView_);
}

const KRTPageContextRequest& KRTPageContextFetchOperation::pageContextRequest() const {
    return static_cast<const KRTPageContextRequest&>(*request());
}

outside::imaging::Size KRTPageContextFetchOperation::webViewSize() const {
    auto size = pageContextRequest().windowSize();
    if (size.width == 0 || size.height == 0) return {1920, 1080};
    return size;
}

void KRTPageContextFetchOperation::start() {
    if (!beginStart()) return;
    auto self = std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this());
    std::weak_ptr<KRTPageContextFetchOperation> weak = self;
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->delegate_.lock();
        if (!delegate) return self->didFailFetchWithError(outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0));
        std::weak_ptr<KRTPageContextWebViewLender> weakDelegate = delegate;
        delegate->getWebViewOfSizeWithConfiguration(self->webViewSize(), self->webViewConfiguration(), [weak, weakDelegate](auto webView) {
            auto self = weak.lock();
            auto delegate = weakDelegate.lock();
            if (!self) {
                if (webView && delegate) delegate->didFinishUsingWebView(webView);
                return;
            }
            if (self->isCancelled() || !webView) {
                if (webView && delegate) delegate->didFinishUsingWebView(webView);
                if (!webView && !self->isCancelled())
                    return self->didFailFetchWithError(outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0));
                return self->_setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
            }
            self->webView_ = webView;
            webView->setNavigationDelegate(std::weak_ptr<outside::webengine::NavigationDelegate>(self));
            self->startOffscreenFetching();
        });
    });
}

void KRTPageContextFetchOperation::startOffscreenFetching() {
    if (isCancelled()) {
        clearWebView();
        return _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
    }
    const auto& url = request()->url()->absoluteString();
    pageContextSiteMetadataLog().notice("Web page context fetch operation started for URL {}", {Hashed(url)});
    loadRequest();
    pageContextSiteMetadataLog().notice("Started offscreen page context fetch request for URL {}", {Hashed(url)});
}

void KRTPageContextFetchOperation::loadRequest() {
    webView_->load(request()->url()->absoluteString());
    scheduleTimeoutWithTimeInterval(kLoadingTimeout);
}

void KRTPageContextFetchOperation::scheduleTimeoutWithTimeInterval(std::chrono::milliseconds interval) {
    auto generation = ++loadingTimeoutGeneration_;
    std::weak_ptr<KRTPageContextFetchOperation> weak = std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this());
    outside::dispatch::Queue::main()->after(interval, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->loadingTimeoutGeneration_ != generation || !self->webView_) return;
        // Whatever the page has shown by now is sampled.
        self->webView_->setNavigationDelegate({});
        self->schedulePageContextDataFetching();
    });
}

void KRTPageContextFetchOperation::didFinishNavigation(outside::webengine::WebView&) { schedulePageContextDataFetching(); }

void KRTPageContextFetchOperation::didFailProvisionalNavigation(outside::webengine::WebView&, const outside::Error& error) {
    didFailFetchWithError(error);
}

void KRTPageContextFetchOperation::webContentProcessDidTerminate(outside::webengine::WebView&) {
    didFailFetchWithError(outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0));
}

void KRTPageContextFetchOperation::schedulePageContextDataFetching() {
    if (pageContextFetcher_ || completed_ || !webView_) return;
    pageContextFetcher_ = KRTPageContextDataFetcher::make(outside::UUID::random().uuidString());
    pageContextFetcher_->setWebView(webView_);
    pageContextFetcher_->setDelegate(std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this()));
    pageContextFetcher_->setOffscreenFetching(true);
    pageContextSiteMetadataLog().notice("Schedule background text summary fetching for URL {}", {Hashed(request()->url()->absoluteString())});
    pageContextFetcher_->scheduleFetchingTextSamples();
}

void KRTPageContextFetchOperation::clearWebView() {
    invalidateLoadingTimeout();
    if (!webView_) return;
    auto webView = std::move(webView_);
    webView_.reset();
    webView->setNavigationDelegate({});
    if (auto delegate = delegate_.lock()) delegate->didFinishUsingWebView(webView);
}

void KRTPageContextFetchOperation::didFailFetchWithError(const outside::Error& error) {
    pageContextSiteMetadataLog().error("Failed to fetch page context for URL {}. {}",
                                       {Hashed(request()->url()->absoluteString()), Pub(lumora_privacyPreservingDescription(error))});
    didCompleteWithResponse(KRTPageContextResponse::responseWithURL(request()->url(), error));
}

void KRTPageContextFetchOperation::didCompleteWithResponse(std::shared_ptr<const KRTPageContextResponse> response) {
    // Failures after a response (a late navigation error) change nothing.
    if (std::exchange(completed_, true)) return;
    if (response && !isCancelled() && completionHandler_) completionHandler_(response);
    clearWebView();
    // The fetcher may be the caller: it goes away once its call has returned.
    if (auto fetcher = std::move(pageContextFetcher_)) outside::dispatch::Queue::main()->async([fetcher] {});
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}

void KRTPageContextFetchOperation::pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string&,
                                                                           const std::optional<outside::Error>& error) {
    invalidateLoadingTimeout();
    if (auto fetcher = std::move(pageContextFetcher_)) outside::dispatch::Queue::main()->async([fetcher] {});
    if (!error) return;
    pageContextSiteMetadataLog().error("Failed to extract data from webpage: {}", {Pub(lumora_privacyPreservingDescription(*error))});
    didCompleteWithResponse(KRTPageContextResponse::responseWithURL(request()->url(), *error));
}

void KRTPageContextFetchOperation::pageContextDataFetcherDidFetchMetadata(KRTPageContextDataFetcher&, const std::string&,
                                                                          const KRTPageLinkMetadata& metadata) {
    lpLinkMetadata_ = metadata;
}

void KRTPageContextFetchOperation::pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& sample,
                                                                             const std::string& url, const std::string& title) {
    if (completed_) return;
    std::string current = webView_ ? webView_->url() : std::string();
    auto sampled = outside::URL::parse(url);
    auto shown = outside::URL::parse(current);
    if (!sampled || !shown || *sampled != *shown) {
        pageContextSiteMetadataLog().info("Page context fetch URL mismatch for {}, likely redirected", {Hashed(request()->url()->absoluteString())});
        return didCompleteWithResponse(KRTPageContextResponse::responseWithURL(
            request()->url(), pageContextFetchError(KRTPageContextFetchOperationErrorCode::NavigatedAway)));
    }
    const std::string documentTitle = lpLinkMetadata_ ? lpLinkMetadata_->documentTitle : std::string();
    if (!sample.empty()) {
        pageContext_->commitWithTitle(!title.empty() ? title : documentTitle, sample);
        return completeAfterComputingFeatureText(true);
    }
    if (pageContext_->role() != 0) {
        return didCompleteWithResponse(KRTPageContextResponse::responseWithURL(
            request()->url(), pageContextFetchError(KRTPageContextFetchOperationErrorCode::EmptyTextSamples)));
    }
    pageContext_->commitWithTitle(!title.empty() ? title : !documentTitle.empty() ? documentTitle : pageContext_->title(), std::nullopt);
    completeAfterComputingFeatureText(false);
}

void KRTPageContextFetchOperation::completeAfterComputingFeatureText(bool withLinkMetadata) {
    std::weak_ptr<KRTPageContextFetchOperation> weak = std::static_pointer_cast<KRTPageContextFetchOperation>(shared_from_this());
    pageContext_->computeFeatureTextWithCompletionHandler([weak, withLinkMetadata](std::string) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> summary;
        if (withLinkMetadata && self->lpLinkMetadata_ && !self->lpLinkMetadata_->summary.empty()) summary = self->lpLinkMetadata_->summary;
        auto image = withLinkMetadata && self->lpLinkMetadata_ ? outside::URL::parse(self->lpLinkMetadata_->imageURL) : std::nullopt;
        if (!image || !self->webView_)
            return self->didCompleteWithResponse(KRTPageContextResponse::responseWithURL(self->request()->url(), self->pageContext_, std::nullopt,
                                                                                         std::nullopt, std::move(summary)));
        // The preview image is loaded for the page (its cookies, its referrer), read up to a
        // limit and shrunk before the thumbnail is drawn; one that fails leaves the response
        // with its address and no thumbnail.
        self->webView_->loadImage(*image, kPageContextPreviewImageDecodeSize, kPageContextPreviewImageByteLimit,
                                  [weak, image, summary = std::move(summary)](outside::Result<outside::imaging::ImagePtr> loaded) mutable {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      std::optional<outside::Data> thumbnail;
                                      if (loaded && *loaded) thumbnail = KRTImageUtilities::readingListThumbnailDataFromImage(**loaded);
                                      self->didCompleteWithResponse(KRTPageContextResponse::responseWithURL(
                                          self->request()->url(), self->pageContext_, image, std::move(thumbnail), std::move(summary)));
                                  });
    });
}
