#include "Outside/Desktop/ExtensionProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Outside/Desktop/_ProcessEnvironment.h"


namespace outside::desktop {

namespace {

constexpr const char* kProcessDomain = "com.zantic.outside.Desktop.ExtensionProcess";
constexpr int kChildDescriptor = 3;
// The watcher looks again at least this often, so no wait of it is without an end.
constexpr std::chrono::milliseconds kWatchInterval{1000};

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

}  // namespace

struct ExtensionProcess::State {
    pid_t pid = -1;
    bool ownChild = true;  // false for an adopted process, which its own parent reaps
    OwnedFd pidfd;
    OwnedFd wake;  // eventfd: tells the watcher that a kill deadline was set
    mutable std::mutex mutex;
    mutable std::condition_variable exitedCondition;
    // Guarded by mutex. Once `exited`, the pid is reaped and pidfd is never signalled again.
    bool exited = false;
    std::optional<int> status;
    std::optional<std::chrono::steady_clock::time_point> killDeadline;
    bool killed = false;
    std::function<void(int)> exitHandler;

    void signal(int number) {
        // Under the mutex: the watcher marks the child reaped under it, so a signal never
        // reaches a pid that was reaped (and may be reused) in between.
        if (!exited) pidfdSendSignal(pidfd.get(), number);
    }

    void watch() {
        for (;;) {
            int timeout = static_cast<int>(kWatchInterval.count());
            {
                std::lock_guard lock(mutex);
                if (killDeadline && !killed) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now >= *killDeadline) {
                        signal(SIGKILL);
                        killed = true;
                    } else {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*killDeadline - now).count() + 1;
                        timeout = static_cast<int>(std::min<long long>(timeout, left));
                    }
                }
            }
            pollfd fds[2] = {{pidfd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto n = ::read(wake.get(), &count, sizeof count);
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
        }
        int waitStatus = -1;
        // The child is ours and has ended, so this returns at once. When somebody else in the
        // process reaped it first (ECHILD), its status is unknown.
        while (ownChild && ::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        std::function<void(int)> handler;
        {
            std::lock_guard lock(mutex);
            exited = true;
            status = waitStatus;
            handler = std::move(exitHandler);
            exitHandler = nullptr;
        }
        exitedCondition.notify_all();
        if (handler) handler(waitStatus);
    }
};

Result<std::shared_ptr<ExtensionProcess>> ExtensionProcess::start(Launch launch) {
    std::vector<std::string> environmentStrings =
        environmentWith(std::map<std::string, std::string>(launch.environment.begin(), launch.environment.end()));
    std::vector<char*> envp;
    for (auto& s : environmentStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program = launch.executable.native();
    std::vector<std::string> argumentStrings{program};
    argumentStrings.insert(argumentStrings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& s : argumentStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.descriptor.valid()) posix_spawn_file_actions_adddup2(&actions, launch.descriptor.get(), kChildDescriptor);
    // The child starts with the default dispositions, whatever this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return Error::withDescription(kProcessDomain, spawned, "Could not start the extension's program " + program + ": " + std::strerror(spawned));
    }
    // Our unreaped child keeps its pid, so the pidfd names it and nothing else.
    auto state = std::make_shared<State>();
    state->pid = pid;
    state->pidfd = OwnedFd(pidfdOpen(pid));
    state->wake = OwnedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->pidfd.valid() || !state->wake.valid()) {
        const int error = errno;
        ::kill(pid, SIGKILL);  // our own child, not yet reaped: the pid is still its own
        ::waitpid(pid, nullptr, 0);
        return Error::withDescription(kProcessDomain, error, "Could not watch the extension's process");
    }
    std::thread([state] { state->watch(); }).detach();
    return std::shared_ptr<ExtensionProcess>(new ExtensionProcess(std::move(state)));
}

namespace {

// The process a pidfd names, from its descriptor's information.
pid_t pidOfDescriptor(int pidfd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
    std::string line;
    while (std::getline(info, line)) {
        if (line.starts_with("Pid:")) return static_cast<pid_t>(std::strtol(line.c_str() + 4, nullptr, 10));
    }
    return -1;
}

}  // namespace

Result<std::shared_ptr<ExtensionProcess>> ExtensionProcess::adopt(OwnedFd pidfd) {
    const pid_t pid = pidfd.valid() ? pidOfDescriptor(pidfd.get()) : -1;
    // 0 or -1: the process has already ended (or the descriptor names none).
    if (pid <= 0) return Error::withDescription(kProcessDomain, ESRCH, "The extension's process is not running");
    auto state = std::make_shared<State>();
    state->pid = pid;
    state->ownChild = false;
    state->pidfd = std::move(pidfd);
    state->wake = OwnedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake.valid()) return Error::withDescription(kProcessDomain, errno, "Could not watch the extension's process");
    std::thread([state] { state->watch(); }).detach();
    return std::shared_ptr<ExtensionProcess>(new ExtensionProcess(std::move(state)));
}

OwnedFd ExtensionProcess::duplicateProcessDescriptor() const {
    std::lock_guard lock(state_->mutex);
    if (state_->exited) return OwnedFd();
    return OwnedFd(::fcntl(state_->pidfd.get(), F_DUPFD_CLOEXEC, 0));
}

ExtensionProcess::~ExtensionProcess() {
    end();
}

pid_t ExtensionProcess::processIdentifier() const { return state_->pid; }

bool ExtensionProcess::hasExited() const {
    std::lock_guard lock(state_->mutex);
    return state_->exited;
}

std::optional<int> ExtensionProcess::exitStatus() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

void ExtensionProcess::setExitHandler(std::function<void(int status)> handler) {
    std::unique_lock lock(state_->mutex);
    if (!state_->exited) {
        state_->exitHandler = std::move(handler);
        return;
    }
    const int status = state_->status.value_or(-1);
    lock.unlock();
    if (handler) handler(status);
}

void ExtensionProcess::end(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->exited || state_->killDeadline) return;
        state_->killDeadline = std::chrono::steady_clock::now() + grace;
        if (grace <= std::chrono::milliseconds::zero()) {
            // No grace: killed at once, with no chance to clean up.
            state_->signal(SIGKILL);
            state_->killed = true;
            return;
        }
        state_->signal(SIGTERM);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(state_->wake.get(), &one, sizeof one);
}

bool ExtensionProcess::waitForExit(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->exitedCondition.wait_for(lock, limit, [&] { return state_->exited; });
}

}  // namespace outside::desktop
