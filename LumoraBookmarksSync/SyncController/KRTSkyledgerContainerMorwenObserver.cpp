/*
 * Turns account notices into end-to-end state changes and tells them to the observers of one
 * container. A process-wide list holds weak pointers to the instances; one owned by a shared
 * pointer joins when it is given an observer, and accountDidChange uses the list to reach the
 * others with the same container identifier. Each instance then asks the provider afresh and
 * compares the answer with lastState_, which requests update too. The list's mutex and an
 * instance's own mutex are not held together, and callbacks run with neither held.
 */
#include "LumoraBookmarksSync/SyncController/KRTSkyledgerContainerMorwenObserver.h"

#include <vector>

namespace {

// The observers of the process that hear of account changes, of every container.
struct ContainerObservers {
    std::mutex mutex;
    std::vector<std::weak_ptr<KRTSkyledgerContainerMorwenObserver>> observers;
};

ContainerObservers& containerObservers() {
    static auto* observers = new ContainerObservers();  // lives for the whole process
    return *observers;
}

}  // namespace

KRTSkyledgerContainerMorwenObserver::KRTSkyledgerContainerMorwenObserver(std::string containerIdentifier,
                                                                         std::shared_ptr<KRTZanticAccountInformationProviding> provider)
    : containerIdentifier_(std::move(containerIdentifier)), provider_(std::move(provider)) {}

void KRTSkyledgerContainerMorwenObserver::setStateChangeObserver(std::function<void(std::int64_t)> observer) {
    {
        std::lock_guard lock(mutex_);
        observer_ = std::move(observer);
    }
    joinContainerObservers();
}

void KRTSkyledgerContainerMorwenObserver::joinContainerObservers() {
    // Empty unless a shared pointer owns this object, so an instance held any other way does not
    // join and hears only of its own accountDidChange. A second join finds the entry below and
    // adds nothing.
    auto self = weak_from_this().lock();
    if (!self) return;
    auto& all = containerObservers();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.observers, [](const auto& each) { return each.expired(); });
    for (const auto& each : all.observers) {
        if (each.lock() == self) return;
    }
    all.observers.push_back(self);
}

std::int64_t KRTSkyledgerContainerMorwenObserver::currentState() {
    std::int64_t securityState = 0;
    // The capture by reference needs the provider to answer before this call returns. Without a
    // provider the security state stays 0, which maps to state 1, the normal container.
    if (provider_) provider_->getZanticAccountSecurityStateWithCompletion([&securityState](std::int64_t state) { securityState = state; });
    return morwenStateForSecurityState(securityState);
}

void KRTSkyledgerContainerMorwenObserver::determineAccountStateWithCompletion(std::function<void(std::int64_t)> completion) {
    const auto state = currentState();
    {
        std::lock_guard lock(mutex_);
        lastState_ = state;
    }
    if (completion) completion(state);
}

void KRTSkyledgerContainerMorwenObserver::determineAccountStateAndTermsWithCompletion(AccountStateObserver completion) {
    determineAccountStateWithCompletion([&completion](std::int64_t state) {
        if (completion) completion(state, kAccountTermsStateUnknown);
    });
}

void KRTSkyledgerContainerMorwenObserver::addAccountStateObserver(AccountStateObserver observer) {
    {
        std::lock_guard lock(mutex_);
        accountStateObservers_.push_back(std::move(observer));
    }
    joinContainerObservers();
}

void KRTSkyledgerContainerMorwenObserver::accountDidChange() {
    // Collected as shared pointers under the list's lock and told after its release: a callback
    // may then set or add an observer, which takes the same lock, without a deadlock.
    std::vector<std::shared_ptr<KRTSkyledgerContainerMorwenObserver>> others;
    {
        auto& all = containerObservers();
        std::lock_guard lock(all.mutex);
        for (const auto& each : all.observers) {
            auto other = each.lock();
            if (other && other.get() != this && other->containerIdentifier_ == containerIdentifier_) others.push_back(std::move(other));
        }
    }
    stateMayHaveChanged();
    for (const auto& other : others) other->stateMayHaveChanged();
}

void KRTSkyledgerContainerMorwenObserver::stateMayHaveChanged() {
    const auto state = currentState();
    std::function<void(std::int64_t)> observer;
    std::vector<AccountStateObserver> accountStateObservers;
    {
        std::lock_guard lock(mutex_);
        // With 1 last known and 2 found, 2 is stored and told; a second notice finds 2 again and
        // returns here. An empty lastState_ equals no state.
        if (lastState_ == state) return;
        const bool known = lastState_.has_value();
        lastState_ = state;
        // Nothing was determined yet: the first request asks anyway.
        if (!known) return;
        // Copied so that the callbacks run unlocked and may ask this instance for its state, which
        // takes mutex_.
        observer = observer_;
        accountStateObservers = accountStateObservers_;
    }
    if (observer) observer(state);
    for (const auto& each : accountStateObservers) each(state, kAccountTermsStateUnknown);
}

const char* KRTStringFromQSContainerMorwenState(std::int64_t state) {
    switch (state) {
        case 0: return "Unknown";
        case 1: return "Not Available";
        case 2: return "Available";
        default: return "Invalid";
    }
}

const char* KRTStringFromQSAccountTermsState(std::int64_t state) {
    switch (state) {
        case 0: return "Unknown";
        default: return "Invalid";
    }
}
