// The process-wide downloader of small images (lead images, touch icons, suggestion images):
// tries candidate URLs one at a time, in order, and answers the first whose data decodes to an
// image; a later URL is never requested once an earlier one gave an image. The bytes are
// decoded by the web engine in a web view: the caller's, or one borrowed from the manager's
// web view pool. Every download has a size cap and a time-out, redirects stop at the session's
// limit, and an image whose header declares absurd dimensions is refused before it is decoded.
// Handlers run on the main queue. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/WebView.h"

class KRTWebViewPoolManager;

class KRTImageFetchingURLSessionTaskManager : public outside::URLSessionTaskDelegate,
                                              public std::enable_shared_from_this<KRTImageFetchingURLSessionTaskManager> {
public:
    // Option bits: 1 the session may use a metered network; 2 no cookie storage; 4 the session
    // is attributed to the password manager's icon fetching and its requests fail closed when
    // the privacy proxy cannot be used. Each option set has a session of its own; what each
    // bit becomes on this platform is said beside _urlSessionWithOptions().
    using Options = std::uint64_t;
    static constexpr std::size_t maximumImageBytes = std::size_t{8} << 20;
    static constexpr int maximumImageDimension = 4096;
    // The errors of the manager's own: no web view decoded the bytes (1), or their header
    // declares a picture larger than maximumImageDimension (2).
    static constexpr std::string_view errorDomain = "com.zantic.Velloway.ImageFetching";
    static constexpr std::int64_t noDecodingWebViewErrorCode = 1;
    static constexpr std::int64_t imageTooLargeErrorCode = 2;

    struct Result {
        outside::imaging::ImagePtr image;
        std::optional<outside::Data> data;
        std::optional<outside::URL> url;
        std::map<outside::URL, outside::URLResponse> responsesByURL;
        std::map<outside::URL, outside::Error> errorsByURL;
    };

    static std::shared_ptr<KRTImageFetchingURLSessionTaskManager> sharedManager();
    KRTImageFetchingURLSessionTaskManager();

    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    using ImageHandler = std::function<void(outside::imaging::ImagePtr)>;

    // Decoding in a web view of the pool. An empty list gives an empty result, asynchronously.
    void downloadFirstValidImageWithURLs(std::vector<outside::URL> urls, Options options, std::function<void(Result)> completionHandler);
    // Decoding in `decodingWebView` (none: in a web view of the pool).
    void _downloadFirstValidImageWithURLs(std::vector<outside::URL> urls, Options options, WebViewPtr decodingWebView,
                                          std::function<void(Result)> completionHandler);
    void downloadImageWithURL(const outside::URL& url, Options options, ImageHandler completionHandler);
    void downloadImageWithURL(const outside::URL& url, Options options, WebViewPtr decodingWebView, ImageHandler completionHandler);
    // As above, with why the URL gave no image (by URL; empty when it gave one).
    void downloadImageWithURLIncludingErrors(
        const outside::URL& url, Options options,
        std::function<void(outside::imaging::ImagePtr, std::map<outside::URL, outside::Error>)> completionHandler);
    // The sessions' task delegate: a task's first challenge gets the default handling, one
    // after a failed answer (a previous failure count of 1 or more) rejects the protection
    // space. No credential is ever supplied.
    void didReceiveChallenge(std::uint64_t taskIdentifier, const outside::URLAuthenticationChallenge& challenge,
                             std::function<void(outside::URLSessionAuthChallengeDisposition)> completionHandler) override;
    // Sent with every download: the engine's user agent for "Lumora".
    const std::string& userAgentString() const { return userAgentString_; }

private:
    std::shared_ptr<outside::URLSession> _urlSessionWithOptions(Options options);
    // One step of the chain: the first URL of `urls`, then the rest while none gave an image.
    void _downloadFirstValidImageWithURLs(std::vector<outside::URL> urls, std::shared_ptr<outside::URLSession> session,
                                          std::shared_ptr<Result> result, Options options, WebViewPtr decodingWebView,
                                          std::function<void()> chainEnded);
    // On the main queue: nothing for empty data (and no error), else the bytes decoded in
    // `decodingWebView` or in a zero-sized web view of the pool that refuses the person's fonts,
    // handed back before `completionHandler` runs.
    void _vovImageFromImageData(const outside::Data& data, WebViewPtr decodingWebView,
                                std::function<void(outside::imaging::ImagePtr, std::optional<outside::Error>)> completionHandler);

    std::mutex mutex_;
    // Guarded by mutex_: one session per option set, kept for the manager's life.
    std::map<Options, std::shared_ptr<outside::URLSession>> urlSessionsByType_;
    // Main queue only.
    const std::shared_ptr<KRTWebViewPoolManager> webViewPoolManager_;
    const std::string userAgentString_;
};
