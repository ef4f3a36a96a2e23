// The verification codes service in this process, over real connections, with its app check,
// its prompt and its code inbox stood in for: what a status check does to a stream whose time
// is over, and which delivered codes can be consumed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "Keyminder/AgentServices/HZAgentVerificationCodesService.h"
#include "Keystile/AgentServices/HZAgentVerificationCodesServiceProtocol.h"
#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/RequestModel/HZCredentialProvidersProvider.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

namespace {

using Manager = HZDeliveredVerificationCodesManager;
constexpr auto kWait = std::chrono::seconds(20);

struct OneApp : HZApplicationRecordResolver {
    outside::Result<HZApplicationRecord> recordForIdentifier(const std::string& identifier) const override {
        HZApplicationRecord record;
        record.identifier = identifier;
        if (withBundleIdentifier) record.bundleIdentifier = "com.example.Codes";
        record.localizedName = "Codes";
        record.isInstalled = true;
        return record;
    }
    std::atomic<bool> withBundleIdentifier{true};
};

struct EnabledProvider : HZCredentialProvidersProvider {
    void enabledProviders(const std::string&, std::function<void(std::vector<std::string>)> completion) override {
        completion({"com.example.Codes.AutoFill"});
    }
    bool providerIsEnabled(const HZCredentialProvider&) override { return true; }
};

class VerificationCodesServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
        outside::xdg::setHomeOverrideForTesting(dir.path());
        auto opened = outside::desktop::OneTimeCodeInbox::open({dir.path() / "codes", outside::dispatch::Duration(0)});
        ASSERT_TRUE(opened);
        inbox = *opened;
        HZAgentVerificationCodesService::Dependencies dependencies;
        dependencies.credentialProvidersProvider = std::make_shared<EnabledProvider>();
        dependencies.applicationRecordResolver = records;
        dependencies.applicationIdentifier = [](const outside::ipc::Connection&) { return std::string("TEAM123456.com.example.Codes"); };
        dependencies.confirmUserPermissions = [this](const std::string&, outside::Date, double, const auto&) -> outside::Status {
            ++prompts;
            return {};
        };
        dependencies.makeCodeProvider = [this] {
            XJAppAutoFillOneTimeCodeProvider::Environment environment;
            environment.inbox = inbox;
            return XJAppAutoFillOneTimeCodeProvider::initWithOptions(0, environment);
        };
        auto made = HZAgentVerificationCodesService::initWithDependencies(std::move(dependencies));
        ASSERT_TRUE(made) << made.error().debugDescription();
        service = *made;
    }
    void TearDown() override {
        service.reset();
        outside::xdg::setHomeOverrideForTesting({});
        ::unsetenv("LUMORA_IPC_DIR");
    }

    // Registers a stream and reads it into `codes` until it ends.
    void openStream(double duration) {
        std::optional<outside::Result<Manager::Codes>> registered;
        manager.oneTimeCodes(duration, nullptr, [&](outside::Result<Manager::Codes> r) { registered = std::move(r); });
        ASSERT_TRUE(clock.runUntilRealtime([&] { return registered.has_value(); }, kWait));
        ASSERT_TRUE(*registered) << registered->error().debugDescription();
        stream.emplace(std::move(**registered));
        subscription = stream->consume(
            outside::dispatch::Queue::main(), [this](HZVerificationCode code) { codes.push_back(std::move(code)); },
            [this](std::optional<outside::Error> error) { ended = error ? 2 : 1; });
    }
    outside::Status consume(const HZVerificationCode& code) {
        std::optional<outside::Status> done;
        manager.consumeOneTimeCode(code, [&](outside::Status s) { done = std::move(s); });
        EXPECT_TRUE(clock.runUntilRealtime([&] { return done.has_value(); }, kWait));
        return done.value_or(outside::Status(outside::Error("timeout", 0)));
    }
    std::pair<std::size_t, bool> status() {
        std::optional<std::pair<std::size_t, bool>> answer;
        service->status([&](std::size_t clients, bool provider) { answer = {clients, provider}; });
        EXPECT_TRUE(clock.runUntilRealtime([&] { return answer.has_value(); }, kWait));
        return answer.value_or(std::pair<std::size_t, bool>{99, true});
    }
    static std::string reason(const outside::Status& status) { return status ? "" : status.error().failureReason().value_or(""); }

    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler clock;
    std::shared_ptr<outside::desktop::OneTimeCodeInbox> inbox;
    std::shared_ptr<OneApp> records = std::make_shared<OneApp>();
    std::shared_ptr<HZAgentVerificationCodesService> service;
    Manager manager;
    std::optional<Manager::Codes> stream;
    outside::Subscription subscription;
    std::vector<HZVerificationCode> codes;
    int ended = 0;  // 1 normally, 2 with an error
    int prompts = 0;
};

