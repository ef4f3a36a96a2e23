/*
 * Finds the processes behind a directory of Unix sockets by connecting to each socket and reading
 * the peer's credentials, then kills them through pid file descriptors and waits for each to end.
 */
#include "Outside/Testing/ServiceProcesses.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace outside::testing {

pid_t listenerOf(const std::filesystem::path& socket) {
    const std::string& path = socket.native();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return 0;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Connecting needs the listener's own socket type, so a process listening on a stream socket
    // gives 0 here.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                          ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    ::close(fd);
    // This process's own pid counts as nobody; otherwise stopListenersIn() would kill the test
    // itself.
    return answered && peer.pid > 0 && peer.pid != ::getpid() ? peer.pid : 0;
}

std::vector<pid_t> listenersIn(const std::filesystem::path& socketDirectory) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(socketDirectory, ec)) {
        if (!entry.is_socket(ec)) continue;
        const pid_t pid = listenerOf(entry.path());
        if (pid != 0 && std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
    }
    return pids;
}

bool killAndWaitForProcess(pid_t pid, std::chrono::milliseconds limit) {
    // The descriptor stays bound to one process, so the signal cannot hit a later one that reuses
    // the pid, and it turns readable when that process ends.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true;  // already gone
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    pollfd p{pidfd, POLLIN, 0};
    bool gone = ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    ::close(pidfd);
    int status;
    ::waitpid(pid, &status, WNOHANG);  // ours when we are its parent or subreaper
    return gone;
}

bool stopListenersIn(const std::filesystem::path& socketDirectory, std::chrono::milliseconds limit) {
    // The kill stands before `&& all`, so a failure with one process does not spare the next.
    bool all = true;
    // A service may have started another since the first look (one level is enough: the
    // agent starts the identity service, which starts nothing).
    for (int round = 0; round < 2; ++round)
        for (pid_t pid : listenersIn(socketDirectory)) all = killAndWaitForProcess(pid, limit) && all;
    return all;
}

}  // namespace outside::testing
