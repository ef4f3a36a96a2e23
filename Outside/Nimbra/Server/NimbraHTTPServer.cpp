#include "Outside/Nimbra/Server/NimbraHTTPServer.h"

#include <httplib.h>

#include <thread>

#include "Outside/Nimbra/Server/NimbraPushServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {
namespace {

constexpr std::size_t kWorkerThreads = 32;

std::string bearerToken(const httplib::Request& req) {
    auto header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.rfind(prefix, 0) != 0) return {};
    return header.substr(prefix.size());
}

}  // namespace

struct NimbraHTTPServer::Impl {
    std::shared_ptr<NimbraServer> server;
    httplib::Server http;
    std::thread thread;
    TestRoute testRoute;

    NimbraPushServer pushes;
    std::uint16_t pushPort = 0;

    explicit Impl(std::shared_ptr<NimbraServer> s) : server(s), pushes(std::move(s)) {}
};

NimbraHTTPServer::NimbraHTTPServer(std::shared_ptr<NimbraServer> server) : impl_(std::make_unique<Impl>(std::move(server))) {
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
    // Pushes are served by the push listener; a WebSocket client follows this redirect (and
    // presents its token there).
    impl->http.Get("/v1/push", [impl](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", "ws://127.0.0.1:" + std::to_string(impl->pushPort) + "/v1/push");
    });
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

NimbraHTTPServer::~NimbraHTTPServer() { stop(); }

void NimbraHTTPServer::setTestRoute(TestRoute route) { impl_->testRoute = std::move(route); }

Result<std::uint16_t> NimbraHTTPServer::start(std::uint16_t port, std::uint16_t pushPort) {
    auto pushes = impl_->pushes.start(pushPort);
    if (!pushes) return pushes.error();
    impl_->pushPort = *pushes;
    int bound = port ? (impl_->http.bind_to_port("127.0.0.1", port) ? port : -1) : impl_->http.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return QSMakeError(QSErrorCode::InternalError, "Cannot listen on 127.0.0.1:" + std::to_string(port));
    impl_->thread = std::thread([impl = impl_.get()] { impl->http.listen_after_bind(); });
    // stop() only ends a loop that has begun, so do not hand out the port before it has.
    while (!impl_->http.is_running()) std::this_thread::yield();
    return static_cast<std::uint16_t>(bound);
}

std::uint16_t NimbraHTTPServer::pushPort() const { return impl_->pushPort; }

void NimbraHTTPServer::stop() {
    impl_->pushes.stop();
    impl_->http.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void NimbraHTTPServer::dropPushConnections() { impl_->pushes.dropConnections(); }

}  // namespace outside::nimbra
