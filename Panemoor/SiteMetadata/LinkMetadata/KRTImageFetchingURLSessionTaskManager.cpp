#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"

#include "Outside/Base/URLComponents.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebViewPoolManager.h"

namespace {

void imageFetchingOnMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// `url` without its user and password: the transport would send them as a credential.
outside::URL withoutCredentials(const outside::URL& url) {
    if (!url.user() && !url.password()) return url;
    outside::URLComponents components(url);
    components.user.reset();
    components.password.reset();
    return components.url().value_or(url);
}

}  // namespace

std::shared_ptr<KRTImageFetchingURLSessionTaskManager> KRTImageFetchingURLSessionTaskManager::sharedManager() {
    static const auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    return manager;
}

KRTImageFetchingURLSessionTaskManager::KRTImageFetchingURLSessionTaskManager()
    : webViewPoolManager_(KRTWebViewPoolManager::make()),
      userAgentString_(outside::webengine::WebView::standardUserAgentWithApplicationName("Lumora")) {}

// What the option bits become here:
// - no cookie storage (2): no session of this manager keeps or sends a cookie. The session
//   layer has no cookie store (its transport's cookie engine is never turned on) and no
//   request here carries a "Cookie" field. A session without the bit keeps none either: image
//   hosts are outside peers, and cookies they set would follow the person from site to site
//   for as long as the process runs.
// - metered network (1): the platform gives a process no way to keep one session off a metered
//   link (the link is the system's choice), so every session may use whatever link is up.
// - the password manager's icon fetching (4): its sessions would be attributed to the
//   secondary source application "com.zantic.Tallykeep.DOZuziRuvoduda" and its requests fail
//   closed without the privacy proxy; the platform keeps no attribution of network use to a
//   source application and has no privacy proxy (the proxy client binds to no system service
//   here: Outside/Desktop/PrivacyProxyClient.h), so there is nothing to attribute or to fail
//   closed on, and the requests go out directly like the others: no traffic of this system is
//   ever carried by such a proxy, so none is lost to it.
// Requests are the platform's plain requests: its network layer keeps no record of whether the
// application or the person started one, so the mark "not initiated by the application" has
// nothing to mark.
//
// Authentication challenges come to the manager as the sessions' task delegate. No credential
// is ever supplied (no stored credentials, no netrc, and no user or password of the URL, which
// is requested without them), so a server's 401 reaches the task as its answer: the response
// of that URL, whose body decodes to no image.
std::shared_ptr<outside::URLSession> KRTImageFetchingURLSessionTaskManager::_urlSessionWithOptions(Options options) {
    std::lock_guard lock(mutex_);
    auto& session = urlSessionsByType_[options];
    if (!session) {
        auto configuration = outside::URLSessionConfiguration::ephemeral();
        configuration.maximumResponseBytes = maximumImageBytes;
        configuration.timeoutIntervalForRequest = std::chrono::seconds(15);
        configuration.timeoutIntervalForResource = std::chrono::seconds(30);
        configuration.maximumRedirects = 5;
        configuration.taskDelegate = weak_from_this();
        session = outside::URLSession::make(configuration);
    }
    return session;
}

void KRTImageFetchingURLSessionTaskManager::didReceiveChallenge(
    std::uint64_t, const outside::URLAuthenticationChallenge& challenge,
    std::function<void(outside::URLSessionAuthChallengeDisposition)> completionHandler) {
    completionHandler(challenge.previousFailureCount >= 1 ? outside::URLSessionAuthChallengeDisposition::RejectProtectionSpace
                                                          : outside::URLSessionAuthChallengeDisposition::PerformDefaultHandling);
}

void KRTImageFetchingURLSessionTaskManager::downloadFirstValidImageWithURLs(std::vector<outside::URL> urls, Options options,
                                                                           std::function<void(Result)> completionHandler) {
    _downloadFirstValidImageWithURLs(std::move(urls), options, nullptr, std::move(completionHandler));
}

void KRTImageFetchingURLSessionTaskManager::_downloadFirstValidImageWithURLs(std::vector<outside::URL> urls, Options options,
                                                                            WebViewPtr decodingWebView,
                                                                            std::function<void(Result)> completionHandler) {
    if (urls.empty()) return imageFetchingOnMain([completionHandler] { completionHandler(Result{}); });
    auto result = std::make_shared<Result>();
    auto chainEnded = [result, completionHandler] { imageFetchingOnMain([result, completionHandler] { completionHandler(std::move(*result)); }); };
    _downloadFirstValidImageWithURLs(std::move(urls), _urlSessionWithOptions(options), result, options, std::move(decodingWebView),
                                     std::move(chainEnded));
}

void KRTImageFetchingURLSessionTaskManager::downloadImageWithURL(const outside::URL& url, Options options, ImageHandler completionHandler) {
    downloadImageWithURL(url, options, nullptr, std::move(completionHandler));
}

