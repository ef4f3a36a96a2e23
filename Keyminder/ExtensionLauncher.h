// Starts the programs of credential provider extensions for the agent, which its sandbox keeps
// from starting programs. Before confining itself the agent forks this helper, which stays
// unconfined (UnconfinedHelper.h). The agent names an extension by its identifier and nothing
// else: no path, no argument. For each name the helper reads the application registry afresh
// and starts only a registered, enabled credential provider extension that declares
// "SupportsCredentialUpdate" (credential updates) or "ProvidesPasskeys" (conditional passkey
// registrations), with the request's socket as its descriptor 3 (as
// ExtensionRequestHost starts programs); it hands back the request's identifier, the agent's
// end of the socket and a pidfd of the program, through which the agent ends and watches it.
// Any other name is refused.
//
// The helper ends when the agent closes its end (or dies), ending first the programs it started
// that still run (asked, then killed after a grace). start() is thread-safe: one
// request at a time, each answered within kAnswerTimeout or refused.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/IPC/SeqPacketSocket.h"

namespace outside::keyminder {

class ExtensionLauncher {
public:
    static constexpr std::chrono::seconds kAnswerTimeout{10};

    // Must run while the process has a single thread (before the sandbox and any queue).
    static Result<std::shared_ptr<ExtensionLauncher>> spawn();
    ~ExtensionLauncher();

    Result<desktop::ExtensionRequestHost::StartedProgram> start(const desktop::ExtensionPtr& extension);

private:
    ExtensionLauncher(ipc::SeqPacketSocket channel, pid_t child) : channel_(std::move(channel)), child_(child) {}
    std::mutex mutex_;  // held for one request and its answer
    ipc::SeqPacketSocket channel_;
    pid_t child_;
    std::uint64_t requests_ = 0;  // guarded by mutex_
};

}  // namespace outside::keyminder
