/*
 * Forks a child process that serves requests on one end of a socket pair, and later collects that
 * child. The parent keeps the other end together with the child's pid. It closes that end first
 * and passes the pid to the reaping function afterwards, so the child can end by itself before the
 * grace period runs out.
 */
#include "Keyminder/UnconfinedHelper.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <string>

namespace outside::keyminder {

Result<UnconfinedHelperProcess> forkUnconfinedHelper(const std::function<void(int socket)>& serve, std::string_view errorDomain) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return Error::withDescription(std::string(errorDomain), 1, "socketpair failed");
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return Error::withDescription(std::string(errorDomain), 1, "fork failed");
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers a parent that dies after prctl. One that died between fork and
        // prctl is noticed here, because the child then has another parent.
        if (::getppid() != parent) ::_exit(0);
        // Keep nothing of the agent's but the request socket and the standard streams (no
        // listening socket, no launcher pipe).
        ::dup2(fds[1], 3);
        ::close_range(4, ~0U, 0);
        serve(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    return UnconfinedHelperProcess{OwnedFd(fds[0]), child};
}

void reapUnconfinedHelper(pid_t child, std::chrono::milliseconds grace) {
    if (child <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const pid_t reaped = ::waitpid(child, nullptr, WNOHANG);
        // An error such as ECHILD, for a child already collected, also ends the wait: nothing is
        // left to reap.
        if (reaped == child || (reaped < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace outside::keyminder
