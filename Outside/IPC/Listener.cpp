#include "Outside/IPC/Listener.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/EventLoop.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/ProgramDeclaration.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/IPC/ServiceLauncher.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {

namespace {

const log::Handle& listenerLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "Listener");
    return handle;
}

constexpr int kFirstActivatedFd = 3;  // SD_LISTEN_FDS_START

// A SOCK_SEQPACKET listening socket handed over by the service manager, if any, for `name`.
OwnedFd takeActivatedSocket(const std::string& name) {
    const char* pidText = std::getenv("LISTEN_PID");
    const char* countText = std::getenv("LISTEN_FDS");
    if (!pidText || !countText || std::atol(pidText) != ::getpid()) return {};
    int count = std::atoi(countText);
    int chosen = -1;
    if (const char* names = std::getenv("LISTEN_FDNAMES"); names && *names) {
        std::string_view rest(names);
        for (int i = 0; i < count && chosen < 0; ++i) {
            auto colon = rest.find(':');
            if (rest.substr(0, colon) == name) chosen = kFirstActivatedFd + i;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    } else if (count == 1) {
        chosen = kFirstActivatedFd;
    }
    if (chosen < 0) return {};
    int type = 0, listening = 0;
    socklen_t len = sizeof(type);
    if (::getsockopt(chosen, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET) return {};
    len = sizeof(listening);
    if (::getsockopt(chosen, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return {};
    ::fcntl(chosen, F_SETFD, FD_CLOEXEC);
    for (const char* v : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) ::unsetenv(v);
    return OwnedFd(chosen);
}

// Connections one client process may hold open to one service: far more than any client
// needs, few enough that one process cannot use up the service's descriptors.
constexpr std::size_t kMaxConnectionsPerPeer = 64;

// A service holds a descriptor per client: the default soft limit (often 1,024) is far below
// what the system allows the process, so it is raised to the hard limit once.
void raiseDescriptorLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 20 : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
            listenerLog().error("Could not raise the descriptor limit: {}", {log::Pub(std::string(std::strerror(errno)))});
    });
}

// How long a peer of an anonymous listener has to show the endpoint's key after connecting.
constexpr std::chrono::milliseconds kEndpointKeyWait{2000};

// What the first packet of the process `peer` on `socket` says: nothing yet, exactly `key`
// (compared in time independent of where they differ), or anything else.
enum class KeyShown { notYet, shown, refused };
KeyShown endpointKeyShown(const SeqPacketSocket& socket, pid_t peer, std::string_view key) {
    auto received = socket.receive(key.size() + 1, 0, /*nonBlocking=*/true);
    if (!received) {
        const int e = systemErrorNumber(received.error());
        return e == EAGAIN || e == EWOULDBLOCK || e == EINTR ? KeyShown::notYet : KeyShown::refused;
    }
    if (received->endOfStream || received->truncated || !received->fds.empty() || received->bytes.size() != key.size())
        return KeyShown::refused;
    if (!received->sender || received->sender->pid != peer) return KeyShown::refused;
    unsigned char differs = 0;
    for (std::size_t i = 0; i < key.size(); ++i) differs |= static_cast<unsigned char>(received->bytes[i] ^ static_cast<std::uint8_t>(key[i]));
    return differs == 0 ? KeyShown::shown : KeyShown::refused;
}

// A connection of an anonymous listener waiting for its peer's key: watched by the I/O loop
// until the key arrives, anything else does, or its time is up, whichever comes first.
struct PendingKey {
    std::shared_ptr<SeqPacketSocket> socket;
    AuditToken token;
    std::atomic<bool> settled = false;
    // The first to settle it: takes the socket off the I/O loop (its callback is gone once
    // this returns), so that it can be handed on or closed.
    bool settle() {
        if (settled.exchange(true)) return false;
        EventLoop::shared().remove(socket->fd());
        return true;
    }
};

// Every listener of the process that has been resumed; entries go when invalidated or gone.
std::mutex gAcceptingMutex;
std::vector<std::weak_ptr<Listener>> gAccepting;

}  // namespace

struct Listener::Impl {
    std::mutex mutex;
    std::weak_ptr<ListenerDelegate> delegate;
    Connection::QueuePtr queue;
    std::shared_ptr<SeqPacketSocket> socket;
    std::filesystem::path path;  // empty for an activated socket, which the manager owns
    bool resumed = false;
    bool invalidated = false;
    // Every connection accepted, from the moment of accept (before the delegate has seen it);
    // expired or invalidated entries are pruned when counted.
    std::vector<std::weak_ptr<Connection>> accepted;
    // When one of them last ended (dispatch::Duration ticks on the dispatch clock); written
    // by the connections as they end, wherever that is.
    std::shared_ptr<std::atomic<dispatch::Duration::rep>> lastEnded =
        std::make_shared<std::atomic<dispatch::Duration::rep>>(0);

    void acceptOne(const Ptr& self);
    // Hands a connection taken from a peer of this user to the delegate, within the limit.
    void admit(const Ptr& self, SeqPacketSocket accepted, AuditToken token);
};

