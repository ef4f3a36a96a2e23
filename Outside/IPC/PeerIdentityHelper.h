// Tells a sandboxed service who its callers are. Under Landlock a process may not look into
// processes outside its domain (/proc/<pid>/exe of a caller answers EACCES), so a confined
// service could neither read a caller's executable nor its entitlement manifest. Before it
// confines itself, the service forks this helper: a small unconfined child that keeps only a
// request socket and answers, for a caller's pid and pidfd (the pin), the program the caller
// runs (path, device and inode) and that program's entitlements under the policy the service
// had when it forked. The pid is trusted only while the pidfd says the same process lives.
//
// Once started for the process, the layer asks it for every caller identity: connection
// entitlements and the per-message check that a caller still runs the program it connected
// with. The helper ends when the service closes its end, or dies with the service.
//
// startForThisProcess() must run while the process has a single thread, after the entitlement
// policy is set and before the sandbox. identify() is thread-safe; it waits at most five
// seconds for an answer, and an answer that comes too late is never taken for a later one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/Entitlements.h"

namespace outside::ipc {

class PeerIdentityHelper {
public:
    struct Identity {
        std::filesystem::path executable;
        std::pair<dev_t, ino_t> executableIdentity;
        // The manifest's entitlements, or why its manifest does not count.
        Result<Entitlements> entitlements = Entitlements();
    };

    // Forks a helper and makes it the one this process's caller checks go through.
    static Status startForThisProcess();
    // The helper of this process, or null when it has none (an unconfined process reads
    // /proc itself).
    static std::shared_ptr<PeerIdentityHelper> current();

    // Forks a helper without installing it (tests, or a service that routes checks itself).
    static Result<std::shared_ptr<PeerIdentityHelper>> spawn();
    ~PeerIdentityHelper();
    PeerIdentityHelper(const PeerIdentityHelper&) = delete;
    PeerIdentityHelper& operator=(const PeerIdentityHelper&) = delete;

    Result<Identity> identify(const AuditToken& token);

private:
    PeerIdentityHelper(OwnedFd socket, pid_t child) : socket_(std::move(socket)), child_(child) {}
    std::mutex mutex_;  // one request in flight; guards socket_ and nextRequest_
    OwnedFd socket_;
    pid_t child_;
    // Every request carries a new number and its answer repeats it, so an answer that arrives
    // after its request timed out is dropped instead of answering the next one.
    std::uint64_t nextRequest_ = 1;
};

}  // namespace outside::ipc
