// Stops the services a test started on demand: every process that listens on a socket in a
// test's own socket directory, including services those services started in turn. Services
// detach from the client that starts them, so a test that only stops what it launched itself
// leaves them running; call this from TearDown (it runs after a failure too).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace outside::testing {

// The pid of the process listening on `socket`, or 0 when nobody answers there.
pid_t listenerOf(const std::filesystem::path& socket);
// The pids of the processes listening on the sockets in `socketDirectory`, in no set order.
std::vector<pid_t> listenersIn(const std::filesystem::path& socketDirectory);
// Kills each of them and waits (up to `limit` each) until it has gone; true when all went.
bool stopListenersIn(const std::filesystem::path& socketDirectory, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Kills `pid` and waits (up to `limit`) until it has gone, reaping it when it is our child.
bool killAndWaitForProcess(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace outside::testing
