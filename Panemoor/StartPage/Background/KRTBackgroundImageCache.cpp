/*
 * Keeps responses by identifier beside a set of requests; storing a null response erases its
 * entry, so a null from the lookup always means there is none.
 */
#include "Panemoor/StartPage/Background/KRTBackgroundImageCache.h"

void KRTBackgroundImageCache::cacheResponse(std::shared_ptr<const KRTSiteMetadataResponse> response, const std::string& identifier) {
    if (!response) {
        _responseCache.erase(identifier);
        return;
    }
    _responseCache[identifier] = std::move(response);
}

std::shared_ptr<const KRTSiteMetadataResponse> KRTBackgroundImageCache::responseForUUID(const std::string& identifier) const {
    auto it = _responseCache.find(identifier);
    return it == _responseCache.end() ? nullptr : it->second;
}

void KRTBackgroundImageCache::cacheRequest(KRTSiteMetadataRequestPtr request) {
    // A null request is dropped, so the set never holds one.
    if (request) _requests.insert(std::move(request));
}
