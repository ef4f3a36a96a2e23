#include "Panemoor/SiteMetadata/KRTSVGImageRenderingProvider.h"

#include <QByteArray>
#include <QStringConverter>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

namespace {

constexpr const char* kSVGRenderingErrorScript =
    "<script>window.didEncounterRenderingError = function() {    let elem = document.querySelector(\".image\");    return !elem || elem.error;}</script>";

std::string svgPage(const std::string& element, outside::imaging::Size size) {
    const auto width = static_cast<std::ptrdiff_t>(size.width), height = static_cast<std::ptrdiff_t>(size.height);
    const std::string style = "<style>body { margin: 0 } .image { width: " + std::to_string(width) + "px;height: " + std::to_string(height) +
                              "px;}</style>";
    return "<html><head>" + std::string(kSVGRenderingErrorScript) + style + "</head><body>" + element + "</body></html>";
}

// A file's text in the encoding it declares (a byte order mark), else UTF-8 when it reads as
// such, else Latin-1; none when it cannot be read.
std::optional<std::string> svgReadTextDetectingEncoding(const outside::URL& url) {
    auto path = url.filePath();
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ifstream::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    const QByteArray data = QByteArray::fromStdString(bytes);
    auto encoding = QStringConverter::encodingForData(data);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        if (encoding) return std::nullopt;
        text = QString::fromLatin1(data);
    }
    return text.toStdString();
}

}  // namespace

std::string KRTSVGImageRenderingFetchOperation::htmlForImageURL(const outside::URL& url, outside::imaging::Size size) {
    // The URL is a site's: a double quote in it, written as the URL escape it stands for, can
    // never close the attribute and add markup of its own.
    std::string source;
    for (const char c : url.absoluteString()) source += c == '"' ? std::string("%22") : std::string(1, c);
    return svgPage("<img class=\"image\" src=\"" + lumora_stringBySubstitutingHTMLEntitiesForAmpersandAndAngleBrackets(source) +
                       "\" onerror=\"this.error = true\">",
                   size);
}

std::string KRTSVGImageRenderingFetchOperation::htmlForSVGContent(const std::string& svgContent, outside::imaging::Size size) {
    return svgPage("<div class=\"image\">" + svgContent + "</div>", size);
}

KRTSVGImageRenderingFetchOperation::KRTSVGImageRenderingFetchOperation(std::shared_ptr<const KRTSVGImageRenderingRequest> request,
                                                                       CompletionHandler completionHandler)
    : KRTWebViewMetadataFetchOperation(request), svgRequest_(std::move(request)), completionHandler_(std::move(completionHandler)) {
    if (svgRequest_->svgContent()) return;
    auto urls = svgRequest_->urls();
    if (urls.empty() && svgRequest_->url()) urls.push_back(*svgRequest_->url());
    remainingURLs_ = std::move(urls);
}

std::weak_ptr<KRTSVGImageRenderingFetchOperation> KRTSVGImageRenderingFetchOperation::weakSelf() {
    return std::static_pointer_cast<KRTSVGImageRenderingFetchOperation>(shared_from_this());
}

outside::webengine::WebViewConfiguration KRTSVGImageRenderingFetchOperation::webViewConfiguration() const {
    auto configuration = KRTWebViewMetadataFetchOperation::webViewConfiguration();
    // The page's own script markup runs: it answers whether the picture rendered. What each
    // picture's page may reach is set with its load (loadHTML).
    configuration.preferences.contentScriptsEnabled = true;
    return configuration;
}

void KRTSVGImageRenderingFetchOperation::didCreateWebView() {
    KRTWebViewMetadataFetchOperation::didCreateWebView();
    webView()->setOverrideDeviceScaleFactor(1);
}

void KRTSVGImageRenderingFetchOperation::didNotGetWebView() {
    // Every ending answers once, also when no web view could be had.
    completeWithImage(nullptr);
}

void KRTSVGImageRenderingFetchOperation::startOffscreenFetching() { renderNextImage(); }

