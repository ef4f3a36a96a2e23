/*
 * Answers link metadata requests from a prepared response, the cache or a new fetch, and tells the
 * delegate when a response is ready. A request is looked up in the cache, then either a fetch
 * operation is started or the stored data is used; fetches and web view reads both come back
 * through didReceiveNewMetadata, and new responses are decoded, put in requestsToResponses_ and
 * announced by storeAndNotify. The provider's state belongs to the serial internalQueue_, except
 * the response map, which has its own mutex. Callbacks therefore hop back to that queue, and
 * requests, web view updates and handed-over data that arrive while the cache opens are parked
 * until it is ready.
 */
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataProvider.h"

#include <cstdio>

#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTCacheRetainReleasePolicy.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataCache.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataFetchOperation.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLinkglanceIconCache.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

using outside::log::Hashed;

namespace {

// The handle is built on the first call and then shared; initialisation of a function-local static
// is thread-safe, so callers on different queues need no lock.
const outside::log::Handle& linkMetadataProviderLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SiteMetadata");
    return handle;
}

// Puts the provider's address in the label so that the queues of two providers can be told apart
// in a debugger. The constructor passes `this` before the object is complete, which is fine only
// because the pointer is printed and never dereferenced.
std::string linkMetadataProviderQueueLabel(const void* provider, const char* queueName) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", provider);
    return std::string("com.zantic.Velloway.KRTLPLinkMetadataProvider.KRTLPLinkMetadataProvider.") + address + "." + queueName;
}

// A null request and a request without a URL both give the empty string, which the callers treat
// as "no URL": nothing is fetched and nothing is looked up or stored in the cache for it.
std::string linkMetadataRequestURLString(const KRTSiteMetadataRequestPtr& request) {
    return request && request->url() ? request->url()->absoluteString() : std::string();
}

// A stored entry with an image is fresh enough for this long; one without an image that a web
// view read is not read again sooner than this.
constexpr double kLinkMetadataWebViewRefreshWithImage = 4 * 86400;
constexpr double kLinkMetadataWebViewRefreshWithoutImage = 3600;

// An icon counts as a picture here. This same test sets the cache's image flag, so a page with
// just an icon gets the refresh intervals of an entry with an image.
bool linkMetadataHasImageOrIcon(const std::optional<outside::webengine::LinkMetadata>& metadata) {
    return metadata && (metadata->image || metadata->icon);
}

// The reader of loaded web views the class operations share: no media subresources.
const std::shared_ptr<outside::webengine::LinkMetadataProvider>& linkMetadataWebViewReaderWithoutSubresources() {
    static const auto reader = [] {
        outside::webengine::LinkMetadataProvider::Limits limits;
        limits.shouldFetchSubresources = false;
        return std::make_shared<outside::webengine::LinkMetadataProvider>(limits);
    }();
    return reader;
}

// Unlike the reader above, this one keeps the default limits. It is shared by the calls of
// linkMetadataForURL and lives until the process ends.
const std::shared_ptr<outside::webengine::LinkMetadataProvider>& linkMetadataSharingReader() {
    static const auto reader = std::make_shared<outside::webengine::LinkMetadataProvider>();
    return reader;
}

// Takes the text of the first article element if there is one, otherwise that of the whole body.
// The last fallback is an empty string, so a document without a body still yields a string.
constexpr const char* kLinkMetadataPreviewTextScript =
    "(function() { var a = document.querySelector('article'); return a ? a.innerText : (document.body ? document.body.innerText : ''); })()";

// One code point of UTF-8 at `i` (advancing it); U+FFFD for a malformed sequence.
char32_t linkMetadataNextCodePoint(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    // The high bits of the lead byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
    // and 11110xxx is 4. Anything else, such as a stray continuation byte, gives 0 and is
    // malformed.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // Also catches a sequence cut off by the end of the text, so the loop below never reads past
    // it. Advancing by a single byte lets decoding resume at the next possible lead byte, and
    // guarantees that the caller's loop moves on.
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // Example: C3 A9 has length 2, so the lead gives 0x03, and (0x03 << 6) | 0x29 is 0xE9, "é".
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return point;
}

// White space as regular expressions' \s knows it: ASCII spaces and Unicode separators.
bool linkMetadataIsWhiteSpace(char32_t c) {
    // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return. The range
    // ending at 0x200A leaves out the zero-width space 0x200B, which is thus kept as text.
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Runs of white space become one space, the ends are trimmed, and the text is cut to its first
// `limit` UTF-16 code units (never inside a character).
std::string linkMetadataPreviewText(const std::string& text, std::size_t limit) {
    std::string out;
    std::size_t units = 0;
    // A run of white space is only remembered here and written as one space when a visible
    // character follows, so white space at the end of the text is never written. Example: "  a \n
    // b" with limit 3 becomes "a b".
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = linkMetadataNextCodePoint(text, i);
        if (linkMetadataIsWhiteSpace(c)) {
            // Stays false while nothing has been written, which is what drops leading white space.
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            if (units + 1 > limit) break;
            out += ' ';
            ++units;
            pendingSpace = false;
        }
        // Code points above 0xFFFF take a surrogate pair in UTF-16 and count as two units. With
        // limit 2, "a" followed by an emoji gives just "a", since 1 + 2 exceeds the limit.
        const std::size_t width = c > 0xFFFF ? 2 : 1;
        if (units + width > limit) break;
        // Copies the original bytes from `start` to the position the decoder moved `i` to, so a
        // character of several bytes goes in whole and need not be encoded again.
        out.append(text, start, i - start);
        units += width;
    }
    return out;
}

