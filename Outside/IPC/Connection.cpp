#include "Outside/IPC/Connection.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/EventLoop.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/MessageCodec.h"
#include "Outside/IPC/ListenerEndpoint.h"
#include "Outside/IPC/ProgramDeclaration.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/IPC/SharedMemory.h"
#include "Outside/IPC/ServiceLauncher.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {

namespace {

const log::Handle& ipcLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "Connection");
    return handle;
}

thread_local Connection* tCurrent = nullptr;

// Sets Connection::current() for the handler running on this thread.
class CurrentScope {
public:
    explicit CurrentScope(Connection* c) : previous_(tCurrent) { tCurrent = c; }
    ~CurrentScope() { tCurrent = previous_; }

private:
    Connection* previous_;
};

// While a reader hands a reply on, under its connection's receive lock: the connection, and
// where the reader runs work itself (null when it does not). An asynchronous call's reply goes
// the way of a request (Impl::deliverRequest): run by that reader once the lock is let go, so
// that no second thread is woken for it, or in its turn behind a request that runs so.
struct ReplyDelivery {
    const void* connection = nullptr;
    std::function<void()>* runHere = nullptr;
};
thread_local ReplyDelivery tReplyDelivery;

class ReplyDeliveryScope {
public:
    explicit ReplyDeliveryScope(ReplyDelivery delivery) : previous_(tReplyDelivery) { tReplyDelivery = delivery; }
    ~ReplyDeliveryScope() { tReplyDelivery = previous_; }

private:
    ReplyDelivery previous_;
};

// The accepted connection whose call this thread is handling: its sender was checked to be the
// connection's process, still running the checked program, when the call came.
thread_local const Connection* tSenderChecked = nullptr;

class SenderCheckedScope {
public:
    explicit SenderCheckedScope(const Connection* c) : previous_(tSenderChecked) { tSenderChecked = c; }
    ~SenderCheckedScope() { tSenderChecked = previous_; }

private:
    const Connection* previous_;
};

std::atomic<std::uint64_t> gQueueCounter{0};

// What a service keeps for a client that is slow to read before giving the client up. Far
// above what a client that reads its replies ever leaves waiting.
constexpr std::size_t kMaxQueuedPackets = 1024;
constexpr std::size_t kMaxQueuedBytes = 16u << 20;
// A request that comes within this long of the previous one answered on the same connection
// has the answering thread wait for the next on that connection alone, this long at most,
// before it goes back to the loop.
constexpr auto kReadAloneWait = std::chrono::milliseconds(2);
// Sender checks that read the program in full before a connection tries again to watch a
// thread of its peer, once it could not (the peer had only its first thread, say).
constexpr unsigned kExecWatchRetryAfter = 64;
// The largest buffer of a sent body that its thread keeps for the next.
constexpr std::size_t kSpareBodyCapacity = 4096;

// A reply slot the sending thread waits on, on its stack; filled by whichever thread reads the
// reply (the caller itself, another caller or the loop thread) or by the sweep of a socket
// that went away. A pending request names it until it is taken out of the table (once), so
// exactly one party fills it.
struct Waiter {
    const std::thread::id caller = std::this_thread::get_id();
    std::uint64_t serial = 0;  // the request's, set as it is registered
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<WireMessage>> result;
    std::atomic<bool> done{false};
    bool filledByCaller = false;  // touched by the caller's thread alone

    void fill(Result<WireMessage> r) {
        if (std::this_thread::get_id() == caller) {
            // The caller read its own reply (the usual case): nobody else touches the slot.
            result.emplace(std::move(r));
            filledByCaller = true;
            done.store(true, std::memory_order_release);
            return;
        }
        // Everything under the lock, the notification too: wait() takes the lock, so the
        // caller cannot return and free the slot while this still touches it.
        std::lock_guard lock(mutex);
        if (result) return;
        result.emplace(std::move(r));
        done.store(true, std::memory_order_release);
        cv.notify_all();
    }
    // A hint without the lock; wait() is what hands the result over.
    bool filled() const { return done.load(std::memory_order_acquire); }
    Result<WireMessage> wait() {
        if (filledByCaller) return std::move(*result);
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return result.has_value(); });
        return std::move(*result);
    }
    // False when `deadline` passed with the slot still empty.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) {
        if (filledByCaller) return true;
        std::unique_lock lock(mutex);
        return cv.wait_until(lock, deadline, [&] { return result.has_value(); });
    }
};

// The end of a synchronous caller's wait; a timeout far beyond any real one waits a year.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds timeout) {
    constexpr std::chrono::milliseconds longest = std::chrono::hours(24 * 365);
    return std::chrono::steady_clock::now() + std::clamp(timeout, std::chrono::milliseconds(0), longest);
}

}  // namespace

struct Connection::Impl {
    // False for a connection made for a running service only.
    bool startsService = true;
    struct Pending {
        std::shared_ptr<SeqPacketSocket> socket;  // the socket the request went out on
        Delivery deliver;          // an asynchronous request's delivery,
        Waiter* waiter = nullptr;  // or the slot a synchronous caller waits on

        void complete(Result<WireMessage> r) {
            if (waiter) {
                waiter->fill(std::move(r));
            } else if (deliver) {
                deliver(std::move(r));
            }
        }
    };

    mutable std::mutex mutex;
    QueuePtr queue;
    // The queue as resume() fixed it (configuration comes before resume()), with whether it is
    // serial: every delivery reads them, without the lock, once `queueFixed` says they are set.
    // Written once, before `queueFixed`, and never again.
    QueuePtr fixedQueue;
    bool fixedQueueIsSerial = false;
    std::atomic<bool> queueFixed{false};
    // The queue deliveries go to: the fixed one once resumed, before that the one set so far
    // (null when none).
    QueuePtr deliveryQueue() {
        if (queueFixed.load(std::memory_order_acquire)) return fixedQueue;
        std::lock_guard lock(mutex);
        return queue;
    }
    std::shared_ptr<const Interface> exportedInterface;
    std::shared_ptr<ExportedObject> exportedObject;
    std::shared_ptr<const Interface> remoteInterface;
    std::function<void()> interruptionHandler;
    std::function<void()> invalidationHandler;
    std::function<void()> launchHandler;
    std::function<void(const Message&)> messageHandler;
    // The accepting listener's note that this connection has ended: run once, when it is
    // invalidated or (never invalidated) destroyed. Quick and lock-free: it may run anywhere.
    std::function<void()> endObserver;
    // Runs the end observer (once); with `mutex` held, as `invalidated` becomes true, so that
    // nobody sees the connection gone before its end is noted.
    void noteEnded() {
        if (endObserver) std::exchange(endObserver, nullptr)();
    }
    std::atomic<std::uint64_t> maxBody{kDefaultMaxBody};  // read without the lock on every packet

    std::shared_ptr<SeqPacketSocket> socket;  // null while not connected
    std::optional<AuditToken> token;
    mutable std::optional<Entitlements> entitlements;
    // The peer's program as peerExecutablePath() read it, with the process, the checked
    // program and the declaration it was read for. Reset with the token.
    struct PeerProgram {
        pid_t pid = 0;
        std::pair<dev_t, ino_t> identity{};
        const AuditToken::DeclaredProgram* declared = nullptr;
        std::filesystem::path path;
    };
    mutable std::optional<PeerProgram> peerProgram;
    bool resumed = false;
    bool invalidated = false;
    std::map<std::uint64_t, Pending> pending;
    // The node of the last answered request, kept for the next: a series of calls registers
    // its requests without allocating. Guarded by `mutex`.
    std::map<std::uint64_t, Pending>::node_type spareNode;
    // Registers a request, or takes its entry out; with `mutex` held.
    void addPending(std::uint64_t serial, Pending entry) {
        if (spareNode) {
            spareNode.key() = serial;
            spareNode.mapped() = std::move(entry);
            pending.insert(std::move(spareNode));
        } else {
            pending.emplace(serial, std::move(entry));
        }
    }
    Pending takePending(std::map<std::uint64_t, Pending>::iterator it) {
        auto node = pending.extract(it);
        Pending entry = std::move(node.mapped());
        node.mapped() = Pending{};
        if (!spareNode) spareNode = std::move(node);
        return entry;
    }
    std::atomic<std::uint64_t> nextSerial{1};
    std::mutex connectMutex;  // one on-demand connect at a time

