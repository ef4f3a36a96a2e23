#include "Panemoor/ForYou/KRTForYouCloudTabsDataSource.h"

#include "Panemoor/ForYou/KRTForYouTopic.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

void KRTForYouCloudTabsDataSource::_createInternalQueueIfNecessary() {
    foryou::serialQueueEnsuringExistence(mutex_, internalQueue_, "com.zantic.Lumora.KRTForYouCloudTabsDataSource.internalQueue");
}

void KRTForYouCloudTabsDataSource::retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic,
                                                                       std::function<void(std::optional<Recommendations>)> completion) {
    emitStartRetrievingRecommendationsPerformanceMarker();
    if (!completion) return;
    auto queue = foryou::serialQueueEnsuringExistence(mutex_, internalQueue_, "com.zantic.Lumora.KRTForYouCloudTabsDataSource.internalQueue");
    const std::string title = topic.title();
    const auto topicSource = topic.source();
    outside::dispatch::Queue::main()->async([store = _tabsStore, queue, title, topicSource, completion] {
        auto devices = store ? store->syncedCloudTabDevices() : std::vector<KRTCloudTabProviderPtr>{};
        queue->async([devices = std::move(devices), title, topicSource, completion] {
            Recommendations found;
            for (const auto& device : devices) {
                for (const auto& tab : device->tabs()) {
                    const std::string tabTitle = tab->title().value_or(std::string());
                    if (!foryou::containsText(tabTitle, title, false)) continue;
                    auto recommendation = std::make_shared<KRTForYouLinkRecommendation>(
                        tabTitle, tab->url(), foryou::kDistantPast, KRTForYouLinkRecommendationSource::KRTForYouLinkRecommendationSourceNimbraTabs,
                        topicSource);
                    recommendation->addOriginalQueries({title});
                    recommendation->setFootnote(foryou::localizedFormat("Tab Opened on “%@”", "Tab Opened on “%@”", device->disambiguatedName()));
                    found.push_back(std::move(recommendation));
                }
            }
            completion(std::move(found));
        });
    });
}
