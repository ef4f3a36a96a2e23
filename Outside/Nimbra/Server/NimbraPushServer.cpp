#include "Outside/Nimbra/Server/NimbraPushServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/_LoopbackListener.h"
#include "Outside/Nimbra/_NimbraWebSocket.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {
namespace ws = websocket;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMailboxCapacity = 256;
// Connections at most, and never more than a quarter of the process's descriptors: the rest
// are the HTTP front's, the storage's and the server's own.
constexpr std::size_t kMaximumConnections = 4096;
constexpr std::size_t kMinimumConnections = 16;
// Of those, connections still in their handshake (nothing proves them a device yet): at most
// a quarter, and half of that from one peer address. A new one beyond either pushes out the
// oldest such one (of that peer first), so idle sockets cannot keep a device from connecting.
constexpr std::size_t kHandshakeShareDivisor = 4;
constexpr std::size_t kPeerShareDivisor = 2;
// A connection that has not finished its handshake by then is closed.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// A device sends its whole handshake as soon as it has connected: a connection that has sent
// nothing by then is closed already, so silent sockets give their descriptors back soon.
constexpr auto kSilenceTimeout = std::chrono::seconds(2);
// After accept() runs out of descriptors, the listener rests this long.
constexpr auto kPushAcceptPause = std::chrono::milliseconds(100);

// How many connections the push listener keeps at most, from the process's descriptor limit.
std::size_t connectionBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaximumConnections;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, kMinimumConnections, kMaximumConnections);
}
// A device that reads nothing while this much waits for it is dropped (it reconnects and finds
// its hints in the mailbox, bounded there).
constexpr std::size_t kMaximumPendingOutput = 256 * 1024;

// The push hints waiting for one device while it has no connection.
struct Mailbox {
    std::deque<PushHint> hints;
    std::uint64_t listener = 0;
};

struct Connection {
    int fd = -1;
    std::uint32_t peer = 0;      // the IPv4 address it came from
    Clock::time_point accepted;
    Clock::time_point deadline;  // of the handshake: soon while silent, later once it speaks
    std::string head;            // the handshake read so far
    bool open = false;           // upgraded
    bool closing = false;        // close once `out` is written
    std::string token;
    std::string out;
    ws::FrameReader reader{ws::FrameReader::Limits{true, 4096, 4096}};
};

std::string answer(int status, std::string_view reason, std::string_view extraHeaders = {}, std::string_view body = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += extraHeaders;
    if (!body.empty()) out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string hintMessage(const PushHint& h) {
    return wire::json({{"topic", h.topic}, {"subscriptionID", h.subscriptionID}, {"container", h.container}, {"database", h.database}}).dump();
}

}  // namespace

struct NimbraPushServer::Impl : std::enable_shared_from_this<NimbraPushServer::Impl> {
    std::shared_ptr<NimbraServer> server;
    int listener = -1;
    int wake = -1;  // eventfd: hints waiting, a drop or a stop asked for
    std::thread thread;

    std::mutex mutex;
    std::condition_variable dropped;
    bool stopping = false;
    std::uint64_t dropsAsked = 0, dropsDone = 0;
    std::map<std::string, Mailbox> mailboxes;  // by device token
    std::list<Connection> connections;         // the loop's only
    Clock::time_point acceptResumes;           // the loop's only

    void poke() {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // The same check as every request: the device behind the token must exist.
    bool authenticate(const std::string& token) {
        if (token.empty()) return false;
        std::weak_ptr<Impl> weak = weak_from_this();
        auto id = server->addPushListener(token, [weak, token](const PushHint& hint) {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex);
            auto& box = self->mailboxes[token];
            // Hints only ask for a fetch: when a device falls far behind, one is as good as many.
            if (box.hints.size() < kMailboxCapacity) box.hints.push_back(hint);
            self->poke();
        });
        if (!id) return false;
        bool spare = false;
        {
            std::lock_guard lock(mutex);
            auto& box = mailboxes[token];
            spare = box.listener != 0;
            if (!spare) box.listener = id;
        }
        // Removed without the lock: a removal waits for a hint being delivered, which takes it.
        if (spare) server->removePushListener(id);
        return true;
    }