    // One reader of the socket at a time, so packets are handled in the order they came.
    // While `callerReads` (set under receiveMutex) a synchronous caller reads in the loop's
    // stead, blocking in recvmsg without the lock. The loop then watches the socket
    // edge-triggered (`edgeSocket`, from the first synchronous call on), so it is not woken
    // again and again for a packet the caller is about to read; an edge it leaves to the
    // caller sets `loopMissed`, and the caller reads what is left once it lets go. Guarded by
    // receiveMutex.
    std::mutex receiveMutex;
    bool callerReads = false;
    bool loopMissed = false;
    const SeqPacketSocket* edgeSocket = nullptr;
    // A request read on the loop thread runs on that thread, which hands the loop to another
    // (EventLoop::handOff): the request wakes one thread, not two. While it runs, requests read
    // after it wait here in order and go to the queue once it is done, so requests still run
    // in the order they came. Both guarded by receiveMutex.
    bool requestRunsOnReader = false;
    std::vector<std::function<void()>> waitingForReader;
    // In a quick series of requests or synchronous calls, the socket is read alone: the loop
    // does not report it while a thread reads it (EventLoop::Alone), so no second thread is
    // woken per packet. Guarded by receiveMutex; `alone` is used by whoever reads.
    EventLoop::Alone alone;
    const SeqPacketSocket* aloneSocket = nullptr;
    std::chrono::steady_clock::time_point lastRequestOnReader{};
    std::chrono::steady_clock::time_point lastCallerRead{};
    // The socket whose blocking reads end after kReadAloneWait; by owner, so that a socket made
    // later at the same address is not taken for it.
    std::weak_ptr<SeqPacketSocket> boundedSocket;

    // Packets an accepted connection could not send yet because its peer's queue was full,
    // in order; sent from the I/O thread as room appears. The body keeps the packet's
    // descriptors open. Guarded by sendMutex, which also orders every send of the connection.
    struct Outgoing {
        EncodedPacket packet;
        Value body;
        std::size_t bytes = 0;
    };
    std::mutex sendMutex;
    std::deque<Outgoing> outgoing;
    std::size_t outgoingBytes = 0;
    // Files for large bodies, lent to the peer with a message and written again once it gave
    // them back (with the reply, or a Release).
    BodyPool bodies;

    // All below are defined further down; `self` is the owning connection.
    void attach(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s);
    void onReadable(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s);
    // Receives and handles one packet, if one is there (or, with `block`, once one comes). With
    // `runHere`, a request may be left there for the reading thread to run itself; a reader
    // alone that is to let the reading go while it runs one (`letGoForWork`) does so under the
    // same lock.
    enum class ReadOutcome { Handled, Nothing, Gone };
    ReadOutcome readPacket(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, bool byWaitingCaller,
                           std::function<void()>* runHere = nullptr, bool block = false, bool letGoForWork = false);
    // Waits for the reply a synchronous call registered with `waiter`, reading the socket on
    // this thread rather than waking the loop thread to read it and then this one, until
    // `deadline`: then the call fails with TimedOut and its reply, should it come, is dropped.
    Result<WireMessage> awaitReply(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, Waiter& waiter,
                                   std::chrono::steady_clock::time_point deadline);
    // The reply in `waiter` once it is there, or TimedOut once `deadline` passed with the
    // request still unanswered (its entry then stays to drop the late reply).
    Result<WireMessage> takeReply(Waiter& waiter, std::chrono::steady_clock::time_point deadline);
    // Bounds the blocking reads of `s` (kReadAloneWait), once per socket; with receiveMutex held.
    void boundReads(const std::shared_ptr<SeqPacketSocket>& s);
    // Runs with receiveMutex held. A reply's delivery is left in `spent` once it has run, so that
    // what it holds (the caller's reply handler, and whatever that alone kept alive) is freed
    // only after the lock is let go: freeing it may close this very connection.
    void dispatchIncoming(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, WireMessage message,
                          std::function<void()>* runHere, Delivery& spent);
    // A request's work, with receiveMutex held: left in `runHere`, kept behind a request that
    // runs on its reader, or posted.
    void deliverRequest(const Ptr& self, std::function<void()> work, std::function<void()>* runHere);
    // Runs a request left by readPacket on this thread (on the connection's queue), then sends
    // on what waited behind it. With `readingAlone`, on a thread reading the socket alone that
    // let the reading go for the work: true when the reading is back with it afterwards (it
    // still may read alone, `readOn` asks for it and no other reader took it meanwhile).
    bool runOnReader(const Ptr& self, std::function<void()> work, const EventLoop::Alone* readingAlone = nullptr,
                     bool readOn = false);
    // After the loop thread answered a request: when requests come in a quick series, waits
    // for the next on this socket alone (one blocking read instead of the loop's wait and read)
    // and answers it here, until none comes for a while. True when it read alone.
    bool readAlone(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s);
    bool isCurrent(const std::shared_ptr<SeqPacketSocket>& s) {
        std::lock_guard lock(mutex);
        return socket == s;
    }
    bool runsInOrder() {
        if (queueFixed.load(std::memory_order_acquire)) return fixedQueueIsSerial;
        std::lock_guard lock(mutex);
        return queue && queue->isSerial();
    }
    void invokeExported(const Ptr& self, WireMessage message);
    // A message on an accepted connection must come from the very process the connection was
    // checked for, still running the same program. With receiveMutex held.
    Status checkSender(const std::optional<SeqPacketSocket::Sender>& sender);
    // The sender check's watch on a thread of the peer (AuditToken::watchOtherThread): made
    // before a check that read the program and found the checked one, for the token's pin,
    // declaration and program of that check. While the thread lives the process has not
    // run another program since, and the program is not read again. Guarded by receiveMutex.
    struct ExecWatch {
        OwnedFd thread;
        std::shared_ptr<const OwnedFd> pin;
        std::shared_ptr<const AuditToken::DeclaredProgram> declared;
        std::pair<dev_t, ino_t> program{};
    };
    std::optional<ExecWatch> execWatch;
    unsigned execWatchRetry = 0;
    // A declaration that came with the packets (the service's, read by its client).
    void takeDeclaration(SeqPacketSocket::Received received);
    // The socket went away (peer closed, a protocol violation, a failed send). `forGood`
    // invalidates; otherwise a named-service connection is only interrupted.
    void socketGone(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, bool forGood, const Error& error);
    // Sends a packet (Connection::sendPacket); a request expects a reply when it has `onReply`
    // or a synchronous caller's `waiter`, which then gets the reply or the error in its place.
    Status send(const Ptr& self, std::uint8_t type, const Value& body, std::uint64_t replyTo, Delivery onReply,
                std::shared_ptr<SeqPacketSocket>* sentOn, Waiter* waiter);
    // The socket to send on, connecting a named-service connection when `mayConnect`.
    Result<std::shared_ptr<SeqPacketSocket>> ensureSocket(const Ptr& self, bool mayConnect = true);
    // A service never waits for a client: what does not fit goes to the outgoing queue, and
    // a client that lets the queue fill is given up (an error here).
    // The packet is taken only when it is queued.
    Status sendOrQueue(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, EncodedPacket&& packet, const Value& body);
    void flushOutgoing(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s);
    void post(const Ptr& self, std::function<void()> work);
};

Connection::Connection(Kind kind, std::string serviceName)
    : kind_(kind), serviceName_(std::move(serviceName)), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() { impl_->noteEnded(); }

