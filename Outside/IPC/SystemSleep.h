// The system's sleep, as the login manager on the system bus keeps it.
//
// holdIdleSleepOff(): a "block" inhibitor lock of kind "idle" (the system does not go to sleep
// for want of use while it is held), named by `who` and `why`; the lock ends when the answer
// goes. observeSystemWillSleep(): `willSleep` runs on the main queue each time the login
// manager announces that the system is about to sleep (PrepareForSleep with true), until the
// answer goes.
//
// Without libsystemd, a system bus or a login manager both answer null: there is no system
// sleep this process could hold off or hear of.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace outside::ipc {

std::shared_ptr<void> holdIdleSleepOff(const std::string& who, const std::string& why);
std::shared_ptr<void> observeSystemWillSleep(std::function<void()> willSleep);

}  // namespace outside::ipc
