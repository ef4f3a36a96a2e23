/*
 * Gives IPC tests their processes and directories and clears both away afterwards. A
 * ServiceEnvironment points two environment variables at a temporary directory, writes registry
 * entries that name the peer program, and at its end hands adopted pids and the listeners it finds
 * to killAndWait(). runPeer() instead forks a direct child and collects its exit status.
 * InstallDirectory looks for a base whose ancestors pass onlyOwnersMayWrite() before it creates
 * anything there.
 */
#include "Outside/IPC/Tests/IPCTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/SeqPacketSocket.h"

namespace outside::ipc::testing {

std::filesystem::path peerProgram() {
    // The variable read at run time takes precedence over the macro of the same name, which is
    // fixed at build time.
    const char* bin = std::getenv("LUMORA_BINARY_DIR");
    return std::filesystem::path(bin ? bin : LUMORA_BINARY_DIR) / "bin" / "IPCTestPeer";
}

ServiceEnvironment::ServiceEnvironment() {
    // Services started on demand detach from their client; as subreaper this process gets
    // them back as children when they are orphaned, and reaps them in killAndWait().
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::filesystem::create_directories(dir_ / "sockets");
    // Must exist before registerPeerService() runs: an ofstream creates a file but not the
    // directory it belongs in.
    std::filesystem::create_directories(dir_ / "registry");
    ::setenv("LUMORA_IPC_DIR", (dir_ / "sockets").c_str(), 1);
    ::setenv("LUMORA_IPC_REGISTRY", (dir_ / "registry").c_str(), 1);
}

ServiceEnvironment::~ServiceEnvironment() {
    // Whoever still listens on a socket of this environment is a service a test started.
    std::error_code ec;
    // With `ec`, a directory that cannot be opened gives an empty loop instead of an exception
    // thrown from a destructor.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "sockets", ec)) {
        if (!entry.is_socket()) continue;
        // A socket file can outlast its listener, so one that cannot be connected to is skipped.
        // Where it succeeds, the token of the connected socket supplies the listener's pid.
        auto socket = SeqPacketSocket::connect(entry.path());
        if (!socket) continue;
        if (auto token = AuditToken::fromSocket(socket->fd())) started_.push_back(token->pid);
    }
    for (pid_t pid : started_) killAndWait(pid);
    ::unsetenv("LUMORA_IPC_DIR");
    ::unsetenv("LUMORA_IPC_REGISTRY");
}

std::string ServiceEnvironment::registerPeerService(const std::vector<std::string>& extraArguments) {
    // The pid separates test processes running at once, the counter the services of one
    // environment: the second one in process 4711 ends in "Peer4711.2".
    std::string name = "com.zantic.test.Peer" + std::to_string(::getpid()) + "." + std::to_string(++counter_);
    std::string args = "[\"serve\", \"" + name + "\"";
    for (const auto& a : extraArguments) args += ", \"" + a + "\"";
    args += "]";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a client can ask for the name.
    std::ofstream(dir_ / "registry" / (name + ".json"))
        << "{\"program\": \"" << peerProgram().string() << "\", \"arguments\": " << args << "}";
    return name;
}

void ServiceEnvironment::adopt(pid_t pid) {
    std::lock_guard lock(mutex_);
    // Callers may pass 0 when they could not learn a pid; it is dropped here.
    if (pid > 0) started_.push_back(pid);
}

bool killAndWait(pid_t pid) {
    // The pidfd pins the process, so the signal and the wait below reach the same one even if its
    // number is reused meanwhile.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true;  // already gone
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    // A pidfd becomes readable when its process ends, which also works for processes that are not
    // our children. After 20 seconds the result is false.
    pollfd p{pidfd, POLLIN, 0};
    bool gone = ::poll(&p, 1, 20000) == 1;
    ::close(pidfd);
    int status;
    ::waitpid(pid, &status, WNOHANG);  // ours when we are its subreaper
    return gone;
}

int runPeer(const std::vector<std::string>& arguments, const std::filesystem::path& program,
            const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `args`, which must not change from here until execv().
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        // Set after the fork, so the variables reach the peer and leave the test's own environment
        // alone. If execv() fails, the child exits with 127.
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    // A peer ended by a signal has no exit status and yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

bool onlyOwnersMayWrite(std::filesystem::path dir) {
    // Resolves symbolic links first, so that parent_path() below climbs the real directories.
    dir = std::filesystem::weakly_canonical(dir);
    for (;;) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return false;
        // Root's sticky directories (like /tmp) keep what sits below them, as the trust rule says.
        const bool rootsSticky = st.st_uid == 0 && (st.st_mode & S_ISVTX);
        // A directory of mode 0775 fails here, while one of mode 01777 passes if root owns it.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !rootsSticky) return false;
        if (dir == dir.root_path()) return true;
        dir = dir.parent_path();
    }
}

}  // namespace

InstallDirectory::InstallDirectory() {
    std::vector<std::filesystem::path> bases{LUMORA_BINARY_DIR};
    if (const char* home = std::getenv("HOME"); home && *home) bases.emplace_back(home);
    for (const auto& base : bases) {
        if (!onlyOwnersMayWrite(base)) continue;
        std::string pattern = (base / "lumora-ipc-install-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) continue;
        // mkdtemp() has replaced the X's in `pattern` with the name it created, with mode 0700;
        // the chmod lets others enter and read but not write.
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
        return;
    }
    // The failure does not stop the test: path_ stays empty, and the destructor then removes
    // nothing.
    ADD_FAILURE() << "no directory whose ancestors only their owners may write";
}

InstallDirectory::~InstallDirectory() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace outside::ipc::testing
