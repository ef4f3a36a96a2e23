// The first acceptable web results of recent searches, kept as For You recommendations of the
// recent-searches source and offered again when their title, or the topics they were found
// for, contain a current topic. Fed with the results of each search.
//
// Appending runs on the caller's thread; delayed stores and image updates on the main queue;
// matching on the serial queue "com.zantic.Lumora.KRTForYouRecentFarscopeResultsManager.internalQueue".
// The cache is guarded by its own lock. Make it with std::make_shared: callbacks hold it weakly.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Desktop/SearchResults.h"
#include "Outside/Dispatch/Queue.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediatorDataSource.h"

class KRTForYouRecentFarscopeResultsManager : public KRTForYouRecommendationMediatorDataSource {
public:
    using ResultPtr = outside::desktop::search::SearchResultPtr;
    static constexpr std::size_t kCacheCountLimit = 200;

    // Looks at the first two results. With the delayed check a result is stored 0.2 s later on
    // the main queue, and only if the result is still alive then (results that vanish at once,
    // as while the user types, stay out).
    void appendResultsIfApplicable(const std::vector<ResultPtr>& results, bool withDelayedExistenceCheck = true);
    // Every cached recommendation, in no particular order; none before anything was cached.
    std::optional<Recommendations> recentRecommendations() const;
    void clearAllResults();

    void retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic,
                                              std::function<void(std::optional<Recommendations>)> completion) override;
    std::string className() const override { return "KRTForYouRecentFarscopeResultsManager"; }

    // The recommendations whose title or original queries contain the topic's title or one of
    // its associated topics' (ignoring case and diacritics); each kept one takes the topic's
    // source. None or empty stays as it is.
    static std::optional<Recommendations> recommendationsMatchingTopic(const KRTForYouTopic& topic, const std::optional<Recommendations>& array);
    static bool _hasPermissibleResultTypeForResult(const outside::desktop::search::SearchResult& result);
    static outside::desktop::search::ResultImagePtr _bestAcceptableImageForVQResult(const outside::desktop::search::SearchResult& result);

    void _createInternalQueueIfNecessary();

private:
    // The cache of page URL to recommendation, oldest stored first; made on the first store.
    struct Cache {
        std::list<KRTForYouLinkRecommendationPtr> order;
        std::map<std::string, std::list<KRTForYouLinkRecommendationPtr>::iterator> byURL;
    };
    Cache& _cacheEnsuringExistence();
    void store(const KRTForYouLinkRecommendationPtr& recommendation);

    mutable std::mutex mutex_;
    std::optional<Cache> cache_;
    outside::dispatch::QueuePtr internalQueue_;  // made on the first retrieval
};
