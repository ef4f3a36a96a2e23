// Page context for URLs that are not open (a bookmark, a history entry): the site metadata
// manager hands a KRTPageContextRequest to KRTPageContextProvider, which runs a
// KRTPageContextFetchOperation on the manager's web view queue. The operation borrows an
// off-screen web view, loads the URL, waits for the navigation to end (30 seconds at most),
// takes one text sample and answers with a page context holding the page's title and summary.
//
// Requests and responses are immutable values. The operation does everything with its web
// view, its timer and its fetcher on the main queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Timer.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/PageContext/KRTPageContext.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextDataFetcher.h"
#include "Panemoor/SiteMetadata/KRTWebViewMetadataFetchOperation.h"

inline constexpr std::string_view KRTPageContextFetchOperationErrorDomain = "KRTPageContextFetchOperationErrorDomain";
enum class KRTPageContextFetchOperationErrorCode : std::int64_t { EmptyTextSamples = 2, NavigatedAway = 3 };

class KRTPageContextRequest : public KRTSiteMetadataRequest {
public:
    KRTPageContextRequest(std::int64_t role, outside::URL url, std::optional<std::string> profileIdentifier);
    // A zero size asks for the default. The window size is not part of the request's identity.
    KRTPageContextRequest(std::int64_t role, outside::URL url, std::optional<std::string> title, outside::imaging::Size windowSize,
                          std::optional<std::string> profileIdentifier);

    std::string className() const override { return "KRTPageContextRequest"; }
    std::int64_t role() const;
    std::optional<std::string> title() const;
    std::optional<std::string> profileIdentifier() const;
    const outside::imaging::Size& windowSize() const { return windowSize_; }

private:
    outside::imaging::Size windowSize_;
};

class KRTPageContextResponse : public KRTSiteMetadataResponse {
public:
    KRTPageContextResponse(std::optional<outside::URL> url, std::shared_ptr<KRTPageContext> pageContext, std::optional<outside::Error> error);
    static std::shared_ptr<KRTPageContextResponse> responseWithURL(std::optional<outside::URL> url, std::shared_ptr<KRTPageContext> pageContext,
                                                                   std::optional<outside::URL> imageURL = std::nullopt,
                                                                   std::optional<outside::Data> thumbnailData = std::nullopt,
                                                                   std::optional<std::string> lpSummary = std::nullopt);
    static std::shared_ptr<KRTPageContextResponse> responseWithURL(std::optional<outside::URL> url, outside::Error error);

    std::string className() const override { return "KRTPageContextResponse"; }
    const std::shared_ptr<KRTPageContext>& pageContext() const { return pageContext_; }
    const std::optional<outside::Error>& error() const { return error_; }
    const std::optional<outside::URL>& imageURL() const { return imageURL_; }
    const std::optional<outside::Data>& thumbnailData() const { return thumbnailData_; }
    const std::optional<std::string>& lpSummary() const { return lpSummary_; }
    void setImageURL(std::optional<outside::URL> url) { imageURL_ = std::move(url); }
    void setThumbnailData(std::optional<outside::Data> data) { thumbnailData_ = std::move(data); }
    void setLPSummary(std::optional<std::string> summary) { lpSummary_ = std::move(summary); }
    bool success() const { return pageContext_ && !error_; }

private:
    const std::shared_ptr<KRTPageContext> pageContext_;
    const std::optional<outside::Error> error_;
    std::optional<outside::URL> imageURL_;
    std::optional<outside::Data> thumbnailData_;
    std::optional<std::string> lpSummary_;
};

class KRTPageContextFetchOperation final : public KRTWebViewMetadataFetchOperation, public KRTPageContextDataFetcherDelegate {
public:
    using CompletionHandler = std::function<void(std::shared_ptr<const KRTPageContextResponse>)>;
    static constexpr std::chrono::seconds kLoadingTimeout{30};