// Re-encodes the decoded bitmap as PNG, taking the size from the bitmap. A null icon, one without
// a decoded bitmap, or a failed encoding gives nullopt.
std::optional<outside::webengine::LinkMetadataImage> linkMetadataImageFromIcon(const outside::imaging::ImagePtr& icon) {
    const auto* bitmap = icon ? icon->decodedBitmap() : nullptr;
    if (!bitmap) return std::nullopt;
    auto png = outside::imaging::encodePNG(*bitmap);
    if (!png) return std::nullopt;
    return outside::webengine::LinkMetadataImage{"", std::move(*png), {double(bitmap->width), double(bitmap->height)}};
}

}  // namespace

// Construction takes two steps because setUp calls weak_from_this and shared_from_this, which work
// only once a shared_ptr owns the object. Inside the constructor shared_from_this would throw.
std::shared_ptr<KRTLPLinkMetadataProvider> KRTLPLinkMetadataProvider::make(std::optional<std::filesystem::path> cacheDirectoryURL) {
    std::shared_ptr<KRTLPLinkMetadataProvider> provider(new KRTLPLinkMetadataProvider(std::move(cacheDirectoryURL)));
    provider->setUp();
    return provider;
}

// Both queues are serial: internalQueue_ so that state needs no further locking, and a separate
// one for decoding so that slow pictures do not hold up the handling of requests.
KRTLPLinkMetadataProvider::KRTLPLinkMetadataProvider(std::optional<std::filesystem::path> cacheDirectoryURL)
    : cacheDirectoryURL_(std::move(cacheDirectoryURL)),
      internalQueue_(outside::dispatch::Queue::makeSerial(linkMetadataProviderQueueLabel(this, "_internalQueue"), outside::dispatch::QoS::Utility)),
      imageDecodingQueue_(
          outside::dispatch::Queue::makeSerial(linkMetadataProviderQueueLabel(this, "_imageDecodingQueue"), outside::dispatch::QoS::Utility)) {}

KRTLPLinkMetadataProvider::~KRTLPLinkMetadataProvider() = default;

void KRTLPLinkMetadataProvider::setUp() {
    std::weak_ptr<KRTLPLinkMetadataProvider> weakSelf = weak_from_this();
    // Being the first block on the serial queue, this runs before any block queued by a later
    // call. Those blocks can therefore rely on cachedResponsePolicy_ being set and on
    // isCacheSetUpPending_ telling whether to park their work.
    internalQueue_->async([this, self = shared_from_this(), weakSelf] {
        // The provider owns the policy and the policy owns this callback, so a strong reference
        // here would be a cycle that keeps the provider alive for good.
        cachedResponsePolicy_ = std::make_unique<KRTCacheRetainReleasePolicy>([weakSelf](const std::string& urlString) {
            auto provider = weakSelf.lock();
            if (!provider) return;
            provider->internalQueue_->async([provider, urlString] {
                auto request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(urlString));
                // Finishes a stop that was put off because the URL was retained. The request is
                // built anew from the URL, so the set has to compare requests by content, not by
                // pointer. stopWatchingUpdatesForRequest asks the policy again, so a retain made
                // in the meantime still protects the response.
                if (provider->cancelledRequestsForRetainedURLStrings_.erase(request))
                    provider->stopWatchingUpdatesForRequest(request);
            });
        });
        // Without a directory the pending flag is never raised and cache_ stays null: requests are
        // served at once, from fetches and prepared responses alone.
        if (!cacheDirectoryURL_) return;
        isCacheSetUpPending_ = true;
        auto cache = std::make_shared<KRTLPLinkMetadataCache>(*cacheDirectoryURL_, cacheExpirationInterval);
        // The handlers hold `cache` themselves because cache_ is not assigned until prewarming is
        // done; until then the rest of the class sees no cache and parks its work.
        cache->openWithCompletionHandler([weakSelf, cache](std::int64_t status) {
            auto provider = weakSelf.lock();
            if (!provider) return;
            // If the cache cannot be opened, the provider goes on without one. The flag must still
            // be cleared and the parked work served, or requests would be parked forever.
            if (status != 0) {
                provider->internalQueue_->async([provider] {
                    provider->isCacheSetUpPending_ = false;
                    provider->servePendingWork();
                });
                return;
            }
            cache->prewarmInMemoryStoreWithCompletionHandler([weakSelf, cache] {
                auto provider = weakSelf.lock();
                if (!provider) return;
                provider->internalQueue_->async([provider, cache] {
                    // The cache is published before the flag is cleared and the parked work is
                    // run. In the other order the parked requests would find a null cache_ and be
                    // treated as if nothing were stored.
                    provider->cache_ = cache;
                    provider->isCacheSetUpPending_ = false;
                    provider->servePendingWork();
                });
            });
        });
    });
}

// Must run on internalQueue_ with isCacheSetUpPending_ already false; otherwise the requests
// replayed here would just be parked again. Each list is moved to a local and cleared before its
// entries run, so anything added meanwhile does not disturb the loop.
void KRTLPLinkMetadataProvider::servePendingWork() {
    auto updates = std::move(pendingUpdatesUsingWebViews_);
    pendingUpdatesUsingWebViews_.clear();
    for (const auto& [webView, url] : updates)
        if (!webView.expired()) updateMetadataIfNeededForURL(url, webView);
    // Handed-over data goes to the cache before the parked requests are replayed, so its writes
    // are issued ahead of their lookups.
    auto cacheData = std::move(pendingCacheData_);
    pendingCacheData_.clear();
    for (auto& store : cacheData) store();
    auto pending = std::move(pendingRequests_);
    pendingRequests_.clear();
    for (const auto& [request, allowDelayed] : pending) prepareResponseForRequest(request, allowDelayed);
}

bool KRTLPLinkMetadataProvider::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTLPLinkMetadataRequest*>(request.get()) != nullptr;
}

