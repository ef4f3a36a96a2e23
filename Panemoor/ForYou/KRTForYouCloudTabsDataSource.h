// The For You data source of tabs open on the user's other devices (those of one browser
// profile in the device provider): a tab whose title contains a topic's title becomes a
// recommendation ("Tab Opened on “device”"). The devices are read on the main queue; matching runs on the source's serial queue
// "com.zantic.Lumora.KRTForYouCloudTabsDataSource.internalQueue", where answers are delivered.
#pragma once

#include <memory>
#include <mutex>

#include "Outside/Dispatch/Queue.h"
#include <string>

#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediatorDataSource.h"

class KRTForYouCloudTabsDataSource : public KRTForYouRecommendationMediatorDataSource {
public:
    KRTForYouCloudTabsDataSource(std::shared_ptr<KRTCloudTabDeviceProvider> deviceProvider, std::string profileIdentifier)
        : deviceProvider_(std::move(deviceProvider)), profileIdentifier_(std::move(profileIdentifier)) {}

    void retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic,
                                              std::function<void(std::optional<Recommendations>)> completion) override;
    std::string className() const override { return "KRTForYouCloudTabsDataSource"; }

    void _createInternalQueueIfNecessary();

private:
    const std::shared_ptr<KRTCloudTabDeviceProvider> deviceProvider_;
    const std::string profileIdentifier_;
    std::mutex mutex_;
    outside::dispatch::QueuePtr internalQueue_;  // made on the first retrieval
};
