#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingClient.h"

#include <set>

#include <gtest/gtest.h>
#include <unistd.h>


#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingError.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/GuidedBrowsing/GuidedBrowsingProtocols.h"

using namespace std::chrono_literals;
using outside::Value;
using Case = XJGuidedBrowsingError::Case;

namespace {

// The guided-browsing service as the client meets it: it records every call and answers as
// told; it can push state to its clients.
class FakeService : public outside::ipc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        for (const auto* selector : {"updateConfiguration:with:", "openTabs:with:", "closeTabsWithUUIDs:with:", "focusTabWithUUID:with:",
                                     "removeTabFocusWith:", "setURL:requiringCameraAndMicrophone:forTabWithUUID:with:",
                                     "setNavigationFilter:forTabWithUUID:with:", "setTabIsClosable:forTabWithUUID:with:", "endSessionWith:"}) {
            table->on(selector, [this](outside::ipc::Invocation& i) {
                record(i.selector);
                if (unanswered.count(i.selector) != 0) return;
                i.reply({failWithCode ? Value(KRTGuidedBrowsingErrorMake(*failWithCode)) : Value()});
            });
        }
        table->on("beginSessionWithInitialConfiguration:with:", [this](outside::ipc::Invocation& i) {
            record(i.selector);
            i.reply({sessionIdentifier ? Value(*sessionIdentifier) : Value(), Value()});
        });
        table->on("pulse", [this](outside::ipc::Invocation& i) { record(i.selector); });
        connection->setExportedInterface(outside::plinthor::guidedBrowsingClientProtocol());
        connection->setRemoteObjectInterface(outside::plinthor::guidedBrowsingClientPushProtocol());
        connection->setExportedObject(table);
        connection->resume();
        std::lock_guard guard(mutex);
        connections.push_back(connection);
        return true;
    }
    void record(const std::string& selector) {
        std::lock_guard guard(mutex);
        selectors.push_back(selector);
    }
    std::size_t count(const std::string& selector) {
        std::lock_guard guard(mutex);
        return static_cast<std::size_t>(std::count(selectors.begin(), selectors.end(), selector));
    }
    void push(const std::string& selector, Value argument) {
        std::lock_guard guard(mutex);
        for (auto& c : connections) c->remoteObjectProxy().call(selector, {argument});
    }

    std::mutex mutex;
    std::vector<std::string> selectors;
    std::vector<outside::ipc::Connection::Ptr> connections;
    std::optional<std::int64_t> failWithCode;
    // Calls of these selectors get no reply.
    std::set<std::string> unanswered;
    std::optional<std::string> sessionIdentifier = "session-1";
};

class GuidedBrowsingClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        serviceName = "com.zantic.test.GuidedBrowsing" + std::to_string(::getpid());
        listener = *outside::ipc::Listener::makeForService(serviceName);
        listener->setDelegate(service);
        listener->resume();
        client = XJGuidedBrowsingClient::makeForService(serviceName);
    }
    void TearDown() override {
        client.reset();
        listener->invalidate();
        {
            std::lock_guard guard(service->mutex);
            for (auto& c : service->connections) c->invalidate();
        }
        scheduler.runUntilRealtime([] { return false; }, 50ms);
    }

    // Runs a call to its completion.
    outside::Status run(const std::function<void(XJGuidedBrowsingClient::Completion)>& call) {
        std::optional<outside::Status> result;
        call([&](outside::Status status) { result = std::move(status); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
        return result ? *result : outside::Status(outside::Error("timeout", 0));
    }
    static Case caseOf(const outside::Status& status) { return guidedBrowsingErrorFromError(status.error()).errorCase(); }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory serviceDirectory{dir.path()};
    std::string serviceName;
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    outside::ipc::Listener::Ptr listener;
    std::shared_ptr<XJGuidedBrowsingClient> client;
};

TEST_F(GuidedBrowsingClientTest, SessionsTabsAndTheirChangesReachTheService) {
    scheduler.runUntilRealtime([&] { return client->status()->isConnected.get(); }, 20s);
    EXPECT_TRUE(client->status()->isConnected.get());

    std::optional<outside::Result<std::string>> session;
    client->beginSession(XJGuidedBrowsingConfiguration(true, true, false), [&](outside::Result<std::string> r) { session = std::move(r); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return session.has_value(); }, 20s));
    ASSERT_TRUE(*session);
    EXPECT_EQ(**session, "session-1");

    auto tab = XJGuidedBrowsingTab::make(*outside::URL::parse("https://bank.example/"), false, std::nullopt, true);
    auto ftp = XJGuidedBrowsingTab::make(*outside::URL::parse("ftp://files.example/"), false, std::nullopt, true);
    auto refused = run([&](auto done) { client->open({tab, ftp}, done); });
    EXPECT_EQ(caseOf(refused), Case::invalidArgument);
    EXPECT_EQ(service->count("openTabs:with:"), 0u);
    EXPECT_FALSE(tab->associatedClient());

    ASSERT_TRUE(run([&](auto done) { client->open({tab}, done); }));
    EXPECT_EQ(tab->associatedClient(), client);
    ASSERT_TRUE(run([&](auto done) { tab->setCanClose(false, done); }));
    EXPECT_FALSE(tab->canClose());
    ASSERT_TRUE(run([&](auto done) { tab->setNavigationFilter(XJGuidedBrowsingNavigationFilter("bank.example/*"), done); }));
    EXPECT_EQ(tab->navigationFilter()->filterString(), "bank.example/*");
    EXPECT_EQ(caseOf(run([&](auto done) { tab->setResourceURL(*outside::URL::parse("file:///etc/passwd"), false, done); })), Case::invalidArgument);
    ASSERT_TRUE(run([&](auto done) { tab->setResourceURL(*outside::URL::parse("https://bank.example/login"), true, done); }));
    EXPECT_TRUE(tab->requiresCameraAndMicrophone());

    service->failWithCode = 1;
    EXPECT_EQ(caseOf(run([&](auto done) { client->lockFocus(tab, done); })), Case::noSuchTab);
    EXPECT_TRUE(tab->requiresCameraAndMicrophone());
    EXPECT_EQ(caseOf(run([&](auto done) { tab->setCanClose(true, done); })), Case::noSuchTab);
    EXPECT_FALSE(tab->canClose());  // unchanged when the service refuses
    service->failWithCode.reset();
    ASSERT_TRUE(run([&](auto done) { tab->close(done); }));
    EXPECT_EQ(tab->associatedClient(), client);
    ASSERT_TRUE(run([&](auto done) { client->foregroundBrowser(done); }));
    ASSERT_TRUE(run([&](auto done) { client->endSession(done); }));
}

TEST_F(GuidedBrowsingClientTest, AMissingTabIsRefusedAndNothingIsSent) {
    scheduler.runUntilRealtime([&] { return client->status()->isConnected.get(); }, 20s);
    auto tab = XJGuidedBrowsingTab::make(*outside::URL::parse("https://bank.example/"), false, std::nullopt, true);
    const std::pair<const char*, std::function<void(XJGuidedBrowsingClient::Completion)>> calls[] = {
        {"openTabs:with:", [&](auto done) { client->open({tab, nullptr}, done); }},
        {"focusTabWithUUID:with:", [&](auto done) { client->lockFocus(nullptr, done); }},
        {"closeTabsWithUUIDs:with:", [&](auto done) { client->close({nullptr, tab}, done); }},
    };
    for (const auto& [selector, call] : calls) {
        EXPECT_EQ(caseOf(run(call)), Case::invalidArgument) << selector;
        EXPECT_EQ(service->count(selector), 0u) << selector;
    }
    EXPECT_FALSE(tab->associatedClient());
}

TEST_F(GuidedBrowsingClientTest, ABeginSessionReplyWithNeitherIdentifierNorErrorIsAnInternalError) {
    service->sessionIdentifier.reset();
    std::optional<outside::Result<std::string>> session;
    client->beginSession(XJGuidedBrowsingConfiguration(false, false, false), [&](outside::Result<std::string> r) { session = std::move(r); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return session.has_value(); }, 20s));
    ASSERT_FALSE(*session);
    EXPECT_EQ(guidedBrowsingErrorFromError(session->error()).errorCase(), Case::internalError);
}

