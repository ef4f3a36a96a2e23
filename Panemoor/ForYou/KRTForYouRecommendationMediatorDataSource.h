// The base of every For You data source: asks the subclass once per topic, merges the answers
// by page URL (a page found for several topics keeps all their titles as original queries) and
// reports the merged list on the main queue. It also posts the change notifications data
// sources need and marks their retrievals as performance intervals.
//
// Subclasses may answer on any queue; the merge is guarded by its own lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Log/Log.h"
#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"
#include "Panemoor/ForYou/KRTForYouTopic.h"


class KRTForYouRecommendationMediatorDataSource : public std::enable_shared_from_this<KRTForYouRecommendationMediatorDataSource> {
public:
    using Recommendations = std::vector<KRTForYouLinkRecommendationPtr>;

    virtual ~KRTForYouRecommendationMediatorDataSource() = default;

    // The recommendations for all topics, merged by page, in no particular order; on the main
    // queue (also at once for no topics).
    void recommendationsWithTopics(std::vector<KRTForYouTopic> topics, std::function<void(Recommendations)> completion);
    // What subclasses answer for one topic; the base answers none at once.
    virtual void retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic,
                                                      std::function<void(std::optional<Recommendations>)> completion);

    // Posts KRTForYouRecommendationMediatorContentDidChangeNotification with this data source as
    // object and the source under KRTForYouRecommendationMediatorContentDidChangeSourceKey.
    void notifyContentsDidChangeFromSource(KRTForYouLinkRecommendationSource source);
    // Posts KRTForYouRecommendationMediatorDidUpdateImageForItemNotification with this data
    // source as object and the recommendation (a KRTForYouLinkRecommendationPtr) among its
    // objects under KRTForYouRecommendationMediatorRecommendationKey.
    void notifyImageWasUpdatedForRecommendation(const KRTForYouLinkRecommendationPtr& recommendation);
    // Begins a "RetrieveRecommendations" interval named after the class; each per-topic answer
    // ends one.
    void emitStartRetrievingRecommendationsPerformanceMarker();

    // The name logs give the data source.
    virtual std::string className() const { return "KRTForYouRecommendationMediatorDataSource"; }

protected:
    std::uint64_t intervalIdentifier() const { return outside::log::signpostIDMakeWithPointer(this); }
};

using KRTForYouRecommendationMediatorDataSourcePtr = std::shared_ptr<KRTForYouRecommendationMediatorDataSource>;
