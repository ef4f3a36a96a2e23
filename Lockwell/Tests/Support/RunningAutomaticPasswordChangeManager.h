// For test doubles of the automatic password change manager: a session runs when the test says
// so, and the screens hear of each change through stateChanges, as they do from the manager.
#pragma once

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"

namespace lockwell::testing {

class RunningAutomaticPasswordChangeManager : public VXIdleAutomaticPasswordChangeManager {
public:
    bool running = false;
    bool isRunning() const override { return running; }
    void setRunning(bool value) {
        running = value;
        noteStateChanged();
    }
};

}  // namespace lockwell::testing
