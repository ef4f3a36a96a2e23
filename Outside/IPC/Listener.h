// Accepts connections to a named service. The socket is bound at
// ServiceRegistry::socketPath(name), or taken over from systemd socket activation
// (LISTEN_FDS/LISTEN_PID, matched by LISTEN_FDNAMES when given).
//
// A peer running as another user is refused before the delegate sees it. For every other new
// connection the delegate decides: it configures the connection (interfaces, exported object,
// handlers), resumes it and answers true; on false the connection is closed. A connection
// accepted but left suspended by the delegate is resumed for it.
//
// resume() starts accepting and tells a launcher that started this process that the service
// is ready. Threads: configure before resume(); the delegate runs on the listener's queue
// (a private serial queue unless setQueue() names one). The delegate is held weakly.
//
// An anonymous listener (makeAnonymous) has no name anyone can look up: a peer reaches it only
// through its endpoint(), which this process sends to the peers it means to hear from. Its
// connections are admitted as a named service's are (the same user only, the delegate
// decides), but it tells no launcher it is ready and is not among accepting(): it serves the
// process that made it, not a service that may exit when idle.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ListenerEndpoint.h"

namespace outside::ipc {

class Listener;

class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    virtual bool shouldAcceptNewConnection(Listener& listener, const Connection::Ptr& connection) = 0;
    // The listening socket failed to take a connection (not a peer that went away before it
    // was taken), on the listener's queue.
    virtual void listenerDidReceiveError(Listener& /*listener*/, const Error& /*error*/) {}
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    using Ptr = std::shared_ptr<Listener>;

    static Result<Ptr> makeForService(std::string serviceName);
    // makeForService, then the delegate, then resume(): a listener accepting at once.
    static Result<Ptr> startForService(std::string serviceName, std::weak_ptr<ListenerDelegate> delegate);
    // A listener without a name, at a fresh endpoint.
    static Result<Ptr> makeAnonymous();

    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::string& serviceName() const { return serviceName_; }
    // Where an anonymous listener is reached; none for a named service's.
    const std::optional<ListenerEndpoint>& endpoint() const { return endpoint_; }
    void setDelegate(std::weak_ptr<ListenerDelegate> delegate);
    void setQueue(Connection::QueuePtr queue);

    void resume();
    // Stops accepting and removes the socket file; accepted connections stay.
    void invalidate();
    // Connections accepted here that are still open (an idle service has none).
    std::size_t openConnectionCount() const;
    // When a connection accepted here last ended, on the dispatch clock; the epoch before one
    // has.
    dispatch::TimePoint lastConnectionEnded() const;
    // The listeners of this process that are accepting (resumed, not invalidated).
    static std::vector<Ptr> accepting();
    // True when the socket came from socket activation.
    bool isSocketActivated() const { return activated_; }

    struct Impl;

private:
    Listener(std::string serviceName, bool activated, std::optional<ListenerEndpoint> endpoint = std::nullopt);
    const std::string serviceName_;
    const bool activated_;
    const std::optional<ListenerEndpoint> endpoint_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::ipc
