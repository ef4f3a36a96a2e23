// The scoring and ranking class methods of the mediator, and the removal they go through.
#include "Panemoor/ForYou/KRTForYouRanking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Outside/Velloway/ForYou/URLForYouExtras.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Panemoor/ForYou/KRTForYouDataSourceWeightManager.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediator.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using outside::log::Pub;

namespace {

// Scales down the score of a page that is the top level of its site.
constexpr double kTopLevelPageFactor = 0.75;
constexpr double kBoost = 1.1;
constexpr double kVisitWindow = 15552000;  // 180 days
// Age at which recency is exactly one half: 2160 hours, or 90 days.
constexpr double kRecencyMidpointHours = 2160;
constexpr double kRecencyScaleHours = 432;
// Equals the recency formula's value at 4320 hours (180 days), so an item without a real last-seen
// date scores like one that old.
constexpr double kDistantPastRecency = 0.006692850924284732;
constexpr double kStaleThreshold = 0.00675977943352758;
constexpr std::size_t kPerSourceLimit = 3;
constexpr std::size_t kListLimit = 10;

}  // namespace

void removeLinkRecommendationsPassingTestWithReductionReason(std::vector<KRTForYouLinkRecommendationPtr>& recommendations,
                                                             const std::string& reason,
                                                             const std::function<bool(const KRTForYouLinkRecommendationPtr&)>& test) {
    // The size is taken first because the removal changes the vector in place; an unchanged size
    // means nothing to log.
    const auto before = recommendations.size();
    std::erase_if(recommendations, test);
    if (recommendations.size() == before) return;
    foryou::intelligenceLog().info("Number of allowed recommendations reduced from {} to {} after removing {}.",
                                   {Pub(before), Pub(recommendations.size()), Pub(reason)});
}

// Multiplies source weight, recency and the boosts, then caps the product at 1. The clock is read
// on each call, so scores of one ranking pass differ slightly in their "now".
double KRTForYouRecommendationMediator::scoreForRecommendation(const KRTForYouLinkRecommendation& recommendation,
                                                               const KRTForYouDataSourceWeightManager& weightManager,
                                                               const std::map<std::string, outside::Date>& simplifiedURLStringToLastVisitedDateMap) {
    const double weight = weightManager.weightForSource(recommendation.source());
    const auto now = outside::dispatch::wallNow();
    const auto seen = recommendation.lastSeenDate();

    double multiplier = lumora_isTopLevelURL(recommendation.pageURL()) ? kTopLevelPageFactor : 1.0;
    const auto queries = recommendation.originalQueries().size();
    // The first query earns nothing and each further one multiplies by 1.1: three queries give 1.1
    // squared, or 1.21.
    if (queries >= 2) multiplier *= std::pow(kBoost, static_cast<double>(queries - 1));
    if (const auto simplified = recommendation.simplifiedURLString(); !simplified.empty()) {
        // An empty map, as when history de-duplication is suppressed, simply gives no visit boost.
        if (auto it = simplifiedURLStringToLastVisitedDateMap.find(simplified); it != simplifiedURLStringToLastVisitedDateMap.end()) {
            const auto visited = it->second;
            if (visited.secondsSinceReferenceDate != 0 && now.secondsSince(visited) < kVisitWindow) multiplier *= kBoost;
        }
    }

    double recency = kDistantPastRecency;
    if (seen != foryou::kDistantPast) {
        const double hours = now.secondsSince(seen) / 3600;
        // A falling logistic curve over age in hours: about 0.993 for a link seen just now, 0.5 at
        // 90 days and 0.0067 at 180 days.
        recency = 1 - 1 / (std::exp((hours - kRecencyMidpointHours) / -kRecencyScaleHours) + 1);
    }
    // A fresh link with one 1.1 boost would reach about 1.09 and is cut to 1, so strong items can
    // tie.
    return std::min(weight * recency * multiplier, 1.0);
}