// Only looks in the map and starts nothing; null means that no response has been prepared yet.
// willProvideUpdates is true in both cases, because the delegate is told of later responses
// separately. The lookup runs on the caller's thread, which is why the map has a mutex of its own.
KRTSiteMetadataResponsePtr KRTLPLinkMetadataProvider::responseForRequest(const KRTSiteMetadataRequestPtr& request,
                                                                         bool& willProvideUpdates) {
    willProvideUpdates = true;
    std::lock_guard lock(requestsToResponsesMutex_);
    auto found = requestsToResponses_.find(request);
    return found == requestsToResponses_.end() ? nullptr : found->second;
}

bool KRTLPLinkMetadataProvider::hasPreparedResponse(const KRTSiteMetadataRequestPtr& request) {
    std::lock_guard lock(requestsToResponsesMutex_);
    return requestsToResponses_.count(request) > 0;
}

// Returns at once; the answer comes through the delegate.
void KRTLPLinkMetadataProvider::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) {
    internalQueue_->async([this, self = shared_from_this(), request, allowDelayedResponse] {
        // A request made again takes back an earlier stop. If the entry stayed in the set,
        // releasing the URL later would discard a response that is being watched again.
        cancelledRequestsForRetainedURLStrings_.erase(request);
        if (isCacheSetUpPending_) {
            pendingRequests_.emplace_back(request, allowDelayedResponse);
            return;
        }
        prepareCachedResponseForRequest(request);
    });
}

void KRTLPLinkMetadataProvider::prepareCachedResponseForRequest(const KRTSiteMetadataRequestPtr& request) {
    // Runs with what the cache knows, or nullopt, and returns to internalQueue_ before it reads
    // any state, so it does not matter where the cache calls it.
    auto decide = [this, self = shared_from_this(), request](std::optional<KRTLPLinkMetadataInfo> info) {
        internalQueue_->async([this, self, request, info] {
            const auto* linkRequest = dynamic_cast<const KRTLPLinkMetadataRequest*>(request.get());
            // A fetch needs all three: a request that allows it, a stored entry that is missing or
            // too old, and no web view read under way for the same URL. Otherwise the stored data
            // is served, and a running web view read will deliver its own result when it ends.
            if (linkRequest && linkRequest->allowFetching() && shouldStartFetchOperation(request, info) &&
                !urlsWithActiveWebViewFetches_.count(linkMetadataRequestURLString(request))) {
                beginOperationForRequest(request);
            } else {
                provideCachedResponse(request, info);
            }
        });
    };
    const auto urlString = linkMetadataRequestURLString(request);
    if (!cache_ || urlString.empty()) return decide(std::nullopt);
    cache_->getMetadataInfoForURLString(urlString, decide);
}

// Decides whether the stored entry is missing or too old. An empty URL is never fetched, and a URL
// without an entry is. Besides choosing between fetch and cache, the result is put into each
// response made by storeAndNotifyDecoded.
bool KRTLPLinkMetadataProvider::shouldStartFetchOperation(const KRTSiteMetadataRequestPtr& request,
                                                          const std::optional<KRTLPLinkMetadataInfo>& info) {
    if (linkMetadataRequestURLString(request).empty()) return false;
    if (!info) return true;
    // When the cache keeps nothing on disk, age is not considered: one prepared response is
    // enough, and a fetch is due only while there is none.
    if (cache_ && !cache_->storesMetadataOnDisk()) return !hasPreparedResponse(request);
    const double age = outside::dispatch::wallNow().secondsSince(info->lastFetchDate());
    // Failure is tested first, so a failed last fetch uses the failure interval even if the entry
    // has an image. The image flag matters only after a success.
    const double limit = !info->lastFetchDidSucceed() ? refetchIntervalAfterFailure
                         : info->metadataHasImage()   ? refetchIntervalWithImage
                                                      : refetchIntervalWithoutImage;
    return age > limit;
}

// Hands the delegate a block that makes the fetch operation, so the delegate decides when it is
// created. The block and the operation's callback hold the provider weakly: a queued fetch does
// not keep it alive, and a result that arrives after it is gone is dropped.
void KRTLPLinkMetadataProvider::beginOperationForRequest(const KRTSiteMetadataRequestPtr& request) {
    auto delegate = providerDelegate();
    if (!delegate) return;
    std::weak_ptr<KRTLPLinkMetadataProvider> weakSelf = weak_from_this();
    delegate->siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
        *this, nullptr, request, KRTSiteMetadataOperationOptionRequiresNetwork, [weakSelf, request] {
            return std::make_shared<KRTLPLinkMetadataFetchOperation>(
                request,
                [weakSelf, request](auto metadata) {
                    auto provider = weakSelf.lock();
                    if (!provider) return;
                    provider->internalQueue_->async([provider, request, metadata = std::move(metadata)]() mutable {
                        provider->didReceiveNewMetadata(std::move(metadata), request);
                    });
                });
        });
}

// Reads the view's URL right away, on the caller's thread, and then keeps just a weak reference,
// so an update parked behind the cache set-up does not prolong the view's life. Pages without a
// host, such as about:blank, are ignored.
void KRTLPLinkMetadataProvider::updateMetadataIfNeededUsingWebView(const std::shared_ptr<outside::webengine::WebView>& webView) {
    if (!webView) return;
    auto url = outside::URL::parse(webView->url());
    if (!url || !url->host() || url->host()->empty()) return;
    std::weak_ptr<outside::webengine::WebView> weakView = webView;
    internalQueue_->async([this, self = shared_from_this(), url = *url, weakView] {
        if (isCacheSetUpPending_) {
            pendingUpdatesUsingWebViews_.emplace_back(weakView, url);
            return;
        }
        updateMetadataIfNeededForURL(url, weakView);
    });
}

