// Page icons by host, for the metadata of a shared link: PNG files in a site metadata image
// cache, dropped for the hosts of history items when the history removes them. A site
// metadata provider that handles no request of its own. Thread-safe; create with make().
#pragma once

#include <filesystem>
#include <optional>

#include "Outside/Dispatch/Subscription.h"
#include "Panemoor/SiteMetadata/KRTHistoryNotifications.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCache.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTLinkglanceIconCache : public KRTSiteMetadataProvider, public std::enable_shared_from_this<KRTLinkglanceIconCache> {
public:
    static std::shared_ptr<KRTLinkglanceIconCache> make(std::optional<std::filesystem::path> imageDirectoryURL);
    ~KRTLinkglanceIconCache() override;

    // Waits at most 100 ms for the image cache; a later answer is lost.
    outside::imaging::ImagePtr imageForHost(const std::string& host);
    void saveImage(const outside::imaging::ImagePtr& image, const std::string& forHost);

    bool canHandleRequest(const KRTSiteMetadataRequestPtr&) override { return false; }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr&, bool&) override { return nullptr; }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr&, bool) override {}
    void emptyCaches() override { imageCache_->emptyCache(); }
    void purgeUnneededCacheEntries() override { imageCache_->purgeUnneededImages(); }
    void savePendingChangesBeforeTermination() override { imageCache_->savePendingChangesBeforeTermination(); }
    std::string providerName() const override { return "KRTLinkglanceIconCache"; }

private:
    explicit KRTLinkglanceIconCache(std::optional<std::filesystem::path> imageDirectoryURL);
    void historyItemsWereRemoved(const outside::Value::Dictionary& details);

    const std::shared_ptr<KRTSiteMetadataImageCache> imageCache_;
    outside::Subscription historyObservation_;
};
