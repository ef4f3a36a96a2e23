// Renders SVG pictures for the site metadata manager: one-time requests get a rendered image
// (or a response without one) from an operation that lays the picture out in a small HTML page
// of an off-screen web view borrowed from the manager's pool (an image element for a URL, the
// markup itself for given content or a file's text), checks that it rendered and snapshots it.
//
// The provider is thread-safe; an operation's web view work, timers and completion run on the
// main queue. Responses carry no new data, so only one-time registrations receive them.
//
// Its user is the template icon cache, which registers its pictures as one-time subrequests
// with a manager this provider is registered with. No program makes that cache yet (nothing of
// the browser asks for template icons), so only the cache's and this provider's tests run it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Timer.h"
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingRequest.h"
#include "Panemoor/SiteMetadata/KRTWebViewMetadataFetchOperation.h"

class KRTSVGImageRenderingFetchOperation : public KRTWebViewMetadataFetchOperation {
public:
    using CompletionHandler = std::function<void(std::shared_ptr<const KRTSVGImageRenderingResponse>)>;
    // How long one URL may take to load before the next is tried.
    static constexpr std::chrono::seconds kLoadingTimeout{30};
    // The width, in points, of every rendered picture.
    static constexpr double kSnapshotWidth = 32;

    KRTSVGImageRenderingFetchOperation(std::shared_ptr<const KRTSVGImageRenderingRequest> request, CompletionHandler completionHandler);
    std::string className() const override { return "KRTSVGImageRenderingFetchOperation"; }

    // The page an image element of `url` or the markup `svgContent` is laid out in, at `size`
    // (whole points).
    static std::string htmlForImageURL(const outside::URL& url, outside::imaging::Size size);
    static std::string htmlForSVGContent(const std::string& svgContent, outside::imaging::Size size);

    outside::webengine::WebViewConfiguration webViewConfiguration() const override;
    outside::imaging::Size webViewSize() const override { return svgRequest_->imageSize(); }

    // Main queue.
    const std::optional<std::vector<outside::URL>>& remainingURLs() const { return remainingURLs_; }
    const std::shared_ptr<outside::dispatch::Timer>& loadingTimeoutTimer() const { return loadingTimeoutTimer_; }

protected:
    void startOffscreenFetching() override;
    void didCreateWebView() override;
    void didFailFetchWithError(const outside::Error& error) override;
    void didFinishNavigation() override;
    void didNotGetWebView() override;

private:
    void renderNextImage();
    // What a picture's page holds: the markup inline, or an image element of an http(s) URL.
    enum class PageContent { InlineMarkup, ImageElement };
    void loadHTML(const std::string& html, const std::string& baseURL, PageContent content);
    void loadFileURL(const outside::URL& url);
    bool isCurrentAttempt(std::uint64_t attempt) const;
    void didRenderImage(outside::imaging::ImagePtr image);
    void loadingTimeoutTimerFired(const std::shared_ptr<outside::dispatch::Timer>& timer);
    void completeWithImage(outside::imaging::ImagePtr image);
    std::weak_ptr<KRTSVGImageRenderingFetchOperation> weakSelf();

    std::shared_ptr<const KRTSVGImageRenderingRequest> svgRequest_;
    CompletionHandler completionHandler_;
    std::optional<std::vector<outside::URL>> remainingURLs_;
    std::shared_ptr<outside::dispatch::Timer> loadingTimeoutTimer_;
    bool completed_ = false;
    // Counts the pictures tried: a check, snapshot or file read answers only for the picture
    // it was started for, never for one tried after it.
    std::uint64_t attempt_ = 0;
    // Set while a load that timed out is being stopped: the failure that stop reports is not
    // a failed fetch.
    bool stoppingTimedOutLoad_ = false;
};

class KRTSVGImageRenderingProvider : public KRTSiteMetadataProvider,
                                     public KRTWebViewMetadataFetchOperationDelegate,
                                     public std::enable_shared_from_this<KRTSVGImageRenderingProvider> {
public:
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    std::string providerName() const override { return "KRTSVGImageRenderingProvider"; }

    // KRTWebViewMetadataFetchOperationDelegate: forwarded to the manager's pool.
    void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTWebViewMetadataFetchOperation& operation, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completionHandler) override;
    void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation& operation, const WebViewPtr& webView) override;
};
