#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cmath>
#include <future>

#include "Outside/Base/URLSession.h"
#include "Outside/Testing/LoopbackHTTPServer.h"

using namespace outside;
using outside::testing::LoopbackHTTPServer;
using namespace std::chrono_literals;

namespace {

class URLSessionTest : public ::testing::Test {
protected:
    URL url(std::string_view path) { return *URL::parse(server.url(path)); }

    // Runs `request` and waits for its completion, checking it arrives on the delegate queue.
    DataTaskResult run(URLRequest request, const std::shared_ptr<URLSession>& s = nullptr) {
        auto promise = std::make_shared<std::promise<DataTaskResult>>();
        auto future = promise->get_future();
        auto session = s ? s : this->session;
        auto queue = session->delegateQueue();
        auto task = session->dataTask(std::move(request), [promise, queue](DataTaskResult r) {
            EXPECT_TRUE(queue->isCurrent());
            promise->set_value(std::move(r));
        });
        task->resume();
        EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
        return future.get();
    }

    static std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

    LoopbackHTTPServer server;
    dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.tests.urlsession");
    std::shared_ptr<URLSession> session = URLSession::make(URLSessionConfiguration::ephemeral(), queue);
};

void expectError(const DataTaskResult& r, URLSessionErrorCode code) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kURLSessionErrorDomain, std::int64_t(code))) << r.error().debugDescription();
}

}  // namespace

TEST_F(URLSessionTest, GetsAResponseWithStatusHeadersAndBody) {
    server.setResponse("/hello", {201, {{"X-Reply", "yes"}, {"Content-Type", "text/plain"}}, "hi there"});
    URLRequest request(url("/hello?q=1"));
    request.setValue("abc", "X-Token");
    request.addValue("one", "X-Multi");
    request.addValue("two", "X-Multi");
    request.setValue("", "X-Empty");
    request.setValue("bad\r\nInjected: 1", "X-Bad");
    auto r = run(request);
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(r->first.statusCode, 201);
    EXPECT_EQ(r->first.httpVersion, "HTTP/1.1");
    EXPECT_EQ(r->first.value("x-reply"), "yes");
    EXPECT_EQ(r->first.url, request.url);
    EXPECT_EQ(text(r->second), "hi there");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/hello?q=1");
    EXPECT_EQ(seen[0].header("X-Token"), "abc");
    EXPECT_EQ(seen[0].header("X-Empty"), "");
    EXPECT_FALSE(seen[0].header("X-Bad"));
    EXPECT_FALSE(seen[0].header("Injected"));
    EXPECT_FALSE(seen[0].header("Cookie"));
    int multi = 0;
    for (const auto& [name, value] : seen[0].headers) multi += name == "X-Multi";
    EXPECT_EQ(multi, 2);
}

TEST_F(URLSessionTest, PostsAJSONBodyAndFollowsRedirects) {
    server.setResponse("/submit", {302, {{"Location", "/done"}}, ""});
    server.setResponse("/done", {200, {}, "{\"ok\":true}"});
    URLRequest request(url("/submit"));
    request.httpMethod = "POST";
    Value body;
    body["name"] = "a b";
    body["n"] = 1;
    ASSERT_TRUE(request.setJSONBody(body));
    EXPECT_FALSE(request.setJSONBody(Value(std::nan(""))));  // no JSON form; body unchanged
    auto r = run(request);
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(r->first.url.absoluteString(), server.url("/done"));
    EXPECT_EQ(text(r->second), "{\"ok\":true}");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"n":1,"name":"a b"})");
}

TEST_F(URLSessionTest, SendsMethodsAndBinaryBodiesAsGiven) {
    server.setResponse("/put", {204, {}, ""});
    URLRequest request(url("/put"));
    request.httpMethod = "PUT";
    request.httpBody = {'a', 0, 'b'};
    auto r = run(request);
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(r->first.statusCode, 204);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].body, std::string("a\0b", 3));
}

