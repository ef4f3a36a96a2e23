// The engine's protocol connection: JSON messages separated by NUL bytes on two pipes. One
// reader thread parses what the browser writes and hands replies to the command's callback
// and events to the event handler; both run on the reader thread and must not block on the
// connection. When the browser's end closes, every command still waiting is answered with
// ProcessTerminated and the closed handler runs once. Every command is answered within its
// deadline, or else with TimedOut naming it ("The engine did not answer Target.createTarget
// within 30 seconds"), also on the reader thread; a reply that comes later is dropped. Calls
// that wait for a server rather than for the engine (a navigation, a resource load and the
// reading of its body) have none: their caller bounds them. Private to the area.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::webengine::detail {

using Json = nlohmann::json;

class DevToolsConnection {
public:
    using Reply = std::function<void(Result<Json>)>;
    using EventHandler = std::function<void(const std::string& method, const Json& params, const std::string& sessionID)>;
    // How long a command may wait for its answer, and those seconds as the error says them.
    struct Deadline {
        std::chrono::milliseconds length;
        std::string seconds;
    };

    DevToolsConnection(OwnedFd toBrowser, OwnedFd fromBrowser, EventHandler events, std::function<void()> closed, Deadline callDeadline);
    // Joins the reader thread; the browser's end must be closed (the process gone) first,
    // or the destructor closes ours and waits for the thread.
    ~DevToolsConnection();

    // Within the call deadline, or `deadline` when given.
    void send(const std::string& method, Json params, const std::string& sessionID, Reply reply,
              std::optional<Deadline> deadline = std::nullopt);
    // Waits for the reply, which the deadline bounds; never call on the reader thread, nor for
    // a call without a deadline.
    Result<Json> sendSync(const std::string& method, Json params, const std::string& sessionID,
                          std::optional<Deadline> deadline = std::nullopt);
    bool isClosed() const { return closed_; }

private:
    struct Pending {
        Reply reply;
        std::string method;
        // None: the call waits for a server, not for the engine.
        std::optional<std::chrono::steady_clock::time_point> due;
        std::string seconds;
    };

    void readLoop();
    void dispatch(const std::string& message);
    void failAll();
    // Answers the commands whose deadline has passed; returns how long until the next one's.
    std::optional<std::chrono::milliseconds> expireOverdue();

    OwnedFd toBrowser_;
    OwnedFd fromBrowser_;
    EventHandler events_;
    std::function<void()> onClosed_;
    std::mutex writeMutex_;
    std::mutex pendingMutex_;
    // Guarded by pendingMutex_: commands sent and not yet answered, by id.
    std::map<std::int64_t, Pending> pending_;
    // Guarded by pendingMutex_: the deadline the reader waits for; a command due sooner wakes it.
    std::optional<std::chrono::steady_clock::time_point> readerWakesAt_;
    std::int64_t nextID_ = 1;
    const Deadline callDeadline_;
    // Written to wake the reader when a command is due before it would look again.
    OwnedFd wake_;
    std::atomic<bool> closed_{false};
    std::thread reader_;
};

}  // namespace outside::webengine::detail
