// The controller's way into the background activity scheduler: checks a named activity in
// (keeping what an earlier process registered, registering it when asked), and when it runs
// calls the work on the scheduler's own queue with a completion that ends the run: done,
// deferred, or done and unregistered. Check-ins and completions run on the controller's serial
// check-in queue, one at a time; each check-in holds that queue until the scheduler's handler
// has checked in, for at most 10 seconds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ActivityScheduler.h"

// `finished` with `keepRegistered`: done (a repeating activity runs again after its interval);
// not finished: deferred (runs again later); not kept: done and unregistered.
using IPCActivityCompletion = std::function<void(bool finished, bool keepRegistered)>;
using IPCActivityPerformBlock = std::function<void(const std::shared_ptr<outside::ipc::Activity>& activity, IPCActivityCompletion completion)>;

// Must be called on `checkInQueue`, a serial queue. `perform` runs on the scheduler's own
// queue, once per run, and moves to the main queue itself for what touches the controller; the
// run holds a system transaction until its completion is called.
void lumora_checkInIPCActivity(outside::ipc::ActivityScheduler& scheduler, const outside::dispatch::QueuePtr& checkInQueue,
                               const std::string& identifier, const outside::ipc::ActivityCriteria& criteria, bool registerIfNeeded,
                               IPCActivityPerformBlock perform);

// The process's one serial check-in queue, which every part of the controller that checks an
// activity in shares.
const outside::dispatch::QueuePtr& lumora_activityCheckInQueue();

// Criteria of the controller's activities: allowed on battery, network required, data moved both ways.
outside::ipc::ActivityCriteria lumora_networkActivityCriteria(std::chrono::seconds delay, const char* priority = "utility");
