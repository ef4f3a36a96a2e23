// Records that a page shown to the person was a search result page: which engine served it and
// which is the default, through the analytics logger. Recognises the engine with the engines'
// records. One shared recorder; the records are set and the impressions reported from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Outside/Base/URL.h"
#include "Panemoor/Search/KRTSearchProvider.h"

class KRTSearchImpressionAnalyticsRecorder {
public:
    static KRTSearchImpressionAnalyticsRecorder& sharedRecorder();

    const std::vector<KRTSearchProvider::Pointer>& searchProviders() const { return searchProviders_; }
    void setSearchProviders(std::vector<KRTSearchProvider::Pointer> providers) { searchProviders_ = std::move(providers); }
    const KRTSearchProvider::Pointer& defaultSearchProvider() const { return defaultSearchProvider_; }
    void setDefaultSearchProvider(KRTSearchProvider::Pointer provider) {
        if (provider != defaultSearchProvider_) defaultSearchProvider_ = std::move(provider);
    }

    // Provenance 1 records even a page no engine recognises.
    void didActualizeImpressionForURL(const outside::URL& url, std::int64_t provenance) const;
    KRTSearchProvider::Pointer searchProviderForURL(const outside::URL& url) const;

private:
    std::vector<KRTSearchProvider::Pointer> searchProviders_;
    KRTSearchProvider::Pointer defaultSearchProvider_;
};
