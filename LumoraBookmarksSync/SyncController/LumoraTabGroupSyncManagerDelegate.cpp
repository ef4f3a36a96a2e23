#include "LumoraBookmarksSync/SyncController/LumoraTabGroupSyncManagerDelegate.h"

#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"

bool LumoraTabGroupSyncManagerDelegate::hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) {
    auto controller = controller_.lock();
    return controller && controller->_hasEntitlementForSensitiveOperation();
}

bool LumoraTabGroupSyncManagerDelegate::isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) {
    auto runs = runs_.lock();
    return !runs || runs->isDeviceToDeviceEncryptionEnabled();
}

bool LumoraTabGroupSyncManagerDelegate::areAccountTermsVerifiedForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) {
    auto runs = runs_.lock();
    return !runs || runs->areAccountTermsVerified();
}

void LumoraTabGroupSyncManagerDelegate::userDidUpdateCloudTabGroupSyncManagerDatabase(CloudTabGroupSyncManager&) {
    if (auto runs = runs_.lock()) runs->userDidUpdateDatabase();
}

void LumoraTabGroupSyncManagerDelegate::cloudTabGroupSyncManagerDidFindChangesToRecordZonesWithIDs(CloudTabGroupSyncManager&,
                                                                                                  const std::set<QSRecordZoneID>& zoneIDs) {
    if (auto runs = runs_.lock()) runs->didFindChangesToRecordZonesWithIDs(zoneIDs);
}

void LumoraTabGroupSyncManagerDelegate::cloudTabGroupSyncManagerDidReceiveUnsyncedVaultringError(CloudTabGroupSyncManager&) {
    if (auto runs = runs_.lock()) runs->didReceiveUnsyncedVaultringError();
}

void LumoraTabGroupSyncManagerDelegate::cloudTabGroupSyncManagerPCSIdentitiesDidChange(CloudTabGroupSyncManager&) {
    if (auto runs = runs_.lock()) runs->pcsIdentitiesDidChange();
}
