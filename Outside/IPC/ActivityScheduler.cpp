/*
 * Runs background activities after a delay or at an interval, and keeps their criteria and times
 * in a JSON file so that a later process can carry on the count. Registering an activity normally
 * calls its handler once to check in; afterwards a timer calls the same handler for each run,
 * unless a missing network or a waking screen holds it back. The state set on the Activity decides
 * what follows: done ends it or starts the next interval, defer brings a retry. Timers carry a
 * generation and do nothing once it has moved on. The scheduler's mutex is taken before an
 * activity's, and handlers run with neither held.
 */
#include "Outside/IPC/ActivityScheduler.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ScreenSleepSource.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {

namespace {

// A deferred activity is offered again after this long.
constexpr std::chrono::seconds kDeferralRetry{60};

const log::Handle& activityLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "Activities");
    return handle;
}

// Writes what fromJson reads back. An absent interval is stored as null, which fromJson takes for
// no interval because null is not an integer.
nlohmann::json toJson(const ActivityCriteria& c) {
    nlohmann::json j;
    j["delay"] = c.delay.count();
    j["interval"] = c.interval ? nlohmann::json(c.interval->count()) : nlohmann::json();
    j["gracePeriod"] = c.gracePeriod.count();
    j["repeating"] = c.repeating;
    j["requiresNetwork"] = c.requiresNetwork;
    if (!c.networkTransferDirection.empty()) j["networkTransferDirection"] = c.networkTransferDirection;
    j["requiresScreenSleep"] = c.requiresScreenSleep;
    j["allowBattery"] = c.allowBattery;
    j["priority"] = c.priority;
    return j;
}

// Rejects only a value that isn't an object. A missing or wrongly typed field falls back to its
// default, so {"delay": "5"} gives a delay of 0 and battery use stays allowed.
std::optional<ActivityCriteria> fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return {};
    ActivityCriteria c;
    auto seconds = [&](const char* key) -> std::optional<std::chrono::seconds> {
        if (!j.contains(key) || !j[key].is_number_integer()) return {};
        return std::chrono::seconds(j[key].get<std::int64_t>());
    };
    c.delay = seconds("delay").value_or(std::chrono::seconds(0));
    c.interval = seconds("interval");
    c.gracePeriod = seconds("gracePeriod").value_or(std::chrono::seconds(0));
    auto flag = [&](const char* key, bool fallback) {
        return j.contains(key) && j[key].is_boolean() ? j[key].get<bool>() : fallback;
    };
    c.repeating = flag("repeating", false);
    c.requiresNetwork = flag("requiresNetwork", false);
    c.requiresScreenSleep = flag("requiresScreenSleep", false);
    c.allowBattery = flag("allowBattery", true);
    if (j.contains("priority") && j["priority"].is_string()) c.priority = j["priority"].get<std::string>();
    if (j.contains("networkTransferDirection") && j["networkTransferDirection"].is_string())
        c.networkTransferDirection = j["networkTransferDirection"].get<std::string>();
    return c;
}

}  // namespace

Value ActivityCriteria::toValue() const {
    Value::Dictionary d{{"delay", Value(static_cast<std::int64_t>(delay.count()))},
                        {"gracePeriod", Value(static_cast<std::int64_t>(gracePeriod.count()))},
                        {"repeating", Value(repeating)},
                        {"requiresNetwork", Value(requiresNetwork)},
                        {"requiresScreenSleep", Value(requiresScreenSleep)},
                        {"allowBattery", Value(allowBattery)},
                        {"priority", Value(priority)}};
    // Here an absent interval is left out, unlike in the JSON form, where it is null; fromValue
    // reads a missing key as no interval.
    if (interval) d["interval"] = Value(static_cast<std::int64_t>(interval->count()));
    if (!networkTransferDirection.empty()) d["networkTransferDirection"] = Value(networkTransferDirection);
    return Value(std::move(d));
}

