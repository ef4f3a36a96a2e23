// What the session of automatic password changes asks of the device's lock state, and the
// checker over Marrowin's lock status manager that the manager gives it. Each read asks anew.
// The lock status manager is to conform to this interface itself as well. C++ cannot add a
// base class to a class after its definition, and the manager is defined in a library below
// this one that may not name this interface, so the checker stands for that conformance too:
// handing the queue the checker is handing it the manager, with the same answers.
//
// Main queue (the session's); the system checker may be read on any thread.
#pragma once

#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"

class VXKeyBagLockChecking {
public:
    virtual ~VXKeyBagLockChecking() = default;
    virtual bool isLockedOrAboutToLock() const = 0;
};

class VXSystemKeyBagLockChecker final : public VXKeyBagLockChecking {
public:
    explicit VXSystemKeyBagLockChecker(KRTKeyBagLockStatusManager& keyBagLockStatusManager) : keyBagLockStatusManager(keyBagLockStatusManager) {}
    bool isLockedOrAboutToLock() const override { return keyBagLockStatusManager.isLockedOrAboutToLock(); }

    // The manager that knows the lock state; never replaced.
    KRTKeyBagLockStatusManager& keyBagLockStatusManager;
};
