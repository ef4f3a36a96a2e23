// The launch agent against an in-process record server and two clients listening in this
// process: registration records, the topics its push connection holds, pushes and local
// changes handed on over the clients' named services, and what a caller must be.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/ServiceLauncher.h"
#include "Outside/LaunchAgent/LumoraLaunchAgent.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using outside::Value;
using outside::dispatch::Queue;

namespace launch_agent_tests {

const std::string kTabs = std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudTabMorwenContainerIdentifier;
const std::string kSettings = std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudSettingContainerIdentifier;
// What this test program's manifest names it as.
constexpr const char* kThisProgram = "com.zantic.test.LaunchAgentTests";

// Runs the main queue until `condition` holds when checked (after each event that may change
// it, see `check`), for at most 20 seconds.
std::function<bool()> gCondition;
void check() {
    Queue::main()->async([] {
        if (gCondition && gCondition()) {
            gCondition = nullptr;
            outside::dispatch::stopMain(0);
        }
    });
}
bool runMainUntil(std::function<bool()> condition) {
    gCondition = std::move(condition);
    check();
    auto guard = std::make_shared<std::atomic<bool>>(true);
    Queue::main()->after(std::chrono::seconds(20), [guard] {
        if (*guard && gCondition) {
            gCondition = nullptr;
            outside::dispatch::stopMain(1);
        }
    });
    const bool met = outside::dispatch::runMain() == 0;
    *guard = false;
    return met;
}

struct RecordingPushConnection : LumoraPushConnection {
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> calls;
    std::weak_ptr<LumoraPushConnectionDelegate> delegate;
    std::size_t containers = 0;
    void setTopics(std::vector<std::string> enabled, std::vector<std::string> ignored) override {
        calls.emplace_back(std::move(enabled), std::move(ignored));
        check();
    }
    void setDelegate(std::weak_ptr<LumoraPushConnectionDelegate> d) override { delegate = std::move(d); }
    // Reports a push as the record server's push service would.
    void deliver(const std::string& topic, const Value::Dictionary& payload) {
        if (auto d = delegate.lock()) d->connectionDidReceiveIncomingMessage(*this, {topic, payload});
    }
};

// A local client listening in this process: records the agent's calls.
struct Client : outside::ipc::ListenerDelegate, std::enable_shared_from_this<Client> {
    std::mutex mutex;
    std::vector<std::pair<std::string, Value::Array>> calls;
    outside::ipc::Listener::Ptr listener;
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        connection->setExportedInterface(KRTCorvaneProtocol::interface());
        auto table = std::make_shared<outside::ipc::MethodTable>();
        for (auto selector : {KRTCorvaneProtocol::didReceiveIncomingMessage, KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic,
                              KRTCorvaneProtocol::userAccountDidChange}) {
            // A call may come after the test ended (it then finds no client).
            table->on(selector, [weak = weak_from_this()](outside::ipc::Invocation& i) {
                auto self = weak.lock();
                if (!self) return;
                std::lock_guard lock(self->mutex);
                self->calls.emplace_back(i.selector, i.arguments);
                check();
            });
        }
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
    std::size_t count(const std::string& selector) {
        std::lock_guard lock(mutex);
        return std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == selector; });
    }
};

class LumoraLaunchAgentTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    std::unique_ptr<outside::testing::LocalServiceDirectory> services;
    std::shared_ptr<outside::nimbra::NimbraTransport> transport;
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<RecordingPushConnection> push;
    std::shared_ptr<LumoraLaunchAgent> agent;
    std::map<std::string, std::shared_ptr<Client>> clients;
    // The account service's store the agent made from now on reads (none: no account notices).
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts;

    void SetUp() override {
        services = std::make_unique<outside::testing::LocalServiceDirectory>(dir.path());
        auto storage = outside::nimbra::openSQLiteStorage((dir / "records.db").string());
        ASSERT_TRUE(storage);
        auto server = outside::nimbra::NimbraServer::make(*storage);
        transport = outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("alice", "A"));
        defaults = *outside::Defaults::makeUnshared("com.zantic.LumoraLaunchAgent", dir / "defaults");
        makeAgent();
        for (auto name : {"com.zantic.test.ClientA", "com.zantic.test.ClientB"}) {
            auto client = std::make_shared<Client>();
            auto listener = outside::ipc::Listener::startForService(name, client);
            ASSERT_TRUE(listener.ok());
            client->listener = *listener;
            clients[name] = client;
        }
    }
    void TearDown() override {
        for (auto& [name, client] : clients) client->listener->invalidate();
        agent.reset();
    }
    void makeAgent() {
        agent = LumoraLaunchAgent::make({transport, defaults, [this](std::vector<std::shared_ptr<QSContainer>> containers) {
                                             push = std::make_shared<RecordingPushConnection>();
                                             push->containers = containers.size();
                                             return push;
                                         },
                                         accounts});
        ASSERT_TRUE(agent);
    }
    static Value::Dictionary record(const char* key, std::vector<std::string> topics) {
        Value::Array list;
        for (auto& t : topics) list.emplace_back(t);
        return {{key, Value(std::move(list))}};
    }
    Client& client(const std::string& name) { return *clients.at(name); }
};

