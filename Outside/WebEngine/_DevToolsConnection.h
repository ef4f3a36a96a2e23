// The engine's protocol connection: JSON messages separated by NUL bytes on two pipes. One
// reader thread parses what the browser writes and hands replies to the command's callback
// and events to the event handler; both run on the reader thread and must not block on the
// connection. When the browser's end closes, every command still waiting is answered with
// ProcessTerminated and the closed handler runs once. Private to the area.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

    DevToolsConnection(OwnedFd toBrowser, OwnedFd fromBrowser, EventHandler events, std::function<void()> closed);
    // Joins the reader thread; the browser's end must be closed (the process gone) first,
    // or the destructor closes ours and waits for the thread.
    ~DevToolsConnection();

    void send(const std::string& method, Json params, const std::string& sessionID, Reply reply);
    // Waits for the reply; never call on the reader thread.
    Result<Json> sendSync(const std::string& method, Json params, const std::string& sessionID,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool isClosed() const { return closed_; }

private:
    void readLoop();
    void dispatch(const std::string& message);
    void failAll();

    OwnedFd toBrowser_;
    OwnedFd fromBrowser_;
    EventHandler events_;
    std::function<void()> onClosed_;
    std::mutex writeMutex_;
    std::mutex pendingMutex_;
    // Guarded by pendingMutex_: commands sent and not yet answered, by id.
    std::map<std::int64_t, Reply> pending_;
    std::int64_t nextID_ = 1;
    std::atomic<bool> closed_{false};
    std::thread reader_;
};

}  // namespace outside::webengine::detail
