// The one place that downloads the pictures of rich search suggestions: keeps the last 50 in
// memory, joins concurrent requests for one URL into one download, answers nothing for a
// picture whose longer side is more than 1.67 times its shorter side (such pictures are cached
// all the same), and keeps a web view of the pool at hand while downloads go on, giving it back
// 5 seconds after the last answer. A clear can be asked for at once or in 480 seconds; a
// download that finishes first cancels the later one.
//
// Main queue only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Timer.h"
#include "Outside/Imaging/Image.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebViewPoolManager.h"

class KRTRichSearchSuggestionImageProvider : public std::enable_shared_from_this<KRTRichSearchSuggestionImageProvider> {
public:
    using Handler = std::function<void(outside::imaging::ImagePtr)>;
    static constexpr std::size_t cacheCountLimit = 50;

    static const std::shared_ptr<KRTRichSearchSuggestionImageProvider>& shared();
    explicit KRTRichSearchSuggestionImageProvider(std::shared_ptr<KRTImageFetchingURLSessionTaskManager> downloader = nullptr);
    ~KRTRichSearchSuggestionImageProvider();

    static bool imageFits(const outside::imaging::Image& image);

    outside::imaging::ImagePtr cachedImageForURLString(const std::string& urlString);
    void fetchImageForURLString(const std::string& urlString, Handler completionHandler);
    void clearSearchSuggestionImageCacheNow();
    void clearSearchSuggestionImageCacheSoon();

    // For tests.
    bool holdsWebViewForDecodingImages() const { return webViewForDecodingImages_ != nullptr; }
    std::size_t cachedImageCount() const { return cacheOrder_.size(); }

private:
    void deliver(const std::string& urlString, const outside::imaging::ImagePtr& image);
    void keepWebViewWarm();
    void scheduleWebViewRelease();
    void releaseWebView();
    void store(const std::string& urlString, outside::imaging::ImagePtr image);

    std::shared_ptr<KRTImageFetchingURLSessionTaskManager> downloader_;
    std::map<std::string, outside::imaging::ImagePtr> searchSuggestionImageCache_;
    std::deque<std::string> cacheOrder_;  // oldest first; the same keys as the cache
    std::map<std::string, std::vector<Handler>> pendingCompletionHandlers_;
    std::shared_ptr<outside::dispatch::Timer> clearSearchSuggestionImageCacheTimer_;
    std::shared_ptr<KRTWebViewPoolManager> webViewPoolManager_;
    KRTWebViewPoolManager::WebViewPtr webViewForDecodingImages_;
    std::shared_ptr<outside::dispatch::Timer> webViewForDecodingImagesReleaseTimer_;
};