TEST_F(LumoraLaunchAgentTest, RegistrationsDecideTheTopicsThePushConnectionHoldsAndAreKept) {
    EXPECT_TRUE(agent->enabledTopics().empty());
    agent->registerClient("com.zantic.test.ClientA", record(KRTLaunchAgentEnabledTopicsKey, {kTabs, kSettings}));
    EXPECT_EQ(agent->enabledTopics(), (std::vector<std::string>{kTabs, kSettings}));
    EXPECT_EQ(push->containers, 2u);
    // Another client ignoring a topic the first one wants leaves it delivered.
    agent->registerClient("com.zantic.test.ClientB", record(KRTLaunchAgentIgnoredTopicsKey, {kSettings}));
    EXPECT_EQ(agent->enabledTopics(), (std::vector<std::string>{kTabs, kSettings}));
    // Records that are not one list of container topics change nothing.
    const std::vector<Value::Dictionary> malformed{
        {},
        {{KRTLaunchAgentIgnoredTopicsKey, Value(Value::Array{Value(kTabs)})}, {KRTLaunchAgentEnabledTopicsKey, Value(Value::Array{})}},
        record(KRTLaunchAgentIgnoredTopicsKey, {"com.example.other-topic"}),
        {{KRTLaunchAgentIgnoredTopicsKey, Value(Value::Array{Value(std::int64_t{3})})}},
        {{"Topics", Value(Value::Array{Value(kTabs)})}},
    };
    for (const auto& info : malformed) agent->registerClient("com.zantic.test.ClientA", info);
    EXPECT_EQ(agent->enabledTopics(), (std::vector<std::string>{kTabs, kSettings}));
    // A registration replaces the client's earlier one: sync turned off on A.
    agent->registerClient("com.zantic.test.ClientA", record(KRTLaunchAgentIgnoredTopicsKey, {kTabs, kSettings}));
    EXPECT_TRUE(agent->enabledTopics().empty());
    EXPECT_EQ(push->calls.back().second, (std::vector<std::string>{kTabs, kSettings}));
    agent->registerClient("com.zantic.test.ClientB", record(KRTLaunchAgentEnabledTopicsKey, {kSettings}));
    // A new agent (a restart) starts with what was registered.
    makeAgent();
    EXPECT_EQ(agent->clients(), (std::vector<std::string>{"com.zantic.test.ClientA", "com.zantic.test.ClientB"}));
    EXPECT_EQ(agent->enabledTopics(), (std::vector<std::string>{kSettings}));
    EXPECT_EQ(push->calls.back().first, (std::vector<std::string>{kSettings}));
}

