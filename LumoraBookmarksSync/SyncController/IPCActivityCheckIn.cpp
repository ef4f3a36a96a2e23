#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"

#include <map>
#include <mutex>
#include <utility>

#include "Outside/IPC/Transaction.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"

using outside::dispatch::Queue;
using outside::ipc::Activity;
using outside::ipc::ActivityCriteria;
using outside::ipc::ActivityState;
using outside::log::Pub;

namespace {

// The runs in progress, by scheduler and identifier. Checking an activity in again while it
// runs would start its check-in over and leave the run unable to end: its completion could no
// longer mark it done or deferred, and the scheduler would never run it again.
struct IPCActivityRuns {
    std::mutex mutex;
    std::map<std::pair<const void*, std::string>, std::weak_ptr<Activity>> running;

    static IPCActivityRuns& shared() {
        static IPCActivityRuns* runs = new IPCActivityRuns;
        return *runs;
    }
    std::shared_ptr<Activity> find(const void* scheduler, const std::string& identifier) {
        std::lock_guard lock(mutex);
        auto it = running.find({scheduler, identifier});
        return it == running.end() ? nullptr : it->second.lock();
    }
    void set(const void* scheduler, const std::string& identifier, const std::shared_ptr<Activity>& activity) {
        std::lock_guard lock(mutex);
        if (activity) {
            running[{scheduler, identifier}] = activity;
        } else {
            running.erase({scheduler, identifier});
        }
    }
};

}  // namespace

ActivityCriteria lumora_networkActivityCriteria(std::chrono::seconds delay, const char* priority) {
    ActivityCriteria criteria;
    criteria.delay = std::max(delay, std::chrono::seconds(0));
    criteria.requiresNetwork = true;
    criteria.networkTransferDirection = "bidirectional";
    criteria.allowBattery = true;
    criteria.priority = priority;
    return criteria;
}

void lumora_checkInIPCActivity(outside::ipc::ActivityScheduler& scheduler, const outside::dispatch::QueuePtr& checkInQueue,
                               const std::string& identifier, const ActivityCriteria& criteria, bool registerIfNeeded,
                               IPCActivityPerformBlock perform) {
    lumora_cloudBookmarksLog().info("Checking In ipc activity with identifier {}", {Pub(identifier)});
    auto* schedulerPtr = &scheduler;
    if (auto run = IPCActivityRuns::shared().find(schedulerPtr, identifier)) {
        const auto state = run->state();
        if (state == ActivityState::Run || state == ActivityState::Continue) {
            // Mended: checking a running activity in again would start its check-in over under the
            // run, whose completion could then no longer mark it done or deferred, and the
            // scheduler would never run it again (the work lost for good). The run carries on, and
            // the new criteria are for its next run, if it has one.
            lumora_cloudBookmarksLog().info("The ipc activity with identifier {} is running; it carries on", {Pub(identifier)});
            if (scheduler.registeredCriteria(identifier) || registerIfNeeded) run->setCriteria(criteria);
            return;
        }
    }
    // The wait for the handler's check-in step: the check-in queue starts nothing else until
    // the handler has checked in, or for at most 10 seconds. The queue is held rather than its
    // thread, so that the wait holds under the virtual clock of the tests as well.
    struct CheckInWait {
        std::mutex mutex;
        outside::dispatch::QueuePtr queue;
        void signal() {
            outside::dispatch::QueuePtr held;
            {
                std::lock_guard lock(mutex);
                held = std::move(queue);
            }
            if (held) held->resume();
        }
    };
    auto wait = std::make_shared<CheckInWait>();
    wait->queue = checkInQueue;
    checkInQueue->suspend();
    Queue::global()->after(std::chrono::seconds(10), [wait] { wait->signal(); });
    // The handler runs on the scheduler's own queue.
    scheduler.registerActivity(identifier, nullptr, [=](const std::shared_ptr<Activity>& activity) {
        if (activity->state() == ActivityState::CheckIn) {
            lumora_cloudBookmarksLog().info("Checked In ipc activity with identifier {}", {Pub(identifier)});
            if (activity->criteria()) {
                lumora_cloudBookmarksLog().info("An activity with identifier {} is already scheduled", {Pub(identifier)});
                activity->setCriteria(criteria);
            } else if (registerIfNeeded) {
                lumora_cloudBookmarksLog().info("No prior {} activity was found. Registering a new one", {Pub(identifier)});
                activity->setCriteria(criteria);
            } else {
                lumora_cloudBookmarksLog().info("No prior {} activity was found and registration is not requested", {Pub(identifier)});
            }
            wait->signal();
            return;
        }
        if (activity->state() != ActivityState::Run) return;
        std::weak_ptr<Activity> weakActivity = activity;
        activity->setDeferralHandler([identifier, weakActivity] {
            lumora_cloudBookmarksLog().info("Deferred ipc activity with identifier {}", {Pub(identifier)});
            if (auto a = weakActivity.lock()) a->setState(ActivityState::Defer);
        });
        if (!activity->setState(ActivityState::Continue)) {
            activity->setDeferralHandler(nullptr);
            activity->setState(ActivityState::Defer);
            return;
        }
        auto transaction = outside::ipc::Transaction::begin();
        IPCActivityRuns::shared().set(schedulerPtr, identifier, activity);
        IPCActivityCompletion completion = [=](bool finished, bool keepRegistered) {
            checkInQueue->async([=] {
                if (IPCActivityRuns::shared().find(schedulerPtr, identifier) == activity) IPCActivityRuns::shared().set(schedulerPtr, identifier, nullptr);
                if (keepRegistered) {
                    activity->setState(finished ? ActivityState::Done : ActivityState::Defer);
                } else {
                    activity->setState(ActivityState::Done);
                    schedulerPtr->unregisterActivity(identifier);
                }
                activity->setDeferralHandler(nullptr);
                (void)transaction;
            });
        };
        perform(activity, completion);
    });
}

const outside::dispatch::QueuePtr& lumora_activityCheckInQueue() {
    static const outside::dispatch::QueuePtr queue = outside::dispatch::Queue::makeSerial("com.zantic.LumoraBookmarksSyncAgent.ActivityCheckInQueue");
    return queue;
}
