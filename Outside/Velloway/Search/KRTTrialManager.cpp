/*
 * Guards one state with a mutex: readers get a whole copy, and a writer replaces every field at
 * once.
 */
#include "Outside/Velloway/Search/KRTTrialManager.h"

KRTTrialManager& KRTTrialManager::shared() {
    static auto* manager = new KRTTrialManager();
    return *manager;
}

KRTTrialManager::State KRTTrialManager::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void KRTTrialManager::setState(State state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}