Listener::Listener(std::string serviceName, bool activated, std::optional<ListenerEndpoint> endpoint)
    : serviceName_(std::move(serviceName)), activated_(activated), endpoint_(std::move(endpoint)), impl_(std::make_unique<Impl>()) {}

Listener::~Listener() {
    if (impl_->socket && impl_->resumed && !impl_->invalidated) EventLoop::shared().remove(impl_->socket->fd());
}

Result<Listener::Ptr> Listener::startForService(std::string serviceName, std::weak_ptr<ListenerDelegate> delegate) {
    auto listener = makeForService(std::move(serviceName));
    if (!listener) return listener.error();
    (*listener)->setDelegate(std::move(delegate));
    (*listener)->resume();
    return listener;
}

namespace {

// What a listening socket needs before it accepts: every packet a client sends carries the
// kernel's word on which process sent it, so that a socket handed on to another process
// cannot speak for the one that connected; and accepting never blocks the I/O thread, even
// after a spurious wake-up.
Status prepareListeningSocket(const SeqPacketSocket& socket) {
    if (auto passing = socket.setPassCredentials(); !passing) return passing.error();
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
    return {};
}

}  // namespace

Result<Listener::Ptr> Listener::makeAnonymous() {
    raiseDescriptorLimit();
    auto endpoint = ListenerEndpoint::makeUnique();
    auto socket = SeqPacketSocket::listenAbstract(endpoint.address());
    if (!socket) return socket.error();
    Ptr listener(new Listener("anonymous", false, endpoint));
    listener->impl_->socket = std::make_shared<SeqPacketSocket>(std::move(*socket));
    if (auto prepared = prepareListeningSocket(*listener->impl_->socket); !prepared) return prepared.error();
    return listener;
}

Result<Listener::Ptr> Listener::makeForService(std::string serviceName) {
    if (!ServiceRegistry::isValidName(serviceName)) return makeError(ErrorCode::ServiceUnavailable, "Invalid service name");
    raiseDescriptorLimit();
    OwnedFd activated = takeActivatedSocket(serviceName);
    bool isActivated = activated.valid();
    Ptr listener(new Listener(serviceName, isActivated));
    if (isActivated) {
        listener->impl_->socket = std::make_shared<SeqPacketSocket>(std::move(activated));
    } else {
        auto path = ServiceRegistry::socketPath(serviceName);
        if (!path) return path.error();
        auto socket = SeqPacketSocket::listen(*path);
        if (!socket) {
            // Another copy serves the name: a launcher that started this one waits for that copy.
            if (systemErrorNumber(socket.error()) == EADDRINUSE) ServiceLauncher::signalNameServedElsewhere(serviceName);
            return socket.error();
        }
        listener->impl_->socket = std::make_shared<SeqPacketSocket>(std::move(*socket));
        listener->impl_->path = *path;
    }
    if (auto prepared = prepareListeningSocket(*listener->impl_->socket); !prepared) return prepared.error();
    return listener;
}

void Listener::setDelegate(std::weak_ptr<ListenerDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
}

void Listener::setQueue(Connection::QueuePtr queue) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue = std::move(queue);
}

void Listener::resume() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->resumed || impl_->invalidated) return;
        impl_->resumed = true;
        if (!impl_->queue) impl_->queue = dispatch::Queue::makeSerial("com.zantic.outside.ipc.listener." + serviceName_);
    }
    std::weak_ptr<Listener> weak = shared_from_this();
    if (!endpoint_) {
        std::lock_guard lock(gAcceptingMutex);
        gAccepting.push_back(weak);
    }
    EventLoop::shared().add(impl_->socket->fd(), [weak] {
        if (auto self = weak.lock()) self->impl_->acceptOne(self);
    });
    if (!endpoint_) ServiceLauncher::signalReady(serviceName_);
}

