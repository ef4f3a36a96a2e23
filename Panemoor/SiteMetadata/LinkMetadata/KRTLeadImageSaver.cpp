#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageSaver.h"

#include "Outside/Base/POSIXError.h"
#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageCache.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

namespace {

const std::string kLeadImageSaverPOSIXDomain(outside::kPOSIXErrorDomain);
constexpr std::int64_t kLeadImageSaverNoPage = 2;  // ENOENT
constexpr std::int64_t kLeadImageSaverFailed = 5;  // EIO

// The document as it stands now, read in the library's own world so page scripts cannot answer
// in its place.
constexpr const char* kLeadImageSaverMarkupScript = "document.documentElement ? document.documentElement.outerHTML : ''";

}  // namespace

void KRTLeadImageSaver::saveLeadImageFromWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                 const std::shared_ptr<KRTSiteMetadataManager>& manager, CompletionHandler completionHandler) {
    auto finish = [completionHandler](std::optional<outside::URL> url, std::optional<outside::Error> error) {
        if (completionHandler) completionHandler(std::move(url), std::move(error));
    };
    const std::optional<outside::URL> pageURL = webView ? outside::URL::parse(webView->url()) : std::nullopt;
    if (!webView || !manager || !pageURL) return finish(std::nullopt, outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverNoPage));
    std::weak_ptr<KRTSiteMetadataManager> weakManager = manager;
    webView->evaluateJavaScript(kLeadImageSaverMarkupScript, std::nullopt, lumora_sharedUIContentWorld(),
                                [finish, weakManager, pageURL](outside::Result<outside::Value> markup) {
                                    if (!markup) return finish(std::nullopt, markup.error());
                                    const std::string* html = markup.value().asString();
                                    if (!html) return finish(std::nullopt, outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverFailed));
                                    const auto metadata = outside::webengine::parsePageMetadata(*html, *pageURL);
                                    const std::optional<outside::URL> imageURL =
                                        metadata.imageURLs.empty() ? std::nullopt : outside::URL::parse(metadata.imageURLs.front());
                                    if (!imageURL) return finish(std::nullopt, std::nullopt);
                                    auto manager = weakManager.lock();
                                    if (!manager) return finish(std::nullopt, outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverFailed));
                                    manager->preloadRequest(std::make_shared<KRTLeadImageCacheRequest>(imageURL, true, true),
                                                            KRTSiteMetadataRequestPriority::Low, [finish, imageURL](KRTSiteMetadataResponsePtr response) {
                                                                auto lead = std::dynamic_pointer_cast<const KRTLeadImageCacheResponse>(response);
                                                                if (lead && lead->thumbnail()) return finish(imageURL, std::nullopt);
                                                                finish(std::nullopt, outside::Error(kLeadImageSaverPOSIXDomain, kLeadImageSaverFailed));
                                                            });
                                });
}
