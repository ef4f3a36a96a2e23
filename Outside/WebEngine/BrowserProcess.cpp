#include "Outside/WebEngine/_BrowserProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <cstring>
#include <string_view>

namespace outside::webengine::detail {
namespace {

Error systemError(const char* what, int err) {
    return Error::withDescription("com.zantic.outside.WebEngine", 2, std::string(what) + " failed: " + std::strerror(err));
}

}  // namespace

Result<std::unique_ptr<BrowserProcess>> BrowserProcess::launch(const std::filesystem::path& executable,
                                                               const std::vector<std::string>& arguments,
                                                               OwnedFd& toChild, OwnedFd& fromChild,
                                                               const std::vector<std::string>& environment) {
    int commands[2];  // parent writes [1], child reads [0] as fd 3
    int events[2];    // child writes [1] as fd 4, parent reads [0]
    if (::pipe2(commands, O_CLOEXEC) != 0) return systemError("pipe", errno);
    if (::pipe2(events, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(commands[0]);
        ::close(commands[1]);
        return systemError("pipe", err);
    }
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> argvStrings;
    argvStrings.push_back(executable.string());
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentStrings;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view current(*entry);
        const auto overridden = [&](const std::string& added) {
            const auto name = added.substr(0, added.find('=') + 1);
            return current.starts_with(name);
        };
        if (std::none_of(environment.begin(), environment.end(), overridden)) environmentStrings.emplace_back(current);
    }
    environmentStrings.insert(environmentStrings.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& s : environmentStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const char* verbose = std::getenv("LUMORA_WEBENGINE_VERBOSE");
    bool keepStderr = verbose && std::string(verbose) == "1";
    pid_t parent = ::getpid();

    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        for (int fd : {commands[0], commands[1], events[0], events[1]}) ::close(fd);
        return systemError("fork", err);
    }
    if (child == 0) {
        // The browser goes when we go, even if we are killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // A process group of its own: a terminal's Ctrl+C reaches only us, and we end it cleanly.
        ::setpgid(0, 0);
        int in = ::fcntl(commands[0], F_DUPFD, 10);
        int out = ::fcntl(events[1], F_DUPFD, 10);
        if (in < 0 || out < 0 || ::dup2(in, 3) != 3 || ::dup2(out, 4) != 4) ::_exit(127);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            if (!keepStderr) ::dup2(devnull, 2);
        }
        ::syscall(SYS_close_range, 5, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Also from here, so the group exists before any signal of the terminal can arrive; the
    // child may have run its exec already, which refuses this, but then it made the group itself.
    ::setpgid(child, child);
    ::close(commands[0]);
    ::close(events[1]);
    toChild = OwnedFd(commands[1]);
    fromChild = OwnedFd(events[0]);
    // Not reaped yet, so the pid still names our child.
    OwnedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    return std::unique_ptr<BrowserProcess>(new BrowserProcess(child, std::move(pidfd)));
}

BrowserProcess::~BrowserProcess() { end(std::chrono::milliseconds(0)); }

bool BrowserProcess::hasEnded() const {
    std::lock_guard lock(mutex_);
    return reaped_;
}

void BrowserProcess::end(std::chrono::milliseconds grace) {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    auto waitExit = [&](int timeoutMs) {
        if (!pidfd_) return false;
        pollfd p{pidfd_.get(), POLLIN, 0};
        int r;
        do r = ::poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        return r > 0;
    };
    bool exited = grace.count() > 0 && waitExit(static_cast<int>(grace.count()));
    if (!exited) {
        if (pidfd_) ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
        else ::kill(pid_, SIGKILL);
    }
    // Its helpers that outlive it would go on writing into its profile: the group goes too,
    // while the unreaped browser still holds the group's number.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

}  // namespace outside::webengine::detail
