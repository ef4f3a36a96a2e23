// How a test that makes an automatic password change manager lets it go when it is done: the
// manager and its background task manager hold each other, so the test ends that hold first.
#pragma once

#include <memory>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"

class VXAutomaticPasswordChangeManagerTestAccess {
public:
    static void releaseBackgroundTaskManager(VXAutomaticPasswordChangeManager& manager) { manager.releaseBackgroundTaskManager(); }
    // Ends the hold of a manager the test holds and lets go of it.
    static void release(std::shared_ptr<VXAutomaticPasswordChangeManager>& manager) {
        if (manager) releaseBackgroundTaskManager(*manager);
        manager.reset();
    }
};
