// On-demand start: connects to a named service, starting its registered program first when
// nobody listens. A lock file beside the socket makes sure that concurrent clients (threads
// or processes) start one copy: the first starts it, the others wait on the lock and then
// find it listening.
//
// The program is started detached (its own session, not our child) with
// LUMORA_IPC_READY_FD naming a pipe; its Listener writes one byte there once it listens, so
// the client waits for an event, not for time. A copy that finds the name already served (by a
// copy started some other way, not through the lock) writes another byte before it exits: the
// client then waits, within the start timeout, for somebody to listen on the name (watching the
// socket directory), and fails only when nobody does. A program that exits without either byte
// has failed, and the client is told at once.
//
// A confined process (`Sandbox::isConfined()`) starts nothing: what it started would inherit its
// sandbox. It reaches running services only; a program that needs a service started does so
// before it confines itself.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/IPC/ServiceRegistry.h"

namespace outside::ipc::ServiceLauncher {

inline constexpr const char* kReadyFdVariable = "LUMORA_IPC_READY_FD";
// The service the launcher waits for: a program serving several names is ready only once it
// listens on the one it was started for.
inline constexpr const char* kReadyServiceVariable = "LUMORA_IPC_READY_SERVICE";

// `onStart`, when given, runs (on the calling thread) just before the service's program is
// started, so only when nobody listened yet.
Result<SeqPacketSocket> connect(std::string_view serviceName,
                                std::chrono::milliseconds startTimeout = std::chrono::seconds(10),
                                const std::function<void()>& onStart = nullptr);

// Connects to `serviceName` only when it listens; ServiceUnavailable when nobody does. Nothing
// is started.
Result<SeqPacketSocket> connectIfRunning(std::string_view serviceName);

// Starts `entry` and waits until it listens (or exits, or the timeout passes).
Status start(const ServiceEntry& entry, std::chrono::milliseconds timeout);

// For a service process that now listens on `serviceName`: reports readiness to a launcher
// waiting for that service (no-op otherwise).
void signalReady(std::string_view serviceName);
// For a service process that found `serviceName` served by another copy and will exit: tells a
// launcher waiting for that service to wait for the other copy (no-op otherwise).
void signalNameServedElsewhere(std::string_view serviceName);

}  // namespace outside::ipc::ServiceLauncher
