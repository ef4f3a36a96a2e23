/*
 * Links the reads a piece of code makes to the later writes of those properties. track() points a
 * thread-local list at its own vector while `apply` runs, access() adds to that list, and one
 * shared entry is then registered under each address read. didSet() looks the address up and calls
 * the entries it finds.
 */
#include "Outside/Dispatch/ObservationRegistrar.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace outside {

namespace detail {

struct ObservationEntry {
    std::atomic<bool> active{true};
    std::function<void()> onChange;
};

struct RegistrarState {
    std::mutex mutex;
    std::multimap<const void*, std::shared_ptr<ObservationEntry>> observers;
};

}  // namespace detail

namespace {

using Read = std::pair<std::shared_ptr<detail::RegistrarState>, const void*>;

// The reads of the tracking running on this thread (none: no tracking).
thread_local std::vector<Read>* currentReads = nullptr;

}  // namespace

ObservationRegistrar::ObservationRegistrar() : state_(std::make_shared<detail::RegistrarState>()) {}

ObservationRegistrar::~ObservationRegistrar() = default;

void ObservationRegistrar::access(const void* property) const {
    if (!currentReads) return;
    Read read{state_, property};
    // Reading a property twice records it once, so one didSet() finds the entry once and calls
    // onChange once.
    if (std::find(currentReads->begin(), currentReads->end(), read) == currentReads->end()) currentReads->push_back(std::move(read));
}

void ObservationRegistrar::didSet(const void* property) const {
    std::vector<std::shared_ptr<detail::ObservationEntry>> toTell;
    {
        std::lock_guard lock(state_->mutex);
        auto [from, to] = state_->observers.equal_range(property);
        for (auto it = from; it != to; ++it) toTell.push_back(it->second);
    }
    // The mutex is released here because onChange may end a tracking, which locks it again. An
    // earlier callback may have ended a later entry's tracking, hence the check of `active`.
    for (const auto& entry : toTell)
        if (entry->active) entry->onChange();
}

std::size_t ObservationRegistrar::observerCount(const void* property) const {
    std::lock_guard lock(state_->mutex);
    return state_->observers.count(property);
}

ObservationTracking ObservationTracking::track(const std::function<void()>& apply, std::function<void()> onChange) {
    std::vector<Read> reads;
    std::vector<Read>* outer = std::exchange(currentReads, &reads);
    // Restores the outer recording even if `apply` throws; otherwise currentReads would point at a
    // destroyed vector.
    struct Restore {
        std::vector<Read>* outer;
        ~Restore() { currentReads = outer; }
    } restore{outer};
    apply();
    currentReads = outer;

    ObservationTracking tracking;
    if (reads.empty()) return tracking;
    // One entry for all the reads, so that a change is told once however many were read.
    auto entry = std::make_shared<detail::ObservationEntry>();
    entry->onChange = std::move(onChange);
    for (auto& [state, property] : reads) {
        std::multimap<const void*, std::shared_ptr<detail::ObservationEntry>>::iterator at;
        {
            std::lock_guard lock(state->mutex);
            at = state->observers.emplace(property, entry);
        }
        // Multimap iterators survive other insertions and erasures, so `at` stays valid while the
        // state lives. The weak pointer covers a registrar that died first.
        tracking.registrations_.emplace_back([weak = std::weak_ptr<detail::RegistrarState>(state), at, entry] {
            entry->active = false;
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->observers.erase(at);
            }
        });
    }
    return tracking;
}

}  // namespace outside