TEST_F(LumoraLaunchAgentTest, PushesReachTheClientsOfTheirTopicAndLocalChangesTheOthersOnly) {
    agent->registerClient("com.zantic.test.ClientA", record(KRTLaunchAgentEnabledTopicsKey, {kTabs, kSettings}));
    agent->registerClient("com.zantic.test.ClientB", record(KRTLaunchAgentEnabledTopicsKey, {kSettings}));
    auto& a = client("com.zantic.test.ClientA");
    auto& b = client("com.zantic.test.ClientB");
    // A push for the cloud tabs topic goes to A alone, with its subscription and payload.
    ASSERT_TRUE(push->delegate.lock());
    push->deliver(kTabs, {{"subscriptionID", Value("tabs-subscription")}});
    ASSERT_TRUE(runMainUntil([&] { return a.count(KRTCorvaneProtocol::didReceiveIncomingMessage) == 1; }));
    {
        std::lock_guard lock(a.mutex);
        ASSERT_EQ(a.calls[0].second.size(), 3u);
        EXPECT_EQ(a.calls[0].second[0], Value("tabs-subscription"));
        EXPECT_EQ(a.calls[0].second[1], Value(kTabs));
    }
    // A's local settings change reaches B as a local notification, not A; the push that
    // follows reaches both, so A has had all the agent sent it before.
    agent->syncOtherClients("com.zantic.test.ClientA", kSettings);
    push->deliver(kSettings, {{"subscriptionID", Value("settings-subscription")}});
    ASSERT_TRUE(runMainUntil([&] {
        return b.count(KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic) == 1 && a.count(KRTCorvaneProtocol::didReceiveIncomingMessage) == 2 &&
               b.count(KRTCorvaneProtocol::didReceiveIncomingMessage) == 1;
    }));
    EXPECT_EQ(a.count(KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic), 0u);
    // A local change for a topic B did not enable, or for no container at all, reaches nobody.
    agent->syncOtherClients("com.zantic.test.ClientA", kTabs);
    agent->syncOtherClients("com.zantic.test.ClientA", "com.example.other-topic");
    push->deliver(kSettings, {});
    ASSERT_TRUE(runMainUntil([&] {
        return b.count(KRTCorvaneProtocol::didReceiveIncomingMessage) == 2 && a.count(KRTCorvaneProtocol::didReceiveIncomingMessage) == 3;
    }));
    EXPECT_EQ(b.count(KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic), 1u);
}

