// The controller's answers to the tab group sync manager: the calling connection's
// entitlement, the end-to-end and account terms gates and the sync requests, which go to the
// controller's tab group sync runs.
//
// The entitlement is that of the connection whose call is being handled on this thread: the
// connection layer marks it around each forwarded call (CallerScope); outside such a call there
// is no calling connection and the answer is false.
#pragma once

#include <memory>

#include "LumoraBookmarksSync/CloudTabs/TabGroupSyncRuns.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"

class LumoraTabGroupSyncManagerDelegate final : public CloudTabGroupSyncManagerDelegate {
public:
    explicit LumoraTabGroupSyncManagerDelegate(std::weak_ptr<TabGroupSyncRuns> runs) : runs_(std::move(runs)) {}

    // While one exists on a thread, the calls made there come from a connection with (or
    // without) the sensitive-operation entitlement.
    class CallerScope {
    public:
        explicit CallerScope(bool entitled);
        ~CallerScope();
        CallerScope(const CallerScope&) = delete;
        CallerScope& operator=(const CallerScope&) = delete;

    private:
        int previous_;
    };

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
};
