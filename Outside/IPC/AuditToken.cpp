#include "Outside/IPC/AuditToken.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/PeerIdentityHelper.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace outside::ipc {

namespace {

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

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
    if (auto running = token.executableIdentity()) token.checkedExecutable = *running;
    return token;
}

AuditToken AuditToken::current() {
    AuditToken token;
    token.pid = ::getpid();
    token.uid = ::getuid();
    token.gid = ::getgid();
    token.pidfd = std::make_shared<const OwnedFd>(pidfdOpen(token.pid));
    if (auto running = token.executableIdentity()) token.checkedExecutable = *running;
    return token;
}

bool AuditToken::isAlive() const {
    if (!pidfd || !pidfd->valid()) return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd->get(), 0, nullptr, 0) == 0;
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
    std::string link = procPath(pid, "exe");
    struct stat st {};
    if (::stat(link.c_str(), &st) != 0) return makeSystemError("stat " + link, errno);
    if (!isAlive()) return makeError(ErrorCode::Interrupted, "The peer process has exited");
    return std::pair{st.st_dev, st.st_ino};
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
