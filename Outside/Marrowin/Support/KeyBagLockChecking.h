// What asks the device's lock state: KRTKeyBagLockStatusManager answers it, and the password
// manager's own checker over that manager answers it the same way. The password manager knows
// this interface as VXKeyBagLockChecking.
#pragma once

namespace outside::marrowin {

class KeyBagLockChecking {
public:
    virtual ~KeyBagLockChecking() = default;
    virtual bool isLockedOrAboutToLock() const = 0;
};

}  // namespace outside::marrowin
