// Helpers shared by the IPC tests: waiting for events with a bound, temporary service
// directories and registries, and starting the peer program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Testing/TemporaryDirectory.h"

namespace outside::ipc::testing {

// Counts events from other threads; wait() returns false when they do not come in time.
class Expectation {
public:
    void fulfill() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        cv_.notify_all();
    }
    bool wait(int count = 1, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

std::filesystem::path peerProgram();

// A private socket directory and service registry for the test's lifetime (set through
// LUMORA_IPC_DIR and LUMORA_IPC_REGISTRY), and clean-up of the services started meanwhile.
class ServiceEnvironment {
public:
    ServiceEnvironment();
    ~ServiceEnvironment();

    // Registers the peer program as a fresh service; returns its name.
    std::string registerPeerService(const std::vector<std::string>& extraArguments = {});
    // Kills `pid` (not our child) at the end of the test, waiting until it is gone. Thread-safe.
    void adopt(pid_t pid);
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    outside::testing::TemporaryDirectory dir_;
    std::mutex mutex_;  // adopt() is called from several threads
    std::vector<pid_t> started_;
    int counter_ = 0;
};

// Runs the peer program with `arguments` (and these variables added to its environment) and
// waits for it; returns its exit status (or -1).
int runPeer(const std::vector<std::string>& arguments, const std::filesystem::path& program = peerProgram(),
            const std::vector<std::pair<std::string, std::string>>& environment = {});
// Kills a process that is not our child and waits (bounded) until it has gone.
bool killAndWait(pid_t pid);

// A fresh directory whose ancestors only their owners may write, as an installation's
// directories are: in the build tree when that qualifies, else under the home directory (a
// build tree under the system temporary directory does not). Removed with its contents.
class InstallDirectory {
public:
    InstallDirectory();
    ~InstallDirectory();
    InstallDirectory(const InstallDirectory&) = delete;
    InstallDirectory& operator=(const InstallDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace outside::ipc::testing