Connection::Ptr Connection::makeForService(std::string serviceName) {
    return Ptr(new Connection(Kind::Service, std::move(serviceName)));
}

Connection::Ptr Connection::makeForRunningService(std::string serviceName) {
    Ptr c(new Connection(Kind::Service, std::move(serviceName)));
    c->impl_->startsService = false;
    return c;
}

Connection::Ptr Connection::makeAccepted(SeqPacketSocket socket, AuditToken token, std::string serviceName,
                                         std::function<void()> onEnded) {
    Ptr c(new Connection(Kind::Accepted, std::move(serviceName)));
    c->impl_->socket = std::make_shared<SeqPacketSocket>(std::move(socket));
    c->impl_->token = std::move(token);
    c->impl_->endObserver = std::move(onEnded);
    return c;
}

namespace {

// A declaration of a program that an installation without the identity group made is refused
// on every connection, as it must be: told in the log, but not as an error.
void logRefusedDeclaration(pid_t pid, const Error& refusal) {
    if (AuditToken::isRefusalForWantOfTheIdentityGroup(refusal))
        ipcLog().info("Connection of process {}: {}", {log::Pub(pid), log::Pub(refusal.localizedDescription())});
    else
        ipcLog().error("Connection of process {}: {}", {log::Pub(pid), log::Pub(refusal.localizedDescription())});
}

}  // namespace

void Connection::Impl::takeDeclaration(SeqPacketSocket::Received received) {
    std::optional<AuditToken> t;
    {
        std::lock_guard lock(mutex);
        t = token;
    }
    // Taken only while the peer's program is hidden and none was taken yet; otherwise the
    // kernel's answer (or the first declaration) stands.
    if (!t || !t->needsDeclaredProgram()) return;
    if (received.fds.size() != 1 || (received.sender && received.sender->pid != t->pid)) {
        ipcLog().error("Ignoring a malformed program declaration on the connection of process {}", {log::Pub(t->pid)});
        return;
    }
    if (auto taken = t->acceptDeclaredProgram(std::move(received.fds.front())); !taken) {
        logRefusedDeclaration(t->pid, taken.error());
        return;
    }
    std::lock_guard lock(mutex);
    if (token && token->pid == t->pid) {
        token = std::move(t);
        entitlements.reset();
        peerProgram.reset();
    }
}

Status Connection::declareProgram() {
    std::shared_ptr<SeqPacketSocket> s;
    {
        std::lock_guard lock(impl_->mutex);
        s = impl_->socket;
    }
    if (!s) return makeError(ErrorCode::Invalidated, "The connection has no socket");
    return ipc::declareProgram(*s);
}

void Connection::takePeerDeclaration() {
    std::shared_ptr<SeqPacketSocket> s;
    std::optional<AuditToken> t;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->resumed || !impl_->socket || !impl_->token) return;
        s = impl_->socket;
        t = impl_->token;
    }
    if (!t->needsDeclaredProgram()) return;
    if (auto taken = awaitDeclaredProgram(*s, *t); !taken) logRefusedDeclaration(t->pid, taken.error());
    std::lock_guard lock(impl_->mutex);
    impl_->token = std::move(t);
    impl_->entitlements.reset();
    impl_->peerProgram.reset();
}

Result<Connection::Ptr> Connection::adopt(OwnedFd fd) {
    SeqPacketSocket socket(std::move(fd));
    auto token = AuditToken::fromSocket(socket.fd());
    if (!token) return token.error();
    Ptr c(new Connection(Kind::Peer, "peer"));
    c->impl_->socket = std::make_shared<SeqPacketSocket>(std::move(socket));
    c->impl_->token = std::move(*token);
    return c;
}

Result<Connection::Ptr> Connection::makeWithEndpoint(const ListenerEndpoint& endpoint) {
    auto connected = SeqPacketSocket::connectAbstract(endpoint.address());
    if (!connected) return makeError(ErrorCode::Interrupted, connected.error().localizedDescription());
    // The key first: the listener admits nobody without it.
    const auto& key = endpoint.key();
    if (auto shown = connected->send(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())); !shown)
        return makeError(ErrorCode::Interrupted, shown.error().localizedDescription());
    // Then as to a named service: a listener that cannot read this program reads its declaration
    // first, and only a peer of this user is spoken to.
    if (auto declared = ipc::declareProgram(*connected); !declared)
        ipcLog().error("Cannot declare this program to an anonymous listener: {}", {log::Pub(declared.error().localizedDescription())});
    auto token = AuditToken::fromSocket(connected->fd());
    if (!token) return makeError(ErrorCode::Interrupted, token.error().localizedDescription());
    if (token->uid != ::getuid()) return makeError(ErrorCode::NotEntitled, "The listener runs as another user");
    Ptr c(new Connection(Kind::Peer, "endpoint"));
    c->impl_->socket = std::make_shared<SeqPacketSocket>(std::move(*connected));
    c->impl_->token = std::move(*token);
    return c;
}

Result<std::pair<Connection::Ptr, Connection::Ptr>> Connection::makePair() {
    auto sockets = SeqPacketSocket::pair();
    if (!sockets) return sockets.error();
    auto a = adopt(sockets->first.release());
    if (!a) return a.error();
    auto b = adopt(sockets->second.release());
    if (!b) return b.error();
    return std::pair{*a, *b};
}

void Connection::setQueue(QueuePtr queue) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue = std::move(queue);
}

Connection::QueuePtr Connection::queue() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->queue;
}

void Connection::setExportedInterface(std::shared_ptr<const Interface> interface) {
    std::lock_guard lock(impl_->mutex);
    impl_->exportedInterface = std::move(interface);
}

void Connection::setExportedObject(std::shared_ptr<ExportedObject> object) {
    std::lock_guard lock(impl_->mutex);
    impl_->exportedObject = std::move(object);
}

void Connection::setRemoteObjectInterface(std::shared_ptr<const Interface> interface) {
    std::lock_guard lock(impl_->mutex);
    impl_->remoteInterface = std::move(interface);
}

std::shared_ptr<const Interface> Connection::remoteObjectInterface() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->remoteInterface;
}

void Connection::setInterruptionHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->interruptionHandler = std::move(handler);
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->invalidationHandler = std::move(handler);
}

void Connection::setLaunchHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->launchHandler = std::move(handler);
}

void Connection::setMessageHandler(std::function<void(const Message&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->messageHandler = std::move(handler);
}

void Connection::setMaxMessageSize(std::uint64_t bytes) { impl_->maxBody.store(bytes); }

bool Connection::isInvalidated() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->invalidated;
}

std::optional<AuditToken> Connection::auditToken() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->token;
}

// Read in place: a copy of the token would take and drop a hold on each of its descriptors.
pid_t Connection::processIdentifier() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->token ? impl_->token->pid : 0;
}

uid_t Connection::effectiveUserIdentifier() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->token ? impl_->token->uid : static_cast<uid_t>(-1);
}

Result<std::filesystem::path> Connection::peerExecutablePath() const {
    std::optional<AuditToken> token;
    std::optional<Impl::PeerProgram> remembered;
    {
        std::lock_guard lock(impl_->mutex);
        const auto& current = impl_->token;
        const auto& known = impl_->peerProgram;
        const bool stillKnown = current && current->checkedExecutable && known && known->pid == current->pid &&
                                known->identity == *current->checkedExecutable &&
                                known->declared == current->declaredProgram.get();
        // On the thread handling a call of an accepted connection, whose sender was checked as
        // it came, the remembered path is the answer: nothing else is read or copied.
        if (stillKnown && kind_ == Kind::Accepted && tSenderChecked == this) return known->path;
        token = current;
        if (stillKnown) remembered = known;
    }
    if (!token) return makeError(ErrorCode::Invalidated, "The connection has no peer");
    if (!token->checkedExecutable) return token->executablePath();
    const auto& checked = *token->checkedExecutable;
    if (remembered) {
        if (auto running = token->runsCheckedExecutable(); !running) return running.error();
        return remembered->path;
    }
    auto path = token->executablePath();
    if (!path) return path.error();
    // Read first, then checked: if the process runs the checked program now, it ran it when
    // its path was read (an exec in between would show here).
    if (auto running = token->runsCheckedExecutable(); !running) return running.error();
    std::lock_guard lock(impl_->mutex);
    if (impl_->token && impl_->token->pid == token->pid && impl_->token->checkedExecutable == token->checkedExecutable &&
        impl_->token->declaredProgram == token->declaredProgram) {
        impl_->peerProgram = Impl::PeerProgram{token->pid, checked, token->declaredProgram.get(), *path};
    }
    return path;
}

