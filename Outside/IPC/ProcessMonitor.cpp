#include "Outside/IPC/ProcessMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <cstring>
#include <optional>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/IPC/EventLoop.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {

namespace {

const log::Handle& processMonitorLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "ProcessMonitor");
    return handle;
}

int openInstancePidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool pidfdAlive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == EPERM; }

std::optional<pid_t> pidFromName(const char* name) {
    if (*name == '\0' || *name == '0') return std::nullopt;
    long long value = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > 0x3fffffff) return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

enum class InstanceLock { Held, Taken, Unusable };

// Opens the instance file at `path` into `fd` (its identity into `opened`) and tries its lock
// without waiting: Taken leaves it locked through `fd`.
InstanceLock tryInstanceLock(const std::filesystem::path& path, OwnedFd& fd, struct stat& opened) {
    fd = OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return InstanceLock::Unusable;
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return InstanceLock::Unusable;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return InstanceLock::Held;
        if (errno != EINTR) return InstanceLock::Unusable;
    }
    return InstanceLock::Taken;
}

// True when someone holds the lock of the instance file at `path`. The test lock is let go at
// once; an instance taking its lock meanwhile waits for it, then touches its file.
bool instanceLockHeld(const std::filesystem::path& path) {
    OwnedFd fd;
    struct stat opened {};
    return tryInstanceLock(path, fd, opened) == InstanceLock::Held;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether no process has `pid` (any more).
bool processGone(pid_t pid) {
    OwnedFd pidfd(openInstancePidfd(pid));
    return !pidfd && errno == ESRCH;
}

// Removes the instance file at `path` when nobody holds its lock: the file of an instance that
// ended without removing it (it crashed). Called only for files whose pid no process has: a
// live process's file without a lock may be one just being made. The lock is taken first and the file at the path
// checked to be the one locked, so a file just made by a starting instance (which checks the
// same after taking its lock, and makes its file again when it was removed) is never mistaken
// for a left one. True when the file was removed.
bool removeLeftInstanceFile(const std::filesystem::path& path) {
    OwnedFd fd;
    struct stat opened {};
    if (tryInstanceLock(path, fd, opened) != InstanceLock::Taken) return false;
    struct stat current {};
    const bool removed = ::lstat(path.c_str(), &current) == 0 && sameFile(opened, current) && ::unlink(path.c_str()) == 0;
    if (removed) processMonitorLog().info("Removed the file of an instance that ended without removing it: {}", {log::Pub(path.filename().string())});
    return removed;  // the lock goes with `fd`
}

// Removes the left files of every instance but `self` in `directory`.
void removeLeftInstanceFiles(const std::filesystem::path& directory, pid_t self) {
    std::vector<std::filesystem::path> candidates;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            auto pid = pidFromName(entry->d_name);
            if (pid && *pid != self && processGone(*pid)) candidates.push_back(directory / entry->d_name);
        }
        ::closedir(dir);
    }
    for (const auto& path : candidates) removeLeftInstanceFile(path);
}

}  // namespace

// MARK: Running instances

struct RunningInstance::Impl {
    std::filesystem::path path;
    OwnedFd fd;
};

RunningInstance::RunningInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RunningInstance::~RunningInstance() {
    // The file goes before the lock, so a monitor never finds the lock free on a file that
    // still names this running process.
    ::unlink(impl_->path.c_str());
}

namespace {

// One announcement per bundle identifier and process: a second lock on the same file from this
// process would wait for the first forever.
std::mutex announcementsMutex;
std::map<std::string, std::weak_ptr<RunningInstance>>& announcements() {
    static auto* map = new std::map<std::string, std::weak_ptr<RunningInstance>>();
    return *map;
}

}  // namespace

Result<std::filesystem::path> ProcessMonitor::instancesDirectory(const std::string& bundleIdentifier) {
    if (!ServiceRegistry::isValidName(bundleIdentifier)) return makeError(ErrorCode::Unsupported, "Invalid bundle identifier");
    auto base = ServiceRegistry::socketDirectory();
    if (!base) return base.error();
    const std::filesystem::path dir = *base / "instances" / bundleIdentifier;
    for (const auto& step : {*base / "instances", dir}) {
        if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return makeSystemError("mkdir " + step.string(), errno);
        struct stat st {};
        if (::lstat(step.c_str(), &st) != 0) return makeSystemError("stat " + step.string(), errno);
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return makeError(ErrorCode::Unsupported, "Instances directory " + step.string() + " is not ours");
    }
    return dir;
}