void KRTImageFetchingURLSessionTaskManager::downloadImageWithURL(const outside::URL& url, Options options, WebViewPtr decodingWebView,
                                                                 ImageHandler completionHandler) {
    _downloadFirstValidImageWithURLs({url}, options, std::move(decodingWebView),
                                     [completionHandler](Result result) { completionHandler(result.image); });
}

void KRTImageFetchingURLSessionTaskManager::downloadImageWithURLIncludingErrors(
    const outside::URL& url, Options options,
    std::function<void(outside::imaging::ImagePtr, std::map<outside::URL, outside::Error>)> completionHandler) {
    downloadFirstValidImageWithURLs({url}, options,
                                    [completionHandler](Result result) { completionHandler(result.image, std::move(result.errorsByURL)); });
}

void KRTImageFetchingURLSessionTaskManager::_vovImageFromImageData(
    const outside::Data& data, WebViewPtr decodingWebView,
    std::function<void(outside::imaging::ImagePtr, std::optional<outside::Error>)> completionHandler) {
    if (data.empty()) return completionHandler(nullptr, std::nullopt);
    // The bytes come from outside peers: an image whose header declares absurd dimensions is
    // refused before anything decodes it.
    if (const auto size = outside::imaging::encodedPixelSize(data);
        size && (size->width > maximumImageDimension || size->height > maximumImageDimension)) {
        return completionHandler(nullptr,
                                 outside::Error::withDescription(std::string(errorDomain), imageTooLargeErrorCode, "The image is too large to decode."));
    }
    std::weak_ptr<KRTImageFetchingURLSessionTaskManager> weakSelf = weak_from_this();
    imageFetchingOnMain([weakSelf, data, decodingWebView, completionHandler] {
        auto decoded = [completionHandler](outside::Result<outside::imaging::ImagePtr> image) {
            if (!image) return completionHandler(nullptr, image.error());
            completionHandler(*image, std::nullopt);
        };
        if (decodingWebView) return decodingWebView->decodeImageData(data, decoded);
        auto self = weakSelf.lock();
        if (!self) return completionHandler(nullptr, std::nullopt);
        outside::webengine::WebViewConfiguration configuration;
        configuration.preferences.allowsUserInstalledFonts = false;
        std::weak_ptr<KRTWebViewPoolManager> weakPool = self->webViewPoolManager_;
        self->webViewPoolManager_->getWebViewOfSize(0, 0, std::move(configuration), [weakPool, data, decoded](WebViewPtr webView) {
            if (!webView) return decoded(outside::Error::withDescription(std::string(errorDomain), noDecodingWebViewErrorCode, "No web view decodes the image."));
            webView->decodeImageData(data, [weakPool, webView, decoded](outside::Result<outside::imaging::ImagePtr> image) {
                if (auto pool = weakPool.lock()) pool->didFinishUsingWebView(webView);
                decoded(std::move(image));
            });
        });
    });
}

void KRTImageFetchingURLSessionTaskManager::_downloadFirstValidImageWithURLs(std::vector<outside::URL> urls,
                                                                            std::shared_ptr<outside::URLSession> session,
                                                                            std::shared_ptr<Result> result, Options options,
                                                                            WebViewPtr decodingWebView, std::function<void()> chainEnded) {
    const outside::URL url = urls.front();
    std::weak_ptr<KRTImageFetchingURLSessionTaskManager> weakSelf = weak_from_this();
    outside::URLRequest request(withoutCredentials(url));
    request.setValue(userAgentString_, "User-Agent");
    session->dataTask(std::move(request), [=](outside::DataTaskResult response) mutable {
        // An HTTP status is an answer, not a network error: its body is decoded like any other,
        // and what keeps it from being an image is the decoding error.
        bool networkFailed = false;
        outside::Data data;
        if (!response) {
            result->errorsByURL.insert_or_assign(url, response.error());
            networkFailed = true;
        } else {
            result->responsesByURL.insert_or_assign(url, response->first);
            data = std::move(response->second);
        }
        auto self = weakSelf.lock();
        if (!self) {
            result->image = nullptr;
            return chainEnded();
        }
        self->_vovImageFromImageData(data, decodingWebView, [=](outside::imaging::ImagePtr image, std::optional<outside::Error> error) mutable {
            if (!image && error && !networkFailed) result->errorsByURL.insert_or_assign(url, *error);
            result->data = data;
            result->url = url;
            if (image) {
                result->image = std::move(image);
                return chainEnded();
            }
            if (urls.size() < 2) return chainEnded();
            auto self = weakSelf.lock();
            if (!self) return chainEnded();
            urls.erase(urls.begin());
            self->_downloadFirstValidImageWithURLs(std::move(urls), session, result, options, decodingWebView, chainEnded);
        });
    })->resume();
}