Entitlements Connection::entitlements() const {
    std::unique_lock lock(impl_->mutex);
    if (impl_->entitlements) return *impl_->entitlements;
    auto token = impl_->token;
    lock.unlock();
    Entitlements loaded;
    if (token) {
        auto r = Entitlements::forProcess(*token, EntitlementPolicy::current());
        if (r) {
            loaded = std::move(*r);
        } else {
            ipcLog().error("No entitlements for process {}: {}",
                           {log::Pub(token->pid), log::Pub(r.error().localizedDescription())});
        }
    }
    lock.lock();
    if (!impl_->entitlements) impl_->entitlements = std::move(loaded);
    return *impl_->entitlements;
}

Value Connection::valueForEntitlement(std::string_view name) const {
    auto e = entitlements();
    const Value* v = e.value(name);
    return v ? *v : Value();
}

bool Connection::boolForEntitlement(std::string_view name) const { return entitlements().boolValue(name); }

Connection::Ptr Connection::current() { return tCurrent ? tCurrent->shared_from_this() : nullptr; }

// ---------------------------------------------------------------------------------------------
// Receiving

void Connection::resume() {
    std::shared_ptr<SeqPacketSocket> socket;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->resumed || impl_->invalidated) return;
        impl_->resumed = true;
        if (!impl_->queue)
            impl_->queue = dispatch::Queue::makeSerial("com.zantic.outside.ipc." + serviceName_ + "." +
                                                       std::to_string(++gQueueCounter));
        impl_->fixedQueue = impl_->queue;
        impl_->fixedQueueIsSerial = impl_->queue->isSerial();
        impl_->queueFixed.store(true, std::memory_order_release);
        socket = impl_->socket;
    }
    if (socket) impl_->attach(shared_from_this(), socket);
}

void Connection::Impl::attach(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s) {
    // The loop holds the connection while its socket is registered: a resumed connection lives
    // until it is invalidated or (named service) its socket goes.
    EventLoop::shared().add(s->fd(), [self, s] { self->impl_->onReadable(self, s); });
}

void Connection::Impl::post(const Ptr& self, std::function<void()> work) {
    QueuePtr q = deliveryQueue();
    if (!q) q = dispatch::Queue::global();
    q->async([self, work = std::move(work)] {
        CurrentScope scope(self.get());
        work();
    });
}

void Connection::Impl::onReadable(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s) {
    bool edgeTriggered;
    {
        std::lock_guard reading(receiveMutex);
        edgeTriggered = edgeSocket == s.get();
    }
    // Level-triggered, the loop comes back while packets wait; edge-triggered, it reads them all.
    for (;;) {
        std::function<void()> work;
        auto outcome = readPacket(self, s, /*byWaitingCaller=*/false, &work);
        if (work) {
            runOnReader(self, std::move(work));
            if (outcome == ReadOutcome::Handled && readAlone(self, s)) return;
        }
        if (outcome != ReadOutcome::Handled || !edgeTriggered) return;
    }
}

void Connection::Impl::deliverRequest(const Ptr& self, std::function<void()> work, std::function<void()>* runHere) {
    if (requestRunsOnReader) {
        waitingForReader.push_back(std::move(work));
    } else if (runHere && runsInOrder() && !dispatch::TestScheduler::installed()) {
        // Only for a serial queue: the requests of a concurrent one would not wait for each
        // other. Under a test scheduler every queue's work belongs to the test thread.
        requestRunsOnReader = true;
        *runHere = std::move(work);
    } else {
        post(self, std::move(work));
    }
}

bool Connection::Impl::runOnReader(const Ptr& self, std::function<void()> work, const EventLoop::Alone* readingAlone,
                                   bool readOn) {
    QueuePtr q = deliveryQueue();
    if (!q) q = dispatch::Queue::global();
    // On an idle serial queue this runs here at once; behind other work it waits its turn.
    // The loop stays with this thread (or, read alone, the socket does) unless it runs long.
    auto run = [&] {
        q->sync([&] {
            CurrentScope scope(self.get());
            work();
        });
    };
    bool stillAlone = false;
    if (readingAlone) {
        // Should the work run long, the loop takes the socket back meanwhile.
        EventLoop::shared().release(*readingAlone);
        run();
        stillAlone = EventLoop::shared().attend(*readingAlone);
    } else if (!EventLoop::shared().runLeading(run)) {
        post(self, std::move(work));
    }
    std::lock_guard reading(receiveMutex);
    requestRunsOnReader = false;
    for (auto& waiting : waitingForReader) post(self, std::move(waiting));
    waitingForReader.clear();
    if (!stillAlone || !readOn || callerReads) return false;
    callerReads = true;
    return true;
}

bool Connection::Impl::readAlone(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s) {
    const auto now = std::chrono::steady_clock::now();
    {
        // The reading goes to this thread as to a synchronous caller; only while none reads.
        std::lock_guard reading(receiveMutex);
        const bool series = now - lastRequestOnReader < kReadAloneWait;
        lastRequestOnReader = now;
        if (!series || callerReads || requestRunsOnReader) return false;
        callerReads = true;
        // A wait alone must end when no request comes.
        boundReads(s);
    }
    EventLoop::Alone mine = EventLoop::shared().readAlone(s->fd());
    {
        std::lock_guard reading(receiveMutex);
        if (!mine) {
            callerReads = false;
            return false;
        }
        alone = mine;
        aloneSocket = s.get();
    }
    // Packets come here one by one as the loop would have read them; a request runs here.
    // While it runs, the reading is let go, so that the request may make a synchronous call on
    // this very connection; should another caller take the reading meanwhile, it keeps it.
    bool holding = true;
    for (;;) {
        std::function<void()> work;
        auto outcome = readPacket(self, s, /*byWaitingCaller=*/true, &work, /*block=*/true, /*letGoForWork=*/true);
        if (work) holding = runOnReader(self, std::move(work), &mine, /*readOn=*/outcome == ReadOutcome::Handled);
        // Nothing: the wait passed without a packet.
        if (outcome != ReadOutcome::Handled || !holding) break;
    }
    if (!holding) return true;  // the loop, or another reader, has the socket now
    EventLoop::shared().endAlone(mine);
    bool missed;
    {
        std::lock_guard reading(receiveMutex);
        callerReads = false;
        missed = std::exchange(loopMissed, false);
    }
    // What the loop left here meanwhile (a hang-up, say) is read as it would read it.
    if (missed)
        while (readPacket(self, s, /*byWaitingCaller=*/false) == ReadOutcome::Handled) {
        }
    return true;
}