TEST_F(URLSessionTest, HTTPErrorStatusesAreResponsesNotErrors) {
    auto r = run(URLRequest(url("/missing")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first.statusCode, 404);
}

// A delegate hears a server's request for credentials before the task ends, and its answer
// decides whether the task gets the server's answer or is cancelled; other answers make no
// challenge.
TEST_F(URLSessionTest, TheTaskDelegateAnswersAuthenticationChallenges) {
    struct Delegate : URLSessionTaskDelegate {
        URLSessionAuthChallengeDisposition answer = URLSessionAuthChallengeDisposition::PerformDefaultHandling;
        std::vector<URLAuthenticationChallenge> heard;
        void didReceiveChallenge(std::uint64_t, const URLAuthenticationChallenge& challenge,
                                 std::function<void(URLSessionAuthChallengeDisposition)> completionHandler) override {
            heard.push_back(challenge);
            completionHandler(answer);
        }
    };
    server.setResponse("/locked", {401, {{"WWW-Authenticate", "Basic realm=\"icons\""}}, "locked"});
    auto delegate = std::make_shared<Delegate>();
    auto configuration = URLSessionConfiguration::ephemeral();
    configuration.taskDelegate = delegate;
    auto withDelegate = URLSession::make(configuration, queue);
    struct Case {
        const char* path;
        URLSessionAuthChallengeDisposition answer;
        std::optional<int> status;  // none: cancelled
        std::size_t heard;
    };
    using D = URLSessionAuthChallengeDisposition;
    for (const Case& c : {Case{"/locked", D::PerformDefaultHandling, 401, 1}, Case{"/locked", D::RejectProtectionSpace, 401, 1},
                          Case{"/locked", D::CancelAuthenticationChallenge, std::nullopt, 1}, Case{"/missing", D::CancelAuthenticationChallenge, 404, 0}}) {
        SCOPED_TRACE(c.path);
        delegate->heard.clear();
        delegate->answer = c.answer;
        auto r = run(URLRequest(url(c.path)), withDelegate);
        if (c.status) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->first.statusCode, *c.status);
        } else {
            expectError(r, URLSessionErrorCode::Cancelled);
        }
        ASSERT_EQ(delegate->heard.size(), c.heard);
        if (!c.heard) continue;
        EXPECT_EQ(delegate->heard[0].authenticationMethod, "Basic");
        EXPECT_EQ(delegate->heard[0].realm, "icons");
        EXPECT_EQ(delegate->heard[0].host, "127.0.0.1");
        EXPECT_EQ(delegate->heard[0].port, server.port());
        EXPECT_FALSE(delegate->heard[0].isProxy);
        EXPECT_EQ(delegate->heard[0].previousFailureCount, 0) << "no credential is ever tried";
    }
}

TEST_F(URLSessionTest, FailsResponsesOverTheSizeCapWithOrWithoutALength) {
    URLSessionConfiguration configuration;
    configuration.maximumResponseBytes = 1000;
    auto capped = URLSession::make(configuration, queue);
    server.setResponse("/exact", {200, {}, std::string(1000, 'x')});
    server.setResponse("/declared", {200, {}, std::string(1001, 'x')});
    LoopbackHTTPServer::Response streamed{200, {}, std::string(5000, 'y')};
    streamed.omitContentLength = true;
    server.setResponse("/streamed", streamed);

    auto exact = run(URLRequest(url("/exact")), capped);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->second.size(), 1000u);
    expectError(run(URLRequest(url("/declared")), capped), URLSessionErrorCode::ResponseTooLarge);
    expectError(run(URLRequest(url("/streamed")), capped), URLSessionErrorCode::ResponseTooLarge);
}

TEST_F(URLSessionTest, TimesOutWhenTheServerStaysSilent) {
    LoopbackHTTPServer::Response silent;
    silent.hang = true;
    server.setResponse("/slow", silent);
    URLRequest request(url("/slow"));
    request.timeoutInterval = 100ms;
    expectError(run(request), URLSessionErrorCode::TimedOut);
}

TEST_F(URLSessionTest, CancelEndsARunningOrSuspendedTaskOnce) {
    LoopbackHTTPServer::Response silent;
    silent.hang = true;
    server.setResponse("/slow", silent);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<DataTaskResult>>();
    auto task = session->dataTask(URLRequest(url("/slow")), [calls, promise](DataTaskResult r) {
        if (++*calls == 1) promise->set_value(std::move(r));
    });
    task->resume();
    ASSERT_TRUE(server.waitForRequests(1));
    task->cancel();
    task->cancel();
    auto future = promise->get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    expectError(future.get(), URLSessionErrorCode::Cancelled);

    auto suspended = session->dataTask(URLRequest(url("/slow")), nullptr);
    suspended->cancel();
    suspended->resume();
    // A marker task on the same queue runs after anything the cancelled tasks delivered.
    auto done = std::make_shared<std::promise<void>>();
    queue->async([done] { done->set_value(); });
    done->get_future().wait();
    EXPECT_EQ(calls->load(), 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(URLSessionTest, DestroyingTheSessionCancelsItsTasks) {
    LoopbackHTTPServer::Response silent;
    silent.hang = true;
    server.setResponse("/slow", silent);
    auto promise = std::make_shared<std::promise<DataTaskResult>>();
    auto task = session->dataTask(URLRequest(url("/slow")), [promise](DataTaskResult r) { promise->set_value(std::move(r)); });
    task->resume();
    ASSERT_TRUE(server.waitForRequests(1));
    session.reset();
    auto future = promise->get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    expectError(future.get(), URLSessionErrorCode::Cancelled);
    task->cancel();  // harmless after the session is gone
}

TEST_F(URLSessionTest, ReportsTransportFailuresInItsOwnDomain) {
    // A bound socket that does not listen: connecting to it is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    auto refused = run(URLRequest(*URL::parse("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/")));
    ::close(fd);
    expectError(refused, URLSessionErrorCode::CannotConnect);
    EXPECT_EQ(*refused.error().userInfo.at(std::string(kURLErrorFailingURLStringKey)).asString(),
              "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");

    // A plain HTTP server spoken to over TLS fails the handshake.
    auto tls = run(URLRequest(*URL::parse("https://127.0.0.1:" + std::to_string(server.port()) + "/")));
    expectError(tls, URLSessionErrorCode::SecureConnectionFailed);

    expectError(run(URLRequest(*URL::parse("ftp://127.0.0.1/file"))), URLSessionErrorCode::BadURL);
    expectError(run(URLRequest(*URL::fileURL("/etc/hostname"))), URLSessionErrorCode::BadURL);
}