// A registering client is told how the signed-in account changed since it was last told: each
// client for itself, nothing when nothing changed, and what was told outlives the agent, which
// keeps no account name.
TEST_F(LumoraLaunchAgentTest, ARegisteringClientIsToldOfTheAccountChangesSinceItWasLastTold) {
    using outside::vendoraccounts::VendorAccount;
    accounts = std::make_shared<outside::vendoraccounts::VendorAccountStore>(dir / "vendor-accounts");
    makeAgent();
    auto& a = client("com.zantic.test.ClientA");
    // Registers A and waits for a push after it: what A was told comes before that push.
    auto registerA = [&] {
        const auto pushes = a.count(KRTCorvaneProtocol::didReceiveIncomingMessage);
        agent->registerClient("com.zantic.test.ClientA", record(KRTLaunchAgentEnabledTopicsKey, {kTabs}));
        push->deliver(kTabs, {});
        EXPECT_TRUE(runMainUntil([&] { return a.count(KRTCorvaneProtocol::didReceiveIncomingMessage) == pushes + 1; }));
        std::vector<Value> told;
        std::lock_guard lock(a.mutex);
        for (const auto& [selector, arguments] : a.calls) {
            if (selector == KRTCorvaneProtocol::userAccountDidChange) told.push_back(arguments.empty() ? Value() : arguments[0]);
        }
        a.calls.clear();
        return told;
    };
    const VendorAccount alice{"alice-001", "Alice", "alice@example.com"};
    VendorAccount renamed = alice;
    renamed.fullName = "Alice Liddell";
    const struct {
        const char* name;
        std::optional<VendorAccount> account;
        std::vector<Value> told;
    } cases[] = {
        {"nobody signed in", std::nullopt, {}},
        {"an account signed in", alice, {Value(std::int64_t{0})}},
        {"the same account", alice, {}},
        {"its details changed", renamed, {Value(std::int64_t{2})}},
        {"another account", VendorAccount{"bob-002", "Bob", std::nullopt}, {Value(std::int64_t{0})}},
        {"signed out", std::nullopt, {Value(std::int64_t{1})}},
        {"still signed out", std::nullopt, {}},
        {"signed in again", alice, {Value(std::int64_t{0})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(accounts->setPrimaryAccount(c.account));
        EXPECT_EQ(registerA(), c.told);
    }
    // B hears of the account on its own first registration.
    auto& b = client("com.zantic.test.ClientB");
    agent->registerClient("com.zantic.test.ClientB", record(KRTLaunchAgentEnabledTopicsKey, {kSettings}));
    ASSERT_TRUE(runMainUntil([&] { return b.count(KRTCorvaneProtocol::userAccountDidChange) == 1; }));
    // A new agent remembers what it told A.
    makeAgent();
    EXPECT_EQ(registerA(), std::vector<Value>{});
    const auto kept = defaults->objectForKey("ToldAccounts");
    ASSERT_TRUE(kept);
    const auto text = outside::json::encode(*kept);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->find("alice"), std::string::npos);
}

// A push for a client that is not running starts it, and while it comes up another copy of it
// (started by the session, say) may take its name: the copy the agent started then finds the
// name served and exits without listening. The push still reaches the client, whether that
// other copy listens before the agent's copy exits or only after.
TEST_F(LumoraLaunchAgentTest, APushReachesAClientThatListensOnlyAfterTheCopyItStartedExited) {
    for (const bool listensFirst : {true, false}) {
        const std::string name = listensFirst ? "com.zantic.test.ClientC" : "com.zantic.test.ClientD";
        const auto fifo = dir / (name + ".started");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The agent's copy: waits for the test's word, then exits as a copy that lost the name
        // does, telling its launcher so.
        std::ofstream(dir / "registry" / (name + ".json"))
            << "{\"program\": \"/bin/sh\", \"arguments\": [\"-c\", \"read line < " << fifo.string()
            << "; printf '\\\\002' > /proc/self/fd/$" << outside::ipc::ServiceLauncher::kReadyFdVariable << "; exit 1\"]}";
        agent->registerClient(name, record(KRTLaunchAgentEnabledTopicsKey, {kTabs}));
        auto other = std::make_shared<Client>();
        clients[name] = other;
        std::thread session([&] {
            // Opening blocks until the agent's copy runs and reads.
            std::ofstream word(fifo);
            auto listen = [&] {
                auto listener = outside::ipc::Listener::startForService(name, other);
                ASSERT_TRUE(listener.ok());
                other->listener = *listener;
            };
            if (listensFirst) listen();
            word << "go" << std::endl;
            word.close();
            if (!listensFirst) listen();
        });
        ASSERT_TRUE(push->delegate.lock());
        push->deliver(kTabs, {{"subscriptionID", Value("tabs-subscription")}});
        EXPECT_TRUE(runMainUntil([&] { return other->count(KRTCorvaneProtocol::didReceiveIncomingMessage) == 1; })) << listensFirst;
        session.join();
    }
}

// Runs the IPC test peer (whose manifest holds no client entitlement) with `arguments`.
int runUnentitledPeer(const std::vector<std::string>& arguments) {
    const auto program = std::filesystem::canonical("/proc/self/exe").parent_path() / "IPCTestPeer";
    std::vector<std::string> copy = arguments;
    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LumoraLaunchAgentTest, ACallerIsTheClientItsManifestNames) {
    ASSERT_TRUE(agent->startListening());
    agent->registerClient("com.zantic.test.ClientA", record(KRTLaunchAgentEnabledTopicsKey, {kTabs}));
    // A program that is no client may not pass a change on: A hears only of this program's.
    ASSERT_EQ(runUnentitledPeer({"send", KRTLumoraLaunchAgentProtocol::serviceName, KRTLumoraLaunchAgentProtocol::syncOtherClientsWithPushTopic, kTabs}), 0);
    // This test program's manifest names it as a client: its registration over the named
    // service counts, under that name.
    auto connection = outside::ipc::Connection::makeForService(KRTLumoraLaunchAgentProtocol::serviceName);
    connection->setRemoteObjectInterface(KRTLumoraLaunchAgentProtocol::interface());
    connection->resume();
    connection->remoteObjectProxy().call(KRTLumoraLaunchAgentProtocol::showCreditCardSettings, {});
    connection->remoteObjectProxy().call(KRTLumoraLaunchAgentProtocol::registerSyncServiceWithInfo,
                                         {Value(record(KRTLaunchAgentEnabledTopicsKey, {kSettings}))});
    connection->remoteObjectProxy().call(KRTLumoraLaunchAgentProtocol::syncOtherClientsWithPushTopic, {Value(kTabs)});
    auto& a = client("com.zantic.test.ClientA");
    ASSERT_TRUE(runMainUntil([&] { return agent->clients().size() == 2 && a.count(KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic) == 1; }));
    EXPECT_EQ(agent->clients(), (std::vector<std::string>{"com.zantic.test.ClientA", kThisProgram}));
    // The push that follows reaches A after anything sent to it before.
    push->deliver(kTabs, {});
    ASSERT_TRUE(runMainUntil([&] { return a.count(KRTCorvaneProtocol::didReceiveIncomingMessage) == 1; }));
    EXPECT_EQ(a.count(KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic), 1u);
    connection->invalidate();
}

}  // namespace launch_agent_tests