TEST_F(VerificationCodesServiceTest, AStreamWithTheDefaultDurationEndsAtTheFirstStatusCheckAndCodesCanNoLongerBeConsumed) {
    openStream(HZOneTimeCodesStreamOptions::kUnsetDuration);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(status(), (std::pair<std::size_t, bool>{1, true}));
    bool checked = false;
    service->checkClients([&] { checked = true; });
    ASSERT_TRUE(clock.runUntilRealtime([&] { return checked && ended != 0; }, kWait));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(status(), (std::pair<std::size_t, bool>{0, false}));
    const HZVerificationCode any("1", outside::Date{1}, std::nullopt, {}, outside::UUID::random());
    EXPECT_EQ(reason(consume(any)), "Codes can only be consumed while you are receiving verification codes.");
}

TEST_F(VerificationCodesServiceTest, OnlyTheLatestCodeOfASourceIsConsumedAndOnlyOnce) {
    openStream(600);
    ASSERT_TRUE(inbox->deliverMessage("Your code is 111222", "+15550100", outside::dispatch::wallNow()));
    ASSERT_TRUE(clock.runUntilRealtime([&] { return codes.size() == 1; }, kWait));
    // A later message (the test clock stands still unless moved).
    ASSERT_TRUE(inbox->deliverMessage("Your code is 333444", "+15550100", outside::dispatch::wallNow().addingSeconds(1)));
    ASSERT_TRUE(clock.runUntilRealtime([&] { return codes.size() == 2; }, kWait));
    EXPECT_EQ(codes[0].code, "111222");
    EXPECT_EQ(codes[1].code, "333444");
    EXPECT_NE(codes[0].id, codes[1].id);

    EXPECT_EQ(reason(consume(codes[0])), "Could not find code to consume.");
    EXPECT_TRUE(consume(codes[1]));
    EXPECT_EQ(reason(consume(codes[1])), "Could not find code to consume.");
}

TEST_F(VerificationCodesServiceTest, AnAppRegisteredTwiceIsAskedTwiceAndEachStreamGetsEveryCodeUnderOneIdentifier) {
    std::vector<Manager::Codes> streams;
    std::vector<outside::Subscription> readers;
    std::vector<std::vector<HZVerificationCode>> received(2);
    for (std::size_t i = 0; i < 2; ++i) {
        std::optional<outside::Result<Manager::Codes>> registered;
        Manager().oneTimeCodes(600, nullptr, [&](outside::Result<Manager::Codes> r) { registered = std::move(r); });
        ASSERT_TRUE(clock.runUntilRealtime([&] { return registered.has_value(); }, kWait));
        ASSERT_TRUE(*registered);
        streams.push_back(std::move(**registered));
    }
    for (std::size_t i = 0; i < 2; ++i)
        readers.push_back(streams[i].consume(
            outside::dispatch::Queue::main(), [&, i](HZVerificationCode code) { received[i].push_back(std::move(code)); }, [](auto) {}));
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(status().first, 2u);
    ASSERT_TRUE(inbox->deliverMessage("Your code is 555666", "+15550100", outside::dispatch::wallNow()));
    ASSERT_TRUE(clock.runUntilRealtime([&] { return received[0].size() == 1 && received[1].size() == 1; }, kWait));
    EXPECT_EQ(received[0][0], received[1][0]);
}

TEST_F(VerificationCodesServiceTest, AnAppWhoseBundleIdentifierIsUnknownIsRefusedWithoutAnAlert) {
    records->withBundleIdentifier = false;
    std::optional<outside::Result<Manager::Codes>> registered;
    manager.oneTimeCodes(600, nullptr, [&](outside::Result<Manager::Codes> r) { registered = std::move(r); });
    ASSERT_TRUE(clock.runUntilRealtime([&] { return registered.has_value(); }, kWait));
    ASSERT_FALSE(*registered);
    EXPECT_TRUE(Manager::VerificationError::matches(Manager::VerificationError::failed, registered->error()));
    EXPECT_EQ(registered->error().failureReason(), std::optional<std::string>("Could not determine the app bundle ID."));
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(status(), (std::pair<std::size_t, bool>{0, false}));
}

