// The site metadata manager as the reading list's site icon source.
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

KRTSiteMetadataManager::Token KRTSiteMetadataManager::fetchIcon(const std::string& address,
                                                                std::function<void(outside::imaging::ImagePtr, bool isGenerated)> completion) {
    // From what the browser has cached (or a generated monogram): the reading list fetches nothing.
    auto request = KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(address), {48, 48}, {512, 512},
                                                         KRTTouchIconRequestOptionGenerateMonogram);
    return registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [completion](KRTSiteMetadataResponsePtr response) {
        auto touchIcon = std::dynamic_pointer_cast<const KRTTouchIconResponse>(response);
        if (!touchIcon) return completion(nullptr, false);
        completion(touchIcon->touchIcon(), touchIcon->isGenerated());
    });
}

void KRTSiteMetadataManager::cancel(const Token& token) {
    cancelRequestWithToken(std::static_pointer_cast<_KRTSiteMetadataToken>(token));
}
