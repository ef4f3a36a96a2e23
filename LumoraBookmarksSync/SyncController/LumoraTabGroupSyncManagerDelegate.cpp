#include "LumoraBookmarksSync/SyncController/LumoraTabGroupSyncManagerDelegate.h"

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"

namespace {

// -1: no connection's call is being handled on this thread; 0 or 1: its entitlement.
thread_local int callerEntitlement = -1;

}  // namespace

LumoraTabGroupSyncManagerDelegate::CallerScope::CallerScope(bool entitled) : previous_(callerEntitlement) { callerEntitlement = entitled ? 1 : 0; }

LumoraTabGroupSyncManagerDelegate::CallerScope::~CallerScope() { callerEntitlement = previous_; }

bool LumoraTabGroupSyncManagerDelegate::hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) {
    if (callerEntitlement == 1) return true;
    lumora_tabGroupsLog().error(callerEntitlement == 0 ? "The calling connection lacks the entitlement for sensitive operations"
                                                       : "No calling connection to check the entitlement for sensitive operations of");
    return false;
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