// Looks up the stored entry and reads the view only if shouldUseWebViewToUpdateMetadata agrees.
// Runs on internalQueue_, since it reads the set of active reads and cache_.
void KRTLPLinkMetadataProvider::updateMetadataIfNeededForURL(const outside::URL& url, std::weak_ptr<outside::webengine::WebView> webView) {
    if (urlsWithActiveWebViewFetches_.count(url.absoluteString())) return;
    KRTSiteMetadataRequestPtr request = std::make_shared<KRTLPLinkMetadataRequest>(url);
    auto decide = [this, self = shared_from_this(), request, webView](std::optional<KRTLPLinkMetadataInfo> info) {
        internalQueue_->async([this, self, request, webView, info] {
            if (shouldUseWebViewToUpdateMetadata(info, request)) updateMetadataIfFetchIsNotInProgress(request, webView);
        });
    };
    if (!cache_) return decide(std::nullopt);
    cache_->getMetadataInfoForURLString(url.absoluteString(), decide);
}

bool KRTLPLinkMetadataProvider::shouldUseWebViewToUpdateMetadata(const std::optional<KRTLPLinkMetadataInfo>& info,
                                                                 const KRTSiteMetadataRequestPtr& request) {
    // With nothing stored, a page is read only if somebody is interested in it: a response was
    // prepared for it or its URL is retained. Otherwise every page visited would be read.
    if (!info) {
        if (hasPreparedResponse(request)) return true;
        return cachedResponsePolicy_ && cachedResponsePolicy_->isEntryRetainedForKeyString(linkMetadataRequestURLString(request));
    }
    const double age = outside::dispatch::wallNow().secondsSince(info->lastFetchDate());
    // An entry with an image is left alone for 4 * 86400 = 345600 seconds: at three days (259200)
    // it is kept, at five days (432000) the view is read. For one without an image the 3600 second
    // wait applies only if a web view produced it; after an ordinary fetch the view may be read at
    // once.
    if (info->metadataHasImage() && age < kLinkMetadataWebViewRefreshWithImage) return false;
    if (!info->metadataHasImage() && info->lastFetchUsedWebView() && age < kLinkMetadataWebViewRefreshWithoutImage) return false;
    return true;
}

// Goes from internalQueue_ to the delegate, back to internalQueue_ to claim the URL, to the main
// queue to start the read, and back to internalQueue_ with the result. Queued fetches for the
// request are removed first, and the read is given up if the delegate reports that one was already
// executing.
void KRTLPLinkMetadataProvider::updateMetadataIfFetchIsNotInProgress(const KRTSiteMetadataRequestPtr& request,
                                                                    std::weak_ptr<outside::webengine::WebView> webView) {
    const auto urlString = linkMetadataRequestURLString(request);
    if (urlsWithActiveWebViewFetches_.count(urlString)) return;
    auto delegate = providerDelegate();
    if (!delegate) return;
    std::weak_ptr<KRTLPLinkMetadataProvider> weakSelf = weak_from_this();
    delegate->siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(
        *this, {request}, [weakSelf, request, webView, urlString](bool noneWasExecuting) {
            auto provider = weakSelf.lock();
            if (!provider || !noneWasExecuting) return;
            provider->internalQueue_->async([provider, request, webView, urlString] {
                auto view = webView.lock();
                // Checked a second time because the delegate answers later: another read of the
                // same URL may have claimed it since, or the view may be gone.
                if (!view || provider->urlsWithActiveWebViewFetches_.count(urlString)) return;
                linkMetadataProviderLog().info("Attempting to fetch LP metadata using web view for URL: {}", {Hashed(urlString)});
                // The URL is claimed on internalQueue_ before the hop to the main queue, so that a
                // request or update handled in between sees the read as active.
                provider->urlsWithActiveWebViewFetches_.insert(urlString);
                std::weak_ptr<KRTLPLinkMetadataProvider> weak = provider;
                outside::dispatch::Queue::main()->async([weak, view, request, urlString] {
                    auto provider = weak.lock();
                    if (!provider) return;
                    linkMetadataProviderLog().info("Fetching LP metadata using web view for URL: {}.", {Hashed(urlString)});
                    // The fetch operations' service reads the view, and then the metadata's
                    // asynchronous fields (its preview image and icon) are loaded. Our service
                    // does both in one read when it may download subresources: this reader is
                    // the configured one with that allowed. The completion keeps it until the
                    // read ends.
                    auto limits = KRTLPLinkMetadataFetchOperation::configuredLPMetadataProvider()->limits();
                    limits.shouldFetchSubresources = true;
                    auto reader = std::make_shared<outside::webengine::LinkMetadataProvider>(limits);
                    // The result is delivered on internalQueue_, which is why the completion may
                    // touch the provider's state directly.
                    reader->startFetchingMetadataForWebView(
                        view, provider->internalQueue_,
                        [weak, reader, request, urlString](std::optional<outside::webengine::LinkMetadata> metadata, std::optional<outside::Error> error) {
                            auto provider = weak.lock();
                            if (!provider) return;
                            if (error || !metadata) {
                                linkMetadataProviderLog().error("Failed to fetch LP metadata using web view for URL: {} with error: {}.",
                                                                {Hashed(urlString), outside::log::Pub(siteMetadataErrorDescription(error))});
                                KRTLPLinkMetadataFetchOperation::reportFetchCompletionWithMetadata(std::nullopt, error, false);
                                // Metadata that came together with an error is dropped, so
                                // didReceiveNewMetadata records a failed fetch instead of storing
                                // a partial result as a success.
                                metadata.reset();
                            } else {
                                linkMetadataProviderLog().info("Successfully fetched LP metadata using web view for URL: {}.", {Hashed(urlString)});
                                KRTLPLinkMetadataFetchOperation::reportFetchCompletionWithMetadata(metadata, std::nullopt, false);
                            }
                            provider->didReceiveNewMetadata(std::move(metadata), request, true);
                            // Reached on success and failure alike. If the URL stayed in the set,
                            // this provider would neither fetch it nor read a view for it again.
                            provider->urlsWithActiveWebViewFetches_.erase(urlString);
                        });
                });
            });
        });
}