TEST_F(VerificationCodesServiceTest, AnAppThatStopsAnsweringIsDroppedAtTheNextStatusCheck) {
    // An app whose end takes pings and never answers them.
    auto connection = outside::ipc::Connection::makeForRunningService(std::string(HZAgentVerificationCodesServiceName));
    connection->setRemoteObjectInterface(HZAgentVerificationCodesServiceProtocol());
    connection->setExportedInterface(HZAgentDeliveredVerificationCodesClientProtocol());
    auto silent = std::make_shared<outside::ipc::MethodTable>();
    std::vector<outside::ipc::ReplyBlock> unanswered;
    silent->on(std::string(HZVerificationCodesSelector::receivePing), [&](outside::ipc::Invocation& i) { unanswered.push_back(i.reply); });
    connection->setExportedObject(silent);
    connection->resume();
    HZOneTimeCodesStreamOptions options(600, nullptr);
    std::optional<outside::Value::Array> registered;
    connection->remoteObjectProxy().call(std::string(HZVerificationCodesSelector::registerForOneTimeCodesStream),
                                         {*outside::ipc::archiveArgument(options)}, [&](outside::Value::Array reply) { registered = reply; });
    ASSERT_TRUE(clock.runUntilRealtime([&] { return registered.has_value(); }, kWait));
    ASSERT_TRUE(registered->empty() || registered->front().isNull());
    EXPECT_EQ(status().first, 1u);

    bool checked = false;
    service->checkClients([&] { checked = true; });
    ASSERT_TRUE(clock.runUntilRealtime([&] { return !unanswered.empty(); }, kWait));
    // The ping's second runs out on the test clock.
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(clock.runUntilRealtime([&] { return checked; }, kWait));
    EXPECT_EQ(status(), (std::pair<std::size_t, bool>{0, false}));
    connection->invalidate();
}

}  // namespace

namespace {

TEST(VerificationCodesServiceTexts, ThePermissionMessageNamesTheInstalledSourceAppsInOrder) {
    struct Case {
        std::vector<std::string> sources;
        std::string message;
    };
    const Case cases[] = {
        {{}, "“Codes” will be able to use one-time verification codes while it signs in to your accounts."},
        {{"Messages"}, "“Codes” will be able to use one-time verification codes in “Messages” while it signs in to your accounts."},
        {{"Messages", "Mail"},
         "“Codes” will be able to use one-time verification codes in “Messages” and “Mail” while it signs in to your accounts."},
        // Joined by the locale's list format.
        {{"Messages", "Mail", "Notes"},
         "“Codes” will be able to use one-time verification codes in “Messages”, “Mail”, and “Notes” while it signs in to your accounts."},
    };
    for (const auto& c : cases) EXPECT_EQ(HZAgentVerificationCodesService::permissionMessage("Codes", c.sources), c.message);
    EXPECT_EQ(HZAgentVerificationCodesService::permissionHeader("Codes"), "Allow “Codes” to temporarily access verification codes?");
}

TEST(VerificationCodesServicePrompt, AnAlertTheDesktopCannotShowRefusesWithAnInternalError) {
    outside::testing::TemporaryDirectory dir;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string restore = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
    const auto answer = HZAgentVerificationCodesService::confirmUserPermissions("Codes", outside::dispatch::wallNow(), 60, std::make_shared<OneApp>());
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(Manager::VerificationError::matches(Manager::VerificationError::failed, answer.error()));
    EXPECT_EQ(answer.error().failureReason(), std::optional<std::string>("Internal error."));
}

TEST(VerificationCodesServiceDurations, AreTheRequestedOneClampedToZeroAndTheServicesLimit) {
    const double limit = HZAgentVerificationCodesService::maxConnectionTime();
    const std::pair<double, double> cases[] = {{-1, 0}, {-0.5, 0}, {std::nan(""), 0}, {0, 0}, {42, 42}, {limit + 1, limit}, {1e12, limit}};
    for (auto [requested, granted] : cases) {
        HZOneTimeCodesStreamOptions options;
        options.setPreferredDuration(requested);
        EXPECT_EQ(HZAgentVerificationCodesService::effectiveDuration(options), granted) << requested;
    }
}

}  // namespace
