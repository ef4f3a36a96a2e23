// The For You data source of tabs open on the user's other devices: a tab whose title contains
// a topic's title becomes a recommendation ("Tab Opened on “device”"). The store is read on the
// main queue; matching runs on the source's serial queue
// "com.zantic.Lumora.KRTForYouCloudTabsDataSource.internalQueue", where answers are delivered.
#pragma once

#include <memory>
#include <mutex>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/ForYou/KRTCloudTabStore.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediatorDataSource.h"

class KRTForYouCloudTabsDataSource : public KRTForYouRecommendationMediatorDataSource {
public:
    explicit KRTForYouCloudTabsDataSource(std::shared_ptr<KRTCloudTabStore> tabStore) : tabsStore_(std::move(tabStore)) {}

    void retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic,
                                              std::function<void(std::optional<Recommendations>)> completion) override;
    std::string className() const override { return "KRTForYouCloudTabsDataSource"; }

    void _createInternalQueueIfNecessary();

private:
    const std::shared_ptr<KRTCloudTabStore> tabsStore_;
    std::mutex mutex_;
    outside::dispatch::QueuePtr internalQueue_;  // made on the first retrieval
};
