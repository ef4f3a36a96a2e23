// The HTTP front of the record server: POST /v1/<operation> with a JSON body and the device
// token in "Authorization: Bearer <token>". Pushes go over WebSocket connections to the push
// listener beside it (NimbraPushServer, a port of its own): GET /v1/push here answers with a
// redirect (307) to "ws://127.0.0.1:<push port>/v1/push", so a device needs only this address.
// Listens on 127.0.0.1 only.
//
// Thread-safe; stop() may be called from any thread, and the destructor stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Base/Result.h"

namespace outside::nimbra {

class NimbraServer;

class NimbraHTTPServer {
public:
    // Extra POST routes under /_test/ (the test server's switches); answers (status, body).
    using TestRoute = std::function<std::pair<int, std::string>(const std::string& path, const std::string& body)>;

    explicit NimbraHTTPServer(std::shared_ptr<NimbraServer> server);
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
