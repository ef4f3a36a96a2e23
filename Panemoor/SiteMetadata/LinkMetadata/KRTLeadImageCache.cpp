/*
 * Answers requests for lead image thumbnails in stages: first from the image cache, then, where
 * the request permits it, by a download that is cut to a square, stored under the request's URL
 * string and delivered. prepareResponseForRequest starts this work, and results reach the
 * requester through the provider delegate, not as a return value. The map of watching requests and
 * the set of failed URLs are touched in blocks on one serial queue, so the callbacks of the image
 * cache and the downloader hop back to it first. A request stays registered until
 * stopWatchingUpdatesForRequest, which lets an emptied cache tell its watchers that their image is
 * gone.
 */
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageCache.h"

#include <cstdio>

#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace {

// The object's address in the label keeps the queues of several live caches apart.
std::string leadImageQueueLabel(const void* cache) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", cache);
    return std::string("com.zantic.Lumora.KRTLeadImageCache.") + address + ".internalQueue";
}

}  // namespace

// Set-up takes two steps because the image cache's delegate is this object's shared pointer, which
// does not exist while the constructor runs. The delegate is set first, so that it is in place
// when setUpImageCache runs.
std::shared_ptr<KRTLeadImageCache> KRTLeadImageCache::make(std::optional<std::filesystem::path> imageDirectoryURL) {
    std::shared_ptr<KRTLeadImageCache> cache(new KRTLeadImageCache(std::move(imageDirectoryURL)));
    cache->imageCache_->setDelegate(cache);
    cache->imageCache_->setUpImageCache();
    return cache;
}

KRTLeadImageCache::KRTLeadImageCache(std::optional<std::filesystem::path> imageDirectoryURL)
    : imageCache_(KRTSiteMetadataImageCache::make(std::move(imageDirectoryURL), KRTSiteMetadataImageType::JPEG)),
      internalQueue_(outside::dispatch::Queue::makeSerial(leadImageQueueLabel(this), outside::dispatch::QoS::Utility)) {}

KRTLeadImageCache::~KRTLeadImageCache() = default;

bool KRTLeadImageCache::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTLeadImageCacheRequest*>(request.get()) != nullptr;
}

// No image is returned from here. A request with a URL gets null and the promise of updates, since
// its answer comes later through the delegate; one without a URL gets an empty response at once
// and no such promise.
KRTSiteMetadataResponsePtr KRTLeadImageCache::responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) {
    willProvideUpdates = request->url().has_value();
    return request->url() ? nullptr : std::make_shared<KRTLeadImageCacheResponse>();
}

// A null thumbnail is sent as well, so the requester learns that there is no image. Without a
// delegate the answer is dropped.
void KRTLeadImageCache::respond(const KRTSiteMetadataRequestPtr& request, outside::imaging::ImagePtr thumbnail, bool didReceiveNewData) {
    if (auto delegate = providerDelegate())
        delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
            *this, std::make_shared<KRTLeadImageCacheResponse>(request->url(), std::move(thumbnail)),
            KRTSiteMetadataResponseType::Immediate, didReceiveNewData, request);
}

