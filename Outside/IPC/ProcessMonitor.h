// Whether an application runs: the running instances of a bundle identifier, watched without
// polling.
//
// An instance makes itself known with announceRunningInstance(): in
// `<socket directory>/instances/<bundle identifier>/` it creates a file named by its pid, takes
// an exclusive lock on it (flock) and then touches it. The kernel drops the lock when the
// process ends, however it ends, so a held lock means a live instance.
//
// The monitor watches that folder (inotify). On every change it reads the folder again: a file
// whose lock is held is an instance; it opens a pidfd for the pid the file is named by before it
// tests the lock, so the pidfd names the holder and never a recycled pid. The pidfd tells when
// the instance ends. Every step is ordered so that nothing is missed:
//   - a start: the instance touches its file after its lock is held; the touch reaches the
//     monitor after the lock can be seen (the monitor's own short test lock makes the starting
//     instance wait a moment, never fail);
//   - an end: the pidfd becomes readable once the process is gone; an instance that stops
//     announcing while it keeps running removes its file before it lets go of the lock;
//   - a file left by an instance that crashed holds no lock, so its pid, even when another
//     process has it since, does not count; once no process has its pid the monitor, and every
//     instance that announces itself, removes it. The remover locks the file first and checks that it is still
//     the one at its path; an instance checks the same once its lock is held and makes its file
//     again when a remover took it away, so a file being made is never lost.
// What it does not see: processes of the application that never announce themselves, and an
// instance that handed its descriptor to a child without exec before it ended (the child keeps
// the lock).
//
// Each update tells whether any instance runs (its pids with it), on the queue given; the first
// comes as soon as the monitor has read the folder. Thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::ipc {

struct ProcessStateUpdate {
    std::string bundleIdentifier;
    bool isRunning = false;
    // The running instances, in ascending order.
    std::vector<pid_t> pids;
};

// Held by a running instance; it stops announcing the instance when it goes.
class RunningInstance {
public:
    ~RunningInstance();
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

    struct Impl;
    explicit RunningInstance(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

class ProcessMonitor {
public:
    using UpdateHandler = std::function<void(const ProcessStateUpdate&)>;

    // The folder of the instances of `bundleIdentifier` (made when missing). Fails for an
    // identifier that is empty, long or not made of letters, digits, '.', '-' and '_'.
    static Result<std::filesystem::path> instancesDirectory(const std::string& bundleIdentifier);

    // Makes this process a running instance of `bundleIdentifier` for as long as the handle
    // (or the process) lives.
    static Result<std::shared_ptr<RunningInstance>> announceRunningInstance(const std::string& bundleIdentifier);

    // Starts watching; `handler` runs on `queue` with each change of the running state.
    static Result<std::shared_ptr<ProcessMonitor>> make(std::string bundleIdentifier, dispatch::QueuePtr queue, UpdateHandler handler);
    ~ProcessMonitor();

    // Stops watching; no update is delivered after it returns, apart from one already running.
    void invalidate();
    const std::string& bundleIdentifier() const;

    struct Impl;
    explicit ProcessMonitor(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::ipc
