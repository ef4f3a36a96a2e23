#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/_NimbraWebSocket.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {
namespace {

Error unreachable(const std::string& what) {
    auto e = QSMakeError(QSErrorCode::NetworkFailure, "The record server could not be reached: " + what);
    e.set(QSErrorRetryAfterKey, 1.0);
    return e;
}

// An idle kept-alive connection the server has closed reads as end of file (or fails); one
// still open has nothing to read, since every answer was read in full.
bool stillOpen(const httplib::Client& c) {
    if (!c.is_socket_open()) return true;  // not connected yet: it connects on first use
    pollfd p{c.socket(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// The HTTP library keeps what it parses with in function-local statics, which the process's exit
// destroys: an exchange still running on another thread when the program ends would read freed
// memory. So exit waits for the exchanges in flight (at most kExitWait), and an exchange asked
// for once exit has begun fails at once. The wait is registered with atexit() once the first
// exchange has ended, after the library made its statics, so that it runs before they go.
class ExitGuard {
public:
    static constexpr std::chrono::seconds kExitWait{5};

    // Never destroyed: exchanges may run while the statics are torn down.
    static ExitGuard& shared() {
        static auto* guard = new ExitGuard;
        return *guard;
    }

    // False once the process is exiting.
    bool enter() {
        std::lock_guard lock(mutex_);
        if (exiting_) return false;
        ++inFlight_;
        return true;
    }

    void leave() {
        {
            std::lock_guard lock(mutex_);
            --inFlight_;
        }
        ended_.notify_all();
        std::call_once(registered_, [] { std::atexit([] { shared().waitAtExit(); }); });
    }

private:
    void waitAtExit() {
        std::unique_lock lock(mutex_);
        exiting_ = true;
        ended_.wait_for(lock, kExitWait, [this] { return inFlight_ == 0; });
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    int inFlight_ = 0;
    bool exiting_ = false;
    std::once_flag registered_;
};

// Keeps the connections of finished requests for the next ones; one request per connection
// at a time.
class ClientPool {
public:
    ClientPool(std::string host, int port) : host_(std::move(host)), port_(port) {}

    // A kept connection when one is still open (`reused` is then set), else a new one.
    std::unique_ptr<httplib::Client> take(bool* reused = nullptr) {
        if (reused) *reused = false;
        {
            std::lock_guard lock(mutex_);
            while (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                if (!stillOpen(*c)) continue;
                if (reused) *reused = true;
                return c;
            }
        }
        return fresh();
    }
    std::unique_ptr<httplib::Client> fresh() {
        auto c = std::make_unique<httplib::Client>(host_, port_);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_connection_timeout(std::chrono::seconds(5));
        c->set_read_timeout(std::chrono::seconds(60));
        return c;
    }
    void give(std::unique_ptr<httplib::Client> c) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < 8) idle_.push_back(std::move(c));
    }
    const std::string& host() const { return host_; }
    int port() const { return port_; }

private:
    std::string host_;
    int port_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<httplib::Client>> idle_;
};

// Where a push connection goes: the server's loopback port, then wherever it redirects to.
struct PushEndpoint {
    int port = 0;
    std::string path;
};

// "ws://127.0.0.1:<port>/<path>"; nothing for any other host.
std::optional<PushEndpoint> loopbackWebSocketURL(std::string_view url) {
    const std::string_view prefix = "ws://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return std::nullopt;
    url.remove_prefix(prefix.size());
    PushEndpoint endpoint;
    std::size_t i = 0;
    for (; i < url.size() && url[i] >= '0' && url[i] <= '9' && endpoint.port <= 65535; ++i) endpoint.port = endpoint.port * 10 + (url[i] - '0');
    if (i == 0 || endpoint.port <= 0 || endpoint.port > 65535 || i >= url.size() || url[i] != '/') return std::nullopt;
    endpoint.path = std::string(url.substr(i));
    return endpoint;
}

// The device's push connection: a WebSocket to the server's GET /v1/push (following one
// redirect to the push listener), each text message one hint. A dropped or refused connection
// is made again after a pause that grows from 200 ms to 5 s while attempts fail.
class WebSocketRegistration final : public PushRegistration {
public:
    WebSocketRegistration(int port, std::string token, std::function<void(const PushHint&)> handler)
        : port_(port), token_(std::move(token)), handler_(std::move(handler)) {
        cancelled_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    ~WebSocketRegistration() override { cancel(); }
    void cancel() override {
        if (stopped_.exchange(true)) return;
        std::uint64_t one = 1;
        (void)!::write(cancelled_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        ::close(cancelled_);
    }

private:
    static constexpr auto kShortestPause = std::chrono::milliseconds(200);
    static constexpr auto kLongestPause = std::chrono::milliseconds(5000);
    static constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

    void run() {
        auto pause = kShortestPause;
        while (!stopped_) {
            if (connectAndServe()) pause = kShortestPause;
            if (stopped_) break;
            pollfd p{cancelled_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(pause.count()));
            pause = std::min(pause * 2, kLongestPause);
        }
    }

    // Waits until `fd` is readable; false when cancelled or after `timeout` (-1: none).
    bool waitReadable(int fd, int timeout) {
        pollfd p[2] = {{fd, POLLIN, 0}, {cancelled_, POLLIN, 0}};
        if (::poll(p, 2, timeout) <= 0) return false;
        return !(p[1].revents & POLLIN) && !stopped_;
    }

    static bool sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    static int connectTo(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }

    // One connection from handshake to its end; true when it was upgraded.
    bool connectAndServe() {
        PushEndpoint endpoint{port_, std::string(websocket::kPushPath)};
        for (int redirects = 0; redirects < 2 && !stopped_; ++redirects) {
            int fd = connectTo(endpoint.port);
            if (fd < 0) return false;
            std::string rest;
            auto outcome = handshake(fd, endpoint, rest);
            if (outcome == Handshake::Upgraded) {
                serve(fd, std::move(rest));
                ::close(fd);
                return true;
            }
            ::close(fd);
            if (outcome != Handshake::Redirected) return false;
        }
        return false;
    }

    enum class Handshake { Upgraded, Redirected, Failed };

    Handshake handshake(int fd, PushEndpoint& endpoint, std::string& rest) {
        auto key = websocket::makeKey();
        std::string request = "GET " + endpoint.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(endpoint.port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
        if (!sendAll(fd, request)) return Handshake::Failed;
        std::string in;
        std::size_t end = std::string::npos;
        const auto timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kHandshakeTimeout).count());
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            if (in.size() > websocket::kMaximumHeadBytes || !waitReadable(fd, timeout)) return Handshake::Failed;
            char buffer[2048];
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return Handshake::Failed;
            in.append(buffer, static_cast<std::size_t>(n));
        }
        auto head = websocket::parseHead(std::string_view(in).substr(0, end));
        if (!head) return Handshake::Failed;
        rest = in.substr(end + 4);
        const auto& line = head->startLine;
        auto status = line.rfind("HTTP/1.1 ", 0) == 0 ? line.substr(9, 3) : std::string();
        if (status == "307" || status == "308") {
            // Only to a push listener on this machine's loopback interface.
            auto target = loopbackWebSocketURL(head->header("location"));
            if (!target) return Handshake::Failed;
            endpoint = *target;
            return Handshake::Redirected;
        }
        if (status != "101") return Handshake::Failed;
        if (!websocket::listsToken(head->header("upgrade"), "websocket") || !websocket::listsToken(head->header("connection"), "upgrade") ||
            head->header("sec-websocket-accept") != websocket::acceptValue(key)) {
            return Handshake::Failed;
        }
        return Handshake::Upgraded;
    }

    void serve(int fd, std::string rest) {
        websocket::FrameReader reader({false, 4096, 4096});
        reader.append(rest);
        auto reply = [fd](websocket::Opcode opcode, std::string_view payload) {
            return sendAll(fd, websocket::encodeFrame(opcode, payload, websocket::makeMask()));
        };
        for (;;) {
            for (;;) {
                auto item = reader.next();
                using Event = websocket::FrameReader::Event;
                if (item.event == Event::NeedMore) break;
                if (item.event == Event::Ping) {
                    if (!reply(websocket::Opcode::Pong, item.payload)) return;
                } else if (item.event == Event::Close) {
                    reply(websocket::Opcode::Close, websocket::closePayload(websocket::kNormalClosure));
                    return;
                } else if (item.event == Event::Failed) {
                    reply(websocket::Opcode::Close, websocket::closePayload(item.closeCode));
                    return;
                } else if (item.event == Event::Message && item.opcode == websocket::Opcode::Text) {
                    // A hint only names what changed; anything else in it is ignored.
                    auto h = wire::parse(item.payload);
                    if (!h || !h->is_object()) continue;
                    auto text = [&](const char* name) {
                        auto it = h->find(name);
                        return it != h->end() && it->is_string() ? it->get<std::string>() : std::string();
                    };
                    handler_(PushHint{text("topic"), text("subscriptionID"), text("container"), text("database")});
                }
            }
            if (!waitReadable(fd, -1)) {
                if (stopped_) reply(websocket::Opcode::Close, websocket::closePayload(websocket::kGoingAway));
                return;
            }
            char buffer[4096];
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    const int port_;
    const std::string token_;
    const std::function<void(const PushHint&)> handler_;
    int cancelled_ = -1;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

class HTTPTransport final : public NimbraTransport {
public:
    HTTPTransport(std::string host, int port, HTTPTransportOptions options)
        : pool_(std::move(host), port), options_(std::move(options)) {}

    Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        auto& guard = ExitGuard::shared();
        if (!guard.enter()) return unreachable("the program is ending");
        auto answer = exchange(operation, std::move(body), identityGeneration);
        guard.leave();
        return answer;
    }

    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        return std::make_unique<WebSocketRegistration>(pool_.port(), options_.deviceToken, std::move(handler));
    }

private:
    Result<std::string> exchange(std::string_view operation, std::string body, std::int64_t identityGeneration) {
        bool reused = false;
        auto client = pool_.take(&reused);
        httplib::Headers headers{{"Authorization", "Bearer " + options_.deviceToken},
                                 {"X-Nimbra-Identity-Generation", std::to_string(identityGeneration)}};
        auto path = "/v1/" + std::string(operation);
        auto res = client->Post(path.c_str(), headers, body, "application/json");
        // The server may close a kept connection just as a request starts on it; the request
        // then fails before any answer comes back. It goes again once, on a new connection,
        // as browsers do with requests on reused connections.
        if (!res && reused && (res.error() == httplib::Error::Write || res.error() == httplib::Error::Read)) {
            client = pool_.fresh();
            res = client->Post(path.c_str(), headers, body, "application/json");
        }
        if (!res) return unreachable(httplib::to_string(res.error()));
        pool_.give(std::move(client));
        if (res->status == 404) return unreachable("unknown operation " + std::string(operation));
        // The HTTP front refuses a body far over the limit before the server sees it.
        if (res->status == 413 && res->body.empty()) return QSMakeError(QSErrorCode::LimitExceeded, "The request is too large");
        return res->body;
    }

    ClientPool pool_;
    HTTPTransportOptions options_;
};

}  // namespace

Result<std::shared_ptr<NimbraTransport>> makeHTTPTransport(HTTPTransportOptions options) {
    // Only a server on this machine's loopback interface is spoken to.
    const std::string prefix = "http://127.0.0.1:";
    if (options.baseURL.rfind(prefix, 0) != 0) {
        return QSMakeError(QSErrorCode::InvalidArguments, "The record server must be at http://127.0.0.1:<port>");
    }
    auto portText = options.baseURL.substr(prefix.size());
    while (!portText.empty() && portText.back() == '/') portText.pop_back();
    int port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9' || port > 65535) return QSMakeError(QSErrorCode::InvalidArguments, "Bad port in " + options.baseURL);
        port = port * 10 + (c - '0');
    }
    if (port <= 0 || port > 65535) return QSMakeError(QSErrorCode::InvalidArguments, "Bad port in " + options.baseURL);
    return std::shared_ptr<NimbraTransport>(std::make_shared<HTTPTransport>("127.0.0.1", port, std::move(options)));
}

}  // namespace outside::nimbra
