/*
 * Turns the synced tabs of remote devices into recent items for one profile and prompts the store
 * to read them again. The setters and the observer callback end in ingest(), which hands this
 * provider to the store; the store then calls back into recentItems(), so the members must hold
 * the new state before ingest() runs. With no store set, ingest() does nothing, and registration
 * with a store does the first read.
 */
#include "Panemoor/StartPage/KRTRecentCloudTabsProvider.h"

#include "Outside/Desktop/DeviceTypeSymbols.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Panemoor/StartPage/KRTRecentsStore.h"

std::shared_ptr<KRTRecentCloudTabsProvider> KRTRecentCloudTabsProvider::initWithCloudTabDeviceProvider(
    const std::shared_ptr<KRTCloudTabDeviceProvider>& deviceProvider) {
    // The observer registration needs a shared pointer to the finished object, so it happens here
    // and not in the constructor.
    std::shared_ptr<KRTRecentCloudTabsProvider> provider(new KRTRecentCloudTabsProvider());
    provider->cloudTabDeviceProvider_ = deviceProvider;
    if (deviceProvider) deviceProvider->addCloudTabsObserver(provider);
    return provider;
}

KRTRecentItemSet KRTRecentCloudTabsProvider::recentItems() const {
    KRTRecentItemSet items;
    if (!activeProfileIdentifier_ || activeProfileIdentifier_->empty() || !cloudTabDeviceProvider_) return items;
    const bool withTopics = KRTFeatureAvailability::isTabClusteringSyncEnabled();
    for (const auto& device : cloudTabDeviceProvider_->syncedRemoteCloudTabDevicesForProfileWithIdentifier(*activeProfileIdentifier_)) {
        // Looked up once for each device and shared by the items of all its tabs.
        auto icon = deviceIconForIdentifier(device->deviceTypeIdentifier());
        for (const auto& tab : device->tabs()) {
            // The current time only fills the constructor's date argument; setDate below replaces
            // it with the tab's last viewed time.
            auto item = std::make_shared<KRTRecentItem>(tab->uuidString(), tab->url(), outside::dispatch::wallNow());
            item->setDevice(device);
            item->setCloudTab(tab);
            item->setTitle(tab->title());
            item->setIcon(icon);
            item->setDate(outside::Date{tab->lastViewedTime()});
            if (withTopics) item->setTopicTitle(tab->topicTitle());
            // Items with the same URL and tab identifier count as equal, so if two devices report
            // such a tab, the first one inserted stays.
            items.insert(std::move(item));
        }
    }
    return items;
}

void KRTRecentCloudTabsProvider::ingest() {
    if (auto store = recentsStore()) store->ingestRecentItemsFromProvider(*this);
}

void KRTRecentCloudTabsProvider::setCloudTabDeviceProvider(const std::shared_ptr<KRTCloudTabDeviceProvider>& deviceProvider) {
    if (deviceProvider == cloudTabDeviceProvider_) return;
    cloudTabDeviceProvider_ = deviceProvider;
    ingest();
}

void KRTRecentCloudTabsProvider::setActiveProfileIdentifier(const std::optional<std::string>& identifier) {
    // An unchanged identifier costs no rebuild. A change to none still ingests: recentItems() is
    // then empty, and the store drops this provider's items.
    if (identifier == activeProfileIdentifier_) return;
    activeProfileIdentifier_ = identifier;
    ingest();
}

void KRTRecentCloudTabsProvider::cloudTabDeviceProviderDidUpdateCloudTabsInProfileWithIdentifier(
    const std::shared_ptr<KRTCloudTabDeviceProvider>&, const std::string& profileIdentifier) {
    // An empty optional equals no string, so without an active profile every report is ignored.
    if (activeProfileIdentifier_ != profileIdentifier) return;
    ingest();
}

outside::imaging::ImagePtr KRTRecentCloudTabsProvider::deviceIconForIdentifier(const std::optional<std::string>& deviceTypeIdentifier) {
    if (!deviceTypeIdentifier || deviceTypeIdentifier->empty()) return nullptr;
    auto symbol = outside::desktop::symbolNameForDeviceType(*deviceTypeIdentifier);
    if (!symbol) return nullptr;
    // A symbol the library keeps internal has no public image: its internal one stands in.
    if (auto icon = outside::imaging::systemSymbolImage(*symbol)) return icon;
    return outside::imaging::systemSymbolImage(*symbol, outside::imaging::SymbolLookup::includingInternal);
}
