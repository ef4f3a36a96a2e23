// Whether the device's keys are locked or about to lock: on this system, whether the user's
// session is locked or locking. Whoever follows the desktop's screen lock reports each change
// through noteLockStatus(); every observer's handler is then called on the reporting thread,
// after the new status is readable.
//
// Thread-safe. Handlers must not add or remove observers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "Outside/Marrowin/Support/KeyBagLockChecking.h"

class KRTKeyBagLockStatusManager final : public outside::marrowin::KeyBagLockChecking {
public:
    using Handler = std::function<void()>;
    using ObserverToken = std::uint64_t;

    static KRTKeyBagLockStatusManager& sharedManager();

    ObserverToken addKeyBagLockStatusChangedObserverWithHandler(Handler handler);
    // An unknown token changes nothing.
    void removeKeyBagLockStatusChangedObserver(ObserverToken token);
    bool isLockedOrAboutToLock() const override;
    void noteLockStatus(bool lockedOrAboutToLock);

private:
    mutable std::mutex mutex_;
    bool lockedOrAboutToLock_ = false;
    ObserverToken nextToken_ = 1;
    std::map<ObserverToken, Handler> handlers_;
};
