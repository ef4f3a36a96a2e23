// The tab collection's maintenance, about once a day while the machine is idle, as a
// background activity ("….TabCollectionMaintenance"); its delegate, the tab group manager,
// hears when it ran (and schedules a sync). The collection's sync lock keeps it apart from the
// collection's other users; a collection whose file does not exist is left alone.
//
// Runs on its own serial queue; the delegate is called there.
#pragma once

#include <memory>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/IPC/ActivityScheduler.h"

class CloudTabGroupMaintenanceActivity;

class CloudTabGroupMaintenanceActivityDelegate {
public:
    virtual ~CloudTabGroupMaintenanceActivityDelegate() = default;
    virtual void tabGroupMaintenanceActivityDidFinish(CloudTabGroupMaintenanceActivity& activity) = 0;
};

class CloudTabGroupMaintenanceActivity : public std::enable_shared_from_this<CloudTabGroupMaintenanceActivity> {
public:
    static constexpr const char* kIdentifier = "com.zantic.LumoraBookmarksSyncAgent.IPC.TabCollectionMaintenance";
    static constexpr const char* kDisplayName = "Tab Collection Maintenance";

    static std::shared_ptr<CloudTabGroupMaintenanceActivity> make(QNCollectionConfiguration configuration);
    // The criteria set when no earlier registration left any: repeating daily, maintenance
    // priority, not on battery, no network needed, only while the screen sleeps, 4 hours'
    // delay, 8 hours' grace.
    static outside::ipc::ActivityCriteria criteria();

    const QNCollectionConfiguration& configuration() const { return configuration_; }
    void setDelegate(std::weak_ptr<CloudTabGroupMaintenanceActivityDelegate> delegate) { delegate_ = std::move(delegate); }
    // Checks in with `scheduler` (which must outlive the activity).
    void registerActivity(outside::ipc::ActivityScheduler& scheduler);

private:
    explicit CloudTabGroupMaintenanceActivity(QNCollectionConfiguration configuration);
    void performMaintenance(const std::shared_ptr<outside::ipc::Activity>& activity);

    const QNCollectionConfiguration configuration_;
    const outside::dispatch::QueuePtr internalQueue_;
    std::weak_ptr<CloudTabGroupMaintenanceActivityDelegate> delegate_;
};