void KRTSVGImageRenderingFetchOperation::renderNextImage() {
    if (completed_ || !webView()) return;
    ++attempt_;
    if (!remainingURLs_) {
        loadHTML(htmlForSVGContent(svgRequest_->svgContent().value_or(std::string()), svgRequest_->imageSize()), std::string(), PageContent::InlineMarkup);
        return;
    }
    if (loadingTimeoutTimer_) loadingTimeoutTimer_->cancel();
    std::weak_ptr<KRTSVGImageRenderingFetchOperation> weak = weakSelf();
    auto timer = std::make_shared<std::shared_ptr<outside::dispatch::Timer>>();
    *timer = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), kLoadingTimeout, false, [weak, timer] {
        auto self = weak.lock();
        auto fired = std::move(*timer);
        if (self) self->loadingTimeoutTimerFired(fired);
    });
    loadingTimeoutTimer_ = *timer;
    if (remainingURLs_->empty()) return didRenderImage(nullptr);
    const outside::URL url = remainingURLs_->front();
    remainingURLs_->erase(remainingURLs_->begin());
    if (lumora_isHTTPFamilyURL(url)) return loadHTML(htmlForImageURL(url, svgRequest_->imageSize()), url.absoluteString(), PageContent::ImageElement);
    if (url.isFileURL()) return loadFileURL(url);
    didRenderImage(nullptr);
}

void KRTSVGImageRenderingFetchOperation::loadHTML(const std::string& html, const std::string& baseURL, PageContent content) {
    // Given markup and a file's text are laid out inline in a page whose scripts run, so that
    // page reaches no host at all. A picture of an http(s) URL loads in an image element, which
    // runs no script of its and fetches nothing further: it loads wherever it redirects. The
    // limit is the page's own, so each picture of a list gets its own.
    if (content == PageContent::InlineMarkup) webView()->setAllowedNetworkHostsForNextDocument(std::vector<std::string>{});
    else webView()->setAllowedNetworkHostsForNextDocument(std::nullopt);
    webView()->loadHTMLString(html, baseURL);
}

void KRTSVGImageRenderingFetchOperation::loadFileURL(const outside::URL& url) {
    std::weak_ptr<KRTSVGImageRenderingFetchOperation> weak = weakSelf();
    outside::dispatch::Queue::global(outside::dispatch::QoS::Default)->async([weak, url, attempt = attempt_] {
        auto text = svgReadTextDetectingEncoding(url);
        outside::dispatch::Queue::main()->async([weak, attempt, text = std::move(text)] {
            auto self = weak.lock();
            if (!self || !self->isCurrentAttempt(attempt)) return;
            if (!text) return self->didRenderImage(nullptr);
            self->loadHTML(htmlForSVGContent(*text, self->svgRequest_->imageSize()), std::string(), PageContent::InlineMarkup);
        });
    });
}

void KRTSVGImageRenderingFetchOperation::didFinishNavigation() {
    KRTWebViewMetadataFetchOperation::didFinishNavigation();
    if (completed_ || !webView()) return;
    std::weak_ptr<KRTSVGImageRenderingFetchOperation> weak = weakSelf();
    webView()->evaluateJavaScript(
        "window.didEncounterRenderingError()", std::nullopt, outside::webengine::ContentWorld::pageWorld(),
        [weak, attempt = attempt_](outside::Result<outside::Value> result) {
            auto self = weak.lock();
            if (!self || !self->isCurrentAttempt(attempt)) return;
            if (!result) {
                siteMetadataLog().error("Check for successful SVG rendering failed with error: {}",
                                        {outside::log::Pub(siteMetadataErrorDescription(result.error()))});
                return self->didFailFetchWithError(result.error());
            }
            // The check answers `!elem || elem.error`: for an element whose error flag was never
            // set that is undefined, which arrives here as null. Taking it for anything but "no
            // error" would report every picture that rendered as failed, so null counts as NO.
            const auto didEncounterError = result->isNull() ? std::optional<bool>(false) : result->asBool();
            if (!didEncounterError || *didEncounterError) {
                siteMetadataLog().error("SVG rendering failed with unexpected result: {}", {outside::log::Pub(result->debugDescription())});
                return self->didFailFetchWithError(outside::Error());
            }
            outside::webengine::SnapshotConfiguration configuration;
            const auto size = self->webViewSize();
            configuration.rect = outside::webengine::Rect{0, 0, size.width, size.height};
            configuration.width = kSnapshotWidth;
            configuration.transparentBackground = true;
            self->webView()->takeSnapshot(configuration, [weak, attempt](outside::Result<outside::Data> png) {
                auto self = weak.lock();
                if (!self || !self->isCurrentAttempt(attempt)) return;
                if (!png) {
                    siteMetadataLog().error("Snapshotting SVG content failed with error: {}",
                                            {outside::log::Pub(siteMetadataErrorDescription(png.error()))});
                    return self->didFailFetchWithError(png.error());
                }
                self->didRenderImage(outside::imaging::Image::withData(*png));
            });
        });
}

