#include "Outside/IPC/AuditToken.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "Outside/IPC/EntitlementPolicy.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/PeerIdentityHelper.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif
#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL
#endif

namespace outside::ipc {

namespace {

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// The kernel hides the program of a process that is not dumpable from everyone but root.
bool hiddenByKernel(int error) { return error == EACCES || error == EPERM; }

// Marks a refused declaration that the identity group does not vouch for.
constexpr std::string_view kUnvouchedKey = "NotVouchedForByTheIdentityGroup";

}  // namespace

Result<AuditToken> AuditToken::fromSocket(int socketFd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return makeSystemError("SO_PEERCRED", errno);
    AuditToken token;
    token.pid = cred.pid;
    token.uid = cred.uid;
    token.gid = cred.gid;
    int pidfd = -1;
    len = sizeof(pidfd);
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) != 0) {
        if (errno != ENOPROTOOPT && errno != EINVAL) return makeSystemError("SO_PEERPIDFD", errno);
        // Older kernels: open the pidfd now, then make sure the socket still has a peer, which
        // keeps the window in which the pid could have been recycled as small as it can be.
        pidfd = pidfdOpen(cred.pid);
        if (pidfd < 0) return makeSystemError("pidfd_open", errno);
    }
    token.pidfd = std::make_shared<const OwnedFd>(pidfd);
    if (!token.isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
    token.pinDirectory();
    if (auto running = token.executableIdentity()) token.checkedExecutable = *running;
    return token;
}

AuditToken AuditToken::current() {
    AuditToken token;
    token.pid = ::getpid();
    token.uid = ::getuid();
    token.gid = ::getgid();
    token.pidfd = std::make_shared<const OwnedFd>(pidfdOpen(token.pid));
    token.pinDirectory();
    if (auto running = token.executableIdentity()) token.checkedExecutable = *running;
    return token;
}

bool AuditToken::isAlive() const {
    if (!pidfd || !pidfd->valid()) return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd->get(), 0, nullptr, 0) == 0;
}