Connection::Impl::ReadOutcome Connection::Impl::readPacket(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s,
                                                           bool byWaitingCaller, std::function<void()>* runHere,
                                                           bool block, bool letGoForWork) {
    // The socket goes (which waits for the loop's callback) only once the lock is let go; so is
    // a delivered reply's handler freed.
    std::optional<Error> gone;
    Delivery spent;
    std::uint64_t release = 0;  // a lent body to give back once the locks are let go
    bool forGood = self->kind_ != Kind::Service;
    {
        // A caller that waits for a packet owns the reading (callerReads) and holds no lock
        // while it waits: the loop must never wait behind it.
        std::unique_lock reading(receiveMutex, std::defer_lock);
        if (!block) {
            reading.lock();
            // A caller waiting for its reply reads for the loop meanwhile, and reads what the
            // loop leaves here once it lets go.
            if (!byWaitingCaller && callerReads) {
                loopMissed = true;
                return ReadOutcome::Nothing;
            }
        }
        // One buffer per reading thread, kept: a fresh one for each packet costs page faults.
        thread_local std::vector<std::uint8_t> receiveBuffer(kMaxPacketSize + 1);
        auto received = s->receive(receiveBuffer, kMaxDescriptors + 1, /*nonBlocking=*/!block);
        if (!reading.owns_lock()) reading.lock();
        const std::uint64_t cap = maxBody.load(std::memory_order_relaxed);
        if (!received) {
            gone = received.error();
        } else if (received->endOfStream) {
            gone = makeError(forGood ? ErrorCode::Invalidated : ErrorCode::Interrupted, "The peer closed the connection");
        } else if (received->length == 0 && received->fds.empty()) {
            return ReadOutcome::Nothing;  // spurious wake-up
        } else if (isDeclarationPacket(std::span(receiveBuffer).first(received->length))) {
            takeDeclaration(std::move(*received));
            return ReadOutcome::Handled;
        } else if (Result<WireMessage> message =
                       received->truncated
                           ? Result<WireMessage>(makeError(ErrorCode::MalformedPacket, "Packet too large"))
                           : decodeMessage(std::span(receiveBuffer).first(received->length), std::move(received->fds), cap);
                   !message) {
            // A peer that breaks the format is not talked to any further.
            ipcLog().error("Closing connection to process {}: {}",
                           {log::Pub(self->processIdentifier()), log::Pub(message.error().localizedDescription())});
            gone = message.error();
            forGood = true;
        } else if (auto refusal = self->kind_ == Kind::Accepted ? checkSender(received->sender) : Status(); !refusal) {
            // Whoever shares the socket, the connection speaks for the process it was checked
            // for: a forked child, or the process after it became another program, is refused.
            ipcLog().error("Refusing a message on the connection of process {}: {}",
                           {log::Pub(self->processIdentifier()), log::Pub(refusal.error().localizedDescription())});
            bool request = message->header.type == PacketType::Message || message->header.type == PacketType::Invocation;
            if (request && message->header.expectsReply()) self->sendErrorReply(message->header.serial, refusal.error());
        } else {
            // A lent body is given back once read (here, before anything parses it further): by
            // the reply to a request that expects one, otherwise at once.
            const auto& h = message->header;
            bool request = h.type == PacketType::Message || h.type == PacketType::Invocation;
            if (h.reusableBody() && !(request && h.expectsReply())) release = h.serial;
            dispatchIncoming(self, s, std::move(*message), runHere, spent);
            if (letGoForWork && runHere && *runHere) callerReads = false;
        }
    }
    if (!gone) {
        if (release) self->sendRelease(release);
        return ReadOutcome::Handled;
    }
    socketGone(self, s, forGood, *gone);
    return ReadOutcome::Gone;
}

void Connection::Impl::boundReads(const std::shared_ptr<SeqPacketSocket>& s) {
    if (!boundedSocket.owner_before(s) && !s.owner_before(boundedSocket)) return;
    // Set before anybody reads it blocking on that ground: a read already waiting would keep
    // waiting unbounded.
    boundedSocket = s;
    (void)s->setReceiveTimeout(std::chrono::microseconds(kReadAloneWait).count());
}

Result<WireMessage> Connection::Impl::takeReply(Waiter& waiter, std::chrono::steady_clock::time_point deadline) {
    if (waiter.waitUntil(deadline)) return waiter.wait();
    bool dropped = false;
    {
        std::lock_guard lock(mutex);
        auto it = pending.find(waiter.serial);
        if (it != pending.end() && it->second.waiter == &waiter) {
            // The entry stays without its slot: a late reply still gives back what the request
            // lent and is dropped without a word, and the socket's sweep answers nobody.
            it->second.waiter = nullptr;
            dropped = true;
        }
    }
    // Otherwise a reader or the sweep took the request out to answer it, and fills the slot
    // right now.
    if (!dropped) return waiter.wait();
    return makeError(ErrorCode::TimedOut, "The peer did not reply in time");
}

Result<WireMessage> Connection::Impl::awaitReply(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s,
                                                 Waiter& waiter, std::chrono::steady_clock::time_point deadline) {
    bool reading = false;
    bool makeEdgeTriggered = false;
    bool makeAlone = false;
    EventLoop::Alone mine;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard receiving(receiveMutex);
        std::lock_guard lock(mutex);
        // Unless another synchronous caller already reads (and hands this reply over when it
        // comes), the reply is already there, or the request's socket is gone (its sweep
        // answers the request).
        if (!callerReads && s && socket == s && !waiter.filled()) {
            reading = callerReads = true;
            // Its blocking reads end now and then, so that the caller sees its deadline pass.
            boundReads(s);
            if (edgeSocket != s.get()) {
                edgeSocket = s.get();
                makeEdgeTriggered = true;
            }
            // In a series of calls the socket stays read alone between them, and the loop is
            // not woken for the replies.
            if (alone && aloneSocket == s.get() && EventLoop::shared().attend(alone)) {
                mine = alone;
            } else {
                makeAlone = now - lastCallerRead < kReadAloneWait;
            }
            lastCallerRead = now;
        }
    }
    if (!reading) return takeReply(waiter, deadline);
    // Once per socket; later calls hand the reading over with the flag alone.
    if (makeEdgeTriggered) EventLoop::shared().setEdgeTriggered(s->fd());
    if (makeAlone) {
        mine = EventLoop::shared().keepAlone(s->fd());
        std::lock_guard receiving(receiveMutex);
        alone = mine;
        aloneSocket = s.get();
    }
    // The reply comes on this socket, or its end does (also a local invalidate(), which shuts
    // it down and so ends the wait), or the deadline passes.
    auto outcome = ReadOutcome::Handled;
    while (outcome != ReadOutcome::Gone && !waiter.filled()) {
        outcome = readPacket(self, s, /*byWaitingCaller=*/true, nullptr, /*block=*/true);
        if (!waiter.filled() && std::chrono::steady_clock::now() >= deadline) break;
    }
    bool missed;
    {
        std::lock_guard receiving(receiveMutex);
        // The loop takes the socket back unless the next call comes soon.
        if (mine) EventLoop::shared().release(mine);
        callerReads = false;
        missed = std::exchange(loopMissed, false);
    }
    // Packets that came after the reply were left here by the loop: read them as it would.
    if (missed && outcome != ReadOutcome::Gone)
        while (readPacket(self, s, /*byWaitingCaller=*/false) == ReadOutcome::Handled) {
        }
    return takeReply(waiter, deadline);
}

Status Connection::Impl::checkSender(const std::optional<SeqPacketSocket::Sender>& sender) {
    std::optional<AuditToken> checked;
    {
        std::lock_guard lock(mutex);
        checked = token;
    }
    if (!checked) return makeError(ErrorCode::NotEntitled, "The connection has no checked peer");
    if (!sender) return makeError(ErrorCode::NotEntitled, "The message carries no sender credentials");
    if (sender->pid != checked->pid || sender->uid != checked->uid)
        return makeError(ErrorCode::NotEntitled, "The message was sent by process " + std::to_string(sender->pid) +
                                                     ", not by the process " + std::to_string(checked->pid) +
                                                     " the connection was made for");
    if (!checked->checkedExecutable) {
        execWatch.reset();
        return checked->runsCheckedExecutable();
    }
    const auto& program = *checked->checkedExecutable;
    if (execWatch && execWatch->pin == checked->pidfd && execWatch->declared == checked->declaredProgram &&
        execWatch->program == program && !AuditToken::threadWatchEnded(execWatch->thread))
        return {};
    execWatch.reset();
    // Watched before the program is read: if the thread still lives at a later message, the
    // process has run no other program since it ran this one.
    OwnedFd watch;
    if (execWatchRetry > 0) {
        --execWatchRetry;
    } else if (watch = checked->watchOtherThread(); !watch.valid()) {
        execWatchRetry = kExecWatchRetryAfter;
    }
    auto running = checked->runsCheckedExecutable();
    if (running && watch.valid())
        execWatch = ExecWatch{std::move(watch), checked->pidfd, checked->declaredProgram, program};
    return running;
}

