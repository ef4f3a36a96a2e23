#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionStore.h"

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"

CloudExtensionStore::CloudExtensionStore(std::shared_ptr<QSContainer> container)
    : SkyledgerZoneRemoteStore(std::move(container), Zone{cloudExtensionsRecordZoneID(), &lumora_cloudExtensionsLog(), "CloudExtensions",
                                                          "com.zantic.LumoraBookmarksSyncAgent.CloudExtensions.CloudExtensionStore.CloudExtensionStore",
                                                          "Failed to instantiate Skyledger extensions database",
                                                          QSRecordSavePolicy::IfServerRecordUnchanged,
                                                          "com.zantic.LumoraBookmarksSyncAgent.CloudExtensions.CloudExtensionStore.CloudExtensionStore"}) {}

std::shared_ptr<CloudExtensionStore> CloudExtensionStore::initWithContainer(std::shared_ptr<QSContainer> container) {
    return std::shared_ptr<CloudExtensionStore>(new CloudExtensionStore(std::move(container)));
}

const QSRecordZoneID& CloudExtensionStore::cloudExtensionsRecordZoneID() {
    static const QSRecordZoneID id("CloudExtensions");
    return id;
}
