#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"

#include <sys/utsname.h>

#include "Outside/Base/URLComponents.h"
#include "Outside/Imaging/EncodedImageSize.h"

namespace {

constexpr std::string_view imageFetchingErrorDomain = "com.zantic.Velloway.ImageFetching";

void imageFetchingOnMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// `url` without its user and password: the transport would send them as a credential.
outside::URL withoutCredentials(const outside::URL& url) {
    if (!url.user() && !url.password()) return url;
    outside::URLComponents components(url);
    components.user.reset();
    components.password.reset();
    return components.url().value_or(url);
}

// The engine offers no user agent of its own here: the application's name and the system and
// machine it runs on, as a browser's user agent names them.
std::string imageFetchingUserAgentString() {
    struct utsname names {};
    if (uname(&names) != 0) return "Lumora";
    return std::string("Lumora (") + names.sysname + "; " + names.machine + ")";
}

}  // namespace

std::shared_ptr<KRTImageFetchingURLSessionTaskManager> KRTImageFetchingURLSessionTaskManager::sharedManager() {
    static const auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    return manager;
}

KRTImageFetchingURLSessionTaskManager::KRTImageFetchingURLSessionTaskManager() : userAgentString_(imageFetchingUserAgentString()) {}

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
//   source application and has no privacy proxy, so there is nothing to attribute or to fail
//   closed on, and the requests go out directly like the others.
// Requests are the platform's plain requests: its network layer keeps no record of whether the
// application or the person started one, so the mark "not initiated by the application" has
// nothing to mark.
//
// Authentication challenges: the session layer answers each with its default handling and no
// credential is ever supplied (no stored credentials, no netrc, and no user or password of the
// URL, which is requested without them), so a server's 401 reaches the task as its answer: an
// HTTP error of that URL. A challenge after a failed attempt cannot come, as no attempt with a
// credential is ever made.
std::shared_ptr<outside::URLSession> KRTImageFetchingURLSessionTaskManager::urlSessionWithOptions(Options options) {
    std::lock_guard lock(mutex_);
    auto& session = urlSessionsByType_[options];
    if (!session) {
        auto configuration = outside::URLSessionConfiguration::ephemeral();
        configuration.maximumResponseBytes = maximumImageBytes;
        configuration.timeoutIntervalForRequest = std::chrono::seconds(15);
        configuration.timeoutIntervalForResource = std::chrono::seconds(30);
        configuration.maximumRedirects = 5;
        session = outside::URLSession::make(configuration);
    }
    return session;
}

outside::Result<outside::imaging::ImagePtr> KRTImageFetchingURLSessionTaskManager::decodeImageData(const outside::Data& data) {
    if (data.empty()) return outside::imaging::ImagePtr{};
    const auto size = outside::imaging::encodedPixelSize(data);
    if (!size) return outside::Error::withDescription(std::string(imageFetchingErrorDomain), 1, "The data is not an image.");
    if (size->width > maximumImageDimension || size->height > maximumImageDimension)
        return outside::Error::withDescription(std::string(imageFetchingErrorDomain), 2, "The image is too large to decode.");
    auto image = outside::imaging::Image::withData(data);
    if (!image) return outside::Error::withDescription(std::string(imageFetchingErrorDomain), 1, "The data is not an image.");
    return image;
}

void KRTImageFetchingURLSessionTaskManager::downloadFirstValidImageWithURLs(std::vector<outside::URL> urls, Options options,
                                                                           std::function<void(Result)> completionHandler) {
    if (urls.empty()) return imageFetchingOnMain([completionHandler] { completionHandler(Result{}); });
    downloadStep(std::move(urls), urlSessionWithOptions(options), std::make_shared<Result>(), std::move(completionHandler));
}

void KRTImageFetchingURLSessionTaskManager::downloadImageWithURL(const outside::URL& url, Options options,
                                                                 std::function<void(outside::imaging::ImagePtr)> completionHandler) {
    downloadFirstValidImageWithURLs({url}, options, [completionHandler](Result result) { completionHandler(result.image); });
}

void KRTImageFetchingURLSessionTaskManager::downloadImageWithURL(const outside::URL& url, Options options,
                                                                 std::shared_ptr<outside::webengine::WebView> decodingWebView,
                                                                 std::function<void(outside::imaging::ImagePtr)> completionHandler) {
    downloadFirstValidImageWithURLs({url}, options, [decodingWebView = std::move(decodingWebView), completionHandler](Result result) {
        completionHandler(result.image);
    });
}

void KRTImageFetchingURLSessionTaskManager::downloadImageWithURLIncludingErrors(
    const outside::URL& url, Options options,
    std::function<void(outside::imaging::ImagePtr, std::map<outside::URL, outside::Error>)> completionHandler) {
    downloadFirstValidImageWithURLs({url}, options,
                                    [completionHandler](Result result) { completionHandler(result.image, std::move(result.errorsByURL)); });
}

void KRTImageFetchingURLSessionTaskManager::downloadStep(std::vector<outside::URL> urls, std::shared_ptr<outside::URLSession> session,
                                                         std::shared_ptr<Result> result,
                                                         std::function<void(Result)> completionHandler) {
    const outside::URL url = urls.front();
    std::weak_ptr<KRTImageFetchingURLSessionTaskManager> weakSelf = weak_from_this();
    auto finish = [result, completionHandler] { imageFetchingOnMain([result, completionHandler] { completionHandler(std::move(*result)); }); };
    outside::URLRequest request(withoutCredentials(url));
    request.setValue("image/*", "Accept");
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
            return finish();
        }
        auto decoded = decodeImageData(data);
        if (!decoded && !networkFailed) result->errorsByURL.insert_or_assign(url, decoded.error());
        result->data = data;
        result->url = url;
        if (decoded && *decoded) {
            result->image = *decoded;
            return finish();
        }
        if (urls.size() < 2) return finish();
        urls.erase(urls.begin());
        self->downloadStep(std::move(urls), session, result, completionHandler);
    })->resume();
}