void Connection::Impl::dispatchIncoming(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, WireMessage m,
                                        std::function<void()>* runHere, Delivery& spent) {
    switch (m.header.type) {
        case PacketType::Release:
            if (isCurrent(s)) bodies.giveBack(m.header.replyTo);
            return;
        case PacketType::Declaration:
            return;  // never decoded as a message (the header check refuses its type)
        case PacketType::Reply:
        case PacketType::ErrorReply: {
            std::optional<Pending> request;
            {
                std::lock_guard lock(mutex);
                auto it = pending.find(m.header.replyTo);
                if (it != pending.end() && it->second.socket == s) request = takePending(it);
            }
            if (!request) {
                ipcLog().error("Dropping a reply to unknown request {}", {log::Pub(m.header.replyTo)});
                return;
            }
            // The request's body, if it lent one, has been read.
            bodies.giveBack(m.header.replyTo);
            ReplyDeliveryScope delivering({this, runHere && !*runHere ? runHere : nullptr});
            if (m.header.type == PacketType::ErrorReply) {
                request->complete(Result<WireMessage>(*m.body.asError()));
            } else {
                request->complete(std::move(m));
            }
            spent = std::move(request->deliver);
            return;
        }
        case PacketType::Message: {
            std::uint64_t serial = m.header.serial;
            bool expectsReply = m.header.expectsReply();
            deliverRequest(self, [self, serial, expectsReply, body = std::move(m.body)]() mutable {
                std::function<void(const Message&)> handler;
                {
                    std::lock_guard lock(self->impl_->mutex);
                    handler = self->impl_->messageHandler;
                }
                if (!handler) {
                    ipcLog().error("Dropping a message: connection {} has no message handler", {log::Pub(self->serviceName_)});
                    return;
                }
                handler(Message(std::move(body), self, serial, expectsReply));
            }, runHere);
            return;
        }
        case PacketType::Invocation:
            deliverRequest(self, [self, m = std::move(m)]() mutable { self->impl_->invokeExported(self, std::move(m)); },
                           runHere);
            return;
    }
}

void Connection::Impl::invokeExported(const Ptr& self, WireMessage m) {
    std::shared_ptr<const Interface> interface;
    std::shared_ptr<ExportedObject> object;
    {
        std::lock_guard lock(mutex);
        interface = exportedInterface;
        object = exportedObject;
    }
    // The decoder checked the shape; the call takes the body's parts rather than copies.
    Invocation invocation;
    Value::Dictionary& body = *m.body.asDictionary();
    invocation.selector = *body.find("sel")->second.asString();
    invocation.arguments = std::move(*body.find("args")->second.asArray());
    invocation.connection = self;
    bool expectsReply = m.header.expectsReply();
    std::string refusal;
    if (!interface || !object) {
        refusal = "nothing is exported";
    } else if (!(invocation.method = interface->method(invocation.selector))) {
        refusal = "the exported interface has no method " + invocation.selector;
    } else if (invocation.method->argumentCount != invocation.arguments.size()) {
        refusal = invocation.selector + " takes " + std::to_string(invocation.method->argumentCount) + " arguments";
    } else if (expectsReply && !invocation.method->hasReply) {
        refusal = invocation.selector + " has no reply";
    }
    if (!refusal.empty()) {
        ipcLog().error("Refusing a call from process {}: {}", {log::Pub(self->processIdentifier()), log::Pub(refusal)});
        if (expectsReply) self->sendErrorReply(m.header.serial, makeError(ErrorCode::ReplyInvalid, refusal));
        return;
    }
    if (expectsReply) invocation.reply = ReplyBlock(self, m.header.serial);
    // An accepted connection hands on only calls whose sender it checked as they came.
    SenderCheckedScope checked(self->kind_ == Kind::Accepted ? self.get() : tSenderChecked);
    object->invoke(invocation);
}

void Connection::Impl::socketGone(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, bool forGood,
                                  const Error& error) {
    std::vector<Pending> failed;
    std::function<void()> handler;
    bool wasCurrent = false;
    {
        std::lock_guard lock(mutex);
        if (socket == s) {
            socket.reset();
            wasCurrent = true;
        }
        // What was lent over it will not come back.
        if (wasCurrent) bodies.forgetLent();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.socket == s) {
                failed.push_back(std::move(it->second));
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (forGood) {
            if (!invalidated) {
                invalidated = true;
                handler = std::move(invalidationHandler);
                noteEnded();
            }
        } else if (wasCurrent) {
            handler = interruptionHandler;
        }
    }
    EventLoop::shared().remove(s->fd());
    s->shutdown();
    {
        std::lock_guard reading(receiveMutex);
        if (edgeSocket == s.get()) edgeSocket = nullptr;
    }
    {
        std::deque<Outgoing> dropped;  // closes their descriptors outside the lock
        std::lock_guard lock(sendMutex);
        dropped.swap(outgoing);
        outgoingBytes = 0;
    }
    Error reported = isError(error, ErrorCode::Interrupted) || isError(error, ErrorCode::Invalidated)
                         ? error
                         : makeError(forGood ? ErrorCode::Invalidated : ErrorCode::Interrupted, error.localizedDescription());
    for (auto& request : failed) request.complete(Result<WireMessage>(reported));
    bool releaseAll = forGood;
    post(self, [self, handler = std::move(handler), releaseAll] {
        if (handler) handler();
        if (!releaseAll) return;
        // Gone for good: let go of everything that could hold the connection in a cycle.
        std::lock_guard lock(self->impl_->mutex);
        self->impl_->exportedObject.reset();
        self->impl_->interruptionHandler = nullptr;
        self->impl_->invalidationHandler = nullptr;
        self->impl_->messageHandler = nullptr;
    });
}

void Connection::invalidate() {
    std::shared_ptr<SeqPacketSocket> socket;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->invalidated) return;
        socket = impl_->socket;
    }
    auto self = shared_from_this();
    if (!socket) socket = std::make_shared<SeqPacketSocket>();  // nothing connected: no pending replies either
    if (socket->valid()) {
        impl_->socketGone(self, socket, true, makeError(ErrorCode::Invalidated, "The connection was invalidated"));
        return;
    }
    std::function<void()> handler;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->invalidated = true;
        handler = std::move(impl_->invalidationHandler);
        impl_->noteEnded();
    }
    impl_->post(self, [self, handler] {
        if (handler) handler();
        std::lock_guard lock(self->impl_->mutex);
        self->impl_->exportedObject.reset();
        self->impl_->interruptionHandler = nullptr;
        self->impl_->messageHandler = nullptr;
    });
}

// ---------------------------------------------------------------------------------------------
// Sending

