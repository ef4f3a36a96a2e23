// For test doubles of the automatic password change manager: a session runs when the test says
// so, and `isRunning` is an observed property, as it is on the manager.
#pragma once

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Outside/Dispatch/ObservationRegistrar.h"

namespace lockwell::testing {

class RunningAutomaticPasswordChangeManager : public VXIdleAutomaticPasswordChangeManager {
public:
    bool isRunning() const override { return registrar_.read(running_); }
    using VXAutomaticPasswordChangeManaging::isRunning;
    void setRunning(bool value) { registrar_.write(running_, value); }

    // For the doubles' own fields: a getter reads one through observed(), a test tells of a
    // change of it with changed().
    template <class T>
    const T& observed(const T& field) const {
        return registrar_.read(field);
    }
    void changed(const void* field) const { registrar_.didSet(field); }

private:
    bool running_ = false;
    outside::ObservationRegistrar registrar_;
};

}  // namespace lockwell::testing