    void handshake(Connection& c) {
        auto end = c.head.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (c.head.size() > ws::kMaximumHeadBytes) refuse(c, 431, "Request Header Fields Too Large");
            return;
        }
        std::string rest = c.head.substr(end + 4);
        auto head = ws::parseHead(std::string_view(c.head).substr(0, end));
        c.head.clear();
        if (!head) return refuse(c, 400, "Bad Request");
        const auto& line = head->startLine;
        auto firstSpace = line.find(' ');
        auto secondSpace = line.find(' ', firstSpace == std::string::npos ? 0 : firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) return refuse(c, 400, "Bad Request");
        auto method = line.substr(0, firstSpace);
        auto target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        if (line.substr(secondSpace + 1) != "HTTP/1.1") return refuse(c, 400, "Bad Request");
        if (target != ws::kPushPath) return refuse(c, 404, "Not Found");
        if (method != "GET") return refuse(c, 405, "Method Not Allowed", "Allow: GET\r\n");
        if (!ws::listsToken(head->header("upgrade"), "websocket") || !ws::listsToken(head->header("connection"), "upgrade")) {
            return refuse(c, 426, "Upgrade Required", "Upgrade: websocket\r\nConnection: Upgrade\r\n");
        }
        if (head->header("sec-websocket-version") != "13") return refuse(c, 426, "Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
        auto key = head->header("sec-websocket-key");
        if (!ws::isValidKey(key)) return refuse(c, 400, "Bad Request");
        auto authorization = head->header("authorization");
        const std::string prefix = "Bearer ";
        std::string token = authorization.rfind(prefix, 0) == 0 ? authorization.substr(prefix.size()) : std::string();
        if (!authenticate(token)) {
            auto body = wire::errorAnswer(QSMakeError(QSErrorCode::NotAuthenticated, "Unknown device token"));
            return refuse(c, 401, "Unauthorized", "WWW-Authenticate: Bearer\r\n", body);
        }
        c.out += "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + ws::acceptValue(key) + "\r\n\r\n";
        c.open = true;
        c.token = std::move(token);
        poke();  // hints kept in the mailbox go out on the next turn
        // Whatever followed the head is the device's first frames.
        if (!rest.empty()) {
            c.reader.append(rest);
            readFrames(c);
        }
    }

    void refuse(Connection& c, int status, std::string_view reason, std::string_view headers = {}, std::string_view body = {}) {
        c.out += answer(status, reason, headers, body);
        c.closing = true;
    }

    void closeWith(Connection& c, std::uint16_t code) {
        c.out += ws::encodeFrame(ws::Opcode::Close, ws::closePayload(code));
        c.closing = true;
    }

    void readFrames(Connection& c) {
        while (!c.closing) {
            auto item = c.reader.next();
            switch (item.event) {
                case ws::FrameReader::Event::NeedMore:
                    return;
                case ws::FrameReader::Event::Ping:
                    c.out += ws::encodeFrame(ws::Opcode::Pong, item.payload);
                    break;
                case ws::FrameReader::Event::Pong:
                case ws::FrameReader::Event::Message:
                    break;  // devices have nothing to tell the push listener
                case ws::FrameReader::Event::Close:
                    return closeWith(c, ws::kNormalClosure);
                case ws::FrameReader::Event::Failed:
                    return closeWith(c, item.closeCode);
            }
        }
    }

    // Reads what the connection has; false when it is gone.
    bool readFrom(Connection& c) {
        char buffer[4096];
        for (;;) {
            auto n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (c.closing) continue;  // a refused or closing connection is only drained
                if (!c.open) {
                    c.deadline = c.accepted + kHandshakeTimeout;
                    c.head.append(buffer, static_cast<std::size_t>(n));
                    handshake(c);
                } else {
                    c.reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
                    readFrames(c);
                }
                continue;
            }
            if (n == 0) return false;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
    }

    // Writes what waits; false when the connection is gone or done.
    bool writeTo(Connection& c) {
        while (!c.out.empty()) {
            auto n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.out.erase(0, static_cast<std::size_t>(n));
        }
        return !c.closing;
    }