void KRTLeadImageCache::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) {
    // self keeps the cache alive until the block has run, which is what makes the bare this usable
    // inside it.
    internalQueue_->async([this, self = shared_from_this(), request] {
        const auto* leadRequest = dynamic_cast<const KRTLeadImageCacheRequest*>(request.get());
        const std::string urlString = request->url() ? request->url()->absoluteString() : std::string();
        // Registered before the outcome is known, so a request that ends without an image still
        // hears when the cache is emptied. Equal requests share one entry in the set.
        urlStringToRequestSets_[urlString].insert(request);
        if (!request->url() || !leadRequest) {
            if (auto delegate = providerDelegate())
                delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                    *this, std::make_shared<KRTLeadImageCacheResponse>(), KRTSiteMetadataResponseType::Immediate, true, request);
            return;
        }
        // The lookup and the download can take any time, so from here the cache is held weakly
        // across them. If it is destroyed meanwhile, the request gets no answer.
        std::weak_ptr<KRTLeadImageCache> weakSelf = weak_from_this();
        const bool allowDownloading = leadRequest->allowDownloading();
        const bool allowRetries = leadRequest->allowRetries();
        imageCache_->getImageForKeyString(urlString, [weakSelf, request, urlString, allowDownloading, allowRetries](
                                                         outside::imaging::ImagePtr cached, KRTSiteMetadataImageState) {
            auto cache = weakSelf.lock();
            if (!cache) return;
            cache->internalQueue_->async([cache, request, urlString, allowDownloading, allowRetries, cached] {
                // Checked on the queue because it reads the failure set. With allowRetries false
                // and the URL in the set, mayTry is false and the request is answered with null at
                // once; with allowRetries true the set is ignored. A cached image is delivered
                // whatever the set says.
                const bool mayTry = allowRetries || !cache->urlStringsWithFailedDownloads_.count(urlString);
                if (cached || !allowDownloading || !mayTry) return cache->respond(request, cached);
                std::weak_ptr<KRTLeadImageCache> weakCache = cache;
                KRTImageFetchingURLSessionTaskManager::sharedManager()->downloadImageWithURL(
                    *request->url(), 1, [weakCache, request, urlString](outside::imaging::ImagePtr image) {
                        auto cache = weakCache.lock();
                        if (!cache) return;
                        cache->internalQueue_->async([cache, request, urlString, image] {
                            // A failed download and an image that yields no thumbnail both end as
                            // null here and count as the same failure.
                            auto thumbnail = image ? KRTImageUtilities::squareThumbnailImageFromImage(*image, thumbnailWidth) : nullptr;
                            if (!thumbnail) {
                                cache->urlStringsWithFailedDownloads_.insert(urlString);
                                return cache->respond(request, nullptr);
                            }
                            cache->imageCache_->saveImageToDisk(thumbnail, urlString);
                            // A success clears an earlier failure, so that requests without
                            // retries may download this URL again if its file later leaves the
                            // cache. The response does not wait for the save to finish.
                            cache->urlStringsWithFailedDownloads_.erase(urlString);
                            cache->respond(request, thumbnail);
                        });
                    });
            });
        });
    });
}

void KRTLeadImageCache::stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    internalQueue_->async([this, self = shared_from_this(), request] {
        const std::string urlString = request->url() ? request->url()->absoluteString() : std::string();
        auto found = urlStringToRequestSets_.find(urlString);
        if (found == urlStringToRequestSets_.end()) return;
        found->second.erase(request);
        // An emptied set is removed so that siteMetadataImageCacheDidEmptyCache does not go on
        // handling a URL that nobody watches.
        if (found->second.empty()) urlStringToRequestSets_.erase(found);
    });
}

void KRTLeadImageCache::saveImage(const outside::imaging::ImagePtr& image, const outside::URL& forURL,
                                  std::function<void(bool)> completionHandler) {
    // The image is stored as given, without the square cut that downloads get, so callers pass it
    // in the size they want back.
    imageCache_->saveImageToDisk(image, forURL.absoluteString(), std::move(completionHandler));
}

void KRTLeadImageCache::emptyCaches() { imageCache_->emptyCache(); }
void KRTLeadImageCache::purgeUnneededCacheEntries() { imageCache_->purgeUnneededImages(); }
void KRTLeadImageCache::savePendingChangesBeforeTermination() { imageCache_->savePendingChangesBeforeTermination(); }

void KRTLeadImageCache::siteMetadataImageCacheDidEmptyCache(KRTSiteMetadataImageCache&) {
    internalQueue_->async([this, self = shared_from_this()] {
        // stopWatchingUpdatesForRequest queues its erase, so a delegate that calls it from inside
        // respond cannot change the map during this loop. No download starts here; the watchers
        // get null with didReceiveNewData false.
        for (const auto& [urlString, requests] : urlStringToRequestSets_) {
            imageCache_->setImageState(KRTSiteMetadataImageState::Missing, urlString);
            for (const auto& request : requests) respond(request, nullptr, false);
        }
    });
}
