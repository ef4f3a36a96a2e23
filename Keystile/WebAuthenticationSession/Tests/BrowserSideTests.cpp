// The browser's side against a request server in this process, reached through a stand-in of
// the launch agent that hands the endpoint and the results on as the agent does: requests
// reach the session handler and their results the app, the connect attempt and its timeout,
// the server's connection to the client's listener, and a disconnect with requests still open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <mutex>
#include <unistd.h>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequestServer.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionWebBrowserSessionManager.h"
#include "Keystile/WebAuthenticationSession/Tests/BrowserSideTesting.h"
#include "Keystile/WebAuthenticationSession/Tests/RequestResults.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/ApplicationEvents.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using Request = HZWebAuthenticationSessionRequest;

namespace browser_side_tests {

// The launch agent's part: endpoints to the server (unless told to drop them), results too.
struct Agent : HZWebAuthenticationSessionRequestServingProxy {
    std::shared_ptr<_HZWebAuthenticationSessionRequestServer> server;
    bool dropEndpoints = false;
    std::atomic<int> endpoints = 0;
    std::optional<outside::ipc::ListenerEndpoint> lastEndpoint;  // set on the client's queue
    void connectToAuthenticationSessionRequestClientWithEndpoint(const outside::ipc::ListenerEndpoint& endpoint) override {
        ++endpoints;
        lastEndpoint = endpoint;
        if (!dropEndpoints) server->connectToClientWithEndpoint(endpoint);
    }
    void didFulfillAuthenticationSessionRequest(const Request::Ref& request, std::optional<outside::URL> url, std::optional<outside::Error> error) override {
        server->didFulfillRequest(request, std::move(url), std::move(error));
    }
};

// The browser: records what it was asked to do; ends requests when the test says.
struct Handler : HZWebAuthenticationSessionWebBrowserSessionHandling {
    std::mutex mutex;
    std::vector<Request::Ref> begun;
    std::vector<std::string> cancelled;
    void beginHandlingWebAuthenticationSessionRequest(const Request::Ref& request) override {
        std::lock_guard lock(mutex);
        begun.push_back(request);
    }
    void cancelWebAuthenticationSessionRequest(const Request::Ref& request) override {
        std::lock_guard lock(mutex);
        cancelled.push_back(request->UUID().uuidString());
    }
    std::size_t begunCount() {
        std::lock_guard lock(mutex);
        return begun.size();
    }
};

class BrowserSideTest : public ::testing::Test {
protected:
    void TearDown() override { agent_->server.reset(); }
    void SetUp() override {
        agent_->server = server_;
        controller_ = HZWebAuthenticationSessionControllerTesting::make(agent_, handler_);
    }
    Request::Ref enqueue() {
        auto request = Request::make({.uuid = outside::UUID::random(),
                                      .url = *outside::URL::parse("https://login.example/start"),
                                      .callback = HZWebAuthenticationSessionCallback::callbackWithCustomScheme("notes-app"),
                                      .webBrowserApplicationIdentifier = "lumora-browser"});
        server_->enqueueRequest(request, [results = results_](auto url, auto error) { results->record(url, error); });
        return request;
    }
    std::vector<std::string> results() { return results_->snapshot(); }
    bool waitFor(const std::function<bool()>& done) { return scheduler_.runUntilRealtime(done, 20s); }

    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<_HZWebAuthenticationSessionRequestServer> server_ =
        _HZWebAuthenticationSessionRequestServer::make([](const outside::ipc::Connection&) { return std::optional<std::string>("lumora-browser"); });
    std::shared_ptr<Agent> agent_ = std::make_shared<Agent>();
    std::shared_ptr<Handler> handler_ = std::make_shared<Handler>();
    std::shared_ptr<HZWebAuthenticationSessionController> controller_;
    std::shared_ptr<test::RequestResults> results_ = std::make_shared<test::RequestResults>();
};

TEST_F(BrowserSideTest, HandsEachRequestToTheHandlerAndItsResultToTheApp) {
    enqueue();
    enqueue();
    controller_->noteNewRequestsAreAvailable();
    ASSERT_TRUE(waitFor([&] { return handler_->begunCount() == 1; }));
    EXPECT_EQ(handler_->begun[0]->callback()->customScheme(), "notes-app");
    handler_->begun[0]->completeWithCallbackURL(*outside::URL::parse("notes-app://done?code=1"));
    ASSERT_TRUE(waitFor([&] { return handler_->begunCount() == 2; }));
    handler_->begun[1]->cancelWithError(outside::Error(std::string(HZAuthenticationSessionControllerErrorDomain), 1));
    // After the last result the server lets the browser go, and the controller starts afresh.
    ASSERT_TRUE(waitFor([&] { return results().size() == 2 && !controller_->client(); }));
    EXPECT_EQ(results(), (std::vector<std::string>{"notes-app://done?code=1", "code 1"}));
    EXPECT_EQ(agent_->endpoints, 1);
}

TEST_F(BrowserSideTest, SendsOneEndpointPerAttemptAndTriesAgainAfterTheTimeout) {
    agent_->dropEndpoints = true;
    controller_->noteNewRequestsAreAvailable();
    controller_->noteNewRequestsAreAvailable();  // finds the attempt under way
    scheduler_.runUntilIdle();
    EXPECT_EQ(agent_->endpoints, 1);
    auto client = controller_->client();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->isEstablishingConnection());
    scheduler_.advance(HZWebAuthenticationSessionRequestClient::kConnectTimeout);
    EXPECT_FALSE(client->isEstablishingConnection());
    controller_->noteNewRequestsAreAvailable();
    scheduler_.runUntilIdle();
    EXPECT_EQ(agent_->endpoints, 2);
}