// Records the outcome in the cache first, failures included, and then chooses what to publish from
// the entry the cache hands back. Fetch operations and web view reads both end here. Must be
// called on internalQueue_, because it reads cache_.
void KRTLPLinkMetadataProvider::didReceiveNewMetadata(std::optional<outside::webengine::LinkMetadata> metadata,
                                                      const KRTSiteMetadataRequestPtr& request, bool fetchedUsingWebView) {
    std::weak_ptr<KRTLPLinkMetadataProvider> weakSelf = weak_from_this();
    auto decide = [weakSelf, request, metadata](std::optional<KRTLPLinkMetadataInfo> info) {
        auto provider = weakSelf.lock();
        if (!provider) return;
        provider->internalQueue_->async([provider, request, metadata, info] {
            // A fetch that came back poorer than what is stored leaves the stored entry in use.
            if (!metadata || (!linkMetadataHasImageOrIcon(metadata) && info && info->metadataHasImage()))
                return provider->provideCachedResponse(request, info);
            provider->storeAndNotify(request, metadata, info, true);
        });
    };
    const auto urlString = linkMetadataRequestURLString(request);
    // With nowhere to store the result it is still published. The nullopt entry means there is
    // nothing better to fall back on, so metadata without a picture is accepted as well.
    if (!cache_ || urlString.empty()) {
        if (cache_) linkMetadataProviderLog().error("Cannot cache LP metadata for empty URL.");
        return decide(std::nullopt);
    }
    // Missing metadata becomes an empty archive, and the archive being non-empty is what is stored
    // as the success flag. A failed fetch thus still leaves a dated record, from which the failure
    // interval is counted.
    const auto archived = metadata ? metadata->archivedData() : outside::Data{};
    // The completion uses this copy because cache_ belongs to internalQueue_, and the completion
    // may run elsewhere.
    auto cache = cache_;
    // If "a" was requested and the metadata names "b" as its URL, the entry is stored under "a"
    // and then shared with "b". The result of the sharing is ignored: `decide` gets the entry of
    // "a" either way, so a failure there does not hold back the response.
    cache_->setMetadata(archived, urlString, outside::dispatch::wallNow(), !archived.empty(), linkMetadataHasImageOrIcon(metadata),
                        fetchedUsingWebView, [cache, urlString, metadata, decide](std::optional<KRTLPLinkMetadataInfo> info) {
                            // A redirect: the final URL shares the entry of the requested one.
                            if (info && metadata && metadata->url && !metadata->url->empty() && *metadata->url != urlString)
                                return cache->reuseMetadataOfURLString(urlString, *metadata->url,
                                                                       [decide, info](bool) { decide(info); });
                            decide(info);
                        });
}

// Tries three sources in order: the response already prepared, the archive in the cache, and
// finally a response without metadata, so that a request is answered even when nothing is known.
// Also used when a fetch failed or came back without a picture the stored entry has.
void KRTLPLinkMetadataProvider::provideCachedResponse(const KRTSiteMetadataRequestPtr& request,
                                                      const std::optional<KRTLPLinkMetadataInfo>& info) {
    std::shared_ptr<const KRTLPLinkMetadataResponse> prepared;
    {
        // The lock covers just the lookup and is released before the delegate is called, so a
        // delegate that asks for the response in turn does not meet a mutex still held here.
        std::lock_guard lock(requestsToResponsesMutex_);
        if (auto found = requestsToResponses_.find(request); found != requestsToResponses_.end()) prepared = found->second;
    }
    const auto urlString = linkMetadataRequestURLString(request);
    if (prepared) {
        linkMetadataProviderLog().info("Providing retained LP metadata response for URL: {}", {Hashed(urlString)});
        if (auto delegate = providerDelegate())
            delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                *this, prepared, KRTSiteMetadataResponseType::Immediate, true, request);
        return;
    }
    if (cache_ && info && cache_->isMetadataCachedWithInfo(*info)) {
        linkMetadataProviderLog().info("Providing cached LP metadata for URL: {}", {Hashed(urlString)});
        std::weak_ptr<KRTLPLinkMetadataProvider> weakSelf = weak_from_this();
        // The entry can exist while its data is missing or cannot be unarchived. Metadata is then
        // nullopt and the request is still answered, with a response that has none.
        cache_->getMetadataWithInfo(*info, [weakSelf, request, info](std::optional<outside::Data> data) {
            auto provider = weakSelf.lock();
            if (!provider) return;
            std::optional<outside::webengine::LinkMetadata> metadata;
            if (data) {
                if (auto unarchived = outside::webengine::LinkMetadata::fromArchivedData(*data)) metadata = std::move(*unarchived);
            }
            provider->internalQueue_->async([provider, request, info, metadata = std::move(metadata)]() mutable {
                provider->storeAndNotify(request, std::move(metadata), info, true);
            });
        });
        return;
    }
    linkMetadataProviderLog().info("No cached LP metadata found for URL: {}", {Hashed(urlString)});
    // The only path that passes false for new data: the response exists so that the request gets
    // an answer, but it carries nothing.
    storeAndNotify(request, std::nullopt, info, false);
}