// Follows the same rules and defaults as fromJson; a default changed in one has to be changed in
// the other, or the two forms will disagree.
std::optional<ActivityCriteria> ActivityCriteria::fromValue(const Value& value) {
    if (!value.isDictionary()) return {};
    ActivityCriteria c;
    auto seconds = [&](const char* key) -> std::optional<std::chrono::seconds> {
        const Value* v = value.find(key);
        auto i = v ? v->asInt64() : std::nullopt;
        if (!i) return {};
        return std::chrono::seconds(*i);
    };
    auto flag = [&](const char* key, bool fallback) {
        const Value* v = value.find(key);
        return v && v->asBool() ? *v->asBool() : fallback;
    };
    c.delay = seconds("delay").value_or(std::chrono::seconds(0));
    c.interval = seconds("interval");
    c.gracePeriod = seconds("gracePeriod").value_or(std::chrono::seconds(0));
    c.repeating = flag("repeating", false);
    c.requiresNetwork = flag("requiresNetwork", false);
    c.requiresScreenSleep = flag("requiresScreenSleep", false);
    c.allowBattery = flag("allowBattery", true);
    if (const Value* p = value.find("priority"); p && p->asString()) c.priority = *p->asString();
    if (const Value* d = value.find("networkTransferDirection"); d && d->asString()) c.networkTransferDirection = *d->asString();
    return c;
}

// The state shared by all handles to one activity. The link to the scheduler is weak because the
// scheduler's entries own this object, so a strong one would keep both alive. `mutex` guards the
// state, the deferral flag and the deferral handler; code that needs the scheduler's mutex too
// must take that one first.
struct Activity::Impl {
    std::weak_ptr<ActivityScheduler::Impl> scheduler;
    std::string identifier;
    std::mutex mutex;
    ActivityState state = ActivityState::CheckIn;
    bool deferRequested = false;
    std::function<void()> deferralHandler;
};

// What the store keeps of an activity: its criteria, when they were registered and when it last
// ran to the end. A program is started on demand and exits when idle, so no process of it may
// live as long as a daily activity's interval; the times let the next process go on where the
// last one stopped.
struct ActivityRegistration {
    ActivityCriteria criteria;
    Date registered;
    std::optional<Date> lastRun;
};

// What this process knows of an activity, guarded by the scheduler's mutex. `generation` tells the
// current timer or check-in from outdated ones. `running` is set when a run is handed to the queue
// and cleared when it is reported done or deferred, so it stays set while the activity is in the
// Continue state.
struct ActivitySchedulerEntry {
    std::shared_ptr<Activity::Impl> activity;
    std::shared_ptr<dispatch::Queue> queue;
    ActivityScheduler::Handler handler;
    std::optional<ActivityCriteria> criteria;
    std::uint64_t generation = 0;
    bool running = false;
    bool waitingForNetwork = false;
    bool waitingForScreenSleep = false;
};

struct ActivityScheduler::Impl : std::enable_shared_from_this<ActivityScheduler::Impl> {
    using Entry = ActivitySchedulerEntry;

    std::filesystem::path storePath;
    mutable std::mutex mutex;
    std::map<std::string, Entry> entries;
    // What the file holds, including activities stored by an earlier process that this one has not
    // registered yet. Changes are followed by a save under the same lock.
    std::map<std::string, ActivityRegistration> persisted;
    std::map<std::string, ActivityCriteria> declared;
    // Both conditions start out met, so no activity is held back until someone reports otherwise.
    bool networkAvailable = true;
    bool screenAsleep = true;
    std::shared_ptr<dispatch::Queue> timerQueue = dispatch::Queue::makeSerial("com.zantic.outside.ipc.activities");