TEST_F(BrowserSideTest, TheServerConnectsToTheSentEndpointUntilItsConnectionGoes) {
    agent_->dropEndpoints = true;
    controller_->noteNewRequestsAreAvailable();
    scheduler_.runUntilIdle();
    ASSERT_TRUE(agent_->lastEndpoint);
    const auto first = *agent_->lastEndpoint;
    auto client = controller_->client();
    // The request server's part, done by the test: connect there and make the round trip.
    auto server = outside::ipc::Connection::makeWithEndpoint(*agent_->lastEndpoint);
    ASSERT_TRUE(server.ok());
    (*server)->setRemoteObjectInterface(_HZWebAuthenticationSessionRequestHandling::interface());
    (*server)->resume();
    bool answered = false;
    (*server)->remoteObjectProxyWithErrorHandler(nullptr).call(_HZWebAuthenticationSessionRequestHandling::ensureConnection, {},
                                                               [&](outside::Value::Array) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered && client->isConnected(); }));
    EXPECT_FALSE(client->isEstablishingConnection());
    // Connected: neither the next event nor the old attempt's timeout sends or drops anything.
    scheduler_.advance(HZWebAuthenticationSessionRequestClient::kConnectTimeout);
    controller_->noteNewRequestsAreAvailable();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(agent_->endpoints, 1);
    // Once the server's connection went, the next event sends the same listener's endpoint.
    (*server)->invalidate();
    ASSERT_TRUE(waitFor([&] { return !client->isConnected(); }));
    controller_->noteNewRequestsAreAvailable();
    scheduler_.runUntilIdle();
    EXPECT_EQ(agent_->endpoints, 2);
    EXPECT_EQ(agent_->lastEndpoint, first);
}

TEST_F(BrowserSideTest, ADisconnectCancelsTheOpenRequestsAndDropsTheirLateResults) {
    auto first = enqueue();
    controller_->noteNewRequestsAreAvailable();
    ASSERT_TRUE(waitFor([&] { return handler_->begunCount() == 1; }));
    auto second = Request::make({.uuid = outside::UUID::random(), .url = *outside::URL::parse("https://login.example/other")});
    controller_->beginAuthenticationSessionRequest(second);
    controller_->disconnectFromAuthenticationSessionRequestServer();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(handler_->mutex);
        return handler_->cancelled.size() == 2;
    }));
    EXPECT_EQ(handler_->cancelled, (std::vector<std::string>{first->UUID().uuidString(), second->UUID().uuidString()}));
    EXPECT_FALSE(controller_->client());
    // The server gave the request up with its browser's connection ...
    ASSERT_TRUE(waitFor([&] { return results().size() == 1; }));
    EXPECT_EQ(results()[0], "code 1");
    // ... and the handler's late result goes nowhere.
    handler_->begun[0]->completeWithCallbackURL(*outside::URL::parse("notes-app://late"));
    scheduler_.runUntilIdle();
    EXPECT_EQ(controller_->openRequestCount(), 0u);
    EXPECT_EQ(results().size(), 1u);
}

// The shared manager lives as long as its process, so each test of it runs in a child of its
// own, in a private service folder; the child's exit code tells what went wrong.
using Manager = HZWebAuthenticationSessionWebBrowserSessionManager;

