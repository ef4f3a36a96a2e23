// Responses by background image identifier, the requests registered for updates and the
// identifiers whose load from disk is under way. No locking of its own: its user serialises
// every access.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTBackgroundImageCache {
public:
    using Requests = std::unordered_set<KRTSiteMetadataRequestPtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>;

    // Storing none removes the entry.
    void cacheResponse(std::shared_ptr<const KRTSiteMetadataResponse> response, const std::string& identifier);
    std::shared_ptr<const KRTSiteMetadataResponse> responseForUUID(const std::string& identifier) const;
    void removeResponseFromCacheForUUID(const std::string& identifier) { _responseCache.erase(identifier); }

    // Equal requests (by class and contents) are held once.
    void cacheRequest(KRTSiteMetadataRequestPtr request);
    void removeRequestFromCache(const KRTSiteMetadataRequestPtr& request) { _requests.erase(request); }
    // A snapshot.
    Requests requests() const { return _requests; }

    bool pendingLoadForUUID(const std::string& identifier) const { return _pendingLoads.contains(identifier); }
    void setPendingLoadForUUID(const std::string& identifier) { _pendingLoads.insert(identifier); }
    void removePendingLoadForUUID(const std::string& identifier) { _pendingLoads.erase(identifier); }

private:
    std::map<std::string, std::shared_ptr<const KRTSiteMetadataResponse>> _responseCache;
    Requests _requests;
    std::set<std::string> _pendingLoads;
};