void KRTSVGImageRenderingFetchOperation::didFailFetchWithError(const outside::Error& error) {
    KRTWebViewMetadataFetchOperation::didFailFetchWithError(error);
    // The stop of a load that timed out is this operation's own doing, not a failed fetch: the
    // next URL is tried instead.
    const bool cancelled = outside::webengine::isWebEngineError(error, outside::webengine::WebEngineError::Cancelled) ||
                           (error.domain == outside::webengine::kURLErrorDomain && error.code == outside::webengine::kURLErrorCancelled);
    if (cancelled && stoppingTimedOutLoad_) return;
    completeWithImage(nullptr);
}

bool KRTSVGImageRenderingFetchOperation::isCurrentAttempt(std::uint64_t attempt) const {
    return !completed_ && attempt == attempt_ && webView();
}

void KRTSVGImageRenderingFetchOperation::didRenderImage(outside::imaging::ImagePtr image) {
    if (completed_) return;
    if (!image && remainingURLs_ && !remainingURLs_->empty()) return renderNextImage();
    completeWithImage(std::move(image));
}

void KRTSVGImageRenderingFetchOperation::loadingTimeoutTimerFired(const std::shared_ptr<outside::dispatch::Timer>& timer) {
    // Only the current timer counts: one that was invalidated has been replaced or dropped.
    if (completed_ || !timer || timer != loadingTimeoutTimer_) return;
    loadingTimeoutTimer_.reset();
    if (webView() && webView()->isLoading()) {
        // Only a failure the stop itself reports is passed over; a stop that reports none
        // leaves the next picture's failures to count.
        stoppingTimedOutLoad_ = true;
        webView()->stopLoading();
        stoppingTimedOutLoad_ = false;
    }
    didRenderImage(nullptr);
}

void KRTSVGImageRenderingFetchOperation::completeWithImage(outside::imaging::ImagePtr image) {
    if (completed_) return;
    completed_ = true;
    if (loadingTimeoutTimer_) loadingTimeoutTimer_->cancel();
    loadingTimeoutTimer_.reset();
    if (completionHandler_) completionHandler_(std::make_shared<KRTSVGImageRenderingResponse>(svgRequest_->url(), std::move(image)));
    clearWebView();
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}

bool KRTSVGImageRenderingProvider::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTSVGImageRenderingRequest*>(request.get()) != nullptr;
}

KRTSiteMetadataResponsePtr KRTSVGImageRenderingProvider::responseForRequest(const KRTSiteMetadataRequestPtr& request,
                                                                            bool& willProvideUpdates) {
    const auto* svg = dynamic_cast<const KRTSVGImageRenderingRequest*>(request.get());
    willProvideUpdates = svg && svg->isValid();
    return nullptr;
}

void KRTSVGImageRenderingProvider::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) {
    auto svg = std::dynamic_pointer_cast<const KRTSVGImageRenderingRequest>(request);
    auto delegate = providerDelegate();
    if (!svg || !delegate) return;
    std::weak_ptr<KRTSVGImageRenderingProvider> weak = weak_from_this();
    delegate->siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(*this, nullptr, request, [weak, svg] {
        auto operation =
            std::make_shared<KRTSVGImageRenderingFetchOperation>(svg, [weak, svg](std::shared_ptr<const KRTSVGImageRenderingResponse> response) {
                auto self = weak.lock();
                auto delegate = self ? self->providerDelegate() : nullptr;
                if (delegate) {
                    delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                        *self, response, KRTSiteMetadataResponseType::Immediate, false, svg);
                }
            });
        if (auto self = weak.lock()) operation->setDelegate(std::weak_ptr<KRTWebViewMetadataFetchOperationDelegate>(self));
        return operation;
    });
}

void KRTSVGImageRenderingProvider::webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
    KRTWebViewMetadataFetchOperation&, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
    std::function<void(WebViewPtr)> completionHandler) {
    KRTProviderGetWebViewOfSizeFromItsDelegate(*this, size, std::move(configuration), std::move(completionHandler));
}

void KRTSVGImageRenderingProvider::webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation&,
                                                                                      const WebViewPtr& webView) {
    KRTProviderGiveWebViewBackToItsDelegate(*this, webView);
}