// Decodes the pictures ahead of use, away from internalQueue_. Without metadata the completion
// runs at once on the caller's thread, otherwise on imageDecodingQueue_ after the last picture, so
// it must not assume a queue.
void KRTLPLinkMetadataProvider::predecodePlatformImagesInMetadata(const std::optional<outside::webengine::LinkMetadata>& metadata,
                                                                   std::function<void()> completionHandler) {
    if (!metadata) {
        if (completionHandler) completionHandler();
        return;
    }
    imageDecodingQueue_->async([metadata, completionHandler = std::move(completionHandler)] {
        // Copies of an image share its decoded picture: the responses made of this metadata
        // draw it without decoding it again.
        if (metadata->image) metadata->image->platformImage();
        if (metadata->icon) metadata->icon->platformImage();
        for (const auto& image : metadata->contentImages) image.platformImage();
        for (const auto& image : metadata->alternateImages) image.platformImage();
        if (completionHandler) completionHandler();
    });
}

// Decodes first and publishes afterwards, so that whoever receives the response finds its pictures
// ready. The second hop is needed because the completion may run on the decoding queue, while
// publishing reads state that belongs to internalQueue_.
void KRTLPLinkMetadataProvider::storeAndNotify(const KRTSiteMetadataRequestPtr& request,
                                               std::optional<outside::webengine::LinkMetadata> metadata,
                                               const std::optional<KRTLPLinkMetadataInfo>& info, bool didReceiveNewData) {
    std::weak_ptr<KRTLPLinkMetadataProvider> weakSelf = weak_from_this();
    predecodePlatformImagesInMetadata(metadata, [weakSelf, request, metadata, info, didReceiveNewData] {
        auto provider = weakSelf.lock();
        if (!provider) return;
        provider->internalQueue_->async([provider, request, metadata, info, didReceiveNewData] {
            provider->storeAndNotifyDecoded(request, metadata, info, didReceiveNewData);
        });
    });
}

void KRTLPLinkMetadataProvider::storeAndNotifyDecoded(const KRTSiteMetadataRequestPtr& request,
                                                      std::optional<outside::webengine::LinkMetadata> metadata,
                                                      const std::optional<KRTLPLinkMetadataInfo>& info, bool didReceiveNewData) {
    // Worked out before the new response goes into the map: for a cache that keeps nothing on disk
    // the answer depends on whether a prepared response exists, and after the insertion it would
    // be false every time.
    const bool canAttemptFetchNow = shouldStartFetchOperation(request, info);
    auto response = std::make_shared<const KRTLPLinkMetadataResponse>(request->url(), std::move(metadata), canAttemptFetchNow);
    {
        // The response is stored before the delegate is told, so a delegate that calls
        // responseForRequest from its callback finds it, and the braces end the lock before that
        // call.
        std::lock_guard lock(requestsToResponsesMutex_);
        requestsToResponses_.insert_or_assign(request, response);
    }
    if (auto delegate = providerDelegate())
        delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
            *this, response, KRTSiteMetadataResponseType::Immediate, didReceiveNewData, request);
}

void KRTLPLinkMetadataProvider::stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    internalQueue_->async([this, self = shared_from_this(), request] {
        const auto urlString = linkMetadataRequestURLString(request);
        // A retained URL keeps its response. The stop is only noted, and the policy's callback set
        // up in setUp carries it out later, unless the request is prepared again first, which
        // removes the note.
        if (cachedResponsePolicy_ && cachedResponsePolicy_->isEntryRetainedForKeyString(urlString)) {
            cancelledRequestsForRetainedURLStrings_.insert(request);
            return;
        }
        linkMetadataProviderLog().info("Discarding LP metadata response/operation for request with URL: {}", {Hashed(urlString)});
        std::lock_guard lock(requestsToResponsesMutex_);
        requestsToResponses_.erase(request);
    });
}

// Starts the operation again without asking for the age of the stored entry, since that was
// already decided when the cancelled one was begun.
void KRTLPLinkMetadataProvider::networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr& request) {
    internalQueue_->async([this, self = shared_from_this(), request] { beginOperationForRequest(request); });
}

void KRTLPLinkMetadataProvider::retainResponseForURLString(const std::string& urlString, bool allowPreloading) {
    if (urlString.empty()) {
        linkMetadataProviderLog().error("Cannot retain LP metadata response for empty URL.");
        return;
    }
    internalQueue_->async([this, self = shared_from_this(), urlString, allowPreloading] {
        // Read before the retain below, which would otherwise make it true every time. Only the
        // first retain of a URL preloads; further ones just add to the policy.
        const bool wasRetained = cachedResponsePolicy_->isEntryRetainedForKeyString(urlString);
        cachedResponsePolicy_->retainEntryForKeyString(urlString);
        if (!allowPreloading || wasRetained) return;
        KRTSiteMetadataRequestPtr request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(urlString));
        if (hasPreparedResponse(request)) return;
        // Asks for the response at low priority and ignores it in the handler, since the caller
        // only wanted it prepared. This is skipped when a response is already there.
        if (auto delegate = providerDelegate())
            delegate->siteMetadataProviderRegisterOneTimeRequestPriorityResponseHandler(
                *this, request, KRTSiteMetadataRequestPriority::Low, [](KRTSiteMetadataResponsePtr) {});
    });
}

void KRTLPLinkMetadataProvider::releaseResponseForURLString(const std::string& urlString) {
    if (urlString.empty()) {
        linkMetadataProviderLog().error("Cannot release LP metadata response for empty URL.");
        return;
    }
    // The response is not dropped here. That happens through the policy's callback, and only for a
    // request whose stop was noted while the URL was retained.
    internalQueue_->async([this, self = shared_from_this(), urlString] { cachedResponsePolicy_->releaseEntryForKeyString(urlString); });
}

