#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"

#include <sys/utsname.h>

#include "Outside/Imaging/EncodedImageSize.h"

namespace {

constexpr std::string_view imageFetchingErrorDomain = "com.zantic.Velloway.ImageFetching";

void imageFetchingOnMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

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
    outside::URLRequest request(url);
    request.setValue("image/*", "Accept");
    request.setValue(userAgentString_, "User-Agent");
    session->dataTask(std::move(request), [=](outside::DataTaskResult response) mutable {
        bool networkFailed = false;
        outside::Data data;
        if (!response) {
            result->errorsByURL.insert_or_assign(url, response.error());
            networkFailed = true;
        } else {
            result->responsesByURL.insert_or_assign(url, response->first);
            data = std::move(response->second);
            if (response->first.statusCode < 200 || response->first.statusCode > 299) {
                result->errorsByURL.insert_or_assign(url, outside::Error::withDescription(std::string(imageFetchingErrorDomain), 3,
                                                                                          "The server answered with an HTTP error."));
                networkFailed = true;
            }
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