Result<std::shared_ptr<SeqPacketSocket>> Connection::Impl::ensureSocket(const Ptr& self, bool mayConnect) {
    {
        std::lock_guard lock(mutex);
        if (!mayConnect && !socket) return makeError(ErrorCode::Interrupted, "The requester has gone");
        if (invalidated) return makeError(ErrorCode::Invalidated, "The connection is invalid");
        if (!resumed) return makeError(ErrorCode::Invalidated, "The connection was never resumed");
        if (socket) return socket;
        if (self->kind_ != Kind::Service) return makeError(ErrorCode::Invalidated, "The connection is invalid");
    }
    std::lock_guard connecting(connectMutex);
    std::function<void()> onLaunch;
    {
        std::lock_guard lock(mutex);
        if (socket) return socket;
        onLaunch = launchHandler;
    }
    auto connected = startsService ? ServiceLauncher::connect(self->serviceName_, std::chrono::seconds(10), onLaunch)
                                   : ServiceLauncher::connectIfRunning(self->serviceName_);
    if (!connected) {
        // Nobody listening is what a caller of a running service only expects to hear.
        if (!startsService && isError(connected.error(), ErrorCode::ServiceUnavailable)) return connected.error();
        if (isError(connected.error(), ErrorCode::ServiceUnavailable)) {
            ipcLog().error("Service {} is not available: {}",
                           {log::Pub(self->serviceName_), log::Pub(connected.error().localizedDescription())});
        }
        return makeError(ErrorCode::Interrupted, connected.error().localizedDescription());
    }
    // A service that cannot read this program's /proc/<pid>/exe reads its declaration first.
    // The service's own declaration, when it sends one, comes as the first packet it sends.
    if (auto declared = ipc::declareProgram(*connected); !declared)
        ipcLog().error("Cannot declare this program to service {}: {}",
                       {log::Pub(self->serviceName_), log::Pub(declared.error().localizedDescription())});
    auto peer = AuditToken::fromSocket(connected->fd());
    if (!peer) return makeError(ErrorCode::Interrupted, peer.error().localizedDescription());
    if (peer->uid != ::getuid()) return makeError(ErrorCode::NotEntitled, "The service runs as another user");
    auto s = std::make_shared<SeqPacketSocket>(std::move(*connected));
    {
        std::lock_guard lock(mutex);
        if (invalidated) return makeError(ErrorCode::Invalidated, "The connection is invalid");
        socket = s;
        entitlements.reset();
        peerProgram.reset();
        token = std::move(*peer);
    }
    attach(self, s);
    return s;
}

Status Connection::sendPacket(std::uint8_t type, const Value& body, std::uint64_t replyTo, Delivery onReply,
                              std::shared_ptr<SeqPacketSocket>* sentOn) {
    return impl_->send(shared_from_this(), type, body, replyTo, std::move(onReply), sentOn, nullptr);
}

Status Connection::Impl::send(const Ptr& self, std::uint8_t type, const Value& body, std::uint64_t replyTo,
                              Delivery onReply, std::shared_ptr<SeqPacketSocket>* sentOn, Waiter* waiter) {
    // A reply belongs to the socket its request came on: never start a service for it.
    auto out = ensureSocket(self, /*mayConnect=*/replyTo == 0);
    if (!out) return out.error();
    PacketHeader header;
    header.type = static_cast<PacketType>(type);
    header.serial = nextSerial++;
    header.replyTo = replyTo;
    const bool expectsReply = onReply || waiter;
    header.flags = expectsReply ? PacketFlag::ExpectsReply : 0;
    // Each sending thread keeps the buffer of the small body it sent last for its next.
    thread_local std::vector<std::uint8_t> spareBody;
    auto packet = encodeMessage(header, body, maxBody.load(std::memory_order_relaxed), &bodies, &spareBody);
    if (!packet) return packet.error();
    if (expectsReply) {
        // Registered under the lock that socketGone() sweeps with: a socket that went away since
        // ensureSocket() is not current any more, and a reply registered for it would wait for ever.
        std::lock_guard lock(mutex);
        if (socket != *out) {
            return makeError(invalidated ? ErrorCode::Invalidated : ErrorCode::Interrupted,
                             "The connection went away while sending");
        }
        if (waiter) waiter->serial = header.serial;
        addPending(header.serial, Pending{*out, std::move(onReply), waiter});
    }
    if (sentOn) *sentOn = *out;
    // Lent before it is sent: the peer may give it back as soon as it has the packet.
    if (packet->lentBody) bodies.lend(header.serial, *packet->lentBody);
    Status sent;
    if (self->kind_ == Kind::Accepted) {
        sent = sendOrQueue(self, *out, std::move(*packet), body);
    } else {
        std::span<const std::uint8_t> pieces[] = {packet->header, packet->inlineBody};
        sent = (*out)->send(std::span<const std::span<const std::uint8_t>>(pieces), packet->fds);
    }
    // A small body's buffer comes back for the next packet (one that was queued went with it).
    if (packet->inlineBody.capacity() <= kSpareBodyCapacity) spareBody = std::move(packet->inlineBody);
    if (!sent) {
        // The peer may have closed while this was being sent: then the socket's sweep already
        // gave the reply handler its error, and reporting the failed send as well would
        // complete the same call twice.
        bool answered = false;
        if (header.flags & PacketFlag::ExpectsReply) {
            std::lock_guard lock(mutex);
            answered = pending.erase(header.serial) == 0;
        }
        bool forGood = self->kind_ != Kind::Service;
        socketGone(self, *out, forGood, sent.error());
        if (answered) return {};
        return makeError(forGood ? ErrorCode::Invalidated : ErrorCode::Interrupted, sent.error().localizedDescription());
    }
    return {};
}

Status Connection::Impl::sendOrQueue(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s, EncodedPacket&& packet,
                                     const Value& body) {
    std::lock_guard lock(sendMutex);
    if (outgoing.empty()) {
        std::span<const std::uint8_t> pieces[] = {packet.header, packet.inlineBody};
        auto sent = s->trySend(std::span<const std::span<const std::uint8_t>>(pieces), packet.fds);
        if (!sent) return sent.error();
        if (*sent) return {};
    }
    std::size_t bytes = kHeaderSize + packet.inlineBody.size() + packet.memfdSize;
    if (outgoing.size() >= kMaxQueuedPackets || outgoingBytes + bytes > kMaxQueuedBytes)
        return makeError(ErrorCode::TooLarge, "The peer does not read what is sent to it");
    const bool first = outgoing.empty();
    outgoingBytes += bytes;
    outgoing.push_back(Outgoing{std::move(packet), body, bytes});
    if (first) EventLoop::shared().setWritableHandler(s->fd(), [self, s] { self->impl_->flushOutgoing(self, s); });
    return {};
}

void Connection::Impl::flushOutgoing(const Ptr& self, const std::shared_ptr<SeqPacketSocket>& s) {
    std::optional<Error> failed;
    {
        std::lock_guard lock(sendMutex);
        while (!outgoing.empty()) {
            Outgoing& front = outgoing.front();
            std::span<const std::uint8_t> pieces[] = {front.packet.header, front.packet.inlineBody};
            auto sent = s->trySend(std::span<const std::span<const std::uint8_t>>(pieces), front.packet.fds);
            if (!sent) {
                failed = sent.error();
                break;
            }
            if (!*sent) return;  // still full: the next room wakes us again
            outgoingBytes -= front.bytes;
            outgoing.pop_front();
        }
        if (!failed) EventLoop::shared().setWritableHandler(s->fd(), nullptr);
    }
    if (failed) socketGone(self, s, self->kind_ != Kind::Service, *failed);
}

void Connection::sendRelease(std::uint64_t serial) {
    (void)sendPacket(uint8_t(PacketType::Release), Value(Value::Dictionary{}), serial, nullptr);
}

Status Connection::sendMessage(Value message) { return sendPacket(uint8_t(PacketType::Message), message, 0, nullptr); }

void Connection::sendMessageWithReply(Value message, QueuePtr replyQueue, std::function<void(Result<Value>)> handler) {
    auto self = shared_from_this();
    if (!replyQueue) replyQueue = queue();
    if (!replyQueue) replyQueue = dispatch::Queue::global();
    auto deliver = [self, replyQueue, handler](Result<WireMessage> r) {
        Result<Value> out = r ? Result<Value>(std::move(r->body)) : Result<Value>(r.error());
        replyQueue->async([self, handler, out = std::move(out)]() mutable {
            CurrentScope scope(self.get());
            handler(std::move(out));
        });
    };
    auto sent = sendPacket(uint8_t(PacketType::Message), message, 0, deliver);
    if (!sent) deliver(Result<WireMessage>(sent.error()));
}


