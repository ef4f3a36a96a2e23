// The process-wide downloader of small images (lead images, touch icons, suggestion images):
// tries candidate URLs one at a time, in order, and answers the first whose data decodes to an
// image; a later URL is never requested once an earlier one gave an image. Every download has
// a size cap and a time-out, redirects stop at the session's limit, and an image whose header
// declares absurd dimensions is refused before it is decoded. Handlers run on the main queue.
// Thread-safe.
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

namespace outside::webengine {
class WebView;
}

class KRTImageFetchingURLSessionTaskManager : public std::enable_shared_from_this<KRTImageFetchingURLSessionTaskManager> {
public:
    // Option bits: 1 the session may use a metered network; 2 no cookie storage; 4 the session
    // is attributed to the password manager's icon fetching and its requests fail closed when
    // the privacy proxy cannot be used. Each option set has a session of its own; what each
    // bit becomes on this platform is said beside urlSessionWithOptions().
    using Options = std::uint64_t;
    static constexpr std::size_t maximumImageBytes = std::size_t{8} << 20;
    static constexpr int maximumImageDimension = 4096;

    struct Result {
        outside::imaging::ImagePtr image;
        std::optional<outside::Data> data;
        std::optional<outside::URL> url;
        std::map<outside::URL, outside::URLResponse> responsesByURL;
        std::map<outside::URL, outside::Error> errorsByURL;
    };

    static std::shared_ptr<KRTImageFetchingURLSessionTaskManager> sharedManager();
    KRTImageFetchingURLSessionTaskManager();

    void downloadFirstValidImageWithURLs(std::vector<outside::URL> urls, Options options, std::function<void(Result)> completionHandler);
    void downloadImageWithURL(const outside::URL& url, Options options, std::function<void(outside::imaging::ImagePtr)> completionHandler);
    // As above, for a caller that keeps a web view at hand for decoding (none: as above). The
    // engine's web views decode an image with the very codecs used here (in this process,
    // after reading the bytes out of the page), so the bytes are decoded here and the view is
    // only held until the answer, which keeps its web process from being reclaimed meanwhile.
    void downloadImageWithURL(const outside::URL& url, Options options, std::shared_ptr<outside::webengine::WebView> decodingWebView,
                              std::function<void(outside::imaging::ImagePtr)> completionHandler);
    // As above, with why the URL gave no image (by URL; empty when it gave one).
    void downloadImageWithURLIncludingErrors(
        const outside::URL& url, Options options,
        std::function<void(outside::imaging::ImagePtr, std::map<outside::URL, outside::Error>)> completionHandler);
    // Sent with every download: the application's name and the platform it runs on.
    const std::string& userAgentString() const { return userAgentString_; }

    // Decodes image bytes within the limits: nothing for empty data, absurd dimensions or data
    // no codec reads (with an error saying which).
    static outside::Result<outside::imaging::ImagePtr> decodeImageData(const outside::Data& data);

private:
    std::shared_ptr<outside::URLSession> urlSessionWithOptions(Options options);
    void downloadStep(std::vector<outside::URL> urls, std::shared_ptr<outside::URLSession> session, std::shared_ptr<Result> result,
                      std::function<void(Result)> completionHandler);

    const std::string userAgentString_;
    std::mutex mutex_;
    // Guarded by mutex_: one session per option set, kept for the manager's life.
    std::map<Options, std::shared_ptr<outside::URLSession>> urlSessionsByType_;
};
