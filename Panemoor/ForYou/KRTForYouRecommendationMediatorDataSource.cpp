/*
 * Asks for every topic at once, folds the answers into one list keyed by page URL, and delivers it
 * on the main queue when the last topic has answered. A dispatch group counts the outstanding
 * answers, and a heap-held merge record, shared by the callbacks, collects pages under its own
 * lock. The posting methods announce changes to observers. The performance interval is begun by a
 * separate call and ended by the per-topic answers, both using an identifier made from the
 * object's address.
 */
#include "Panemoor/ForYou/KRTForYouRecommendationMediatorDataSource.h"

#include <map>
#include <mutex>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Panemoor/ForYou/KRTForYouTopic.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

namespace {


// The mutex guards both members. A page enters order exactly when it enters byPage, so order has
// no duplicates and keeps first-arrival order, which the map, sorted by URL, would lose.
struct Merge {
    std::mutex mutex;
    std::map<std::string, KRTForYouLinkRecommendationPtr> byPage;
    std::vector<std::string> order;
};

}  // namespace

void KRTForYouRecommendationMediatorDataSource::recommendationsWithTopics(std::vector<KRTForYouTopic> topics,
                                                                         std::function<void(Recommendations)> completion) {
    auto group = outside::dispatch::Group::make();
    auto merge = std::make_shared<Merge>();
    const auto identifier = intervalIdentifier();
    for (const auto& topic : topics) {
        // Entering comes before asking because an answer may come before the call returns, as the
        // base's does. Each topic must be answered exactly once: a missing answer would hold the
        // merged list back forever.
        group->enter();
        retrieveRecommendationsMatchingTopic(topic, [group, merge, identifier](std::optional<Recommendations> answer) {
            if (answer && !answer->empty()) {
                std::lock_guard lock(merge->mutex);
                for (auto& recommendation : *answer) {
                    const auto& page = recommendation->pageURL().absoluteString();
                    if (auto it = merge->byPage.find(page); it != merge->byPage.end()) {
                        // The first recommendation for a page stays, and a later one adds only its
                        // queries; its title and other fields are dropped.
                        it->second->addOriginalQueries(recommendation->originalQueries());
                    } else {
                        merge->order.push_back(page);
                        merge->byPage.emplace(page, std::move(recommendation));
                    }
                }
            }
            foryou::startPageLog().signpostIntervalEnd(identifier, foryou::kRetrieveRecommendationsInterval, foryou::kRetrieveRecommendationsEndMessage);
            group->leave();
        });
    }
    // With no topics the group is already empty, so an empty list is still delivered through the
    // main queue.
    group->notify(outside::dispatch::Queue::main(), [merge, completion] {
        std::lock_guard lock(merge->mutex);
        if (!completion) return;
        Recommendations merged;
        merged.reserve(merge->order.size());
        for (const auto& page : merge->order) merged.push_back(merge->byPage[page]);
        completion(std::move(merged));
    });
}

void KRTForYouRecommendationMediatorDataSource::retrieveRecommendationsMatchingTopic(const KRTForYouTopic&,
                                                                                    std::function<void(std::optional<Recommendations>)> completion) {
    if (completion) completion(std::nullopt);
}

void KRTForYouRecommendationMediatorDataSource::notifyContentsDidChangeFromSource(KRTForYouLinkRecommendationSource source) {
    outside::NotificationCenter::defaultCenter().post(
        KRTForYouRecommendationMediatorContentDidChangeNotification, this,
        {{KRTForYouRecommendationMediatorContentDidChangeSourceKey, outside::Value(static_cast<std::uint64_t>(source))}});
}

void KRTForYouRecommendationMediatorDataSource::notifyImageWasUpdatedForRecommendation(const KRTForYouLinkRecommendationPtr& recommendation) {
    outside::Notification notification{KRTForYouRecommendationMediatorDidUpdateImageForItemNotification, this};
    // The shared pointer itself travels in the notification, so observers get the same
    // recommendation object and not a description of it.
    notification.objects.emplace(KRTForYouRecommendationMediatorRecommendationKey, recommendation);
    outside::NotificationCenter::defaultCenter().post(std::move(notification));
}

void KRTForYouRecommendationMediatorDataSource::emitStartRetrievingRecommendationsPerformanceMarker() {
    foryou::startPageLog().signpostIntervalBegin(intervalIdentifier(), foryou::kRetrieveRecommendationsInterval, "{}", {outside::log::Pub(className())});
}
