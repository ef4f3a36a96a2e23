// Who is on the other end of a connection: the peer's pid, uid and gid from SO_PEERCRED,
// pinned with a pidfd taken from the socket (SO_PEERPIDFD) so that a recycled pid is never
// mistaken for the peer. Everything the layer says about a caller (its executable, its
// entitlements) is read through this pin.
//
// A peer that is not dumpable hides /proc/<pid>/exe from every process of its user but root.
// Such a peer declares its program itself (ProgramDeclaration.h); the declaration stands in for
// /proc only when it is accepted under the rules of acceptDeclaredProgram().
//
// A value type; the pidfd is shared between copies. Thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::ipc {

struct AuditToken {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::shared_ptr<const OwnedFd> pidfd;
    // The pinned process's /proc directory, opened while the pin said it lived (pinDirectory()).
    // The kernel ties such a directory to the very process it was opened for: what is read
    // through it is that process's, and fails once it has exited, whoever has the pid since. So
    // the per-message program check reads through it without a path lookup and needs no pin
    // signal after the read. Null when not pinned: the path and the pin are used then.
    std::shared_ptr<const OwnedFd> procDirectory;
    // Device and inode of the program the peer ran when the connection was checked. A process
    // that runs another program since (exec) is no longer the one the connection was made for.
    std::optional<std::pair<dev_t, ino_t>> checkedExecutable;

    // The program a not-dumpable peer declared, once accepted: the file (an O_PATH descriptor
    // the peer opened on its own /proc/self/exe), its path and its device and inode.
    struct DeclaredProgram {
        std::shared_ptr<const OwnedFd> file;
        std::filesystem::path path;
        std::pair<dev_t, ino_t> identity;
    };
    std::shared_ptr<const DeclaredProgram> declaredProgram;

    // The credentials of the peer of a connected Unix socket.
    static Result<AuditToken> fromSocket(int socketFd);
    // This process (for a service's own work and tests).
    static AuditToken current();

    // True while the pinned process is still running (so `pid` still names it).
    bool isAlive() const;
    // Opens procDirectory for the pinned process (fromSocket() and current() do); leaves it
    // null when the process has gone meanwhile or /proc cannot be opened.
    void pinDirectory();
    // The peer's executable, read from /proc through the pin: fails when the process is gone,
    // so the answer never belongs to a recycled pid.
    Result<std::filesystem::path> executablePath() const;
    // Device and inode of the running executable (the file the kernel mapped, even when its
    // path has been replaced since).
    Result<std::pair<dev_t, ino_t>> executableIdentity() const;

    // Fails when the process is gone or runs another program than the one it was checked with
    // (when this process could see that program at all).
    Status runsCheckedExecutable() const;

    // A watch on one thread of the pinned process other than its first (whose id is the pid),
    // for telling that the process still runs the program it ran when the watch was made
    // without reading the program again: invalid when the process has no such thread, it
    // cannot be watched (a kernel without thread pidfds, /proc out of reach) or it is gone.
    // An exec ends every thread of the process but the one that execs, and that one takes the
    // pid and gives up its own id, so whichever thread execs, the watched thread's id names no
    // live thread from then on; its own end looks the same. The kernel finishes this before
    // the new program runs, so anything the process sends after an exec finds the watch ended.
    OwnedFd watchOtherThread() const;
    // True once the watched thread has ended (or the watch cannot be read); never waits.
    static bool threadWatchEnded(const OwnedFd& watch);

    // True when this process cannot read the peer's program from /proc because the peer is not
    // dumpable (same user, EACCES or EPERM), and no declaration was accepted yet.
    bool needsDeclaredProgram() const;
    // Takes `file` (the peer's declaration of its program) as the peer's program when:
    // the peer is of this process's user and its /proc/<pid>/exe is hidden (a readable one is
    // the kernel's answer and stands); the descriptor is a regular file whose path still names
    // it; and the file is one whose processes cannot be borrowed: an executable of the
    // development tree in a development build (as its manifests count there), or a trusted
    // (root-owned, see EntitlementPolicy) set-group-ID program of the identity group that the
    // peer runs with that group as its effective group (only a real exec of that very program,
    // not under another process's ptrace, gives a process that group).
    Status acceptDeclaredProgram(OwnedFd file);
    // True for a refusal of acceptDeclaredProgram() that says only that the identity group does
    // not vouch for the declared program: the system has no such group, the peer does not run
    // with it, or the program is not set-group-ID to it. Every program of an installation made
    // without the group declares so, on every connection: the declaration is refused all the
    // same, but it is no fault to report as an error.
    static bool isRefusalForWantOfTheIdentityGroup(const Error& refusal);

    friend bool operator==(const AuditToken& a, const AuditToken& b) {
        return a.pid == b.pid && a.uid == b.uid && a.gid == b.gid;
    }
};

}  // namespace outside::ipc
