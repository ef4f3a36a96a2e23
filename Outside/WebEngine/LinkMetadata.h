// The link metadata service: loads a page over HTTP(S), reads what the page declares about
// itself (title, summary, site name, canonical URL, preview image and icon, from OpenGraph
// and other meta tags, link elements and schema.org JSON-LD) and downloads the preview image
// and the icon. The metadata travels as an archive (a binary property list) that
// LinkMetadata::fromArchivedData reads back.
//
// Every download has a size cap, a time-out and a redirect limit; an image whose
// header declares dimensions beyond the cap is refused before it is decoded, and one that no
// codec decodes is dropped. Values are immutable once made; the provider is thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Geometry.h"

namespace outside {
class URLSession;
}

namespace outside::imaging {
class Image;
}

namespace outside::webengine {

class WebView;

// An image of a link: where it came from, its encoded bytes and its pixel size. Its picture is
// decoded from the bytes once, on first use, and copies of the image share that picture.
struct LinkMetadataImage {
    std::string url;
    outside::Data data;
    outside::imaging::Size pixelSize;

    // The decoded picture (none for bytes no codec decodes); decodes on the first call.
    // Thread-safe.
    std::shared_ptr<const outside::imaging::Image> platformImage() const;
    // Whether platformImage() has decoded the bytes already (of this image or a copy of it).
    bool isPlatformImageDecoded() const;

    // The same source, bytes and size; the decoded picture does not count in an image's value.
    bool operator==(const LinkMetadataImage& other) const {
        return url == other.url && data == other.data && pixelSize == other.pixelSize;
    }

    struct DecodedPicture;
    static std::shared_ptr<DecodedPicture> makeDecodedPicture();
    std::shared_ptr<DecodedPicture> decoded = makeDecodedPicture();
};

// What a link to an invitation to a shared password group says beside its address: the
// group's parameters for the app's link, and the group's name.
struct LinkMetadataPasswordGroupInvitation {
    std::string urlParameters;
    std::string groupName;
    bool operator==(const LinkMetadataPasswordGroupInvitation&) const = default;
};

struct LinkMetadata {
    // The URL asked for, and where the page really was (after redirects or its canonical link).
    std::optional<std::string> originalURL;
    std::optional<std::string> url;
    std::optional<std::string> title;
    // The page's own title as it was written, when `title` is a rewritten one.
    std::optional<std::string> originalTitle = {};
    std::optional<std::string> summary;
    std::optional<std::string> siteName;
    std::optional<LinkMetadataImage> image;
    std::optional<LinkMetadataImage> icon;
    // Further pictures of the page's content beside the preview image, and other renditions of
    // the preview image (another size or format); filled by whoever has them, empty otherwise.
    std::vector<LinkMetadataImage> contentImages = {};
    std::vector<LinkMetadataImage> alternateImages = {};
    // The passage of the page a person selected when the link was taken (a note's highlight).
    std::optional<std::string> selectedText = {};
    // Set only for a link to an invitation to a shared password group.
    std::optional<LinkMetadataPasswordGroupInvitation> passwordGroupInvitation = {};

