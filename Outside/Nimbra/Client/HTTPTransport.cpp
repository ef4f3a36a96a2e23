#include <httplib.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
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

class HTTPRegistration final : public PushRegistration {
public:
    HTTPRegistration(std::string host, int port, std::string token, std::chrono::milliseconds wait,
                     std::function<void(const PushHint&)> handler)
        : client_(host, port) {
        client_.set_read_timeout(wait + std::chrono::seconds(10));
        client_.set_connection_timeout(std::chrono::seconds(5));
        client_.set_tcp_nodelay(true);
        thread_ = std::thread([this, token = std::move(token), wait, handler = std::move(handler)] {
            httplib::Headers headers{{"Authorization", "Bearer " + token}};
            std::string path = "/v1/push?wait=" + std::to_string(wait.count());
            while (!stopped_) {
                auto res = client_.Get(path.c_str(), headers);
                if (stopped_) break;
                if (!res || res->status != 200) {
                    // The server is away or refused us: try again a little later.
                    std::unique_lock lock(mutex_);
                    cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopped_.load(); });
                    continue;
                }
                auto j = wire::parse(res->body);
                if (!j || !j->is_object()) continue;
                for (const auto& h : j->value("hints", wire::json::array())) {
                    if (!h.is_object()) continue;
                    handler(PushHint{h.value("topic", std::string()), h.value("subscriptionID", std::string()),
                                     h.value("container", std::string()), h.value("database", std::string())});
                }
            }
        });
    }
    ~HTTPRegistration() override { cancel(); }
    void cancel() override {
        if (stopped_.exchange(true)) return;
        {
            std::lock_guard lock(mutex_);
            cv_.notify_all();
        }
        client_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    httplib::Client client_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
};

class HTTPTransport final : public NimbraTransport {
public:
    HTTPTransport(std::string host, int port, HTTPTransportOptions options)
        : pool_(std::move(host), port), options_(std::move(options)) {}

    Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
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

    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        return std::make_unique<HTTPRegistration>(pool_.host(), pool_.port(), options_.deviceToken, options_.pushPollWait, std::move(handler));
    }

private:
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
