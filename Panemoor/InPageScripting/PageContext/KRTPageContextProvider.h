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

#include "Outside/Velloway/PageContext/KRTPageContext.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextDataFetcher.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"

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

// Lends off-screen web views to the operation and takes them back.
class KRTPageContextWebViewLender {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    virtual ~KRTPageContextWebViewLender() = default;
    virtual void getWebViewOfSizeWithConfiguration(outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
                                                   std::function<void(WebViewPtr)> completion) = 0;
    virtual void didFinishUsingWebView(const WebViewPtr& webView) = 0;
};

class KRTPageContextFetchOperation final : public KRTSiteMetadataFetchOperation,
                                           public outside::webengine::NavigationDelegate,
                                           public KRTPageContextDataFetcherDelegate {
public:
    using CompletionHandler = std::function<void(std::shared_ptr<const KRTPageContextResponse>)>;
    static constexpr std::chrono::seconds kLoadingTimeout{30};

    static std::shared_ptr<KRTPageContextFetchOperation> make(std::shared_ptr<const KRTPageContextRequest> request,
                                                              std::shared_ptr<KRTPageContext> pageContext, CompletionHandler completion = {});
    ~KRTPageContextFetchOperation() override;

    std::string className() const override { return "KRTPageContextFetchOperation"; }
    void setDelegate(std::weak_ptr<KRTPageContextWebViewLender> delegate) { delegate_ = std::move(delegate); }
    const CompletionHandler& completionHandler() const { return completionHandler_; }
    const std::shared_ptr<KRTPageContext>& pageContext() const { return pageContext_; }
    // The borrowed web view while the operation holds one (main queue).
    const std::shared_ptr<outside::webengine::WebView>& webView() const { return webView_; }
    // The request's window size, or 1920 × 1080 when either side is zero.
    outside::imaging::Size webViewSize() const;
    outside::webengine::WebViewConfiguration webViewConfiguration() const { return {}; }

    void start() override;

    // NavigationDelegate
    void didFinishNavigation(outside::webengine::WebView&) override;
    void didFailProvisionalNavigation(outside::webengine::WebView&, const outside::Error& error) override;
    void webContentProcessDidTerminate(outside::webengine::WebView&) override;

    // KRTPageContextDataFetcherDelegate
    void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string& url, const std::optional<outside::Error>& error) override;
    void pageContextDataFetcherDidFetchMetadata(KRTPageContextDataFetcher&, const std::string& url, const KRTPageLinkMetadata& metadata) override;
    std::optional<bool> pageContextDataFetcherPageHasReaderText(KRTPageContextDataFetcher&) override { return false; }
    bool takesTextSamples() const override { return true; }
    void pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& sample, const std::string& url,
                                                   const std::string& title) override;
    std::shared_ptr<outside::webengine::WebView> webViewForPageContextDataFetcher(KRTPageContextDataFetcher&) override { return webView_; }

private:
    KRTPageContextFetchOperation(std::shared_ptr<const KRTPageContextRequest> request, std::shared_ptr<KRTPageContext> pageContext,
                                 CompletionHandler completion);
    const KRTPageContextRequest& pageContextRequest() const;
    void startOffscreenFetching();
    void loadRequest();
    void scheduleTimeoutWithTimeInterval(std::chrono::milliseconds interval);
    void invalidateLoadingTimeout() { ++loadingTimeoutGeneration_; }
    void schedulePageContextDataFetching();
    void clearWebView();
    void didFailFetchWithError(const outside::Error& error);
    void didCompleteWithResponse(std::shared_ptr<const KRTPageContextResponse> response);
    void completeAfterComputingFeatureText(bool withLinkMetadata);

    std::shared_ptr<KRTPageContext> pageContext_;
    std::weak_ptr<KRTPageContextWebViewLender> delegate_;
    std::shared_ptr<outside::webengine::WebView> webView_;
    std::shared_ptr<KRTPageContextDataFetcher> pageContextFetcher_;
    // A pending loading timeout fires only while its generation is current.
    std::uint64_t loadingTimeoutGeneration_ = 0;
    std::optional<KRTPageLinkMetadata> lpLinkMetadata_;
    bool completed_ = false;
    CompletionHandler completionHandler_;
};

class KRTPageContextProvider final : public KRTSiteMetadataProvider,
                                     public KRTPageContextWebViewLender,
                                     public std::enable_shared_from_this<KRTPageContextProvider> {
public:
    static std::shared_ptr<KRTPageContextProvider> make() { return std::shared_ptr<KRTPageContextProvider>(new KRTPageContextProvider); }

    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    std::string providerName() const override { return "KRTPageContextProvider"; }

    void getWebViewOfSizeWithConfiguration(outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
                                           std::function<void(WebViewPtr)> completion) override;
    void didFinishUsingWebView(const WebViewPtr& webView) override;

private:
    KRTPageContextProvider() = default;
};