    outside::Data archivedData() const;
    static outside::Result<LinkMetadata> fromArchivedData(const outside::Data& data);
    bool operator==(const LinkMetadata&) const = default;
};

// What a page's markup declares, with every URL resolved against the page (or its <base>).
struct PageMetadata {
    struct Icon {
        std::string url;
        // The leading number of the "sizes" attribute (180 for "180x180"); 0 when absent.
        int size = 0;
        bool operator==(const Icon&) const = default;
    };
    std::optional<std::string> title;
    // The document's own title when `title` is another (the Open Graph, Twitter or schema one).
    std::optional<std::string> originalTitle = {};
    std::optional<std::string> summary;
    std::optional<std::string> siteName;
    std::optional<std::string> canonicalURL;
    std::vector<std::string> imageURLs;
    // rel=icon and rel="shortcut icon", largest first (document order among equals).
    std::vector<Icon> iconURLs;
};

// Parses HTML as a browser would (HTML5 parsing rules); never fails, never fetches anything.
PageMetadata parsePageMetadata(std::string_view html, const outside::URL& pageURL);

// A metadata object the service answers at once and fills in when its read ends, for a view
// that shows a link before its page has been read (a share sheet). Fields its holder set
// (the title, the icon) stay as set; the read fills in the rest. Thread-safe.
class LinkMetadataObject : public std::enable_shared_from_this<LinkMetadataObject> {
public:
    explicit LinkMetadataObject(LinkMetadata initial) : metadata_(std::move(initial)) {}
    LinkMetadata metadata() const;
    bool isComplete() const;
    void setTitle(std::optional<std::string> title);
    void setIcon(std::optional<LinkMetadataImage> icon);
    // Runs once, on the main queue, when the read has ended (soon after this call when it has).
    void notifyWhenComplete(std::function<void(const LinkMetadata&)> handler);
    // The read's outcome (none: it found nothing); later calls change nothing.
    void complete(const std::optional<LinkMetadata>& fetched);
    // Keeps the completion back until the returned function has run (once), for a field the
    // holder is still reading.
    std::function<void()> holdCompletion();

private:
    void finishIfReady(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    LinkMetadata metadata_;
    bool keepsTitle_ = false;
    bool keepsIcon_ = false;
    bool complete_ = false;
    int holds_ = 0;
    // The read's outcome while a hold keeps the completion back.
    std::optional<std::optional<LinkMetadata>> pendingOutcome_;
    std::vector<std::function<void(const LinkMetadata&)>> handlers_;
};

class LinkMetadataProvider {
public:
    struct Limits {
        std::size_t maximumPageBytes = std::size_t{2} << 20;
        std::size_t maximumImageBytes = std::size_t{8} << 20;
        std::chrono::milliseconds timeout = std::chrono::seconds(15);
        long maximumRedirects = 5;
        // Larger in either dimension is refused before decoding.
        int maximumImageDimension = 4096;
        // Media subresources (the preview image and icon) are downloaded only when true; when
        // false the preview image is given by its URL alone (no bytes, a zero size) and there
        // is no icon.
        bool shouldFetchSubresources = true;
    };
    using Completion = std::function<void(std::optional<LinkMetadata>, std::optional<outside::Error>)>;

    explicit LinkMetadataProvider(Limits limits);
    // With the process's default limits.
    LinkMetadataProvider() : LinkMetadataProvider(defaultLimits()) {}
    // The limits of providers made without any from now on: a program whose every fetch must
    // end within its own deadline sets them once. Thread-safe.
    static void setDefaultLimits(Limits limits);
    static Limits defaultLimits();
    ~LinkMetadataProvider();

    // Fetches the page and its images; `completion` runs once, on `queue`. An HTTP status
    // other than 2xx or a body that is not HTML fails with a "com.zantic.outside.LinkMetadata"
    // error (1 not a page, 2 HTTP error) or passes on the session's error.
    void startFetchingMetadataForURL(const outside::URL& url, outside::dispatch::QueuePtr queue, Completion completion);
    // Reads the metadata of the page the web view shows now (its document as scripts left it,
    // not a new download) and downloads its images. A view that shows no http(s) page, or
    // whose document is larger than maximumPageBytes, fails with error 1.
    void startFetchingMetadataForWebView(const std::shared_ptr<WebView>& webView, outside::dispatch::QueuePtr queue,
                                         Completion completion);
    // The same fetches answered at once with the metadata object they fill in (its URLs those
    // asked for until then); `completion` (optional) runs as it completes, with the read's
    // outcome.
    std::shared_ptr<LinkMetadataObject> startFetchingMetadataObjectForURL(const outside::URL& url, Completion completion = {});
    std::shared_ptr<LinkMetadataObject> startFetchingMetadataObjectForWebView(const std::shared_ptr<WebView>& webView,
                                                                             Completion completion = {});
    void cancel();

    struct Fetch;

    const Limits& limits() const { return limits_; }

private:
    Limits limits_;
    std::shared_ptr<outside::URLSession> pageSession_;
    std::shared_ptr<outside::URLSession> imageSession_;
};

inline constexpr std::string_view kLinkMetadataErrorDomain = "com.zantic.outside.LinkMetadata";

}  // namespace outside::webengine
