/*
 * Keeps one lock flag and a table of handlers under a single mutex. A reported status is stored
 * first and then announced, so a handler that asks for the status reads the new one.
 */
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"

#include <vector>

KRTKeyBagLockStatusManager& KRTKeyBagLockStatusManager::sharedManager() {
    static KRTKeyBagLockStatusManager* manager = new KRTKeyBagLockStatusManager;  // lives for the process
    return *manager;
}

KRTKeyBagLockStatusManager::ObserverToken KRTKeyBagLockStatusManager::addKeyBagLockStatusChangedObserverWithHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    const auto token = nextToken_++;
    handlers_.emplace(token, std::move(handler));
    return token;
}

void KRTKeyBagLockStatusManager::removeKeyBagLockStatusChangedObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(token);
}

bool KRTKeyBagLockStatusManager::isLockedOrAboutToLock() const {
    std::lock_guard lock(mutex_);
    return lockedOrAboutToLock_;
}

void KRTKeyBagLockStatusManager::noteLockStatus(bool lockedOrAboutToLock) {
    // Handlers are copied under the mutex and called after its release, because a handler calling
    // isLockedOrAboutToLock() would otherwise deadlock. Reporting an unchanged status calls them
    // again.
    std::vector<Handler> toCall;
    {
        std::lock_guard lock(mutex_);
        lockedOrAboutToLock_ = lockedOrAboutToLock;
        for (const auto& [token, handler] : handlers_) toCall.push_back(handler);
    }
    for (const auto& handler : toCall) handler();
}