// Makes forURLString share the entry of sourceURLString. The completion gets false for an empty
// URL, directly on the caller's thread, and also when there is no cache. This work is not parked,
// so a call made while the cache is still opening gets false too.
void KRTLPLinkMetadataProvider::reuseMetadataOfURLString(const std::string& sourceURLString, const std::string& forURLString,
                                                         std::function<void(bool)> completionHandler) {
    if (sourceURLString.empty() || forURLString.empty()) {
        linkMetadataProviderLog().error("Cannot reuse LP metadata for empty source or target URLs.");
        completionHandler(false);
        return;
    }
    internalQueue_->async([this, self = shared_from_this(), sourceURLString, forURLString, completionHandler] {
        if (!cache_) return completionHandler(false);
        cache_->reuseMetadataOfURLString(sourceURLString, forURLString, completionHandler);
    });
}

// Clears the cache only. Responses already in requestsToResponses_ stay and go on being served.
void KRTLPLinkMetadataProvider::emptyCaches() {
    internalQueue_->async([this, self = shared_from_this()] {
        if (cache_) cache_->removeAllMetadataWithCompletionHandler([](bool) {});
    });
}

void KRTLPLinkMetadataProvider::savePendingChangesBeforeTermination() {
    std::shared_ptr<KRTLPLinkMetadataCache> cache;
    // Waits for internalQueue_, so this must not be called from a block running on that queue,
    // where it would deadlock. Only the pointer is fetched there; the saving itself runs on the
    // caller's thread.
    internalQueue_->sync([&] { cache = cache_; });
    if (cache) cache->savePendingChangesBeforeTermination();
}

// Does not block the caller, but closes the cache once its changes are written. The completion
// runs whether or not that succeeded, and also when there is no cache, so a caller waiting to
// terminate is not left hanging.
void KRTLPLinkMetadataProvider::savePendingChangesBeforeTerminationWithCompletionHandler(std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        if (!cache_) return completionHandler();
        cache_->closeAfterPendingChangesWithCompletionHandler([completionHandler](bool) { completionHandler(); });
    });
}

// A null response, one of another type and one without metadata all give nullopt, so the caller
// cannot tell these cases apart.
std::optional<outside::webengine::LinkMetadata> KRTLPLinkMetadataProvider::unpackMetadataFromResponse(
    const KRTSiteMetadataResponsePtr& response) {
    if (auto linkResponse = std::dynamic_pointer_cast<const KRTLPLinkMetadataResponse>(response)) return linkResponse->metadata();
    return std::nullopt;
}

// Returning true means the data was accepted, not that it is stored: the end is reported later
// through the delegate with the same token. After false no such report follows.
bool KRTLPLinkMetadataProvider::cacheDataForRequestUsingToken(const std::any& data, const KRTSiteMetadataRequestPtr& request,
                                                              const KRTSiteMetadataRequestToken& token) {
    if (!dynamic_cast<const KRTLPLinkMetadataRequest*>(request.get())) return false;
    // The pointer form of any_cast gives null for a value of another type instead of throwing, so
    // foreign data is simply refused.
    const auto* pair = std::any_cast<CachedData>(&data);
    if (!pair) return false;
    if (pair->first.urlString().empty()) {
        linkMetadataProviderLog().error("Cannot cache LP metadata/info for empty URL.");
        return false;
    }
    // Copies are taken because `data` is a reference that need not outlive this call, while the
    // block runs later.
    const KRTLPLinkMetadataInfo info = pair->first;
    const std::optional<outside::Data> archived = pair->second;
    internalQueue_->async([this, self = shared_from_this(), info, archived, request, token] {
        // Data handed over while the cache opens is stored once it is open, not dropped.
        if (isCacheSetUpPending_) {
            // Captures a bare `this` on purpose: the provider itself holds this list, so a strong
            // reference in it would be a cycle. servePendingWork runs the closures while the
            // provider is alive.
            pendingCacheData_.push_back([this, info, archived, request, token] { cacheHandedOverData(info, archived, request, token); });
            return;
        }
        cacheHandedOverData(info, archived, request, token);
    });
    return true;
}

void KRTLPLinkMetadataProvider::cacheHandedOverData(const KRTLPLinkMetadataInfo& info, const std::optional<outside::Data>& archived,
                                                    const KRTSiteMetadataRequestPtr& request, const KRTSiteMetadataRequestToken& token) {
    if (!cache_) {
        // Without a cache there is nothing to store, but the token must still be reported as
        // finished, because the caller was already told that the data was accepted.
        if (auto delegate = providerDelegate()) delegate->siteMetadataProviderDidFinishCachingDataWithToken(*this, token);
        return;
    }
    std::weak_ptr<KRTLPLinkMetadataProvider> weakSelf = weak_from_this();
    // The date and flags come from the handed-over info, so data that was fetched earlier keeps
    // its age and becomes due for a refetch accordingly.
    cache_->setMetadata(archived.value_or(outside::Data{}), info.urlString(), info.lastFetchDate(), info.lastFetchDidSucceed(),
                        info.metadataHasImage(), false, [weakSelf, archived, request, token](std::optional<KRTLPLinkMetadataInfo>) {
                            auto provider = weakSelf.lock();
                            if (!provider) return;
                            provider->internalQueue_->async([provider, archived, request, token] {
                                std::optional<outside::webengine::LinkMetadata> metadata;
                                if (archived) {
                                    if (auto unarchived = outside::webengine::LinkMetadata::fromArchivedData(*archived))
                                        metadata = std::move(*unarchived);
                                }
                                // Reports the token on every path below: at once if there is no
                                // usable metadata, otherwise after the prepared response has been
                                // replaced, so the delegate finds the new one when it hears of the
                                // end.
                                auto finished = [provider, token] {
                                    if (auto delegate = provider->providerDelegate())
                                        delegate->siteMetadataProviderDidFinishCachingDataWithToken(*provider, token);
                                };
                                if (!metadata) return finished();
                                provider->predecodePlatformImagesInMetadata(metadata, [provider, metadata, request, finished] {
                                    provider->replacePreparedResponseWithMetadata(*metadata, request);
                                    finished();
                                });
                            });
                        });
}

