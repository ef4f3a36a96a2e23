// The one place that starts, ends and reaps the engine's browser process. It owns exactly
// one child, addressed through a pidfd taken right after fork, so a signal can never reach a
// recycled pid; it ends only that child. Private to the area.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::webengine::detail {

class BrowserProcess {
public:
    struct Launched;
    // Starts `executable` with `arguments`, in our environment with `environment`'s
    // "NAME=value" entries set over it; the child reads protocol messages on fd 3 and writes them
    // on fd 4. Returns the process and the parent's ends of both pipes.
    static Result<std::unique_ptr<BrowserProcess>> launch(const std::filesystem::path& executable,
                                                          const std::vector<std::string>& arguments,
                                                          OwnedFd& toChild, OwnedFd& fromChild,
                                                          const std::vector<std::string>& environment = {});
    ~BrowserProcess();

    pid_t pid() const { return pid_; }
    // Waits up to `grace` for the child to leave on its own, then kills it; reaps it either
    // way. Idempotent and thread-safe.
    void end(std::chrono::milliseconds grace);
    bool hasEnded() const;

private:
    BrowserProcess(pid_t pid, OwnedFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    pid_t pid_;
    OwnedFd pidfd_;
    mutable std::mutex mutex_;
    bool reaped_ = false;
};

}  // namespace outside::webengine::detail