    static std::shared_ptr<KRTPageContextFetchOperation> make(std::shared_ptr<const KRTPageContextRequest> request,
                                                              std::shared_ptr<KRTPageContext> pageContext, CompletionHandler completion = {});
    ~KRTPageContextFetchOperation() override;

    std::string className() const override { return "KRTPageContextFetchOperation"; }
    const CompletionHandler& completionHandler() const { return completionHandler_; }
    const std::shared_ptr<KRTPageContext>& pageContext() const { return pageContext_; }
    // The logging activity "Page Context Fetch Operation", made under the request's: the
    // loading steps run inside it.
    const outside::log::Activity& activity() const { return activity_; }
    // The request's window size, or 1920 × 1080 when either side is zero.
    outside::imaging::Size webViewSize() const override;
    // The base configuration with the page's own scripts allowed.
    outside::webengine::WebViewConfiguration webViewConfiguration() const override;

    // KRTPageContextDataFetcherDelegate
    void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string& url, const std::optional<outside::Error>& error) override;
    void pageContextDataFetcherDidFetchMetadata(KRTPageContextDataFetcher&, const std::string& url, const KRTPageLinkMetadata& metadata) override;
    std::optional<bool> pageContextDataFetcherPageHasReaderText(KRTPageContextDataFetcher&) override { return false; }
    bool takesTextSamples() const override { return true; }
    void pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& sample, const std::string& url,
                                                   const std::string& title) override;
    std::shared_ptr<outside::webengine::WebView> webViewForPageContextDataFetcher(KRTPageContextDataFetcher&) override { return webView(); }

private:
    KRTPageContextFetchOperation(std::shared_ptr<const KRTPageContextRequest> request, std::shared_ptr<KRTPageContext> pageContext,
                                 CompletionHandler completion);
    const KRTPageContextRequest& pageContextRequest() const;
    void startOffscreenFetching() override;
    void didNotGetWebView() override;
    using KRTWebViewMetadataFetchOperation::didFinishNavigation;
    void didFinishNavigation() override;
    void willClearWebView() override { invalidateLoadingTimeout(); }
    void didFailFetchWithError(const outside::Error& error) override;
    void loadRequest();
    void scheduleTimeoutWithTimeInterval(std::chrono::milliseconds interval);
    void invalidateLoadingTimeout() {
        if (auto timer = std::exchange(loadingTimeoutTimer_, nullptr)) timer->cancel();
    }
    void schedulePageContextDataFetching();
    void didCompleteWithResponse(std::shared_ptr<const KRTPageContextResponse> response);
    // Commits the sample (none when empty) with the title, and completes.
    void commitSample(const std::string& sample, const std::string& title);
    void completeAfterComputingFeatureText(bool withLinkMetadata);

    outside::log::Activity activity_;
    std::shared_ptr<KRTPageContext> pageContext_;
    std::shared_ptr<KRTPageContextDataFetcher> pageContextFetcher_;
    // Ends waiting for the page.
    std::shared_ptr<outside::dispatch::Timer> loadingTimeoutTimer_;
    std::optional<KRTPageLinkMetadata> lpLinkMetadata_;
    bool completed_ = false;
    CompletionHandler completionHandler_;
};

class KRTPageContextProvider final : public KRTSiteMetadataProvider,
                                     public KRTWebViewMetadataFetchOperationDelegate,
                                     public std::enable_shared_from_this<KRTPageContextProvider> {
public:
    static std::shared_ptr<KRTPageContextProvider> make() { return std::shared_ptr<KRTPageContextProvider>(new KRTPageContextProvider); }

    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    std::string providerName() const override { return "KRTPageContextProvider"; }

    // KRTWebViewMetadataFetchOperationDelegate: forwarded to the manager.
    void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTWebViewMetadataFetchOperation& operation, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completionHandler) override;
    void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation& operation, const WebViewPtr& webView) override;

private:
    KRTPageContextProvider() = default;
};
