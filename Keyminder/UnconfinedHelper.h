// The agent's unconfined helpers (caller identities, the sheet) start the same way: before
// the sandbox, while the process has one thread, the agent forks a child that keeps only a
// request socket (a SOCK_SEQPACKET pair, at descriptor 3 in the child) and the standard
// streams, dies with the agent, and serves requests until the agent closes its end.
//
// Not thread-safe: call it before any thread or queue exists.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string_view>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::keyminder {

struct UnconfinedHelperProcess {
    OwnedFd socket;  // the agent's end
    pid_t child = -1;
};

// `serve` runs in the child with its end of the socket and must not return.
Result<UnconfinedHelperProcess> forkUnconfinedHelper(const std::function<void(int socket)>& serve, std::string_view errorDomain);

// Reaps a helper whose socket the agent has closed: it ends by itself, within `grace` (what its
// own ending takes); one that has not ended by then (stuck in a lock a thread of the agent held
// when it forked) is killed, so the agent never waits on it for ever.
void reapUnconfinedHelper(pid_t child, std::chrono::milliseconds grace);

}  // namespace outside::keyminder
