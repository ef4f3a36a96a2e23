#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageSaver.h"

#include "Outside/Base/POSIXError.h"
#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageCache.h"

namespace {

const std::string kLeadImageSaverPOSIXDomain(outside::kPOSIXErrorDomain);
constexpr std::int64_t kLeadImageSaverNoService = 2;  // ENOENT
constexpr std::int64_t kLeadImageSaverFailed = 5;     // EIO

}  // namespace

void KRTLeadImageSaver::saveLeadImageFromWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                 const std::shared_ptr<KRTSiteMetadataManager>& manager, CompletionHandler completionHandler) {
    auto finish = [completionHandler](std::optional<outside::URL> url, std::optional<outside::Error> error) {
        if (completionHandler) completionHandler(std::move(url), std::move(error));
    };
    // The link metadata service reads the loaded page without fetching its media. It is not a
    // system service that a machine may lack: it is the engine layer's own reader, linked into
    // this program, so it is never unavailable (the unavailable answer, 2, has nothing to
    // report here). Without a view to read or a manager to fetch into it cannot serve, and
    // that is answered as an unavailable service.
    if (!webView || !manager) return finish(std::nullopt, outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverNoService));
    outside::webengine::LinkMetadataProvider::Limits limits = outside::webengine::LinkMetadataProvider::defaultLimits();
    limits.shouldFetchSubresources = false;
    auto service = std::make_shared<outside::webengine::LinkMetadataProvider>(limits);
    std::weak_ptr<KRTSiteMetadataManager> weakManager = manager;
    // The completion keeps the service until the read ends.
    service->startFetchingMetadataForWebView(
        webView, outside::dispatch::Queue::main(),
        [finish, weakManager, service](std::optional<outside::webengine::LinkMetadata> metadata, std::optional<outside::Error> error) {
            if (!metadata) return finish(std::nullopt, error ? *error : outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverFailed));
            const std::optional<outside::URL> imageURL = metadata->image ? outside::URL::parse(metadata->image->url) : std::nullopt;
            if (!imageURL) return finish(std::nullopt, std::nullopt);
            auto manager = weakManager.lock();
            if (!manager) return finish(std::nullopt, outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverFailed));
            manager->preloadRequest(std::make_shared<KRTLeadImageCacheRequest>(imageURL, true, true), KRTSiteMetadataRequestPriority::Low,
                                    [finish, imageURL](KRTSiteMetadataResponsePtr response) {
                                        auto lead = std::dynamic_pointer_cast<const KRTLeadImageCacheResponse>(response);
                                        if (lead && lead->thumbnail()) return finish(imageURL, std::nullopt);
                                        finish(std::nullopt, outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverFailed));
                                    });
        });
}