void AuditToken::pinDirectory() {
    procDirectory.reset();
    OwnedFd dir(::open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Opened first, then the pin asked: if the pinned process lives now, the directory is its
    // own and not that of a process that got its pid later.
    if (!dir.valid() || !isAlive()) return;
    procDirectory = std::make_shared<const OwnedFd>(std::move(dir));
}

Result<std::filesystem::path> AuditToken::executablePath() const {
    if (auto helper = PeerIdentityHelper::current()) {
        auto identity = helper->identify(*this);
        if (!identity) return identity.error();
        return identity->executable;
    }
    std::string link = procPath(pid, "exe");
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    if (n < 0 && declaredProgram && hiddenByKernel(errno)) {
        if (!isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
        return declaredProgram->path;
    }
    if (n < 0) return makeSystemError("readlink " + link, errno);
    // Read first, then check the pin: if the process is still alive now, it was alive while
    // we read, so the pid named it and not a successor.
    if (!isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

Result<std::pair<dev_t, ino_t>> AuditToken::executableIdentity() const {
    if (auto helper = PeerIdentityHelper::current()) {
        auto identity = helper->identify(*this);
        if (!identity) return identity.error();
        return identity->executableIdentity;
    }
    struct stat st {};
    // Through the pinned directory an answer is the pinned process's own (it fails once that
    // process has exited); through the path, the pin is asked after the read.
    const bool pinned = procDirectory && procDirectory->valid();
    if (pinned ? ::fstatat(procDirectory->get(), "exe", &st, 0) != 0 : ::stat(procPath(pid, "exe").c_str(), &st) != 0) {
        const int error = errno;
        if (!declaredProgram || !hiddenByKernel(error)) {
            if (pinned && !isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
            return makeSystemError("stat " + procPath(pid, "exe"), error);
        }
        // Still hidden: the process has not become a dumpable program since it declared.
        if (!isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
        return declaredProgram->identity;
    }
    if (!pinned && !isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
    return std::pair{st.st_dev, st.st_ino};
}

OwnedFd AuditToken::watchOtherThread() const {
    // Kernels before thread pidfds refuse the flag (and a thread's id without it) with EINVAL.
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed) || !procDirectory || !procDirectory->valid()) return {};
    const int tasks = ::openat(procDirectory->get(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return {};
    DIR* listing = ::fdopendir(tasks);
    if (!listing) {
        ::close(tasks);
        return {};
    }
    // The earliest thread after the first: threads made as a program starts tend to last.
    pid_t chosen = 0;
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || id <= 0 || id == pid) continue;
        if (chosen == 0 || id < chosen) chosen = static_cast<pid_t>(id);
    }
    ::closedir(listing);
    if (chosen == 0) return {};
    OwnedFd watch(static_cast<int>(::syscall(SYS_pidfd_open, chosen, PIDFD_THREAD)));
    if (!watch.valid()) {
        if (errno == EINVAL) unsupported.store(true, std::memory_order_relaxed);
        return {};
    }
    // Opened first, then asked through the pinned directory whether that id is a thread of the
    // pinned process now: an id names one live thread at a time, so if the watched thread still
    // lives later, it was this process's thread here (and one that ended meanwhile reads as
    // ended for good).
    struct stat st {};
    const std::string entry = "task/" + std::to_string(chosen);
    if (::fstatat(procDirectory->get(), entry.c_str(), &st, 0) != 0) return {};
    return watch;
}

bool AuditToken::threadWatchEnded(const OwnedFd& watch) {
    if (!watch.valid()) return true;
    pollfd ended{watch.get(), POLLIN, 0};
    int n;
    do {
        n = ::poll(&ended, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n != 0;
}

bool AuditToken::needsDeclaredProgram() const {
    if (declaredProgram || uid != ::geteuid()) return false;
    struct stat st {};
    return ::stat(procPath(pid, "exe").c_str(), &st) != 0 && hiddenByKernel(errno);
}

bool AuditToken::isRefusalForWantOfTheIdentityGroup(const Error& refusal) {
    if (!isError(refusal, ErrorCode::NotEntitled)) return false;
    const auto mark = refusal.userInfo.find(kUnvouchedKey);
    return mark != refusal.userInfo.end() && mark->second.asBool().value_or(false);
}

Status AuditToken::acceptDeclaredProgram(OwnedFd file) {
    auto refused = [&](const std::string& why) {
        return makeError(ErrorCode::NotEntitled, "Process " + std::to_string(pid) + " declared a program that does not count: " + why);
    };
    auto unvouched = [&](const std::string& why) {
        Error e = refused(why);
        e.userInfo[std::string(kUnvouchedKey)] = Value(true);
        return e;
    };
    if (uid != ::geteuid()) return refused("it runs as another user");
    struct stat st {};
    if (std::string link = procPath(pid, "exe"); ::stat(link.c_str(), &st) == 0) return refused("its program can be read");
    else if (!hiddenByKernel(errno)) return makeSystemError("stat " + link, errno);
    if (::fstat(file.get(), &st) != 0) return makeSystemError("fstat", errno);
    if (!S_ISREG(st.st_mode)) return refused("not a regular file");
    char buffer[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    const ssize_t n = ::readlink(self.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0) return makeSystemError("readlink " + self, errno);
    std::filesystem::path path(std::string(buffer, static_cast<std::size_t>(n)));
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        return refused(path.string() + " no longer names the file");
    const auto policy = EntitlementPolicy::current();
    if (!policy.isInDevelopmentTree(path)) {
        if (!policy.identityGroup) return unvouched("this system has no identity group");
        const gid_t group = *policy.identityGroup;
        if (gid != group) return unvouched("the process does not run with the identity group");
        if (st.st_gid != group || !(st.st_mode & S_ISGID)) return unvouched(path.string() + " is not set-group-ID to the identity group");
        if (auto trusted = policy.checkTrusted(path); !trusted) return refused(trusted.error().localizedDescription());
    }
    if (!isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
    auto declared = std::make_shared<DeclaredProgram>();
    declared->file = std::make_shared<const OwnedFd>(std::move(file));
    declared->path = std::move(path);
    declared->identity = {st.st_dev, st.st_ino};
    checkedExecutable = declared->identity;
    declaredProgram = std::move(declared);
    return {};
}

}  // namespace outside::ipc

namespace outside::ipc {

Status AuditToken::runsCheckedExecutable() const {
    // A process that could not see the peer's program when it connected (sandboxed, without an
    // identity helper) leaves the program check to whoever identifies its callers for it.
    if (!checkedExecutable) {
        if (!isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
        return {};
    }
    // The program is read every time: a process keeps its pid and its pidfd across exec, so
    // only the program itself tells whether it became another one. Each way of reading it asks
    // the pin after the read, so an answer proves the pinned process was alive when it was
    // read; asking the pin before as well would add nothing.
    auto running = executableIdentity();
    if (!running) {
        if (!isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
        return running.error();
    }
    if (*checkedExecutable != *running)
        return makeError(ErrorCode::NotEntitled, "Process " + std::to_string(pid) + " runs another program than when it connected");
    return {};
}

}  // namespace outside::ipc
