// For tests that hand an activity scheduler to a controller or its triggers on real queues: a
// scheduler of its own for each test that lives until the program exits, as the program's own
// does. What the test's devices queued (a check-in, an activity's completion) may still run
// after the test ends, and refers to it; a scheduler on the test's stack was gone by then.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/IPC/ActivityScheduler.h"

inline outside::ipc::ActivityScheduler& activitySchedulerKeptUntilExit() {
    static std::mutex mutex;
    // Never destroyed: work still queued at exit may refer to any of them.
    static auto* kept = new std::vector<std::unique_ptr<outside::ipc::ActivityScheduler>>;
    std::lock_guard lock(mutex);
    // Its registrations go to the program's private home (removed at exit), not to the test's
    // folder, which goes before the late work that may still save them.
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path folder = std::filesystem::path(data && *data ? data : ".") / "kept-activity-schedulers";
    return *kept->emplace_back(std::make_unique<outside::ipc::ActivityScheduler>(folder / (std::to_string(kept->size()) + ".json")));
}
