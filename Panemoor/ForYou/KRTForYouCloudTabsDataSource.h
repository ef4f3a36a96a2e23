// The For You data source of tabs open on the user's other devices (those of its cloud tabs
// store): a tab whose title contains a topic's title becomes a
// recommendation ("Tab Opened on “device”"). The devices are read on the main queue; matching runs on the source's serial queue
// "com.zantic.Lumora.KRTForYouCloudTabsDataSource.internalQueue", where answers are delivered.
#pragma once

#include <memory>
#include <mutex>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/CloudTabs/KRTCloudTabStore.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediatorDataSource.h"

class KRTForYouCloudTabsDataSource : public KRTForYouRecommendationMediatorDataSource {
public:
    static std::shared_ptr<KRTForYouCloudTabsDataSource> initWithTabStore(std::shared_ptr<KRTCloudTabStore> tabsStore) {
        return std::shared_ptr<KRTForYouCloudTabsDataSource>(new KRTForYouCloudTabsDataSource(std::move(tabsStore)));
    }

    void retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic,
                                              std::function<void(std::optional<Recommendations>)> completion) override;
    std::string className() const override { return "KRTForYouCloudTabsDataSource"; }

    void _createInternalQueueIfNecessary();

private:
    explicit KRTForYouCloudTabsDataSource(std::shared_ptr<KRTCloudTabStore> tabsStore) : _tabsStore(std::move(tabsStore)) {}

    const std::shared_ptr<KRTCloudTabStore> _tabsStore;
    std::mutex mutex_;
    outside::dispatch::QueuePtr internalQueue_;  // made on the first retrieval
};