    void load() {
        std::ifstream in(storePath);
        if (!in) return;
        // Parsing without exceptions gives a discarded value for malformed text, so a damaged file
        // means starting with no registrations instead of a throw.
        auto j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            activityLog().error("Ignoring unreadable activity registrations at {}", {log::Pub(storePath.string())});
            return;
        }
        // A registration saved without its time counts as made now.
        const Date loaded = dispatch::wallNow();
        auto date = [](const nlohmann::json& r, const char* key) -> std::optional<Date> {
            if (!r.contains(key) || !r[key].is_number()) return {};
            return Date::fromUnixSeconds(r[key].get<double>());
        };
        for (auto it = j.begin(); it != j.end(); ++it)
            if (auto c = fromJson(it.value()))
                persisted[it.key()] = {*c, date(it.value(), "registered").value_or(loaded), date(it.value(), "lastRun")};
    }

    // Called with `mutex` held.
    void save() {
        nlohmann::json j = nlohmann::json::object();
        for (const auto& [id, r] : persisted) {
            auto& entry = j[id] = toJson(r.criteria);
            entry["registered"] = r.registered.unixSeconds();
            if (r.lastRun) entry["lastRun"] = r.lastRun->unixSeconds();
        }
        std::error_code ec;
        std::filesystem::create_directories(storePath.parent_path(), ec);
        // The text goes to a second file that then replaces the store by a rename, so a reader
        // finds either the old or the new registrations and not half a file. The inner block
        // closes the stream, and with it flushes the text, before the rename.
        auto temporary = storePath.string() + ".tmp";
        {
            std::ofstream out(temporary, std::fstream::trunc);
            out << j.dump(2);
            if (!out) {
                activityLog().error("Could not save activity registrations to {}", {log::Pub(storePath.string())});
                return;
            }
        }
        std::filesystem::rename(temporary, storePath, ec);
    }

    Activity makeHandle(const Entry& e) { return Activity(e.activity); }

    // Called with `mutex` held. The same criteria again keep the registration's times; other
    // criteria make a new registration.
    void persist(const std::string& id, const ActivityCriteria& c) {
        auto it = persisted.find(id);
        // Programs tend to set the same criteria at each start. If that renewed the registration,
        // an activity with a one-day delay would begin its wait again each time and might not come
        // due.
        if (it == persisted.end() || it->second.criteria != c) persisted[id] = {c, dispatch::wallNow(), std::nullopt};
        save();
    }

    // Called with `mutex` held.
    void schedule(const std::string& id, std::optional<dispatch::Duration> after = std::nullopt) {
        auto& e = entries[id];
        // Moving the generation on cancels whatever timer is pending: it still goes off, but
        // fire() sees the old number and returns. This happens even when there is nothing to
        // schedule.
        std::uint64_t generation = ++e.generation;
        if (!e.criteria || !e.handler) return;
        // `after` overrides the computed due time; a deferred activity uses it for its retry.
        dispatch::Duration due = after ? *after : untilDue(id, *e.criteria);
        // A weak reference keeps a timer set for hours ahead from holding a destroyed scheduler in
        // memory.
        std::weak_ptr<Impl> weak = shared_from_this();
        timerQueue->after(due, [weak, id, generation] {
            if (auto self = weak.lock()) self->fire(id, generation);
        });
    }

    // Called with `mutex` held. A repeating activity is due `interval` after its last run, one
    // that has not run yet `delay` after its registration, on the wall clock and across the
    // program's processes; one already overdue is due now. (Counted from the time this process
    // registered it, the first run of a daily activity never came in a program that exits when
    // idle.)
    dispatch::Duration untilDue(const std::string& id, const ActivityCriteria& c) const {
        auto it = persisted.find(id);
        const Date now = dispatch::wallNow();
        const Date registered = it == persisted.end() ? now : it->second.registered;
        const std::optional<Date> lastRun = it == persisted.end() ? std::nullopt : it->second.lastRun;
        // With an interval of 86400 s and a last run 20 hours ago, 14400 s remain; after 30 hours
        // the difference is negative and becomes 0. An activity that hasn't run, with a delay of
        // 3600 s and registered 10 minutes ago, has 3000 s left.
        Date due = lastRun && c.repeating && c.interval ? lastRun->addingSeconds(static_cast<double>(c.interval->count()))
                                                        : registered.addingSeconds(static_cast<double>(c.delay.count()));
        auto seconds = std::max(0.0, due.secondsSince(now));
        return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds));
    }

    // Starts a run if the timer is still current and the conditions hold. It locks the mutex
    // itself, so it must not be called with the mutex held.
    void fire(const std::string& id, std::uint64_t generation) {
        std::unique_lock lock(mutex);
        auto it = entries.find(id);
        if (it == entries.end() || it->second.generation != generation || it->second.running || !it->second.criteria) return;
        auto& e = it->second;
        // A held activity sets no new timer and keeps its generation; conditionChanged calls
        // fire() again when the network returns. Both conditions are tested anew then, so an
        // activity that needs both can move from waiting for one to waiting for the other.
        if (e.criteria->requiresNetwork && !networkAvailable) {
            e.waitingForNetwork = true;
            return;
        }
        e.waitingForNetwork = false;
        if (e.criteria->requiresScreenSleep && !screenAsleep) {
            e.waitingForScreenSleep = true;
            return;
        }
        e.waitingForScreenSleep = false;
        e.running = true;
        {
            // The state has to be Run before the handler is queued: the handler uses it to tell a
            // run from a check-in, and setState refuses any change outside a run. An old deferral
            // request is cleared so it can't end the new run.
            std::lock_guard a(e.activity->mutex);
            e.activity->state = ActivityState::Run;
            e.activity->deferRequested = false;
        }
        auto activity = std::make_shared<Activity>(e.activity);
        // Copied under the lock, because the entry may be registered anew or erased before the
        // queue gets to the block.
        auto handler = e.handler;
        auto queue = e.queue;
        lock.unlock();
        queue->async([activity, handler] {
            handler(activity);
            // A handler that returns without setting a state has finished its work. One that set
            // Continue is left alone and has to report Done or Defer later; until then the
            // activity is not scheduled again.
            if (activity->state() == ActivityState::Run) activity->setState(ActivityState::Done);
        });
    }

    // Called by setState once for each run, with no mutex held. An activity unregistered during
    // its run has no entry any more and is simply dropped.
    void finished(const std::string& id, ActivityState state) {
        std::lock_guard lock(mutex);
        auto it = entries.find(id);
        if (it == entries.end()) return;
        auto& e = it->second;
        e.running = false;
        if (state == ActivityState::Defer) {
            // Waits for the grace period but at least 60 s: a grace period of 300 s gives 300 s,
            // one of 10 s gives 60 s. `lastRun` stays as it was, since the run did not complete.
            schedule(id, dispatch::Duration(std::max(kDeferralRetry, e.criteria ? e.criteria->gracePeriod : kDeferralRetry)));
            return;
        }
        if (e.criteria && e.criteria->repeating) {
            if (auto r = persisted.find(id); r != persisted.end()) {
                // Has to be set before schedule(), which counts the next interval from it.
                r->second.lastRun = dispatch::wallNow();
                save();
            }
            schedule(id);
            return;
        }
        // An activity that doesn't repeat is over once done: without criteria it can't be
        // scheduled, and its stored registration goes so that the next process won't run it again.
        e.criteria.reset();
        ++e.generation;
        if (persisted.erase(id)) save();
    }

    void setCriteria(const std::string& id, ActivityCriteria c) {
        std::lock_guard lock(mutex);
        auto& e = entries[id];
        e.criteria = c;
        persist(id, c);
        bool checkingIn;
        {
            std::lock_guard a(e.activity->mutex);
            checkingIn = e.activity->state == ActivityState::CheckIn;
        }
        // During check-in the timer is left to registerActivity, which sets it when the handler
        // returns; during a run it is left to finished(), which reads the new criteria. Only a
        // waiting activity needs a new timer here.
        if (!checkingIn && !e.running) schedule(id);
    }
};

