#include "Outside/Nimbra/Server/NimbraHTTPServer.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {
namespace {

// Long polls park a thread each; leave room for many devices and the ordinary requests.
constexpr std::size_t kWorkerThreads = 32;
constexpr std::int64_t kLongestPollMilliseconds = 30000;
constexpr std::size_t kMailboxCapacity = 256;

std::string bearerToken(const httplib::Request& req) {
    auto header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.rfind(prefix, 0) != 0) return {};
    return header.substr(prefix.size());
}

// The push hints waiting for one device between its polls.
struct Mailbox {
    std::deque<PushHint> hints;
    std::uint64_t listener = 0;
};

}  // namespace

struct NimbraHTTPServer::Impl {
    std::shared_ptr<NimbraServer> server;
    httplib::Server http;
    std::thread thread;
    TestRoute testRoute;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Mailbox> mailboxes;  // by device token

    // Registers the device's mailbox on its first poll; false when the token is unknown.
    bool ensureMailbox(const std::string& token) {
        {
            std::lock_guard lock(mutex);
            if (mailboxes.count(token)) return true;
        }
        auto id = server->addPushListener(token, [this, token](const PushHint& hint) {
            std::lock_guard lock(mutex);
            auto& box = mailboxes[token];
            // Hints only ask for a fetch: when a device falls far behind, one is as good as many.
            if (box.hints.size() < kMailboxCapacity) box.hints.push_back(hint);
            changed.notify_all();
        });
        if (!id) return false;
        std::lock_guard lock(mutex);
        auto [it, inserted] = mailboxes.try_emplace(token);
        if (!inserted && it->second.listener) {
            server->removePushListener(id);
        } else {
            it->second.listener = id;
        }
        return true;
    }

    void poll(const httplib::Request& req, httplib::Response& res) {
        auto token = bearerToken(req);
        auto unauthenticated = [&] {
            res.status = 401;
            res.set_content(wire::json({{"error", wire::encodeError(QSMakeError(QSErrorCode::NotAuthenticated, "Unknown device token"))}}).dump(),
                            "application/json");
        };
        if (token.empty() || !ensureMailbox(token)) return unauthenticated();
        std::int64_t wait = 0;
        if (req.has_param("wait")) wait = std::atoll(req.get_param_value("wait").c_str());
        wait = std::clamp<std::int64_t>(wait, 0, kLongestPollMilliseconds);
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(wait), [&] { return stopping || !mailboxes[token].hints.empty(); });
        wire::json hints = wire::json::array();
        auto& box = mailboxes[token];
        while (!box.hints.empty()) {
            const auto& h = box.hints.front();
            hints.push_back({{"topic", h.topic}, {"subscriptionID", h.subscriptionID}, {"container", h.container}, {"database", h.database}});
            box.hints.pop_front();
        }
        res.set_content(wire::json({{"hints", hints}}).dump(), "application/json");
    }
};

NimbraHTTPServer::NimbraHTTPServer(std::shared_ptr<NimbraServer> server) : impl_(std::make_unique<Impl>()) {
    impl_->server = std::move(server);
    auto* impl = impl_.get();
    impl->http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // Bodies somewhat over the limit are read and answered with LimitExceeded by the server
    // (the engines then split their batch); only far larger ones are cut off by the front.
    impl->http.set_payload_max_length(impl->server->limits().maximumRequestBytes * 4);
    impl->http.set_read_timeout(std::chrono::seconds(30));
    impl->http.set_write_timeout(std::chrono::seconds(30));
    // An idle kept-alive connection holds a worker; a short timeout frees it (and lets stop()
    // finish) soon after the device goes quiet.
    impl->http.set_keep_alive_timeout(1);
    // Small request/answer exchanges: do not let Nagle and delayed ACKs add 40 ms to each.
    impl->http.set_tcp_nodelay(true);
    impl->http.Post(R"(/v1/(.+))", [impl](const httplib::Request& req, httplib::Response& res) {
        RequestContext context;
        context.token = bearerToken(req);
        if (req.has_header("X-Nimbra-Identity-Generation")) {
            context.identityGeneration = std::atoll(req.get_header_value("X-Nimbra-Identity-Generation").c_str());
        }
        auto answer = impl->server->handle(req.matches[1].str(), req.body, context);
        res.status = answer.httpStatus;
        res.set_content(answer.body, "application/json");
    });
    impl->http.Get("/v1/push", [impl](const httplib::Request& req, httplib::Response& res) { impl->poll(req, res); });
    impl->http.Post(R"(/_test/(.+))", [impl](const httplib::Request& req, httplib::Response& res) {
        if (!impl->testRoute) {
            res.status = 404;
            return;
        }
        auto [status, body] = impl->testRoute(req.matches[1].str(), req.body);
        res.status = status;
        res.set_content(body, "application/json");
    });
}

NimbraHTTPServer::~NimbraHTTPServer() {
    stop();
    std::lock_guard lock(impl_->mutex);
    for (auto& [token, box] : impl_->mailboxes) {
        if (box.listener) impl_->server->removePushListener(box.listener);
    }
}

void NimbraHTTPServer::setTestRoute(TestRoute route) { impl_->testRoute = std::move(route); }

Result<std::uint16_t> NimbraHTTPServer::start(std::uint16_t port) {
    int bound = port ? (impl_->http.bind_to_port("127.0.0.1", port) ? port : -1) : impl_->http.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return QSMakeError(QSErrorCode::InternalError, "Cannot listen on 127.0.0.1:" + std::to_string(port));
    impl_->thread = std::thread([impl = impl_.get()] { impl->http.listen_after_bind(); });
    // stop() only ends a loop that has begun, so do not hand out the port before it has.
    while (!impl_->http.is_running()) std::this_thread::yield();
    return static_cast<std::uint16_t>(bound);
}

void NimbraHTTPServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->http.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace outside::nimbra