Result<Value> Connection::sendMessageWithReplySync(Value message, std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    const auto deadline = deadlineAfter(timeout);
    Waiter waiter;
    std::shared_ptr<SeqPacketSocket> socket;
    auto sent = impl_->send(self, uint8_t(PacketType::Message), message, 0, nullptr, &socket, &waiter);
    if (!sent) return sent.error();
    auto r = impl_->awaitReply(self, socket, waiter, deadline);
    if (!r) return r.error();
    return std::move(r->body);
}

// ---------------------------------------------------------------------------------------------
// Typed calls

RemoteProxy Connection::remoteObjectProxy() { return RemoteProxy(shared_from_this(), nullptr, false); }

RemoteProxy Connection::remoteObjectProxyWithErrorHandler(RemoteProxy::ErrorHandler handler) {
    return RemoteProxy(shared_from_this(), std::move(handler), false);
}

RemoteProxy Connection::synchronousRemoteObjectProxyWithErrorHandler(RemoteProxy::ErrorHandler handler,
                                                                      std::chrono::milliseconds timeout) {
    return RemoteProxy(shared_from_this(), std::move(handler), true, timeout);
}

bool RemoteProxy::conformsTo(const Interface& protocol) const {
    const auto interface = connection_ ? connection_->remoteObjectInterface() : nullptr;
    return interface && interface->conformsTo(protocol);
}

void RemoteProxy::call(std::string selector, Value::Array arguments) const {
    if (connection_)
        connection_->sendInvocation(std::move(selector), std::move(arguments), false, synchronous_, nullptr, errorHandler_,
                                    timeout_);
}

void RemoteProxy::call(std::string selector, Value::Array arguments, Reply reply) const {
    if (connection_)
        connection_->sendInvocation(std::move(selector), std::move(arguments), true, synchronous_, std::move(reply),
                                    errorHandler_, timeout_);
}

namespace {

Result<Value::Array> replyArguments(Result<WireMessage> r) {
    if (!r) return r.error();
    if (Value::Dictionary* body = r->body.asDictionary()) {
        auto args = body->find("args");
        if (args != body->end() && args->second.isArray()) return std::move(*args->second.asArray());
    }
    return makeError(ErrorCode::ReplyInvalid, "The reply carries no arguments");
}

}  // namespace

void Connection::sendInvocation(std::string selector, Value::Array arguments, bool hasReply, bool synchronous,
                                RemoteProxy::Reply reply, const RemoteProxy::ErrorHandler& errorHandler,
                                std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    std::shared_ptr<const Interface> remote;
    {
        std::lock_guard lock(impl_->mutex);
        remote = impl_->remoteInterface;
    }
    auto fail = [&](const Error& e) {
        if (!errorHandler) return;
        if (synchronous) {
            errorHandler(e);
        } else {
            impl_->post(self, [errorHandler, e] { errorHandler(e); });
        }
    };
    if (remote) {
        const Interface::Method* m = remote->method(selector);
        if (!m || m->argumentCount != arguments.size() || (hasReply && !m->hasReply)) {
            fail(makeError(ErrorCode::ReplyInvalid, "The remote interface has no method " + selector + " of this shape"));
            return;
        }
    }
    // Built by moving: a braced list would copy every argument once more.
    Value::Dictionary fields;
    fields.emplace("sel", std::move(selector));
    fields.emplace("args", std::move(arguments));
    Value body(std::move(fields));
    if (!hasReply) {
        if (auto s = sendPacket(uint8_t(PacketType::Invocation), body, 0, nullptr); !s) fail(s.error());
        return;
    }
    if (synchronous) {
        // From the call on, the time it is sent included (a send may wait for room).
        const auto deadline = deadlineAfter(timeout);
        Waiter waiter;
        std::shared_ptr<SeqPacketSocket> socket;
        auto sent = impl_->send(self, uint8_t(PacketType::Invocation), body, 0, nullptr, &socket, &waiter);
        if (!sent) {
            fail(sent.error());
            return;
        }
        auto args = replyArguments(impl_->awaitReply(self, socket, waiter, deadline));
        if (!args) {
            fail(args.error());
        } else if (reply) {
            reply(std::move(*args));
        }
        return;
    }
    // The reply block and the error handler go with the delivery, which runs once and moves
    // them on into the work it hands on: no holder shared between the two, and no copy.
    // Captured as a value of its own (a plain capture of the const reference would hold a const
    // copy, which every move of the delivery would copy again).
    Delivery deliver = [self, reply = std::move(reply), errorHandler = RemoteProxy::ErrorHandler(errorHandler)](
                           Result<WireMessage> r) mutable {
        std::function<void()> work = [reply = std::move(reply), errorHandler = std::move(errorHandler),
                                      args = replyArguments(std::move(r))]() mutable {
            if (args) {
                if (reply) reply(std::move(*args));
            } else if (errorHandler) {
                errorHandler(args.error());
            }
        };
        // Handed on by the reader of the reply, under the receive lock: in order with the
        // requests of the connection, and on the reader itself where it may.
        if (tReplyDelivery.connection == self->impl_.get()) {
            auto* runHere = std::exchange(tReplyDelivery.runHere, nullptr);
            self->impl_->deliverRequest(self, std::move(work), runHere);
            return;
        }
        self->impl_->post(self, std::move(work));
    };
    auto sent = sendPacket(uint8_t(PacketType::Invocation), body, 0, std::move(deliver));
    if (!sent) fail(sent.error());
}

void Connection::sendReplyArguments(std::uint64_t serial, Value::Array arguments) {
    Value::Dictionary fields;
    fields.emplace("args", std::move(arguments));
    Value body(std::move(fields));
    if (auto s = sendPacket(uint8_t(PacketType::Reply), body, serial, nullptr); !s) {
        ipcLog().error("Could not send a reply: {}", {log::Pub(s.error().localizedDescription())});
        if (isError(s.error(), ErrorCode::TooLarge) || isError(s.error(), ErrorCode::System))
            sendErrorReply(serial, s.error());
    }
}

void Connection::sendErrorReply(std::uint64_t serial, const Error& error) {
    (void)sendPacket(uint8_t(PacketType::ErrorReply), Value(error), serial, nullptr);
}

Message::Message(Value body, std::shared_ptr<Connection> connection, std::uint64_t serial, bool expectsReply)
    : body_(std::move(body)), connection_(std::move(connection)), serial_(serial), expectsReply_(expectsReply) {
    if (expectsReply_) transaction_ = Transaction::begin("message reply");
}

Status Message::reply(Value reply) const {
    if (!connection_) return makeError(ErrorCode::Invalidated, "The message has no connection");
    if (!expectsReply_) return makeError(ErrorCode::ReplyInvalid, "The sender does not expect a reply");
    auto s = connection_->sendPacket(uint8_t(PacketType::Reply), reply, serial_, nullptr);
    if (!s && (isError(s.error(), ErrorCode::TooLarge) || isError(s.error(), ErrorCode::MalformedPacket)))
        connection_->sendErrorReply(serial_, s.error());
    return s;
}

// ---------------------------------------------------------------------------------------------
// Reply blocks

struct ReplyBlock::State {
    std::shared_ptr<Connection> connection;
    std::uint64_t serial;
    std::atomic<bool> answered{false};
    // Work in flight for a caller: the process is not idle until it is answered or dropped.
    std::shared_ptr<Transaction> transaction = Transaction::begin("reply");

    ~State() {
        if (!answered.exchange(true))
            connection->sendErrorReply(serial, makeError(ErrorCode::ReplyInvalid, "The service did not reply"));
    }
};

ReplyBlock::ReplyBlock(std::shared_ptr<Connection> connection, std::uint64_t serial)
    : state_(std::make_shared<State>()) {
    state_->connection = std::move(connection);
    state_->serial = serial;
}

void ReplyBlock::operator()(Value::Array arguments) const {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->connection->sendReplyArguments(state_->serial, std::move(arguments));
}

}  // namespace outside::ipc