    // Closes the connection still in its handshake that is nearest its deadline (a silent one
    // before one that has begun its handshake), of `peer` when given; false when there is none.
    bool closeOldestHandshake(std::optional<std::uint32_t> peer) {
        auto oldest = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (it->open || it->closing || (peer && it->peer != *peer)) continue;
            if (oldest == connections.end() || it->deadline < oldest->deadline) oldest = it;
        }
        if (oldest == connections.end()) return false;
        ::close(oldest->fd);
        connections.erase(oldest);
        return true;
    }

    void accept(Clock::time_point now) {
        const std::size_t budget = connectionBudget();
        const std::size_t handshakes = std::max<std::size_t>(budget / kHandshakeShareDivisor, 2);
        const std::size_t perPeer = std::max<std::size_t>(handshakes / kPeerShareDivisor, 1);
        for (;;) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) acceptResumes = now + kPushAcceptPause;
                return;
            }
            const std::uint32_t peer = ntohl(address.sin_addr.s_addr);
            std::size_t pending = 0, fromPeer = 0;
            for (const auto& c : connections) {
                if (c.open || c.closing) continue;
                ++pending;
                if (c.peer == peer) ++fromPeer;
            }
            if (fromPeer >= perPeer) {
                closeOldestHandshake(peer);
            } else if (pending >= handshakes) {
                closeOldestHandshake(std::nullopt);
            }
            if (connections.size() >= budget && !closeOldestHandshake(std::nullopt)) {
                // Every connection is a device's: this one is told to come back later.
                const std::string busy = answer(503, "Service Unavailable", "Retry-After: 5\r\n");
                (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            Connection c;
            c.fd = fd;
            c.peer = peer;
            c.accepted = now;
            c.deadline = now + kSilenceTimeout;
            connections.push_back(std::move(c));
        }
    }

    // Hands waiting hints to the open connections of their devices; drops connections when
    // asked. Returns whether to stop.
    bool takeRequests() {
        std::uint64_t drain = 0;
        (void)!::read(wake, &drain, sizeof drain);
        std::unique_lock lock(mutex);
        if (stopping) return true;
        if (dropsAsked != dropsDone) {
            for (auto& c : connections) ::close(c.fd);
            connections.clear();
            dropsDone = dropsAsked;
            dropped.notify_all();
        }
        for (auto& [token, box] : mailboxes) {
            if (box.hints.empty()) continue;
            bool delivered = false;
            for (auto& c : connections) {
                if (!c.open || c.closing || c.token != token) continue;
                for (const auto& h : box.hints) c.out += ws::encodeFrame(ws::Opcode::Text, hintMessage(h));
                delivered = true;
            }
            if (delivered) box.hints.clear();
        }
        return false;
    }

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            auto now = Clock::now();
            const bool accepting = now >= acceptResumes;
            // A listener resting after running out of descriptors is not polled (it would wake
            // the loop at once, again and again).
            fds.assign({{accepting ? listener : -1, POLLIN, 0}, {wake, POLLIN, 0}});
            auto timeout = accepting ? -1 : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(acceptResumes - now).count() + 1);
            for (auto& c : connections) {
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
                if (!c.open) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
                    left = std::max<long long>(left, 0);
                    timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
                }
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
            if (fds[1].revents && takeRequests()) return;
            now = Clock::now();
            std::size_t i = 2;
            for (auto it = connections.begin(); it != connections.end(); ++i) {
                auto& c = *it;
                bool keep = true;
                if (i < fds.size() && fds[i].fd == c.fd) {
                    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) keep = readFrom(c);
                } else {
                    --i;  // accepted after the poll (not in fds)
                }
                if (keep && !c.open && !c.closing && now >= c.deadline) keep = false;
                if (keep && c.out.size() > kMaximumPendingOutput) keep = false;
                if (keep) keep = writeTo(c);
                if (keep) {
                    ++it;
                } else {
                    ::close(c.fd);
                    it = connections.erase(it);
                }
            }
            if (fds[0].revents & POLLIN) accept(now);
        }
    }
};

NimbraPushServer::NimbraPushServer(std::shared_ptr<NimbraServer> server) : impl_(std::make_shared<Impl>()) {
    impl_->server = std::move(server);
}

NimbraPushServer::~NimbraPushServer() {
    stop();
    std::vector<std::uint64_t> listeners;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [token, box] : impl_->mailboxes) {
            if (box.listener) listeners.push_back(std::exchange(box.listener, 0));
        }
    }
    for (auto id : listeners) impl_->server->removePushListener(id);
}

Result<std::uint16_t> NimbraPushServer::start(std::uint16_t port) {
    auto listening = listenOnLoopback(port, "for pushes");
    if (!listening) return listening.error();
    const auto [fd, bound] = *listening;
    impl_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wake < 0) {
        ::close(fd);
        return QSMakeError(QSErrorCode::InternalError, "Cannot make the push listener's wake-up event");
    }
    impl_->listener = fd;
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
    return bound;
}

void NimbraPushServer::stop() {
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->dropped.notify_all();
    }
    impl_->poke();
    impl_->thread.join();
    for (auto& c : impl_->connections) ::close(c.fd);
    impl_->connections.clear();
    ::close(impl_->listener);
    ::close(impl_->wake);
    impl_->listener = impl_->wake = -1;
}

void NimbraPushServer::dropConnections() {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->thread.joinable() || impl_->stopping) return;
    auto ticket = ++impl_->dropsAsked;
    impl_->poke();
    impl_->dropped.wait(lock, [&] { return impl_->dropsDone >= ticket || impl_->stopping; });
}

}  // namespace outside::nimbra
