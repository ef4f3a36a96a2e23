// A two-way connection between two processes: to a named service (started on demand), one
// accepted by a Listener, or one end of an in-process pair. Each side may export an object
// (served through its exported interface) and call the peer's through a RemoteProxy; raw
// message dictionaries with replies travel on the same connection.
//
// Life: configure (queue, interfaces, exported object, handlers), then resume(). A connection
// to a named service connects on its first send and, when the service goes away, reports an
// interruption and connects again (starting the service again) on the next send; one made for a
// running service only never starts it. Any other connection is invalidated when its peer goes
// away. invalidate() ends it for good: pending replies get the Invalidated error, the
// invalidation handler runs once, and the connection lets go of its exported object and handlers.
//
// Threads: configuration before resume(); after that every method may be called from any
// thread. Handlers, exported-object calls, raw messages and asynchronous replies run on the
// connection's queue (a private serial queue unless setQueue() names one), in arrival order;
// Connection::current() names the connection whose call is being handled there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/Entitlements.h"
#include "Outside/IPC/Interface.h"
#include "Outside/IPC/Message.h"
#include "Outside/IPC/RemoteProxy.h"

namespace outside::dispatch {
class Queue;
}

namespace outside::ipc {

class ExportedObject;
class SeqPacketSocket;
class Listener;
class ListenerEndpoint;
struct WireMessage;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Ptr = std::shared_ptr<Connection>;
    using QueuePtr = std::shared_ptr<dispatch::Queue>;

    static Ptr makeForService(std::string serviceName);
    // A connection to a named service that never starts it: a send reaches the service only
    // while it listens, and fails with ServiceUnavailable (nothing logged) while nobody does.
    static Ptr makeForRunningService(std::string serviceName);
    static Result<std::pair<Ptr, Ptr>> makePair();
    // Adopts a connected SOCK_SEQPACKET socket (e.g. one handed over by a parent process).
    static Result<Ptr> adopt(OwnedFd socket);
    // Connects to the anonymous listener at `endpoint` (Listener::makeAnonymous), which its
    // owner sent this process: connected at once, or the error. A listener run by another
    // user is refused.
    static Result<Ptr> makeWithEndpoint(const ListenerEndpoint& endpoint);

    // For the listener, before it resumes an accepted connection: reads the declaration of a
    // peer whose program this process cannot read (ProgramDeclaration.h), bounded in time.
    void takePeerDeclaration();
    // Sends this process's declaration (ProgramDeclaration.h) when it is not dumpable: the
    // listener does so once it accepted the connection, before resuming it.
    Status declareProgram();

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& serviceName() const { return serviceName_; }

    void setQueue(QueuePtr queue);
    QueuePtr queue() const;
    void setExportedInterface(std::shared_ptr<const Interface> interface);
    void setExportedObject(std::shared_ptr<ExportedObject> object);
    void setRemoteObjectInterface(std::shared_ptr<const Interface> interface);
    // The protocol the remote object is known to follow (none until one is set).
    std::shared_ptr<const Interface> remoteObjectInterface() const;
    void setInterruptionHandler(std::function<void()> handler);
    void setInvalidationHandler(std::function<void()> handler);
    // Runs on the connecting thread when connecting has to start the service (nobody listened
    // yet), just before its program starts; never for a service that already runs.
    void setLaunchHandler(std::function<void()> handler);
    // Raw message dictionaries sent by the peer.
    void setMessageHandler(std::function<void(const Message&)> handler);
    // Largest message body accepted or sent (default kDefaultMaxBody).
    void setMaxMessageSize(std::uint64_t bytes);

    void resume();
    void invalidate();
    bool isInvalidated() const;

    // The peer. For a named-service connection, valid once it has connected (after a send).
    std::optional<AuditToken> auditToken() const;
    pid_t processIdentifier() const;
    uid_t effectiveUserIdentifier() const;
    // The program the peer runs (AuditToken::executablePath), read once for the connection and
    // remembered with the process and the program it was read for. A remembered path is
    // answered only while the pinned process lives and still runs the program the connection
    // was checked for: at once on the thread handling a call of an accepted connection (whose
    // sender was so checked as the call came), otherwise after that check is made again. A
    // peer whose program could not be checked when it connected is read every time; a new
    // peer (a reconnect, an accepted declaration) is read anew.
    Result<std::filesystem::path> peerExecutablePath() const;
    // The peer's entitlements under EntitlementPolicy::current(), loaded once.
    Entitlements entitlements() const;
    Value valueForEntitlement(std::string_view name) const;
    bool boolForEntitlement(std::string_view name) const;

    RemoteProxy remoteObjectProxy();
    RemoteProxy remoteObjectProxyWithErrorHandler(RemoteProxy::ErrorHandler handler);
    // Each call waits for its reply `timeout` at most, then fails with TimedOut (RemoteProxy.h).
    RemoteProxy synchronousRemoteObjectProxyWithErrorHandler(
        RemoteProxy::ErrorHandler handler, std::chrono::milliseconds timeout = kSynchronousReplyTimeout);

    // Raw messages. The reply handler runs on `replyQueue` (the connection's queue when null)
    // with the reply dictionary or the error that took its place.
    Status sendMessage(Value message);
    void sendMessageWithReply(Value message, QueuePtr replyQueue, std::function<void(Result<Value>)> handler);
    // Waits for the reply `timeout` at most, then fails with TimedOut (a late reply is dropped).
    Result<Value> sendMessageWithReplySync(Value message, std::chrono::milliseconds timeout = kSynchronousReplyTimeout);

    // The connection whose message or call this thread is handling, or null.
    static Ptr current();

    struct Impl;

private:
    enum class Kind { Service, Accepted, Peer };
    Connection(Kind kind, std::string serviceName);
    // `onEnded` runs once when the connection is invalidated, or destroyed without that.
    static Ptr makeAccepted(SeqPacketSocket socket, AuditToken token, std::string serviceName,
                            std::function<void()> onEnded = nullptr);

    using Delivery = std::function<void(Result<WireMessage>)>;
    // `sentOn`, when given, names the socket the packet went out on.
    Status sendPacket(std::uint8_t type, const Value& body, std::uint64_t replyTo, Delivery onReply,
                      std::shared_ptr<SeqPacketSocket>* sentOn = nullptr);
    void sendInvocation(std::string selector, Value::Array arguments, bool hasReply, bool synchronous,
                        RemoteProxy::Reply reply, const RemoteProxy::ErrorHandler& errorHandler,
                        std::chrono::milliseconds timeout);
    void sendReplyArguments(std::uint64_t serial, Value::Array arguments);
    void sendErrorReply(std::uint64_t serial, const Error& error);
    // Gives back the lent body of message `serial` once it has been read.
    void sendRelease(std::uint64_t serial);

    friend class Message;
    friend class ReplyBlock;
    friend class RemoteProxy;
    friend class Listener;

    const Kind kind_;
    const std::string serviceName_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::ipc
