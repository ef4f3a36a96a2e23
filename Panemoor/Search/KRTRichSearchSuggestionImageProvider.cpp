/*
 * Answers requests for suggestion pictures from a small cache or from a download shared by the
 * callers waiting for the same URL. A request first tries the cache, then joins the handlers
 * waiting for its URL, and the first one in starts the download; the result is stored and handed
 * to all who wait. Two timers work beside this, one emptying the cache and one returning the
 * decoding web view to its pool. Callbacks hold the provider weakly, so it has to be owned by a
 * shared_ptr for them to reach it.
 */
#include "Panemoor/Search/KRTRichSearchSuggestionImageProvider.h"

#include <algorithm>
#include <chrono>

#include "Outside/Base/URL.h"
#include "Outside/Log/Log.h"

namespace {

constexpr auto kCacheClearDelay = std::chrono::seconds(480);
constexpr auto kWebViewReleaseDelay = std::chrono::seconds(5);

const outside::log::Handle& suggestionImageLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "SearchSuggestions");
    return handle;
}

}  // namespace

const std::shared_ptr<KRTRichSearchSuggestionImageProvider>& KRTRichSearchSuggestionImageProvider::shared() {
    static const auto provider = std::make_shared<KRTRichSearchSuggestionImageProvider>();
    return provider;
}

KRTRichSearchSuggestionImageProvider::KRTRichSearchSuggestionImageProvider(std::shared_ptr<KRTImageFetchingURLSessionTaskManager> downloader)
    : downloader_(downloader ? std::move(downloader) : KRTImageFetchingURLSessionTaskManager::sharedManager()) {}

// Gives the web view back to the pool. This works during destruction because releaseWebView does
// not need weak_from_this, which is already empty here.
KRTRichSearchSuggestionImageProvider::~KRTRichSearchSuggestionImageProvider() {
    if (clearSearchSuggestionImageCacheTimer_) clearSearchSuggestionImageCacheTimer_->cancel();
    releaseWebView();
}

bool KRTRichSearchSuggestionImageProvider::imageFits(const outside::imaging::Image& image) {
    const auto size = image.size();
    const double longer = std::max(size.width, size.height);
    const double shorter = std::min(size.width, size.height);
    // Rejects an empty picture before the division below could divide by zero.
    if (shorter <= 0) return false;
    // The cast to float matters at the limit: 167 by 100 gives 1.67, which equals 1.67f as a float
    // but is slightly above it as a double. 500 by 300 fits; 340 by 200, at 1.7, does not.
    return static_cast<float>(longer / shorter) <= 1.67f;
}

// Eviction follows the order of first insertion, not of use: with 50 pictures held, a new URL
// drops the one inserted first. Replacing a known URL's picture must not add its key again, or a
// later eviction could remove an entry that is still listed.
void KRTRichSearchSuggestionImageProvider::store(const std::string& urlString, outside::imaging::ImagePtr image) {
    if (!searchSuggestionImageCache_.contains(urlString)) {
        cacheOrder_.push_back(urlString);
        if (cacheOrder_.size() > cacheCountLimit) {
            searchSuggestionImageCache_.erase(cacheOrder_.front());
            cacheOrder_.pop_front();
        }
    }
    searchSuggestionImageCache_[urlString] = std::move(image);
}

outside::imaging::ImagePtr KRTRichSearchSuggestionImageProvider::cachedImageForURLString(const std::string& urlString) {
    auto found = searchSuggestionImageCache_.find(urlString);
    if (found == searchSuggestionImageCache_.end()) return nullptr;
    // The dereference relies on null pictures not being stored; the download callback leaves
    // before `store` when it has none.
    if (!imageFits(*found->second)) {
        suggestionImageLog().info("Returning nil for cached image due to incompatible aspect ratio");
        return nullptr;
    }
    return found->second;
}

void KRTRichSearchSuggestionImageProvider::fetchImageForURLString(const std::string& urlString, Handler completionHandler) {
    if (auto cached = cachedImageForURLString(urlString)) {
        completionHandler(cached);
        return;
    }
    auto& waiting = pendingCompletionHandlers_[urlString];
    waiting.push_back(std::move(completionHandler));
    // Someone already waits for this URL, so a download is under way and its answer will serve
    // this handler too.
    if (waiting.size() > 1) return;
    auto url = outside::URL::parse(urlString);
    if (!url) {
        suggestionImageLog().error("Rich search suggestion image URL is nil.");
        deliver(urlString, nullptr);
        return;
    }
    keepWebViewWarm();
    std::weak_ptr<KRTRichSearchSuggestionImageProvider> weak = weak_from_this();
    // The web view is passed as it stands now, so it is null if the pool has not handed one over
    // yet.
    downloader_->downloadImageWithURL(*url, 1, webViewForDecodingImages_, [weak, urlString](outside::imaging::ImagePtr image) {
        auto self = weak.lock();
        if (!self) return;
        // A failed download calls off a planned clear as well, since this runs before the result
        // is looked at.
        if (self->clearSearchSuggestionImageCacheTimer_) {
            self->clearSearchSuggestionImageCacheTimer_->cancel();
            self->clearSearchSuggestionImageCacheTimer_.reset();
        }
        if (!image) {
            suggestionImageLog().error("Unable to download rich search suggestion image.");
            self->deliver(urlString, nullptr);
            return;
        }
        self->store(urlString, image);
        // Gives the waiting handlers the same answer that cachedImageForURLString gives for this
        // picture.
        if (!imageFits(*image)) {
            suggestionImageLog().info("Returning nil for cached image due to incompatible aspect ratio");
            image = nullptr;
        }
        self->deliver(urlString, image);
    });
}