Result<std::shared_ptr<RunningInstance>> ProcessMonitor::announceRunningInstance(const std::string& bundleIdentifier) {
    std::lock_guard lock(announcementsMutex);
    if (auto existing = announcements()[bundleIdentifier].lock()) return existing;
    auto dir = instancesDirectory(bundleIdentifier);
    if (!dir) return dir.error();
    auto impl = std::make_unique<RunningInstance::Impl>();
    impl->path = *dir / std::to_string(::getpid());
    for (;;) {
        impl->fd = OwnedFd(::open(impl->path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!impl->fd) return makeSystemError("open " + impl->path.string(), errno);
        // A monitor testing the lock holds it for a moment only.
        while (::flock(impl->fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return makeSystemError("flock " + impl->path.string(), errno);
        }
        // Until the lock was held the file looked left behind, and a clean-up may have removed
        // it meanwhile: then it is made again.
        struct stat locked {}, current {};
        if (::fstat(impl->fd.get(), &locked) != 0) return makeSystemError("fstat " + impl->path.string(), errno);
        const int found = ::lstat(impl->path.c_str(), &current);
        if (found == 0 && sameFile(locked, current)) break;
        if (found != 0 && errno != ENOENT) return makeSystemError("stat " + impl->path.string(), errno);
    }
    // The touch is what monitors hear; the lock is held by now.
    if (::futimens(impl->fd.get(), nullptr) != 0) return makeSystemError("futimens " + impl->path.string(), errno);
    auto instance = std::make_shared<RunningInstance>(std::move(impl));
    announcements()[bundleIdentifier] = instance;
    // The files of earlier instances that crashed go.
    removeLeftInstanceFiles(*dir, ::getpid());
    return instance;
}

// MARK: Monitor

struct ProcessMonitor::Impl : std::enable_shared_from_this<ProcessMonitor::Impl> {
    std::string bundleIdentifier;
    std::filesystem::path directory;
    dispatch::QueuePtr queue;
    UpdateHandler handler;
    std::atomic<bool> invalidated{false};

    std::mutex mutex;
    OwnedFd inotify;
    std::map<pid_t, OwnedFd> instances;  // pid -> pidfd
    std::optional<bool> reported;

    void start() {
        std::weak_ptr<Impl> weak = weak_from_this();
        EventLoop::shared().add(inotify.get(), [weak] {
            if (auto self = weak.lock()) self->inotifyReadable();
        });
        std::lock_guard lock(mutex);
        rescan();
    }

    void inotifyReadable() {
        std::lock_guard lock(mutex);
        if (invalidated || !inotify) return;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        rescan();
    }

    void instanceEnded(pid_t pid) {
        OwnedFd pidfd;
        {
            std::lock_guard lock(mutex);
            auto it = instances.find(pid);
            if (invalidated || it == instances.end()) return;
            pidfd = std::move(it->second);
            instances.erase(it);
            EventLoop::shared().remove(pidfd.get());
            report();
        }
    }

    // Called with `mutex` held.
    void rescan() {
        std::map<pid_t, bool> present;
        if (DIR* dir = ::opendir(directory.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (auto pid = pidFromName(entry->d_name)) present[*pid] = true;
            }
            ::closedir(dir);
        } else {
            processMonitorLog().error("Cannot read the instances of {}: {}", {log::Pub(bundleIdentifier), log::Pub(std::strerror(errno))});
        }
        for (auto it = instances.begin(); it != instances.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            EventLoop::shared().remove(it->second.get());
            it = instances.erase(it);
        }
        for (const auto& [pid, _] : present) {
            if (instances.count(pid)) continue;
            // The pin first: a lock still held afterwards means the process named by the file
            // was alive once the pidfd was open, so the pidfd names it.
            OwnedFd pidfd(openInstancePidfd(pid));
            const auto path = directory / std::to_string(pid);
            if (!pidfd) {
                // Its process is gone: left by an instance that crashed.
                if (errno == ESRCH) removeLeftInstanceFile(path);
                continue;
            }
            // Without a lock: its pid is another process's by now, or an instance is just
            // making the file; either way it does not count (yet).
            if (!instanceLockHeld(path) || !pidfdAlive(pidfd.get())) continue;
            std::weak_ptr<Impl> weak = weak_from_this();
            const pid_t watched = pid;
            EventLoop::shared().add(pidfd.get(), [weak, watched] {
                if (auto self = weak.lock()) self->instanceEnded(watched);
            });
            instances.emplace(pid, std::move(pidfd));
        }
        report();
    }

    // Called with `mutex` held; the queue keeps the order of the updates.
    void report() {
        const bool running = !instances.empty();
        if (reported == running) return;
        reported = running;
        ProcessStateUpdate update;
        update.bundleIdentifier = bundleIdentifier;
        update.isRunning = running;
        for (const auto& [pid, _] : instances) update.pids.push_back(pid);
        std::weak_ptr<Impl> weak = weak_from_this();
        queue->async([weak, update = std::move(update)] {
            auto self = weak.lock();
            if (self && !self->invalidated) self->handler(update);
        });
    }

    void invalidate() {
        std::vector<OwnedFd> fds;
        {
            std::lock_guard lock(mutex);
            if (invalidated.exchange(true)) return;
            if (inotify) fds.push_back(std::move(inotify));
            for (auto& [pid, pidfd] : instances) fds.push_back(std::move(pidfd));
            instances.clear();
        }
        // Outside the lock: removing waits for a callback that may be waiting for it.
        for (const auto& fd : fds) EventLoop::shared().remove(fd.get());
    }
};

ProcessMonitor::ProcessMonitor(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

ProcessMonitor::~ProcessMonitor() { invalidate(); }

Result<std::shared_ptr<ProcessMonitor>> ProcessMonitor::make(std::string bundleIdentifier, dispatch::QueuePtr queue, UpdateHandler handler) {
    auto dir = instancesDirectory(bundleIdentifier);
    if (!dir) return dir.error();
    auto impl = std::make_shared<Impl>();
    impl->bundleIdentifier = std::move(bundleIdentifier);
    impl->directory = *dir;
    impl->queue = queue ? std::move(queue) : dispatch::Queue::main();
    impl->handler = std::move(handler);
    impl->inotify = OwnedFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!impl->inotify) return makeSystemError("inotify_init1", errno);
    // Not the closes: the monitor's own test locks open and close the files.
    if (::inotify_add_watch(impl->inotify.get(), impl->directory.c_str(),
                            IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0)
        return makeSystemError("inotify_add_watch " + impl->directory.string(), errno);
    impl->start();
    return std::make_shared<ProcessMonitor>(std::move(impl));
}

void ProcessMonitor::invalidate() { impl_->invalidate(); }

const std::string& ProcessMonitor::bundleIdentifier() const { return impl_->bundleIdentifier; }

}  // namespace outside::ipc