// A launch agent that counts the endpoints it is sent and connects to none of them.
struct EndpointCounter : outside::ipc::ListenerDelegate {
    std::atomic<int> endpoints = 0;
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        connection->setExportedInterface(HZWebAuthenticationSessionRequestServing::interface());
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on(HZWebAuthenticationSessionRequestServing::connectToAuthenticationSessionRequestClientWithEndpoint,
                  [this](outside::ipc::Invocation&) { ++endpoints; });
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

[[noreturn]] void lookForRequestsAtStartAndOnEachEvent() {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    outside::testing::LocalServiceDirectory services(directory.path());
    auto agent = std::make_shared<EndpointCounter>();
    auto listener = outside::ipc::Listener::startForService(_LumoraLaunchAgentProtocol::serviceName, agent);
    if (!listener.ok()) std::_Exit(2);
    auto& manager = Manager::sharedManager();
    if (&Manager::sharedManager() != &manager) std::_Exit(3);
    // The start looks once: one endpoint, which nobody takes up.
    if (!scheduler.runUntilRealtime([&] { return agent->endpoints == 1; }, 20s)) std::_Exit(4);
    scheduler.runUntilIdle();
    if (agent->endpoints != 1) std::_Exit(5);
    // Once that attempt timed out, the event makes the next one.
    scheduler.advance(HZWebAuthenticationSessionRequestClient::kConnectTimeout);
    std::optional<bool> handled;
    outside::desktop::ApplicationEvents::sendEvent("lumora-browser", Manager::kEventClass, Manager::kEventID, [&](bool h) { handled = h; });
    if (!scheduler.runUntilRealtime([&] { return handled.has_value() && agent->endpoints == 2; }, 20s)) std::_Exit(6);
    std::_Exit(*handled ? 0 : 7);
}

[[noreturn]] void swapTheHandlerWhileTheControllerReadsIt() {
    outside::testing::TemporaryDirectory directory;
    outside::testing::LocalServiceDirectory services(directory.path());
    auto& manager = Manager::sharedManager();
    std::atomic<int> seen = 0;
    std::thread reader([&] {
        for (int i = 0; i < 100000; ++i) {
            if (auto handler = manager.sessionHandler()) ++seen;
        }
    });
    for (int i = 0; i < 100000; ++i) manager.setSessionHandler(i % 2 ? std::make_shared<Handler>() : nullptr);
    reader.join();
    std::_Exit(0);
}

TEST(WebBrowserSessionManager, IsMadeOnceAndLooksForRequestsAtStartAndOnEachEvent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lookForRequestsAtStartAndOnEachEvent(), ::testing::ExitedWithCode(0), "");
}

TEST(WebBrowserSessionManager, ItsHandlerMayBeSetOnOneThreadWhileAnotherReadsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(swapTheHandlerWhileTheControllerReadsIt(), ::testing::ExitedWithCode(0), "");
}

TEST(WebBrowserSessionManager, CountsAsLaunchedForASessionOnlyWithYESInCapitals) {
    const char* name = HZWebAuthenticationSessionWebBrowserSessionManager::kLaunchedForSessionVariable;
    for (auto [value, launched] : {std::pair{"YES", true}, {"yes", false}, {"1", false}}) {
        ::setenv(name, value, 1);
        EXPECT_EQ(HZWebAuthenticationSessionWebBrowserSessionManager::_wasLaunchedByKeystile(), launched) << value;
    }
    ::unsetenv(name);
    EXPECT_FALSE(HZWebAuthenticationSessionWebBrowserSessionManager::_wasLaunchedByKeystile());
}

// Run in a child: registrations last for the process.
// 0 when it holds, else the number of the check that failed.
int setupDefaultsAreRegisteredOnlyForALaunchedBrowserOfAUserNotSetUp() {
    using Manager = HZWebAuthenticationSessionWebBrowserSessionManager;
    auto registered = [] { return outside::Defaults::standard()->objectForKey("ZanticPersistence").has_value(); };
    struct Case {
        const char* launched;  // the variable's value, or none
        bool hasService;
        std::int64_t state;
    };
    // None of these registers anything.
    for (const Case c : {Case{nullptr, true, 0}, Case{"yes", true, 0}, Case{"YES", false, 0}, Case{"YES", true, 2}}) {
        if (c.launched) ::setenv(Manager::kLaunchedForSessionVariable, c.launched, 1);
        else ::unsetenv(Manager::kLaunchedForSessionVariable);
        Manager::setSetupStateLookup(c.hasService ? Manager::SetupStateLookup([state = c.state](std::uint32_t) { return std::optional(state); })
                                                  : Manager::SetupStateLookup());
        Manager::registerDefaultsForHZWASInSetupAssistantIfNeeded();
        if (registered()) return 1;
    }
    // Launched for a session by a user whose setup is still under way.
    ::setenv(Manager::kLaunchedForSessionVariable, "YES", 1);
    std::optional<std::uint32_t> askedFor;
    Manager::setSetupStateLookup([&](std::uint32_t user) {
        askedFor = user;
        return std::optional<std::int64_t>(1);
    });
    Manager::registerDefaultsForHZWASInSetupAssistantIfNeeded();
    auto defaults = outside::Defaults::standard();
    if (askedFor != static_cast<std::uint32_t>(::getuid())) return 2;
    if (defaults->objectForKey("ZanticPersistence") != outside::Value(false)) return 3;
    if (defaults->objectForKey("ZanticPersistenceIgnoreStateQuietly") != outside::Value(true)) return 4;
    // Registrations only: nothing is written.
    if (std::filesystem::exists(defaults->filePath())) return 5;
    return 0;
}

void registerTheSetupDefaultsInAFreshConfiguration() {
    int failed = 0;
    {
        outside::testing::TemporaryDirectory config;
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        failed = setupDefaultsAreRegisteredOnlyForALaunchedBrowserOfAUserNotSetUp();
    }
    std::exit(failed);
}

TEST(WebBrowserSessionManager, TurnsOffWindowRestoringOnlyForABrowserLaunchedForASessionBeforeSetupIsDone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(registerTheSetupDefaultsInAFreshConfiguration(), ::testing::ExitedWithCode(0), "");
}

}  // namespace browser_side_tests