// `identifier_` is read through `impl_` because the argument has been moved from by then, so
// `impl_` must be declared first in the class.
Activity::Activity(std::shared_ptr<Impl> impl) : impl_(std::move(impl)), identifier_(impl_->identifier) {}

ActivityState Activity::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

// Accepts Continue, Done and Defer, and only from Run or Continue. A second Done is therefore
// refused with false and the run is reported to the scheduler once.
bool Activity::setState(ActivityState state) {
    std::function<void()> endedHandler;  // released outside the lock; it often holds the activity
    {
        std::lock_guard lock(impl_->mutex);
        bool running = impl_->state == ActivityState::Run || impl_->state == ActivityState::Continue;
        bool allowed = running && (state == ActivityState::Continue || state == ActivityState::Done ||
                                   state == ActivityState::Defer);
        if (!allowed) return false;
        impl_->state = state;
        // The run is over: its deferral handler goes, which also breaks the cycle of a handler
        // that holds its activity.
        if (state != ActivityState::Continue) endedHandler = std::move(impl_->deferralHandler);
    }
    // The activity's mutex must be released by now: finished() takes the scheduler's mutex, and
    // fire() takes the two in the opposite order, so holding it here could deadlock.
    if (state == ActivityState::Done || state == ActivityState::Defer) {
        if (auto s = impl_->scheduler.lock()) s->finished(impl_->identifier, state);
    }
    return true;
}

// Lets a long handler poll for a request to stop; the handler itself has to answer with
// setState(Defer).
bool Activity::shouldDefer() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->deferRequested;
}