// Updates a response that exists and never adds one, so data handed over for a request nobody
// prepared goes to the cache alone. The delegate gets no response callback for the change.
// Example: a prepared response with an icon stays when the new metadata has just a title.
void KRTLPLinkMetadataProvider::replacePreparedResponseWithMetadata(const outside::webengine::LinkMetadata& metadata,
                                                                   const KRTSiteMetadataRequestPtr& request) {
    std::lock_guard lock(requestsToResponsesMutex_);
    auto found = requestsToResponses_.find(request);
    if (found == requestsToResponses_.end()) return;
    // A response with a picture is not replaced by metadata without one.
    if (linkMetadataHasImageOrIcon(found->second->metadata()) && !linkMetadataHasImageOrIcon(metadata)) return;
    found->second = std::make_shared<const KRTLPLinkMetadataResponse>(request->url(), metadata, false);
}

// Returns an object that is filled in while the fetch runs, or null for a URL without a host,
// since icons are kept by host. The loaded view is read if it shows exactly this URL; otherwise
// the URL is fetched.
std::shared_ptr<outside::webengine::LinkMetadataObject> KRTLPLinkMetadataProvider::linkMetadataForURL(
    const outside::URL& url, const std::shared_ptr<outside::webengine::WebView>& webView,
    const std::shared_ptr<KRTLinkglanceIconCache>& iconCache) {
    const auto host = url.host();
    if (!host || host->empty()) return nullptr;
    const auto cachedIcon = iconCache ? iconCache->imageForHost(*host) : nullptr;
    // Remembers whether the icon cache already had an icon for the host, so a fetched icon is
    // saved only where there was none. Icon data that does not make an image is not saved.
    auto finish = [iconCache, host = *host, hadIcon = cachedIcon != nullptr](std::optional<outside::webengine::LinkMetadata> metadata,
                                                                            std::optional<outside::Error> error) {
        if (error) {
            linkMetadataProviderLog().error("Failed to fetch link metadata for the share sheet with error: {}",
                                            {outside::log::Pub(siteMetadataErrorDescription(error))});
        } else if (!hadIcon && iconCache && metadata && metadata->icon) {
            if (auto icon = outside::imaging::Image::withData(metadata->icon->data)) iconCache->saveImage(icon, host);
        }
    };
    const auto& service = linkMetadataSharingReader();
    std::shared_ptr<outside::webengine::LinkMetadataObject> metadata;
    if (webView && webView->url() == url.absoluteString()) {
        metadata = service->startFetchingMetadataObjectForWebView(webView, finish);
    } else {
        metadata = service->startFetchingMetadataObjectForURL(url, finish);
        // Another page than the view shows: it goes under the title of the view's page.
        if (webView) {
            // The title arrives asynchronously, so the completion is held until it is set. The
            // release is called even if the title is empty or could not be read, or the hold would
            // never end.
            auto release = metadata->holdCompletion();
            webView->title([metadata, release](outside::Result<std::string> title) {
                if (title && !title->empty()) metadata->setTitle(*title);
                release();
            });
        }
    }
    // Gives the object the cached icon right away, without waiting for the fetch; with none cached
    // this passes nullopt.
    metadata->setIcon(linkMetadataImageFromIcon(cachedIcon));
    return metadata;
}

// Reads a page that is already loaded, without downloading its pictures, and calls the completion
// on the main queue.
void KRTLPLinkMetadataProvider::fetchMetadataForLoadedWebView(
    const std::shared_ptr<outside::webengine::WebView>& webView,
    std::function<void(std::optional<outside::webengine::LinkMetadata>, std::optional<outside::Error>)> completionHandler) {
    linkMetadataWebViewReaderWithoutSubresources()->startFetchingMetadataForWebView(webView, outside::dispatch::Queue::main(),
                                                                                    std::move(completionHandler));
}

// Prefers the page's own summary and falls back to the text of the document. The completion runs
// on the main queue either way, and gets nullopt, never an empty string, when there is no text.
void KRTLPLinkMetadataProvider::fetchPreviewTextForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                           std::function<void(std::optional<std::string>)> completionHandler) {
    linkMetadataWebViewReaderWithoutSubresources()->startFetchingMetadataForWebView(
        webView, outside::dispatch::Queue::main(),
        [webView, completionHandler](std::optional<outside::webengine::LinkMetadata> metadata, std::optional<outside::Error>) {
            if (metadata && metadata->summary && !metadata->summary->empty()) return completionHandler(*metadata->summary);
            if (!webView) return completionHandler(std::nullopt);
            webView->evaluateJavaScript(kLinkMetadataPreviewTextScript, std::nullopt, outside::webengine::ContentWorld::defaultClientWorld(),
                                        [completionHandler](outside::Result<outside::Value> result) {
                                            std::optional<std::string> text;
                                            if (result && result->asString()) {
                                                auto preview = linkMetadataPreviewText(*result->asString(), previewTextLimit);
                                                // A page with nothing but white space comes out
                                                // empty here, and is reported as nullopt like a
                                                // script that failed or returned no string.
                                                if (!preview.empty()) text = std::move(preview);
                                            }
                                            // The hop makes this path end on the main queue like
                                            // the summary path, wherever the script's result is
                                            // delivered.
                                            outside::dispatch::Queue::main()->async([completionHandler, text] { completionHandler(text); });
                                        });
        });
}
