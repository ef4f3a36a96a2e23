#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Outside/Nimbra/Client/NimbraTransport.h"

namespace outside::nimbra {
namespace {

// Reads one request (headers and a body of Content-Length bytes); false when the peer closed.
bool readRequest(int fd) {
    std::string in;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    auto at = in.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
    while (in.size() < end + 4 + length) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void answer(int fd, const std::string& body) {
    auto out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: keep-alive\r\n\r\n" + body;
    ASSERT_EQ(::write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
}

// The loopback port a listening socket took.
int portOf(int listener) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

// A socket listening on a free loopback port; -1 when none could be made.
int listenOnLoopback() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
        return -1;
    return listener;
}

// A server that closes a kept connection the moment the next request arrives on it (as one
// whose idle timeout fires just then does): the request goes again on a new connection.
TEST(HTTPTransportTest, RequestOnAKeptConnectionTheServerClosesGoesAgainOnANewOne) {
    const int listener = listenOnLoopback();
    ASSERT_GE(listener, 0);
    const int port = portOf(listener);

    int connections = 0;
    std::thread server([&] {
        int first = ::accept(listener, nullptr, nullptr);
        ++connections;
        if (readRequest(first)) answer(first, R"({"n":1})");
        readRequest(first);
        ::close(first);
        int second = ::accept(listener, nullptr, nullptr);
        ++connections;
        if (readRequest(second)) answer(second, R"({"n":2})");
        readRequest(second);  // until the client goes
        ::close(second);
    });

    [&] {
        auto transport = makeHTTPTransport({"http://127.0.0.1:" + std::to_string(port), "token"});
        ASSERT_TRUE(transport);
        auto one = (*transport)->send("records/save", "{}", 0);
        ASSERT_TRUE(one) << one.error().localizedDescription();
        EXPECT_EQ(*one, R"({"n":1})");
        auto two = (*transport)->send("records/save", "{}", 0);
        ASSERT_TRUE(two) << two.error().localizedDescription();
        EXPECT_EQ(*two, R"({"n":2})");
    }();
    ::shutdown(listener, SHUT_RDWR);  // a server still waiting for a connection stops waiting
    server.join();
    ::close(listener);
    EXPECT_EQ(connections, 2);
}

// A program that ends while an exchange runs on another thread: its exit waits for the answer
// rather than tearing down what the exchange still reads. The handler registered first runs
// last: it keeps the process alive until the exchange has ended, and fails it when it has not
// in 10 s.
std::atomic<bool> lateExchangeEnded{false};

TEST(HTTPTransportDeathTest, AProgramEndingDuringAnExchangeWaitsForItsAnswer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int listener = listenOnLoopback();
            const int port = portOf(listener);
            std::thread([listener] {
                int fd = ::accept(listener, nullptr, nullptr);
                if (readRequest(fd)) answer(fd, R"({"n":1})");
                if (readRequest(fd)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    answer(fd, R"({"n":2})");
                }
                readRequest(fd);
            }).detach();
            std::atexit([] {
                for (int i = 0; i < 1000 && !lateExchangeEnded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!lateExchangeEnded) std::_Exit(5);
            });
            auto transport = makeHTTPTransport({"http://127.0.0.1:" + std::to_string(port), "token"});
            if (!transport || !(*transport)->send("records/save", "{}", 0)) std::_Exit(3);
            std::thread([transport = *transport] {
                auto late = transport->send("records/save", "{}", 0);
                if (!late || *late != R"({"n":2})") std::_Exit(4);
                lateExchangeEnded = true;
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace outside::nimbra