// The steps build on each other: drop recently visited pages, merge duplicates, score, drop stale
// items, sort, limit each source, then limit the list. The source limit must follow the sort, or
// it would keep the first met instead of the best.
void KRTForYouRecommendationMediator::_rankRecommendationsInPlace(std::vector<KRTForYouLinkRecommendationPtr>& recommendations,
                                                                  const std::shared_ptr<KRTHistory>& history,
                                                                  const KRTForYouDataSourceWeightManager& weightManager,
                                                                  bool suppressHistoryDeduplication) {
    if (recommendations.empty()) return;

    std::map<std::string, outside::Date> visits;
    if (!suppressHistoryDeduplication) {
        for (const auto& recommendation : recommendations) {
            // Seeds every page with the distant past, so a page with no dated history item is
            // neither treated as recently visited nor absent from the map.
            if (auto simplified = recommendation->simplifiedURLString(); !simplified.empty()) visits.emplace(simplified, foryou::kDistantPast);
        }
        if (history) {
            // Only the dates of pages among the recommendations are kept.
            history->enumerateItemsUsingBlock([&](const std::shared_ptr<KRTHistoryItem>& item, bool&) {
                auto visited = item->lastVisitedDate();
                if (!visited || visited->secondsSinceReferenceDate == 0) return;
                if (auto it = visits.find(lumora_simplifiedURLStringForDeduping(item->url())); it != visits.end()) it->second = *visited;
            });
        }
        const auto now = outside::dispatch::wallNow();
        removeLinkRecommendationsPassingTestWithReductionReason(recommendations, "recently visited items", [&](const auto& recommendation) {
            // A recommendation whose simplified address is empty was never seeded, so it passes
            // this test.
            auto it = visits.find(recommendation->simplifiedURLString());
            return it != visits.end() && now.secondsSince(it->second) < KRTForYouRelevancyThresholdInSeconds;
        });
    }
    // With one recommendation left there is nothing to order: it is returned without a score being
    // computed or cached and without the stale test.
    if (recommendations.size() < 2) return;

    // One per page, the one seen last (the first of equals); pages in the order first met.
    std::vector<KRTForYouLinkRecommendationPtr> pages;
    // Maps a full page address to its slot in the list, so a later sighting replaces the earlier
    // one in place. This is stricter than the simplified address used for history.
    std::map<std::string, std::size_t> pageIndex;
    for (const auto& recommendation : recommendations) {
        auto [it, added] = pageIndex.emplace(recommendation->pageURL().absoluteString(), pages.size());
        if (added) {
            pages.push_back(recommendation);
        } else if (recommendation->lastSeenDate() > pages[it->second]->lastSeenDate()) {
            pages[it->second] = recommendation;
        }
    }
    recommendations = std::move(pages);

    // Scores are computed once and looked up afterwards, so the sort compares fixed numbers
    // although the clock moves. The raw pointers serve only as keys while the vector owns the
    // objects.
    std::map<const KRTForYouLinkRecommendation*, double> scores;
    for (const auto& recommendation : recommendations) scores[recommendation.get()] = scoreForRecommendation(*recommendation, weightManager, visits);
    removeLinkRecommendationsPassingTestWithReductionReason(recommendations, "old items",
                                                            [&](const auto& recommendation) { return scores[recommendation.get()] < kStaleThreshold; });
    // Runs after the stale removal, so only the survivors get a new cached score.
    for (const auto& recommendation : recommendations) recommendation->setCachedScore(scores[recommendation.get()]);

    // Highest score first; the stable sort leaves ties, such as several scores capped at 1, in the
    // order they had.
    std::stable_sort(recommendations.begin(), recommendations.end(),
                     [&](const auto& a, const auto& b) { return scores[a.get()] > scores[b.get()]; });

    // Captured by reference on purpose: the removal copies its test, and all copies must share
    // these counts. Walking the sorted list from the front, the fourth item of a source is the
    // first to go.
    std::array<std::size_t, 8> perSource{};
    removeLinkRecommendationsPassingTestWithReductionReason(recommendations, "less relevant items for each data source", [&](const auto& recommendation) {
        const auto source = static_cast<std::size_t>(recommendation->source());
        // Sources are the eight values; anything else counts with the first.
        return ++perSource[source < perSource.size() ? source : 0] > kPerSourceLimit;
    });

    if (recommendations.size() > kListLimit) {
        foryou::intelligenceLog().info("End up having {} recommendations. Keep the top {}", {Pub(recommendations.size()), Pub(kListLimit)});
        recommendations.resize(kListLimit);
    }
}

std::string KRTForYouRecommendationMediator::_titleForRecommendationSource(KRTForYouLinkRecommendationSource source) {
    static constexpr const char* kTitles[] = {"Bookmarks", "Reading List", "Lumora Suggestions", "Relaywise", "Nimbra Tabs",
                                              "Found In (Messages)", "Found In (Calendar)", "Found In (Reminders)"};
    const auto value = static_cast<std::uint64_t>(source);
    return value < std::size(kTitles) ? kTitles[value] : "unspecified";
}

std::string KRTForYouRecommendationMediator::_titleForRecommendationTopicSource(KRTForYouTopicSource source) {
    static constexpr const char* kTitles[] = {"None", "Ambrel", "Orrinth", "Vessary", "Blended"};
    const auto value = static_cast<std::uint64_t>(source);
    return value < std::size(kTitles) ? kTitles[value] : "unspecified";
}
