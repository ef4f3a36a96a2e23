// Waiting once for a system-wide named notification: `resume` runs after the first posting of
// `name` that comes once the registration is made (an earlier one is not seen), and never
// again; the registration is taken back then. There is no time-out.
//
// Deliveries come on the global queue of default quality of service, so `resume` runs there,
// not on the caller's queue; two deliveries racing there resume once.
#pragma once

#include <functional>
#include <string>

void waitForNotification(const std::string& name, std::function<void()> resume);
