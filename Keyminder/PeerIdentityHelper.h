// Tells the sandboxed agent who its callers are. The sandbox forbids a confined process to
// look into processes outside it (/proc/<pid>/exe of a caller), so before confining itself
// the agent forks this small helper, which stays unconfined and does only one thing: given a
// caller's pid and pidfd (the pin), it reads the caller's executable and entitlement manifest
// and answers them. The pid is trusted only while the pidfd says the same process lives.
//
// The helper ends when the agent closes its end (or dies). identify() is thread-safe and
// waits at most five seconds for an answer.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/Entitlements.h"

namespace outside::keyminder {

class PeerIdentityHelper {
public:
    struct Identity {
        std::string executable;
        ipc::Entitlements entitlements;
    };

    // Must run while the process has a single thread (before the sandbox and any queue).
    static Result<std::shared_ptr<PeerIdentityHelper>> spawn();
    ~PeerIdentityHelper();

    Result<Identity> identify(const ipc::AuditToken& token);

private:
    PeerIdentityHelper(OwnedFd socket, pid_t child) : socket_(std::move(socket)), child_(child) {}
    std::mutex mutex_;
    OwnedFd socket_;
    pid_t child_;
};

}  // namespace outside::keyminder
