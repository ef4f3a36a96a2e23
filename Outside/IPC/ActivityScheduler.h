// Background activities: named jobs the scheduler runs when their criteria are met (after a
// delay, every interval, only with the network), which persist their registration so that a
// later process of the same program can check in and carry on: the registration keeps when it
// was made and when the activity last ran, and the schedule counts from those on the wall clock.
//
// A program declares the schedule of each activity it ships, as a launch configuration would,
// with declareSchedule() before the activity checks in: a check-in that finds no registration
// of an earlier process takes the declared schedule and registers it, so the handler's check-in
// has nothing to do; a registration already there is kept. The declaration lives in the
// program itself, so it holds however the program was started.
//
// A handler registered for an identifier is called on its queue with the Activity: first in
// the CheckIn state (it may set or replace the criteria; without criteria nothing runs), then
// in the Run state each time the activity is due. In Run it sets Continue while its work goes
// on and Done or Defer when it ends; a handler that returns leaving the state at Run is done.
// Done ends a one-shot activity (its registration is removed) and schedules the next run of a
// repeating one; Defer runs it again later. shouldDefer() is true once the scheduler wants the
// running activity to stop (asked to, or the network it needs went away, or the screen it
// needed asleep woke up); the activity's deferral handler is called then.
//
// An activity that requires screen sleep runs only while the screen is asleep: the program's
// shared scheduler learns that from the login manager's idle hint for the user's display
// session (ScreenSleepSource.h). Where there is no such source (no system bus, no display
// session: nobody is in front of a screen), the screen counts as asleep, and so does it for a
// scheduler made directly until told otherwise with setScreenAsleep().
//
// Time is the dispatch clock, so tests drive activities with a TestScheduler. Thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

namespace outside::dispatch {
class Queue;
}

namespace outside::ipc {

enum class ActivityState : int { CheckIn = 0, Wait = 1, Run = 2, Defer = 3, Continue = 4, Done = 5 };

struct ActivityCriteria {
    std::chrono::seconds delay{0};
    std::optional<std::chrono::seconds> interval;  // set for repeating activities
    std::chrono::seconds gracePeriod{0};
    bool repeating = false;
    bool requiresNetwork = false;
    // Which way the activity moves data over the network: "" (unsaid), "download", "upload" or
    // "bidirectional". Kept with the criteria as the activity's own description; runs are gated
    // on the network being available (requiresNetwork), whichever way they move data.
    std::string networkTransferDirection;
    bool requiresScreenSleep = false;
    bool allowBattery = true;
    std::string priority = "utility";  // "utility" or "maintenance"

    Value toValue() const;
    static std::optional<ActivityCriteria> fromValue(const Value& value);
    friend bool operator==(const ActivityCriteria&, const ActivityCriteria&) = default;
};

class ActivityScheduler;
struct ActivitySchedulerEntry;

class Activity {
public:
    const std::string& identifier() const { return identifier_; }
    ActivityState state() const;
    // False when the transition is not allowed (e.g. Continue outside a run).
    bool setState(ActivityState state);
    bool shouldDefer() const;
    std::optional<ActivityCriteria> criteria() const;
    void setCriteria(ActivityCriteria criteria);
    // Called (on the activity's queue) when the scheduler asks a running activity to defer.
    void setDeferralHandler(std::function<void()> handler);

    struct Impl;
    explicit Activity(std::shared_ptr<Impl> impl);
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
    std::string identifier_;
};

class ActivityScheduler {
public:
    using Handler = std::function<void(const std::shared_ptr<Activity>&)>;

    // The program's scheduler; registrations persist in
    // $XDG_DATA_HOME/lumora/activities/<program>.json.
    static ActivityScheduler& shared();
    explicit ActivityScheduler(std::filesystem::path storePath);
    ~ActivityScheduler();

    // The schedule `identifier` takes at a check-in that finds nothing registered (replacing an
    // earlier declaration).
    void declareSchedule(std::string identifier, ActivityCriteria criteria);
    // `criteria` null is the check-in marker: keep what an earlier process registered, else
    // take the declared schedule.
    void registerActivity(std::string identifier, std::shared_ptr<dispatch::Queue> queue, Handler handler,
                          std::optional<ActivityCriteria> criteria = std::nullopt);
    void unregisterActivity(const std::string& identifier);
    std::optional<ActivityCriteria> registeredCriteria(const std::string& identifier) const;

    void setNetworkAvailable(bool available);
    void setScreenAsleep(bool asleep);
    // Asks the running activity `identifier` to defer.
    void requestDeferral(const std::string& identifier);

    struct Impl;

private:
    // A condition changed (`change` runs under the lock): `sort` tells for each activity whether
    // it must defer now (it runs and needs what went) and whether it may run now (it waited for
    // what came).
    using ConditionSorter = std::function<void(const ActivitySchedulerEntry&, bool& defer, bool& run)>;
    void conditionChanged(const std::function<void()>& change, const ConditionSorter& sort);

    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::ipc
