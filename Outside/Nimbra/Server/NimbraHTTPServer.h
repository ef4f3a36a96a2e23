// The HTTP front of the record server: POST /v1/<operation> with a JSON body and the device
// token in "Authorization: Bearer <token>"; GET /v1/push?wait=<ms> is a long poll that answers
// with the device's pending push hints (or none when the wait ends). Listens on 127.0.0.1 only.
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
    // Binds 127.0.0.1:<port> (0: any free port) and serves on background threads.
    Result<std::uint16_t> start(std::uint16_t port);
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::nimbra
