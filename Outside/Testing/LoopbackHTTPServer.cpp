/*
 * Answers plain HTTP on a loopback port with responses set by path, and records the requests it
 * has read in full. One thread accepts connections and starts another for each; a connection
 * carries one request and is then closed. Tests and these threads share the responses and the
 * recorded requests under one mutex. Waits for input, and a response that hangs, also watch an
 * event descriptor; the destructor writes to it once, and it wakes them all because nobody reads
 * it back.
 */
#include "Outside/Testing/LoopbackHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "Outside/Base/AsciiCase.h"

namespace outside::testing {

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that
        // would end the test program. A send may take only part of the data, hence the loop.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(std::size_t(n));
    }
}

}  // namespace

std::optional<std::string> LoopbackHTTPServer::Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The first field of that name wins when a client sent several.
        if (outside::equalsIgnoringASCIICase(key, name)) return value;
    }
    return std::nullopt;
}

struct LoopbackHTTPServer::Impl {
    int listener = -1;
    int stopEvent = -1;
    std::uint16_t port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::map<std::string, Response, std::less<>> responses;  // guarded by mutex
    std::vector<Request> requests;                            // guarded by mutex
    // Finished threads stay here too, until the destructor joins them.
    std::vector<std::thread> connections;                     // guarded by mutex

    // Waits for `fd` to be readable; false when the server is stopping.
    bool waitReadable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopEvent, POLLIN, 0}};
        // There is no timeout; a poll that fails, as when a signal interrupts it, is tried again.
        while (::poll(fds, 2, -1) < 0) {
        }
        // Stopping wins when both are ready. A hang-up or an error counts as readable, so that the
        // following recv reports it.
        return !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
    }

    void acceptLoop() {
        while (waitReadable(listener)) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            connections.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    void serve(int fd) {
        std::string buffer;
        char chunk[16384];
        auto readMore = [&] {
            if (!waitReadable(fd)) return false;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, std::size_t(n));
            return true;
        };
        // Reads until the blank line that ends the header. Bytes of the body may arrive in the
        // same chunk and stay in the buffer.
        std::size_t headerEnd;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            // Not HTTP (a TLS handshake, for example): say so and hang up.
            if (!buffer.empty() && !std::isupper(static_cast<unsigned char>(buffer[0]))) {
                sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            // The limit of 1048576 bytes is tested before each read, so the buffer can pass it by
            // at most one chunk.
            if (buffer.size() > (1u << 20) || !readMore()) return;
        }
        Request request;
        // This view and those cut from it point into the buffer, which readMore may reallocate.
        // What is kept is therefore copied into the request before the body is read.
        std::string_view head(buffer.data(), headerEnd);
        auto lineEnd = head.find("\r\n");
        std::string_view requestLine = head.substr(0, lineEnd);
        // The target lies between the first and the last space. In "GET /a?b=1 HTTP/1.1" these are
        // at 3 and 10, which gives the 6 characters from 4. With fewer than two spaces the
        // connection closes unanswered.
        auto sp1 = requestLine.find(' ');
        auto sp2 = requestLine.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return;
        request.method = std::string(requestLine.substr(0, sp1));
        request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
        std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
        while (!rest.empty()) {
            auto end = rest.find("\r\n");
            auto line = rest.substr(0, end);
            auto colon = line.find(':');
            // A line without a colon is skipped.
            if (colon != std::string_view::npos) {
                auto value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            }
            if (end == std::string_view::npos) break;
            rest = rest.substr(end + 2);
        }
        std::size_t length = 0;
        // Without this field the request counts as having no body.
        if (auto value = request.header("Content-Length")) length = std::strtoull(value->c_str(), nullptr, 10);
        std::size_t bodyStart = headerEnd + 4;
        while (buffer.size() < bodyStart + length) {
            // A client that leaves before its whole body has arrived is neither recorded nor
            // answered.
            if (!readMore()) return;
        }
        request.body = buffer.substr(bodyStart, length);

        Response response;
        // Stays in force for a path that no response was set for.
        response.status = 404;
        // The query plays no part in the lookup: "/a?b=1" finds the response for "/a", while the
        // recorded target keeps the query.
        std::string path = request.target.substr(0, request.target.find('?'));
        {
            std::lock_guard lock(mutex);
            // Copied under the lock, so a later setResponse does not alter an answer already under
            // way. The request is recorded before anything is sent, so a test that has its
            // response also finds the request.
            if (auto it = responses.find(path); it != responses.end()) response = it->second;
            requests.push_back(request);
        }
        arrived.notify_all();
        // The client gets no byte and the connection stays open until the server stops, though the
        // request already counts as arrived.
        if (response.hang) {
            pollfd stop = {stopEvent, POLLIN, 0};
            while (::poll(&stop, 1, -1) < 0) {
            }
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        // Without the length, the client can tell the end of the body only by the connection
        // closing.
        if (!response.omitContentLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        // A HEAD request gets the same header, length included, without the body.
        if (request.method != "HEAD") out += response.body;
        sendAll(fd, out);
        ::shutdown(fd, SHUT_WR);
    }
};

LoopbackHTTPServer::LoopbackHTTPServer() : impl_(std::make_unique<Impl>()) {
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    impl_->stopEvent = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, which getsockname then reads back.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (impl_->listener < 0 || impl_->stopEvent < 0 ||
        ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener, 64) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("LoopbackHTTPServer");
        std::abort();
    }
    impl_->port = ntohs(address.sin_port);
    // Started last, because the thread uses the listener and the stop event without a lock.
    impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(impl_->stopEvent, &one, sizeof one);
    // Once the acceptor has ended, no connection can be added, so the list taken below is
    // complete.
    impl_->acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(impl_->mutex);
        // The threads are joined outside the lock, since one still in serve may need the mutex to
        // finish.
        connections.swap(impl_->connections);
    }
    for (auto& t : connections) t.join();
    ::close(impl_->listener);
    ::close(impl_->stopEvent);
}

std::uint16_t LoopbackHTTPServer::port() const { return impl_->port; }

std::string LoopbackHTTPServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void LoopbackHTTPServer::setResponse(std::string path, Response response) {
    std::lock_guard lock(impl_->mutex);
    impl_->responses.insert_or_assign(std::move(path), std::move(response));
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

bool LoopbackHTTPServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Counts from the server's start, so requests that arrived before the call count too. False
    // means the time ran out first.
    return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

}  // namespace outside::testing
