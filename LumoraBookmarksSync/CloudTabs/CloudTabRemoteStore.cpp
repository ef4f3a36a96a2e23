#include "LumoraBookmarksSync/CloudTabs/CloudTabRemoteStore.h"

#include "LumoraBookmarksSync/CloudTabs/CloudTabRecords.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"

CloudTabRemoteStore::CloudTabRemoteStore(std::shared_ptr<QSContainer> container)
    : SkyledgerZoneRemoteStore(container, Zone{cloudTabsRecordZoneID(), &lumora_cloudTabsLog(), "CloudTabs",
                                               "com.zantic.Lumora.CloudBookmarks.CloudBookmarkStore.CloudTabRemoteStore", "*** Failed to instantiate Skyledger database!",
                                               // A device's tabs are its own: a save sends what changed and overwrites the server's
                                               // values, whether or not the cache still knows the server's change tag.
                                               QSRecordSavePolicy::ChangedKeys, "com.zantic.Lumora.CloudBookmarks.CloudTabRemoteStore.CloudTabRemoteStore"}),
      usesMorwenContainer_(container && container->containerIdentifier() == KRTCloudTabMorwenContainerIdentifier) {}

std::shared_ptr<CloudTabRemoteStore> CloudTabRemoteStore::initWithContainer(std::shared_ptr<QSContainer> container) {
    return std::shared_ptr<CloudTabRemoteStore>(new CloudTabRemoteStore(std::move(container)));
}

const QSRecordZoneID& CloudTabRemoteStore::cloudTabsRecordZoneID() {
    static const QSRecordZoneID id("CloudTabs");
    return id;
}
