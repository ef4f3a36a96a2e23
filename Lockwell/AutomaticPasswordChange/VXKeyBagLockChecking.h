// What the session of automatic password changes asks of the device's lock state, and the
// checker over Marrowin's lock status manager that the manager gives it. Each read asks anew.
// Marrowin's lock status manager answers the same interface itself, so either it or the checker
// around it may be handed to the session, with the same answers. The interface is declared
// where Marrowin can adopt it (Outside/Marrowin/Support/KeyBagLockChecking.h).
//
// Main queue (the session's); the system checker may be read on any thread.
#pragma once

#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/KeyBagLockChecking.h"

using VXKeyBagLockChecking = outside::marrowin::KeyBagLockChecking;

class VXSystemKeyBagLockChecker final : public VXKeyBagLockChecking {
public:
    explicit VXSystemKeyBagLockChecker(KRTKeyBagLockStatusManager& keyBagLockStatusManager) : keyBagLockStatusManager(keyBagLockStatusManager) {}
    bool isLockedOrAboutToLock() const override { return keyBagLockStatusManager.isLockedOrAboutToLock(); }

    // The manager that knows the lock state; never replaced.
    KRTKeyBagLockStatusManager& keyBagLockStatusManager;
};