// Reads the live entry, so the result is empty once the scheduler is gone, the activity is
// unregistered or an activity that doesn't repeat is done.
std::optional<ActivityCriteria> Activity::criteria() const {
    auto s = impl_->scheduler.lock();
    if (!s) return {};
    std::lock_guard lock(s->mutex);
    auto it = s->entries.find(impl_->identifier);
    return it == s->entries.end() ? std::nullopt : it->second.criteria;
}

void Activity::setCriteria(ActivityCriteria criteria) {
    if (auto s = impl_->scheduler.lock()) s->setCriteria(impl_->identifier, std::move(criteria));
}

void Activity::setDeferralHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->deferralHandler = std::move(handler);
}

ActivityScheduler& ActivityScheduler::shared() {
    static ActivityScheduler* scheduler = [] {
        // The same data directory as every other store, test override included.
        const std::filesystem::path base = xdg::dataHome();
        std::error_code ec;
        // The store is named after the running executable, so programs with different names keep
        // separate files: /usr/bin/sample uses sample.json. If the link can't be read, the name is
        // "program".
        auto program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
        if (program.empty()) program = "program";
        // Never deleted, so queued blocks and the screen callback can use it until the process
        // exits.
        return new ActivityScheduler(base / "lumora" / "activities" / (program + ".json"));
    }();
    // The program's scheduler follows the user's screen; without a source it stays asleep.
    static const auto screen = ScreenSleepSource::start([](bool asleep) { scheduler->setScreenAsleep(asleep); });
    (void)screen;
    return *scheduler;
}

ActivityScheduler::ActivityScheduler(std::filesystem::path storePath) : impl_(std::make_shared<Impl>()) {
    impl_->storePath = std::move(storePath);
    impl_->load();
}

ActivityScheduler::~ActivityScheduler() {
    // Handlers often hold their activity; drop them so nothing outlives the scheduler in a cycle.
    std::map<std::string, Impl::Entry> entries;
    // Both containers are declared outside the locked block, so the handlers are destroyed after
    // the mutexes are released. Destroying one may free the last handle to an activity, and with
    // it the very mutex that would be held.
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(impl_->mutex);
        entries.swap(impl_->entries);
        for (auto& [id, e] : entries) {
            std::lock_guard a(e.activity->mutex);
            handlers.push_back(std::move(e.activity->deferralHandler));
        }
    }
}

void ActivityScheduler::registerActivity(std::string identifier, std::shared_ptr<dispatch::Queue> queue, Handler handler,
                                         std::optional<ActivityCriteria> criteria) {
    std::shared_ptr<Activity> activity;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(impl_->mutex);
        auto& e = impl_->entries[identifier];
        // Registering again reuses the shared state, so existing handles stay valid. After
        // unregistering, a new one is made, and the check-in block below uses that to spot an
        // outdated activity.
        if (!e.activity) {
            e.activity = std::make_shared<Activity::Impl>();
            e.activity->scheduler = impl_;
            e.activity->identifier = identifier;
        }
        // A run already handed to its handler is left to it: making it check in again would have
        // the handler take the run for a check-in and return, and the activity, still marked as
        // running, would never run again. The new registration is for the runs after it.
        const bool running = e.running;
        if (!running) e.activity->state = ActivityState::CheckIn;
        e.handler = handler;
        e.queue = queue ? queue : dispatch::Queue::global();
        // Cancels the pending timer and any earlier check-in. During a run the number is left
        // alone.
        if (!running) ++e.generation;
        // Criteria passed in come first, then the stored ones, then the declared ones. The stored
        // ones are taken without persisting them again, so their times go on counting. With none
        // of the three, the handler is expected to set criteria while checking in.
        if (criteria) {
            e.criteria = criteria;
            impl_->persist(identifier, *criteria);
        } else if (auto it = impl_->persisted.find(identifier); it != impl_->persisted.end()) {
            e.criteria = it->second.criteria;
        } else if (auto declared = impl_->declared.find(identifier); declared != impl_->declared.end()) {
            e.criteria = declared->second;
            impl_->persist(identifier, declared->second);
        }
        // No check-in is made during a run; the new handler is first called for the next run,
        // which finished() schedules.
        if (running) return;
        activity = std::make_shared<Activity>(e.activity);
        queue = e.queue;
        generation = e.generation;
    }
    std::weak_ptr<Impl> weak = impl_;
    queue->async([weak, activity, handler, identifier, generation] {
        // Called without the lock, so the handler can use setCriteria, which takes the same mutex.
        handler(activity);
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex);
        auto it = self->entries.find(identifier);
        if (it == self->entries.end() || it->second.activity != activity->impl()) return;  // unregistered meanwhile
        // A later registration of the same identifier is checking in: its handler has yet to be
        // called in the check-in state, and it ends the check-in itself.
        if (it->second.generation != generation) return;
        {
            std::lock_guard a(it->second.activity->mutex);
            auto& state = it->second.activity->state;
            if (state != ActivityState::CheckIn) return;
            state = ActivityState::Wait;
        }
        // Criteria given at registration or set by the handler take effect here; if there are
        // none, no timer is set.
        self->schedule(identifier);
    });
}

