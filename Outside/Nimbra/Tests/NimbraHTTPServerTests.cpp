// The HTTP front in process, with short deadlines: requests not sent in time are answered and
// their connections closed, and a kept connection answers the requests sent on it in turn.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"

namespace outside::nimbra {
namespace {

using namespace std::chrono_literals;
using testing::InProcessFixture;
using testing::postRequest;
using testing::RawConnection;

class NimbraHTTPServerTest : public ::testing::Test {
protected:
    InProcessFixture fx;
    std::unique_ptr<NimbraHTTPServer> http;
    std::uint16_t port = 0;
    std::string token;

    void SetUp() override {
        ASSERT_TRUE(fx.ok());
        token = fx.tokens.at("alice/phone");
        NimbraHTTPTimeouts timeouts;
        timeouts.idle = 300ms;
        timeouts.head = 300ms;
        timeouts.body = 300ms;
        http = std::make_unique<NimbraHTTPServer>(fx.server, timeouts);
        auto started = http->start(0);
        ASSERT_TRUE(started) << started.error().localizedDescription();
        port = *started;
    }

    std::string status() const { return postRequest("/v1/account/status", token, R"({"container":"com.zantic.settings"})"); }
};

std::int64_t errorCode(const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("error") || !j["error"].is_object()) return -1;
    return j["error"].value("code", std::int64_t{-1});
}

TEST_F(NimbraHTTPServerTest, RequestsNotSentInTimeAreAnsweredAndClosed) {
    const auto whole = status();
    RawConnection inHead(port), inBody(port), silent(port);
    ASSERT_TRUE(inHead.connected() && inBody.connected() && silent.connected());
    ASSERT_TRUE(inHead.send(whole.substr(0, 20)));
    ASSERT_TRUE(inBody.send(whole.substr(0, whole.size() - 3)));
    for (auto* c : {&inHead, &inBody}) {
        auto answer = c->readAnswer(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 408);
        EXPECT_EQ(errorCode(answer->body), static_cast<std::int64_t>(QSErrorCode::InvalidArguments)) << answer->body;
        EXPECT_TRUE(c->closedWithin(10s));
    }
    // A connection that never sends anything is closed without an answer.
    EXPECT_TRUE(silent.closedWithin(10s));
}

TEST_F(NimbraHTTPServerTest, KeptConnectionAnswersItsRequestsInTurn) {
    RawConnection c(port);
    ASSERT_TRUE(c.connected());
    // Two requests in one write: each answered, in order, on the same connection.
    ASSERT_TRUE(c.send(status() + postRequest("/v1/account/status", token, "{")));
    auto first = c.readAnswer(10s);
    auto second = c.readAnswer(10s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, 200) << first->body;
    EXPECT_EQ(second->status, 400);
    EXPECT_EQ(errorCode(second->body), static_cast<std::int64_t>(QSErrorCode::InvalidArguments));

    // A device that waits for "100 Continue" before its body gets it.
    const auto whole = status();
    const auto headEnd = whole.find("\r\n\r\n");
    ASSERT_TRUE(c.send(whole.substr(0, headEnd) + "\r\nExpect: 100-continue\r\n\r\n"));
    auto goOn = c.readAnswer(10s);
    ASSERT_TRUE(goOn);
    EXPECT_EQ(goOn->status, 100);
    ASSERT_TRUE(c.send(whole.substr(headEnd + 4)));
    auto third = c.readAnswer(10s);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200) << third->body;

    // "Connection: close" ends the connection after its answer.
    auto closing = status();
    closing.insert(closing.find("\r\n") + 2, "Connection: close\r\n");
    ASSERT_TRUE(c.send(closing));
    auto last = c.readAnswer(10s);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 200);
    EXPECT_NE(last->head.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(c.closedWithin(10s));
}

}  // namespace
}  // namespace outside::nimbra
