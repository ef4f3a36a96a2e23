/*
 * Registers a repeating system activity and, when it runs, maintains the tab collection's database
 * under the sync lock. Check-in supplies the schedule; a run is first marked as continuing and
 * then handed to the serial queue, where the work ends by marking the activity done. The delegate
 * hears only of runs that got as far as the maintenance itself.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupMaintenanceActivity.h"

#include <cstdio>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "Outside/Folioset/TabCollection/QNTabCollection.h"
#include "Outside/IPC/Transaction.h"

using outside::ipc::Activity;
using outside::ipc::ActivityState;
using outside::log::Pub;

// Creates the object inside a shared pointer, which registration depends on: without one, the weak
// reference it takes would be empty and no run would do any work.
std::shared_ptr<CloudTabGroupMaintenanceActivity> CloudTabGroupMaintenanceActivity::make(QNCollectionConfiguration configuration) {
    return std::shared_ptr<CloudTabGroupMaintenanceActivity>(new CloudTabGroupMaintenanceActivity(std::move(configuration)));
}

namespace {

// The object's address keeps the labels of instances that live at the same time distinct.
std::string queueLabel(const void* object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("com.zantic.LumoraBookmarksSyncAgent.CloudTabGroupMaintenanceActivity.") + address;
}

}  // namespace

CloudTabGroupMaintenanceActivity::CloudTabGroupMaintenanceActivity(QNCollectionConfiguration configuration)
    : configuration_(std::move(configuration)), internalQueue_(outside::dispatch::Queue::makeSerial(queueLabel(this), outside::dispatch::QoS::Utility)) {}

outside::ipc::ActivityCriteria CloudTabGroupMaintenanceActivity::criteria() {
    outside::ipc::ActivityCriteria criteria;
    criteria.repeating = true;
    criteria.priority = "maintenance";
    criteria.allowBattery = false;
    criteria.requiresNetwork = false;
    criteria.requiresScreenSleep = true;
    criteria.interval = std::chrono::hours(24);
    criteria.delay = std::chrono::hours(4);
    criteria.gracePeriod = std::chrono::hours(8);
    return criteria;
}

void CloudTabGroupMaintenanceActivity::registerActivity(outside::ipc::ActivityScheduler& scheduler) {
    // The handler holds this object weakly, so being registered does not keep it alive. The
    // scheduler is captured by reference and must outlive the handler.
    scheduler.registerActivity(kIdentifier, internalQueue_, [weak = weak_from_this(), &scheduler](const std::shared_ptr<Activity>& activity) {
        auto& log = lumora_tabGroupsLog();
        switch (activity->state()) {
            case ActivityState::CheckIn:
                log.notice("Checked in {} activity", {Pub(kDisplayName)});
                // Criteria are set only when neither the scheduler nor the activity has some
                // already. Edited values in criteria() therefore do not replace a schedule that is
                // still registered.
                if (!scheduler.registeredCriteria(kIdentifier) && !activity->criteria()) {
                    log.notice("No prior {} activity was found. Registering a new one", {Pub(kDisplayName)});
                    activity->setCriteria(criteria());
                }
                return;
            case ActivityState::Run: {
                log.notice("Running {} activity", {Pub(kDisplayName)});
                // The work goes on after this handler returns, so the activity has to be in the
                // continuing state before anything is queued. If that is refused, the run is
                // deferred and nothing is started.
                if (!activity->setState(ActivityState::Continue)) {
                    log.error("Failed to set the activity state to 'Continue'. Deferring {} activity", {Pub(kDisplayName)});
                    activity->setState(ActivityState::Defer);
                    return;
                }
                auto self = weak.lock();
                if (!self) return;
                auto transaction = outside::ipc::Transaction::begin("Tab Collection Maintenance Transaction");
                // Nothing reads the transaction; capturing it keeps it alive until the queued
                // block is finished and released. The strong reference to the object does the same
                // for the members the work uses.
                self->internalQueue_->async([self, activity, transaction] { self->performMaintenance(activity); });
                return;
            }
            default:
                return;
        }
    });
}

void CloudTabGroupMaintenanceActivity::performMaintenance(const std::shared_ptr<Activity>& activity) {
    auto& log = lumora_tabGroupsLog();
    std::error_code ec;
    // The overload with an error code does not throw, so a path that cannot be examined is treated
    // like a missing database.
    if (!std::filesystem::exists(QNTabCollection::databasePathForConfiguration(configuration_), ec)) {
        log.info("Database for manager {} doesn't exist. Deferring {} activity", {Pub(configuration_.storeOwner()), Pub(kDisplayName)});
        activity->setState(ActivityState::Done);
        return;
    }
    auto collection = QNTabCollection::initWithConfiguration(configuration_, true);
    // The lock is tried only on a collection that opened, and a failure of either step ends the
    // run with nothing to unlock.
    if (!collection || !collection->lockSync()) {
        log.error("Failed to acquire the sync lock. Deferring {} activity", {Pub(kDisplayName)});
        activity->setState(ActivityState::Done);
        return;
    }
    log.notice("Performing {} activity", {Pub(kDisplayName)});
    collection->performMaintenance();
    // The lock is released before the activity is marked done and the delegate is called, so
    // neither step happens while this run still holds it.
    collection->unlockSync();
    activity->setState(ActivityState::Done);
    // The delegate is held weakly and may be gone by now; otherwise it is called on the internal
    // queue, before the queued block ends.
    if (auto delegate = delegate_.lock()) delegate->tabGroupMaintenanceActivityDidFinish(*this);
}
