// Runs registered actions whenever the app becomes active again. It follows the application
// notifications of the default notification centre; the hosts create one and register with
// it (the dependency store holds none).
//
// Queue contract: main queue (the application notifications are posted there). Actions run
// synchronously on the notifying thread, in the order they were added; they are never removed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Outside/Dispatch/Subscription.h"

class VXAppLifecycleMonitor {
public:
    enum class State { active, inactive };
    using Action = std::function<void()>;

    VXAppLifecycleMonitor();
    VXAppLifecycleMonitor(const VXAppLifecycleMonitor&) = delete;
    VXAppLifecycleMonitor& operator=(const VXAppLifecycleMonitor&) = delete;

    State state() const { return state_; }
    // Appends the action; runs it at once too when the app is active now.
    void addDidBecomeActiveAction(Action action);

    void applicationDidBecomeActive();
    void applicationDidResignActive();

private:
    State state_ = State::active;
    std::vector<Action> didBecomeActiveActions_;
    outside::Subscription becomeActive_;
    outside::Subscription resignActive_;
};
