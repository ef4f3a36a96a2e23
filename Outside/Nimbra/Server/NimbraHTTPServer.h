// The HTTP front of the record server: POST /v1/<operation> with a JSON body and the device
// token in "Authorization: Bearer <token>". Pushes go over WebSocket connections to the push
// listener beside it (NimbraPushServer, a port of its own): GET /v1/push here answers with a
// redirect (307) to "ws://127.0.0.1:<push port>/v1/push", so a device needs only this address.
// Listens on 127.0.0.1 only.
//
// One thread reads every connection without blocking, each request head and body within its
// deadline; only a whole request goes to a worker, and the answer is written back by that one
// thread again, so a slow or stalled connection never holds a worker. A malformed request, a
// head over 16 KiB, a declared body far over the request limit or one not sent in time is
// answered with the server's JSON error and the connection closed.
//
// Thread-safe; stop() may be called from any thread, and the destructor stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Base/Result.h"

namespace outside::nimbra {

class NimbraServer;

// How long a connection may take over each part of a request.
struct NimbraHTTPTimeouts {
    // A kept connection with no request under way is closed after this.
    std::chrono::milliseconds idle{5000};
    // From the first byte of a request to the end of its head.
    std::chrono::milliseconds head{10000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds body{30000};
    // For the device to take the whole answer.
    std::chrono::milliseconds write{30000};
};

class NimbraHTTPServer {
public:
    // Extra POST routes under /_test/ (the test server's switches); answers (status, body).
    using TestRoute = std::function<std::pair<int, std::string>(const std::string& path, const std::string& body)>;

    explicit NimbraHTTPServer(std::shared_ptr<NimbraServer> server, NimbraHTTPTimeouts timeouts = {});
    ~NimbraHTTPServer();

    void setTestRoute(TestRoute route);
    // Binds 127.0.0.1:<port> and the push listener on 127.0.0.1:<pushPort> (0: any free port)
    // and serves on background threads.
    Result<std::uint16_t> start(std::uint16_t port, std::uint16_t pushPort = 0);
    std::uint16_t pushPort() const;
    void stop();
    // Closes every push connection now; the devices reconnect.
    void dropPushConnections();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::nimbra
