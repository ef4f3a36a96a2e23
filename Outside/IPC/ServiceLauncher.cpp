#include "Outside/IPC/ServiceLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/Sandbox.h"

extern char** environ;

namespace outside::ipc::ServiceLauncher {

namespace {

bool nobodyListens(const Error& e) {
    const int err = systemErrorNumber(e);
    return err == ENOENT || err == ECONNREFUSED;
}

// What a started program writes on the ready pipe.
constexpr char kListening = 1;
constexpr char kServedElsewhere = 2;

constexpr const char* kServedElsewhereKey = "servedElsewhere";

bool servedElsewhere(const Error& e) {
    auto it = e.userInfo.find(kServedElsewhereKey);
    return isError(e, ErrorCode::ServiceUnavailable) && it != e.userInfo.end() && it->second.asBool().value_or(false);
}

// The byte a launcher waits for, written once by the service to the pipe it was handed, which
// is closed afterwards.
void signalLauncher(std::string_view serviceName, char byte) {
    const char* v = std::getenv(kReadyFdVariable);
    if (!v) return;
    // Another of the program's services is listening, not yet the one the launcher waits for.
    const char* awaited = std::getenv(kReadyServiceVariable);
    if (awaited != nullptr && *awaited != '\0' && serviceName != awaited) return;
    int fd = std::atoi(v);
    ::unsetenv(kReadyFdVariable);
    ::unsetenv(kReadyServiceVariable);
    if (fd <= 2) return;
    (void)!::write(fd, &byte, 1);
    ::close(fd);
}

// Connects to `path` once somebody listens there, watching its directory for the socket rather
// than polling; gives up at `deadline` with `failure`.
Result<SeqPacketSocket> connectOnceListening(const std::filesystem::path& path, std::chrono::steady_clock::time_point deadline,
                                             const Error& failure) {
    OwnedFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watch) return makeSystemError("inotify_init1", errno);
    if (::inotify_add_watch(watch.get(), path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0)
        return makeSystemError("inotify_add_watch " + path.parent_path().string(), errno);
    for (;;) {
        // Watching began before this attempt, so a socket made after it is seen below.
        auto attempt = SeqPacketSocket::connect(path);
        if (attempt || !nobodyListens(attempt.error())) return attempt;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return failure;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // The socket is there but refuses: its service is between binding and listening, which
        // no event marks.
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) wait = std::min(wait, std::chrono::milliseconds(5));
        pollfd pfd{watch.get(), POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&pfd, 1, static_cast<int>(wait.count()));
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) return makeSystemError("poll", errno);
        alignas(inotify_event) char events[4096];
        while (::read(watch.get(), events, sizeof events) > 0) {
        }
    }
}

}  // namespace

Status start(const ServiceEntry& entry, std::chrono::milliseconds timeout) {
    if (::access(entry.program.c_str(), X_OK) != 0)
        return makeError(ErrorCode::ServiceUnavailable, "Service program " + entry.program.string() + " is not executable");
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return makeSystemError("pipe", errno);
    OwnedFd readEnd(ready[0]), writeEnd(ready[1]);

    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    std::vector<std::string> args{entry.program.string()};
    args.insert(args.end(), entry.arguments.begin(), entry.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string readyVar = std::string(kReadyFdVariable) + "=" + std::to_string(writeEnd.get());
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kReadyFdVariable, std::strlen(kReadyFdVariable)) != 0 &&
            std::strncmp(*e, kReadyServiceVariable, std::strlen(kReadyServiceVariable)) != 0 &&
            std::strncmp(*e, "LISTEN_", 7) != 0)
            envStrings.emplace_back(*e);
    envStrings.push_back(readyVar);
    envStrings.push_back(std::string(kReadyServiceVariable) + "=" + entry.name);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* path = entry.program.c_str();
    int writeFd = writeEnd.get();
    // A service outlives its client: it must not hold the client's terminal or output pipes
    // (a test runner would otherwise wait for them to close).
    OwnedFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int nullFd = devNull.get();

    pid_t child = ::fork();
    if (child < 0) return makeSystemError("fork", errno);
    if (child == 0) {
        // Detach: a new session, and a grandchild that init (or the nearest subreaper) adopts.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        if (nullFd >= 0)
            for (int stdFd = 0; stdFd <= 2; ++stdFd) ::dup2(nullFd, stdFd);
        int flags = ::fcntl(writeFd, F_GETFD);
        ::fcntl(writeFd, F_SETFD, flags & ~FD_CLOEXEC);
        ::execve(path, argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    writeEnd.reset();

    pollfd pfd{readEnd.get(), POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return makeError(ErrorCode::ServiceUnavailable, "Service " + entry.name + " did not start in time");
    char byte = 0;
    if (rc > 0 && ::read(readEnd.get(), &byte, 1) == 1 && byte == kListening) return {};
    auto error = makeError(ErrorCode::ServiceUnavailable, "Service " + entry.name + " exited before listening");
    if (byte == kServedElsewhere) error.userInfo[kServedElsewhereKey] = Value(true);
    return error;
}

Result<SeqPacketSocket> connectIfRunning(std::string_view serviceName) {
    auto path = ServiceRegistry::socketPath(serviceName);
    if (!path) return path.error();
    auto connected = SeqPacketSocket::connect(*path);
    // No service can listen at a path too long to be a socket's address: none runs there.
    if (connected || !(nobodyListens(connected.error()) || systemErrorNumber(connected.error()) == ENAMETOOLONG)) return connected;
    return makeError(ErrorCode::ServiceUnavailable, "Service " + std::string(serviceName) + " is not running");
}

Result<SeqPacketSocket> connect(std::string_view serviceName, std::chrono::milliseconds startTimeout, const std::function<void()>& onStart) {
    auto path = ServiceRegistry::socketPath(serviceName);
    if (!path) return path.error();
    auto first = SeqPacketSocket::connect(*path);
    if (first || !nobodyListens(first.error())) return first;
    auto entry = ServiceRegistry::lookup(serviceName);
    if (!entry) return entry.error();

    std::filesystem::path lockPath = path->string() + ".lock";
    OwnedFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return makeSystemError("open " + lockPath.string(), errno);
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return makeSystemError("flock", errno);
    // Another client may have started it while we waited for the lock.
    auto again = SeqPacketSocket::connect(*path);
    if (again || !nobodyListens(again.error())) return again;
    // A program started from here would run inside this process's sandbox: a confined
    // process only reaches services that are already running.
    if (Sandbox::isConfined()) {
        return makeError(ErrorCode::ServiceUnavailable,
                         "Service " + entry->name + " is not running, and a confined process does not start services (they would share its sandbox)");
    }
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    if (onStart) onStart();
    if (auto s = start(*entry, startTimeout); !s) {
        // A copy started by someone else (not through this lock) took the name first, so ours
        // found it served and exited; that copy may still be about to listen. The call belongs
        // to it: wait for it, within the start timeout.
        if (!servedElsewhere(s.error())) return s.error();
        return connectOnceListening(*path, deadline, s.error());
    }
    return SeqPacketSocket::connect(*path);  // the lock is released when `lock` closes
}

void signalReady(std::string_view serviceName) { signalLauncher(serviceName, kListening); }

void signalNameServedElsewhere(std::string_view serviceName) { signalLauncher(serviceName, kServedElsewhere); }

}  // namespace outside::ipc::ServiceLauncher
