// The browser offers the sandbox broker over a real socket: an entitled caller gets its answers
// across; one without the entitlement is turned away and learns only that the connection failed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Hosts/Browser/BrowserSandboxBrokerService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside;

namespace {

// Runs the broker service and its client in one process, with the socket directory pointed at a
// temporary folder. A test calls start() with an entitlement lookup and, if it needs one, a
// message query, and then ask() sends a request and runs the scheduler until the reply is in.
// start() has to come first, because it makes the connection that ask() uses.
constexpr const char* kBrokerTestService = "com.zantic.Lumora.SandboxBroker.Test";

class BrowserSandboxBrokerServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1); }
    // The client goes before the service it talks to, and both go while the directory variable is
    // still set.
    void TearDown() override {
        connection.reset();
        service.reset();
        ::unsetenv("LUMORA_IPC_DIR");
    }
    // Returns void because ASSERT_TRUE can only be used in a void function.
    void start(lumora::browser::BrowserSandboxBrokerService::EntitlementLookup lookup, panemoor::KRTMessageQuery query = {}) {
        auto made = lumora::browser::BrowserSandboxBrokerService::start(kBrokerTestService, std::move(query), std::move(lookup));
        ASSERT_TRUE(made) << made.error().debugDescription();
        service = *made;
        // Takes a factory that connects by name, so the service is already started under that same
        // name.
        connection = std::make_unique<panemoor::KRTUILumoraSandboxBrokerConnection>(
            [] { return Result<ipc::Connection::Ptr>(ipc::Connection::makeForService(kBrokerTestService)); });
    }
    // The reply to a link metadata request for `guid`: its title, or the error's code.
    std::pair<std::optional<std::string>, std::optional<long>> ask(const std::string& guid) {
        bool answered = false;
        std::pair<std::optional<std::string>, std::optional<long>> out;
        connection->loadLinkglanceMetdataForMessageWithGUID(guid, [&](std::optional<std::string> title, imaging::ImagePtr,
                                                                     std::optional<Error> error) {
            answered = true;
            out = {title, error ? std::optional<long>(error->code) : std::nullopt};
        });
        // If ten seconds pass without a reply, this expectation fails and both halves of the
        // result are empty.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(10)));
        return out;
    }

    // Declared first and so destroyed last, after the scheduler, service and connection.
    outside::testing::TemporaryDirectory dir;
    dispatch::TestScheduler scheduler;
    std::shared_ptr<lumora::browser::BrowserSandboxBrokerService> service;
    std::unique_ptr<panemoor::KRTUILumoraSandboxBrokerConnection> connection;
};

TEST_F(BrowserSandboxBrokerServiceTest, AnEntitledCallerGetsTheBrokersAnswers) {
    std::vector<std::string> askedFor;
    start([](const ipc::Connection&, std::string_view name) { return name == lumora::browser::BrowserSandboxBrokerService::kEntitlement; },
          [&](const std::string& guid, std::function<void(std::vector<panemoor::KRTMessage>)> completion) {
              askedFor.push_back(guid);
              std::vector<panemoor::KRTMessage> found;
              // For "known" one message goes back and its title reaches the caller; for "unknown"
              // the list stays empty, which arrives as code 5.
              if (guid == "known") found.push_back({guid, panemoor::KRTLinkMetadata{"A shared link", {}, {}, {}}});
              completion(std::move(found));
          });
    EXPECT_EQ(ask("known"), std::make_pair(std::optional<std::string>("A shared link"), std::optional<long>()));
    EXPECT_EQ(ask("unknown").second, 5) << "no such message";
    EXPECT_EQ(ask("").second, 1) << "an empty GUID, never asked of the messages";
    EXPECT_EQ(askedFor, (std::vector<std::string>{"known", "unknown"}));
}

TEST_F(BrowserSandboxBrokerServiceTest, WithoutAMessagingServiceNoMessageIsFound) {
    // Every entitlement is granted here, so the 5 below comes from the absent query and not from a
    // refusal.
    start([](const ipc::Connection&, std::string_view) { return true; });
    EXPECT_EQ(ask("any").second, 5);
}

TEST_F(BrowserSandboxBrokerServiceTest, ACallerWithoutTheEntitlementIsTurnedAway) {
    // The real check: this test program has no entitlement manifest.
    start({});
    const auto [title, code] = ask("known");
    EXPECT_FALSE(title);
    ASSERT_TRUE(code) << "the connection's failure is the only reply";
    // An empty optional also differs from 5, so this means something only after the assertion
    // above.
    EXPECT_NE(code, 5) << "the broker never saw the request";
}

}  // namespace
