// The controller's answers to the tab group sync manager: the calling connection's
// entitlement, which the controller's own check answers (false outside a connection's call),
// the end-to-end and account terms gates and the sync requests, which go to the controller's
// tab group sync runs.
#pragma once

#include <memory>

#include "LumoraBookmarksSync/CloudTabs/TabGroupSyncRuns.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"

class LumoraSyncController;

class LumoraTabGroupSyncManagerDelegate final : public CloudTabGroupSyncManagerDelegate {
public:
    LumoraTabGroupSyncManagerDelegate(std::weak_ptr<TabGroupSyncRuns> runs, std::weak_ptr<const LumoraSyncController> controller)
        : runs_(std::move(runs)), controller_(std::move(controller)) {}

    bool hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override;
    bool isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override;
    bool areAccountTermsVerifiedForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override;
    bool answersUserDidUpdateCloudTabGroupSyncManagerDatabase() const override { return true; }
    void userDidUpdateCloudTabGroupSyncManagerDatabase(CloudTabGroupSyncManager&) override;
    void cloudTabGroupSyncManagerDidFindChangesToRecordZonesWithIDs(CloudTabGroupSyncManager&, const std::set<QSRecordZoneID>& zoneIDs) override;
    void cloudTabGroupSyncManagerDidReceiveUnsyncedVaultringError(CloudTabGroupSyncManager&) override;
    void cloudTabGroupSyncManagerPCSIdentitiesDidChange(CloudTabGroupSyncManager&) override;

private:
    std::weak_ptr<TabGroupSyncRuns> runs_;
    std::weak_ptr<const LumoraSyncController> controller_;
};