TEST_F(GuidedBrowsingClientTest, PushesChangeTheStatusOnTheMainQueue) {
    ASSERT_TRUE(run([&](auto done) { client->unlockFocus(done); }));
    int sessionChanges = 0;
    auto subscription = client->status()->isSessionActive.observe([&](bool, bool) { ++sessionChanges; });
    service->push("sessionStateDidChangeWithIsActive:", Value(true));
    service->push("browserProcessIdentifierDidChange:", Value(4242));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return client->status()->guidedBrowserPIDs.get() == 4242; }, 20s));
    EXPECT_TRUE(client->status()->isSessionActive.get());
    service->push("sessionStateDidChangeWithIsActive:", Value(true));
    service->push("browserProcessIdentifierDidChange:", Value());
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !client->status()->guidedBrowserPIDs.get().has_value(); }, 20s));
    EXPECT_EQ(sessionChanges, 1);
}

TEST_F(GuidedBrowsingClientTest, AfterDisconnectEveryCallIsDisconnectedUntilConnect) {
    ASSERT_TRUE(run([&](auto done) { client->unlockFocus(done); }));
    client->disconnect();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !client->status()->isConnected.get(); }, 20s));
    EXPECT_EQ(caseOf(run([&](auto done) { client->endSession(done); })), Case::disconnected);
    client->connect();
    EXPECT_TRUE(run([&](auto done) { client->endSession(done); }));
}

TEST_F(GuidedBrowsingClientTest, ALossFailsTheCallsOfTheLostConnectionOnlyNotThoseMadeOnTheNextOne) {
    ASSERT_TRUE(run([&](auto done) { client->unlockFocus(done); }));
    service->unanswered.insert("removeTabFocusWith:");
    std::optional<outside::Status> waiting;
    client->unlockFocus([&](outside::Status s) { waiting = std::move(s); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return service->count("removeTabFocusWith:") == 2; }, 20s));
    // As soon as the loss shows, the client connects again and calls on the new connection,
    // before the loss has failed the calls it left waiting.
    std::optional<outside::Status> onNewConnection;
    auto subscription = client->status()->isConnected.observe([&](bool, bool connected) {
        if (connected || onNewConnection) return;
        client->connect();
        client->endSession([&](outside::Status s) { onNewConnection = std::move(s); });
    });
    {
        std::lock_guard guard(service->mutex);
        for (auto& c : service->connections) c->invalidate();
    }
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return waiting.has_value() && onNewConnection.has_value(); }, 20s));
    EXPECT_EQ(caseOf(*waiting), Case::disconnected);
    EXPECT_TRUE(*onNewConnection) << onNewConnection->error().debugDescription();
}

TEST_F(GuidedBrowsingClientTest, ATabNeverOpenedReportsFailureAndStaysAsItWas) {
    auto tab = XJGuidedBrowsingTab::make(*outside::URL::parse("https://a.example/"), false, std::nullopt, true);
    EXPECT_EQ(caseOf(run([&](auto done) { tab->setCanClose(false, done); })), Case::internalError);
    EXPECT_TRUE(tab->canClose());
    EXPECT_EQ(caseOf(run([&](auto done) { tab->setNavigationFilter(XJGuidedBrowsingNavigationFilter("x"), done); })), Case::internalError);
    EXPECT_FALSE(tab->navigationFilter());
    EXPECT_EQ(caseOf(run([&](auto done) { tab->close(done); })), Case::internalError);
    EXPECT_EQ(caseOf(run([&](auto done) { tab->setResourceURL(*outside::URL::parse("https://b.example/"), false, done); })), Case::internalError);
    EXPECT_EQ(service->count("setTabIsClosable:forTabWithUUID:with:"), 0u);
}

TEST(GuidedBrowsingClientWithoutServiceTest, CallsFailAsDisconnectedWhenNoServiceAnswers) {
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory services(dir.path());
    auto client = XJGuidedBrowsingClient::makeForService("com.zantic.test.NoSuchService");
    std::optional<outside::Status> result;
    client->endSession([&](outside::Status s) { result = std::move(s); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
    ASSERT_FALSE(*result);
    EXPECT_EQ(guidedBrowsingErrorFromError(result->error()).errorCase(), Case::disconnected);
    client.reset();
    scheduler.runUntilRealtime([] { return false; }, 50ms);
}

}  // namespace