void Listener::Impl::acceptOne(const Ptr& self) {
    auto accepted = socket->accept();
    if (!accepted) {
        const int e = systemErrorNumber(accepted.error());
        if (e != EAGAIN && e != EWOULDBLOCK && e != ECONNABORTED) {
            listenerLog().error("accept failed: {}", {log::Pub(accepted.error().localizedDescription())});
            Connection::QueuePtr q;
            {
                std::lock_guard lock(mutex);
                q = queue;
            }
            q->async([self, error = accepted.error()] {
                std::shared_ptr<ListenerDelegate> d;
                {
                    std::lock_guard lock(self->impl_->mutex);
                    d = self->impl_->delegate.lock();
                }
                if (d) d->listenerDidReceiveError(*self, error);
            });
        }
        return;
    }
    if (auto passing = accepted->setPassCredentials(); !passing) {
        listenerLog().error("Cannot check senders on a new connection: {}", {log::Pub(passing.error().localizedDescription())});
        return;
    }
    auto token = AuditToken::fromSocket(accepted->fd());
    if (!token) return;  // the peer is already gone
    if (token->uid != ::getuid()) {
        listenerLog().error("Refusing a connection from process {} of user {}", {log::Pub(token->pid), log::Pub(token->uid)});
        return;
    }
    if (self->endpoint_) {
        // Each peer's key is waited for on its own, by the I/O loop, so that a peer that
        // connects and says nothing holds off neither the listener's queue nor the peers
        // that connect after it.
        Connection::QueuePtr q;
        {
            std::lock_guard lock(mutex);
            q = queue;
        }
        auto pending = std::make_shared<PendingKey>();
        pending->socket = std::make_shared<SeqPacketSocket>(std::move(*accepted));
        pending->token = std::move(*token);
        std::weak_ptr<Listener> weak = self;
        EventLoop::shared().add(pending->socket->fd(), [pending, weak] {
            const auto listener = weak.lock();
            if (!listener) {
                if (pending->settle()) pending->socket.reset();
                return;
            }
            const KeyShown shown = endpointKeyShown(*pending->socket, pending->token.pid, listener->endpoint_->key());
            if (shown == KeyShown::notYet || !pending->settle()) return;
            if (shown == KeyShown::refused) {
                listenerLog().error("Refusing a connection from process {}: it did not show the endpoint's key", {log::Pub(pending->token.pid)});
                pending->socket.reset();  // closed now, not when its time would have been up
                return;
            }
            listener->impl_->admit(listener, std::move(*pending->socket), std::move(pending->token));
        });
        q->after(kEndpointKeyWait, [pending] {
            if (!pending->settle()) return;
            pending->socket.reset();
            listenerLog().error("Refusing a connection from process {}: it did not show the endpoint's key", {log::Pub(pending->token.pid)});
        });
        return;
    }
    admit(self, std::move(*accepted), std::move(*token));
}

void Listener::Impl::admit(const Ptr& self, SeqPacketSocket accepted, AuditToken token) {
    const pid_t peer = token.pid;
    auto connection = Connection::makeAccepted(std::move(accepted), std::move(token), self->serviceName_,
                                               [ended = lastEnded] { ended->store(dispatch::now().time_since_epoch().count()); });
    Connection::QueuePtr q;
    {
        std::lock_guard lock(mutex);
        std::size_t fromPeer = 0;
        std::erase_if(this->accepted, [&](const std::weak_ptr<Connection>& weak) {
            auto c = weak.lock();
            if (!c || c->isInvalidated()) return true;
            fromPeer += c->processIdentifier() == peer;
            return false;
        });
        if (fromPeer >= kMaxConnectionsPerPeer) {
            listenerLog().error("Refusing a connection from process {}: it holds {} already",
                                {log::Pub(peer), log::Pub(fromPeer)});
            return;  // the accepted socket closes with the connection
        }
        q = queue;
        this->accepted.push_back(connection);
    }
    q->async([self, connection] {
        std::shared_ptr<ListenerDelegate> d;
        {
            std::lock_guard lock(self->impl_->mutex);
            d = self->impl_->delegate.lock();
        }
        // A caller whose program is hidden declares it first: read before the delegate asks.
        connection->takePeerDeclaration();
        bool accept = d && d->shouldAcceptNewConnection(*self, connection);
        if (!accept) {
            connection->invalidate();
            return;
        }
        // A refused caller hears nothing; an accepted one hears first which program serves it,
        // when it cannot read that from /proc.
        if (auto declared = connection->declareProgram(); !declared && systemErrorNumber(declared.error()) != EPIPE)
            listenerLog().error("Cannot declare this program to process {}: {}",
                                {log::Pub(connection->processIdentifier()), log::Pub(declared.error().localizedDescription())});
        connection->resume();
    });
}

std::vector<Listener::Ptr> Listener::accepting() {
    std::vector<Ptr> out;
    std::lock_guard lock(gAcceptingMutex);
    std::erase_if(gAccepting, [&](const std::weak_ptr<Listener>& weak) {
        auto l = weak.lock();
        if (!l) return true;
        {
            std::lock_guard inner(l->impl_->mutex);
            if (l->impl_->invalidated) return true;
        }
        out.push_back(std::move(l));
        return false;
    });
    return out;
}

dispatch::TimePoint Listener::lastConnectionEnded() const {
    return dispatch::TimePoint(dispatch::Duration(impl_->lastEnded->load()));
}

std::size_t Listener::openConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    auto& list = impl_->accepted;
    std::erase_if(list, [](const std::weak_ptr<Connection>& weak) {
        auto c = weak.lock();
        return !c || c->isInvalidated();
    });
    return list.size();
}

void Listener::invalidate() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->invalidated) return;
        impl_->invalidated = true;
    }
    if (impl_->resumed) EventLoop::shared().remove(impl_->socket->fd());
    if (!impl_->path.empty()) ::unlink(impl_->path.c_str());
    // An anonymous listener's name has no file to remove: its socket refuses new peers instead
    // (it is closed with the listener).
    if (endpoint_) impl_->socket->shutdown();
}

}  // namespace outside::ipc
