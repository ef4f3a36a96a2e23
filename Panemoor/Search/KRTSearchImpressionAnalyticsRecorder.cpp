/*
 * Finds which engine's record matches a shown http or https page and logs its short name beside
 * that of the default engine, either being absent when there is none.
 */
#include "Panemoor/Search/KRTSearchImpressionAnalyticsRecorder.h"

#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

KRTSearchImpressionAnalyticsRecorder& KRTSearchImpressionAnalyticsRecorder::sharedRecorder() {
    // Never deleted, so it can still be used while other statics are destroyed at exit.
    static auto* recorder = new KRTSearchImpressionAnalyticsRecorder();
    return *recorder;
}

KRTSearchProvider::Pointer KRTSearchImpressionAnalyticsRecorder::searchProviderForURL(const outside::URL& url) const {
    // Asked first, so the default wins when several records match the URL; after it the list's
    // order decides.
    if (defaultSearchProvider_ && defaultSearchProvider_->urlIsValidSearch(url)) return defaultSearchProvider_;
    for (const auto& p : searchProviders_) {
        if (p && p->urlIsValidSearch(url)) return p;
    }
    return nullptr;
}

void KRTSearchImpressionAnalyticsRecorder::didActualizeImpressionForURL(const outside::URL& url, std::int64_t provenance) const {
    if (url.scheme() != "http" && url.scheme() != "https") return;
    auto found = searchProviderForURL(url);
    if (!found && provenance != 1) return;
    auto logger = KRTAnalyticsLogger::sharedLogger();
    if (!logger) return;
    logger->recordSearchResultPageImpressionWithDefaultSearchProviderIdentifier(
        defaultSearchProvider_ ? std::optional<std::string>(defaultSearchProvider_->shortName()) : std::nullopt,
        found ? std::optional<std::string>(found->shortName()) : std::nullopt, provenance);
}
