/*
 * Passes the current suggestion to listening managers and answers activity fetches, both through
 * one serial queue. The service's state changes under its mutex, but delegates and completions run
 * without that mutex, so they may call back into the service. The service refers to listeners
 * weakly, while each manager owns one; the listener's own lock and flag decide whether a queued
 * notice still reaches the delegate.
 */
#include "Outside/Desktop/ActivityContinuation.h"

#include <algorithm>

#include "Outside/Desktop/_ProcessShared.h"

namespace outside::desktop {

// Calls the delegate under its own lock, so that clearing the delegate waits for a call under
// way and no call reaches a delegate once it is cleared.
struct ActivityContinuationService::Listener {
    // Held during the delegate's call and not recursive, so a delegate must not start, stop,
    // invalidate or re-point its own manager from inside that call.
    std::mutex mutex;
    BestAppSuggestionManagerDelegate* delegate = nullptr;
    bool listening = false;

    void tell(const std::optional<BestAppSuggestion>& suggestion) {
        std::lock_guard lock(mutex);
        // The flag is read when the notice runs, not when it was queued, so a notice still waiting
        // at the time of a stop is dropped.
        if (listening && delegate) delegate->bestAppSuggestionChanged(suggestion);
    }
};

namespace {

ProcessShared<ActivityContinuationService>& continuationShared() {
    static ProcessShared<ActivityContinuationService> shared;
    return shared;
}

}  // namespace

std::shared_ptr<ActivityContinuationService> ActivityContinuationService::shared() { return continuationShared().get(); }

void ActivityContinuationService::setShared(std::shared_ptr<ActivityContinuationService> service) { continuationShared().set(std::move(service)); }

ActivityContinuationService::ActivityContinuationService() : queue_(dispatch::Queue::makeSerial("com.zantic.ActivityContinuation.service")) {}

bool ActivityContinuationService::isSupported() const {
    std::lock_guard lock(mutex_);
    return supported_;
}

void ActivityContinuationService::setSupported(bool supported) {
    std::lock_guard lock(mutex_);
    supported_ = supported;
}

// Tells listeners on each call, even when the suggestion equals the one before.
void ActivityContinuationService::setBestAppSuggestion(std::optional<BestAppSuggestion> suggestion) {
    // Strong references, so a listener outlives its manager until the queued notice has run; by
    // then the manager has cleared the delegate.
    std::vector<std::shared_ptr<Listener>> listeners;
    {
        std::lock_guard lock(mutex_);
        suggestion_ = suggestion;
        for (const auto& weak : listeners_)
            if (auto listener = weak.lock()) listeners.push_back(std::move(listener));
    }
    queue_->async([listeners = std::move(listeners), suggestion] {
        for (const auto& listener : listeners) listener->tell(suggestion);
    });
}

void ActivityContinuationService::setUserActivity(std::string uniqueIdentifier, UserActivity activity) {
    std::lock_guard lock(mutex_);
    // Dropping the old entry first keeps one activity per identifier, the latest.
    std::erase_if(activities_, [&](const auto& entry) { return entry.first == uniqueIdentifier; });
    activities_.emplace_back(std::move(uniqueIdentifier), std::move(activity));
}

// The lookup happens at the call and copies the activity; a later setUserActivity does not change
// the answer already queued.
void ActivityContinuationService::fetchUserActivityWithUUID(const std::string& uniqueIdentifier, double, FetchCompletion completion) {
    std::optional<UserActivity> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [identifier, activity] : activities_)
            if (identifier == uniqueIdentifier) found = activity;
    }
    queue_->async([found = std::move(found), completion = std::move(completion)] {
        if (found) return completion(found, std::nullopt);
        completion(std::nullopt, outside::Error::withDescription("com.zantic.ActivityContinuation", 1, "No such user activity"));
    });
}

void ActivityContinuationService::addListener(const std::shared_ptr<Listener>& listener) {
    std::optional<BestAppSuggestion> current;
    {
        // Joining the list and reading the suggestion under one lock leaves no gap: an earlier
        // change is in the copy, and a later one finds the listener in the list.
        std::lock_guard lock(mutex_);
        listeners_.push_back(listener);
        current = suggestion_;
    }
    // A new listener hears the suggestion offered now.
    queue_->async([listener, current] { listener->tell(current); });
}

void ActivityContinuationService::removeListener(const std::shared_ptr<Listener>& listener) {
    std::lock_guard lock(mutex_);
    // Also sweeps out entries whose listener is gone; a listener that was never added is simply
    // not found.
    std::erase_if(listeners_, [&](const auto& weak) {
        auto locked = weak.lock();
        return !locked || locked == listener;
    });
}

BestAppSuggestionManager::BestAppSuggestionManager()
    : listener_(std::make_shared<ActivityContinuationService::Listener>()), service_(ActivityContinuationService::shared()) {}

BestAppSuggestionManager::~BestAppSuggestionManager() { invalidate(); }

void BestAppSuggestionManager::setDelegate(BestAppSuggestionManagerDelegate* delegate) {
    std::lock_guard lock(listener_->mutex);
    listener_->delegate = delegate;
}

void BestAppSuggestionManager::startListeningForBestAppSuggestions() {
    {
        std::lock_guard lock(listener_->mutex);
        // A second start returns here, so the listener is not listed twice and told twice.
        if (listener_->listening) return;
        // Set before the listener is added, since tell would otherwise drop the first notice.
        listener_->listening = true;
    }
    service_->addListener(listener_);
}

void BestAppSuggestionManager::stopListeningForBestAppSuggestions() {
    {
        std::lock_guard lock(listener_->mutex);
        // Lowered before the removal, because a notice already queued holds the listener and no
        // longer needs the list.
        listener_->listening = false;
    }
    service_->removeListener(listener_);
}

void BestAppSuggestionManager::invalidate() {
    stopListeningForBestAppSuggestions();
    setDelegate(nullptr);
}

}  // namespace outside::desktop
