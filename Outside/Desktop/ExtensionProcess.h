// The process of an extension that this process started to serve one request: our own child,
// held by a pidfd from the moment it exists, so every signal names that child and never a pid
// the system has since given to another process.
//
// Ending it is a request first: end(grace) sends SIGTERM and gives the program `grace` to exit
// on its own (to flush what it writes, to let its peers hear of the end); only a program still
// running after that gets SIGKILL. A watcher thread per process waits for the end and reaps the
// child, so no zombie is left, whether the program exits by itself, by SIGTERM or by SIGKILL.
// Dropping the last reference to a running process ends it the same way (the watcher keeps
// what it needs until the child is reaped).
//
// Thread-safe. The exit handler runs once, on the watcher thread, after the child is reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::desktop {

class ExtensionProcess {
public:
    // How long a program asked to exit may take before it is killed.
    static constexpr std::chrono::milliseconds kDefaultExitGrace{500};

    struct Launch {
        std::filesystem::path executable;
        std::vector<std::string> arguments;  // after the program's name
        // Added to (or replacing in) this process's environment.
        std::vector<std::pair<std::string, std::string>> environment;
        // Handed to the child as descriptor 3 (closed in this process once started).
        OwnedFd descriptor;
    };

    // Starts the program. Fails when it cannot be started (no such file, not executable).
    static Result<std::shared_ptr<ExtensionProcess>> start(Launch launch);
    // A process another process started for us (its parent reaps it), known by a pidfd: ended
    // and watched the same way; its exit status is not known (-1).
    static Result<std::shared_ptr<ExtensionProcess>> adopt(OwnedFd pidfd);
    // A pidfd of the process for another process to watch; invalid once it has ended.
    OwnedFd duplicateProcessDescriptor() const;
    ~ExtensionProcess();
    ExtensionProcess(const ExtensionProcess&) = delete;
    ExtensionProcess& operator=(const ExtensionProcess&) = delete;

    pid_t processIdentifier() const;
    bool hasExited() const;
    // The wait status (as waitpid gives it) once the child is reaped.
    std::optional<int> exitStatus() const;
    // Called once the child is reaped; at once (on the calling thread) when it already is.
    void setExitHandler(std::function<void(int status)> handler);

    // SIGTERM now, SIGKILL when the program still runs `grace` later; with no grace (zero or
    // less), SIGKILL at once. Never blocks; a process that has already ended is left alone. A
    // second call keeps the earlier deadline.
    void end(std::chrono::milliseconds grace = kDefaultExitGrace);
    // Waits until the child is reaped or `limit` passes; true when it is.
    bool waitForExit(std::chrono::milliseconds limit) const;

    struct State;

private:
    explicit ExtensionProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace outside::desktop