void KRTRichSearchSuggestionImageProvider::deliver(const std::string& urlString, const outside::imaging::ImagePtr& image) {
    auto found = pendingCompletionHandlers_.find(urlString);
    if (found != pendingCompletionHandlers_.end()) {
        // The handlers are moved out and their entry erased before any is called, so a handler
        // that requests the same URL again starts a new entry instead of changing the list being
        // walked.
        auto handlers = std::move(found->second);
        pendingCompletionHandlers_.erase(found);
        for (auto& handler : handlers) handler(image);
    }
    if (pendingCompletionHandlers_.empty()) scheduleWebViewRelease();
}

void KRTRichSearchSuggestionImageProvider::keepWebViewWarm() {
    // Stops a release planned after earlier downloads, which could otherwise take the web view
    // away during the new one.
    if (webViewForDecodingImagesReleaseTimer_) {
        webViewForDecodingImagesReleaseTimer_->cancel();
        webViewForDecodingImagesReleaseTimer_.reset();
    }
    if (webViewForDecodingImages_) return;
    if (!webViewPoolManager_) webViewPoolManager_ = KRTWebViewPoolManager::make();
    std::weak_ptr<KRTRichSearchSuggestionImageProvider> weak = weak_from_this();
    outside::webengine::WebViewConfiguration configuration;
    configuration.preferences.allowsUserInstalledFonts = false;
    webViewPoolManager_->getWebViewOfSize(0, 0, std::move(configuration), [weak](KRTWebViewPoolManager::WebViewPtr webView) {
        if (auto self = weak.lock()) self->webViewForDecodingImages_ = std::move(webView);
    });
}

void KRTRichSearchSuggestionImageProvider::scheduleWebViewRelease() {
    if (!webViewForDecodingImages_) return;
    // Each call restarts the countdown, so the 5 seconds run from the latest answer that left
    // nobody waiting.
    if (webViewForDecodingImagesReleaseTimer_) webViewForDecodingImagesReleaseTimer_->cancel();
    std::weak_ptr<KRTRichSearchSuggestionImageProvider> weak = weak_from_this();
    webViewForDecodingImagesReleaseTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), kWebViewReleaseDelay, false, [weak] {
        if (auto self = weak.lock()) self->releaseWebView();
    });
}

void KRTRichSearchSuggestionImageProvider::releaseWebView() {
    if (webViewForDecodingImagesReleaseTimer_) {
        webViewForDecodingImagesReleaseTimer_->cancel();
        webViewForDecodingImagesReleaseTimer_.reset();
    }
    if (!webViewForDecodingImages_) return;
    // The pool needs the pointer, so it is told before the member is reset.
    if (webViewPoolManager_) webViewPoolManager_->didFinishUsingWebView(webViewForDecodingImages_);
    webViewForDecodingImages_.reset();
}

void KRTRichSearchSuggestionImageProvider::clearSearchSuggestionImageCacheNow() {
    if (clearSearchSuggestionImageCacheTimer_) {
        clearSearchSuggestionImageCacheTimer_->cancel();
        clearSearchSuggestionImageCacheTimer_.reset();
    }
    // The cache and its order list hold the same keys and must be emptied together, or the count
    // and later evictions would go wrong.
    searchSuggestionImageCache_.clear();
    cacheOrder_.clear();
    pendingCompletionHandlers_.clear();
    releaseWebView();
}

void KRTRichSearchSuggestionImageProvider::clearSearchSuggestionImageCacheSoon() {
    // Asking again restarts the full delay instead of adding a second timer.
    if (clearSearchSuggestionImageCacheTimer_) clearSearchSuggestionImageCacheTimer_->cancel();
    std::weak_ptr<KRTRichSearchSuggestionImageProvider> weak = weak_from_this();
    clearSearchSuggestionImageCacheTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), kCacheClearDelay, false, [weak] {
        if (auto self = weak.lock()) self->clearSearchSuggestionImageCacheNow();
    });
}