// Only remembers the criteria, in memory. They count when the identifier is later registered
// without criteria and none are stored; declaring them for an activity already registered changes
// nothing by itself.
void ActivityScheduler::declareSchedule(std::string identifier, ActivityCriteria criteria) {
    std::lock_guard lock(impl_->mutex);
    impl_->declared[std::move(identifier)] = std::move(criteria);
}

// A pending timer or a run under way finds no entry afterwards and ends without effect. The stored
// times go too, so a later registration starts its delay anew.
void ActivityScheduler::unregisterActivity(const std::string& identifier) {
    std::lock_guard lock(impl_->mutex);
    impl_->entries.erase(identifier);
    if (impl_->persisted.erase(identifier)) impl_->save();
}

// Looks at the stored registrations, so it also answers for an activity that an earlier process
// registered and this one has not.
std::optional<ActivityCriteria> ActivityScheduler::registeredCriteria(const std::string& identifier) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->persisted.find(identifier);
    if (it == impl_->persisted.end()) return std::nullopt;
    return it->second.criteria;
}

// Losing the network asks running activities that need it to defer; its return starts those held
// back for it. Other activities are untouched.
void ActivityScheduler::setNetworkAvailable(bool available) {
    conditionChanged([&] { impl_->networkAvailable = available; },
                     [available](const Impl::Entry& e, bool& defer, bool& run) {
                         if (!e.criteria || !e.criteria->requiresNetwork) return;
                         defer = !available && e.running;
                         run = available && e.waitingForNetwork;
                     });
}

void ActivityScheduler::setScreenAsleep(bool asleep) {
    conditionChanged([&] { impl_->screenAsleep = asleep; },
                     [asleep](const Impl::Entry& e, bool& defer, bool& run) {
                         if (!e.criteria || !e.criteria->requiresScreenSleep) return;
                         defer = !asleep && e.running;
                         run = asleep && e.waitingForScreenSleep;
                     });
}

// Changes a condition and sorts the entries in one locked step, so no activity can start under the
// old value in between. The identifiers are collected first and acted on after unlocking, because
// requestDeferral and fire both lock the same mutex.
void ActivityScheduler::conditionChanged(const std::function<void()>& change, const ConditionSorter& sort) {
    std::vector<std::string> toDefer, toRun;
    {
        std::lock_guard lock(impl_->mutex);
        change();
        for (const auto& [id, e] : impl_->entries) {
            bool defer = false, run = false;
            sort(e, defer, run);
            if (defer) toDefer.push_back(id);
            if (run) toRun.push_back(id);
        }
    }
    for (const auto& id : toDefer) requestDeferral(id);
    for (const auto& id : toRun) {
        std::uint64_t generation;
        {
            std::lock_guard lock(impl_->mutex);
            // Takes the current generation so that fire() accepts the call as it would the
            // activity's own timer.
            generation = impl_->entries[id].generation;
        }
        impl_->fire(id, generation);
    }
}

// Asks and does not force: it sets the flag that shouldDefer() returns and queues the deferral
// handler, if there is one. The run goes on until its own code sets Defer or Done. On a serial
// queue the deferral handler waits for the running handler to return, so a long one has to poll
// the flag.
void ActivityScheduler::requestDeferral(const std::string& identifier) {
    std::function<void()> handler;
    std::shared_ptr<dispatch::Queue> queue;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->entries.find(identifier);
        if (it == impl_->entries.end() || !it->second.running) return;
        std::lock_guard a(it->second.activity->mutex);
        it->second.activity->deferRequested = true;
        handler = it->second.activity->deferralHandler;
        queue = it->second.queue;
    }
    if (handler) queue->async(handler);
}

}  // namespace outside::ipc
