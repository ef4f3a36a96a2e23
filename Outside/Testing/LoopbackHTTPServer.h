// A tiny HTTP/1.1 server on 127.0.0.1 for tests of code that talks HTTP: it binds an
// ephemeral port, answers each request with the canned response set for its path (404
// otherwise), closes the connection after each response, and records every request.
// A response can also hang (never answer, until the server goes away) for time-out and cancel
// tests. It never connects anywhere itself.
//
// Thread-safe: one thread accepts, one thread serves each connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace outside::testing {

class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        std::string target;  // as sent: path and query
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::optional<std::string> header(std::string_view name) const;
    };

    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Send no Content-Length; the body ends when the connection closes.
        bool omitContentLength = false;
        // Read the request, then answer nothing until the server is destroyed.
        bool hang = false;
    };

    LoopbackHTTPServer();
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;

    // The response for requests whose path (the target without its query) is `path`.
    void setResponse(std::string path, Response response);

    std::vector<Request> requests() const;
    // Waits (real time, up to `timeout`) until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::testing
