// The object behind the start page's For You section: gathers topics, asks every data source
// and Found In for recommendations, drops banned sites, ranks what is left, fills in Messages
// titles and images, and hands the list to the browser. The browser subclasses it and supplies
// the data sources and the image hooks.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"

class KRTHistory;
class KRTForYouDataSourceWeightManager;

class KRTForYouRecommendationMediator {
public:
    // A score from 0 to 1: the source's weight times the recency of the last sighting, lowered
    // for a site's front page and raised for several matching topics and a visit in the last
    // 180 days. Pure but for the current time.
    static double scoreForRecommendation(const KRTForYouLinkRecommendation& recommendation, const KRTForYouDataSourceWeightManager& weightManager,
                                         const std::map<std::string, outside::Date>& simplifiedURLStringToLastVisitedDateMap);
    // The final list of one retrieval: recently visited pages out (unless suppressed), one per
    // page, stale ones out, best first, three per source and ten in all.
    static void _rankRecommendationsInPlace(std::vector<KRTForYouLinkRecommendationPtr>& recommendations, const std::shared_ptr<KRTHistory>& history,
                                            const KRTForYouDataSourceWeightManager& weightManager, bool suppressHistoryDeduplication);
    // Analytics titles; "unspecified" outside the enumerations.
    static std::string _titleForRecommendationSource(KRTForYouLinkRecommendationSource source);
    static std::string _titleForRecommendationTopicSource(KRTForYouTopicSource source);
};
