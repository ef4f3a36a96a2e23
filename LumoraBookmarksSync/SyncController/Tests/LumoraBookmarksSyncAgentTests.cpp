// The controller that holds its own push connection: its topics follow whether the account
// syncs, and the record server's hints for an enabled topic reach the main queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "LumoraBookmarksSync/CloudSettings/Tests/CloudSettingSyncCoordinatorTestAccess.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"

#include "LumoraBookmarksSync/SyncController/LumoraBookmarksSyncAgent.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"

using namespace outside::nimbra;

namespace bookmarks_sync_agent_tests {

// Keeps the topic lists it is handed instead of receiving anything, so a test can count the calls
// and read the last one. The delegate is held weakly, as the interface passes it, so this
// connection never keeps an agent alive.
struct RecordingPushConnection : LumoraPushConnection {
    // One pair for each setTopics call, oldest first: the enabled topics, then the ignored ones.
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> calls;
    std::weak_ptr<LumoraPushConnectionDelegate> delegate;
    void setTopics(std::vector<std::string> enabled, std::vector<std::string> ignored) override {
        calls.emplace_back(std::move(enabled), std::move(ignored));
    }
    void setDelegate(std::weak_ptr<LumoraPushConnectionDelegate> d) override { delegate = std::move(d); }
    // Reports a message as the push service would.
    void deliver(const std::string& topic, const outside::Value::Dictionary& payload) {
        // Runs the delegate at once on the calling thread. If the delegate is gone or was never
        // set, the message is dropped without a sign, so tests that deliver first assert that the
        // delegate can be locked.
        if (auto d = delegate.lock()) d->connectionDidReceiveIncomingMessage(*this, {topic, payload});
    }
};

// Hears a real connection's messages.
struct ReceivingDelegate : LumoraPushConnectionDelegate {
    // Must be set before a message can arrive, since calling an empty std::function throws
    // std::bad_function_call.
    std::function<void(const LumoraPushMessage&)> received;
    void connectionDidReceivePublicToken(LumoraPushConnection&, const outside::Data&) override {}
    void connectionDidReceiveIncomingMessage(LumoraPushConnection&, const LumoraPushMessage& message) override { received(message); }
};

// An account whose bookmarks data class is on or off: whether it syncs at all.
struct SignedIn : LumoraAccountStore {
    // Read afresh at each question, so what a caller sees after a change depends on whether it
    // asks again.
    bool syncs = true;
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override {
        return LumoraZanticAccount{outside::Data{7}, outside::Data{8}, syncs};
    }
};

// Each test gets a new fixture, and with it an empty directory and a server of its own. Within one
// test, though, repeated calls of the helpers use the same server and the same files under home.
class LumoraBookmarksSyncAgentTest : public ::testing::Test {
protected:
    // Declared before the server so that it is destroyed after it: the server's storage is a file
    // in this directory.
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;

    // A fatal failure here keeps the test body from running, so the tests can use the server
    // without checking it.
    void SetUp() override {
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
    }
    // Devices of different names belong to the same account, "alice", on the same server. That is
    // why a change saved through container A can cause a hint for container B. Each name also has
    // its own asset cache directory.
    std::shared_ptr<QSContainer> container(const std::string& device) {
        QSContainerOptions options;
        options.assetCacheDirectory = home / device;
        return QSContainer::make(KRTCloudSettingContainerIdentifier, makeInProcessTransport(server, *server->provisionDevice("alice", device)), options);
    }
    // Only the agent's own account store follows syncEnabled. The settings coordinator gets a
    // separate SignedIn that stays enabled, so the two settings of a test differ in nothing but
    // the answer the agent receives. The settings container is the only one filled in here.
    LumoraSyncController::Configuration configuration(bool syncEnabled) {
        auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home / "defaults");
        auto perSite = *KRTPerSitePreferencesSQLiteStore::open(home / "PerSite.db");
        auto store = CloudSettingStore::make(container("A"));
        CloudSettingSyncCoordinatorTestAccess::Environment env;
        env.browserDefaults = defaults;
        env.perSitePreferencesStore = perSite;
        // Does nothing, so a settings change in a test posts no notification to the system.
        env.postSystemNotification = [](const std::string&) {};
        LumoraSyncController::Configuration c;
        c.settingsStore = store;
        c.settingsSyncCoordinator = CloudSettingSyncCoordinatorTestAccess::initWithSettingStore(store, std::make_shared<SignedIn>(), env);
        c.settingsSyncEngine = std::make_shared<KRTBrowserDefaultsSettingsSyncEngine>(defaults, std::vector<std::string>{"HomePage"}, perSite);
        c.perSitePreferencesStore = perSite;
        // A fixed place under home, so agents made one after another in a test share these
        // defaults. Tests that look for a stored token replace this field with defaults of their
        // own.
        c.serviceDefaults = *outside::Defaults::makeUnshared("com.zantic.LumoraBookmarksSyncAgent", home / "defaults");
        auto account = std::make_shared<SignedIn>();
        account->syncs = syncEnabled;
        c.accountStore = account;
        return c;
    }
};

TEST_F(LumoraBookmarksSyncAgentTest, TopicsAreAllEnabledOrAllIgnoredWithSync) {
    const auto topics = LumoraBookmarksSyncAgent::pushTopics();
    // Fatal, because the lines below and other tests index the list up to 2.
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[0], "com.zantic.nimbra-container.com.zantic.Lumora.Bookmarks");
    EXPECT_EQ(topics[2], "com.zantic.nimbra-container.com.zantic.Lumora.Settings");
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        auto connection = std::make_shared<RecordingPushConnection>();
        auto agent = LumoraBookmarksSyncAgent::make(configuration(enabled), connection);
        ASSERT_TRUE(agent);
        ASSERT_EQ(connection->calls.size(), 1u) << "set up once, at making";
        // These names refer into the vector's first element. The account change below appends to
        // that vector and may move its storage, so they must not be used after it.
        const auto& [on, off] = connection->calls[0];
        EXPECT_EQ(on, enabled ? topics : std::vector<std::string>{});
        EXPECT_EQ(off, enabled ? std::vector<std::string>{} : topics);
        EXPECT_EQ(connection->delegate.lock(), agent) << "the controller hears its connection";
        // Every account change, of any type, gives the topics again.
        runMainUntilFinished([&](std::function<void()> finished) {
            // The later table of cases treats 7 as no account change, yet the topics must be given
            // again for it too.
            agent->userAccountDidChange(7);
            // Queued instead of called, so that work the account notice has already put on the
            // main queue runs before the wait ends.
            outside::dispatch::Queue::main()->async(finished);
        });
        // One call from making the agent and one from the notice.
        EXPECT_EQ(connection->calls.size(), 2u);
    }
    // Without a connection no agent is made, even with a complete configuration.
    EXPECT_FALSE(LumoraBookmarksSyncAgent::make(configuration(true), nullptr));
}

// Made with its plain initialiser, the controller makes its own push connection on the containers
// it was given (here only the settings container's) and polls the enabled ones.
TEST_F(LumoraBookmarksSyncAgentTest, ThePlainInitialiserMakesAPushConnectionOnTheConfiguredContainers) {
    const auto settingsTopic = LumoraBookmarksSyncAgent::pushTopics()[2];
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        auto agent = LumoraBookmarksSyncAgent::make(configuration(enabled));
        ASSERT_TRUE(agent);
        // The cast gives null if the agent made some other kind of connection, which the next
        // assertion catches.
        auto connection = std::dynamic_pointer_cast<NimbraPushConnection>(agent->pushConnection());
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->portName(), "com.zantic.LumoraBookmarksSyncAgent.Push");
        EXPECT_EQ(connection->queue(), outside::dispatch::Queue::main());
        // With sync on, all three topics are enabled but only the settings topic has a container
        // here, so one of three is polled. With sync off, none is.
        EXPECT_EQ(connection->receivingTopics(), enabled ? std::vector<std::string>{settingsTopic} : std::vector<std::string>{});
    }
}

// Without an account store there is no primary account: sync is not enabled, and every topic
// is ignored.
TEST_F(LumoraBookmarksSyncAgentTest, WithoutAnAccountStoreSyncIsNotEnabled) {
    // Made with sync on, so that the disabled result can come only from the missing account store.
    auto made = configuration(true);
    made.accountStore = nullptr;
    auto connection = std::make_shared<RecordingPushConnection>();
    auto agent = LumoraBookmarksSyncAgent::make(std::move(made), connection);
    ASSERT_TRUE(agent);
    runMainUntilFinished([&](std::function<void()> finished) {
        EXPECT_FALSE(agent->isSyncEnabled());
        finished();
    });
    // Guards the two back() calls, which are undefined on an empty vector.
    ASSERT_FALSE(connection->calls.empty());
    EXPECT_EQ(connection->calls.back().first, std::vector<std::string>{});
    EXPECT_EQ(connection->calls.back().second, LumoraBookmarksSyncAgent::pushTopics());
}

// An account store that counts how often it is asked; no answer: no primary account.
struct CountedAccounts : LumoraAccountStore {
    // Has three states: an account that syncs, an account that does not, and, when empty, no
    // account at all.
    std::optional<bool> syncs = true;
    int asked = 0;
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override {
        ++asked;
        if (!syncs) return std::nullopt;
        return LumoraZanticAccount{outside::Data{7}, outside::Data{8}, *syncs};
    }
};

// The account store is asked once and its answer kept: a later change of the data class shows
// only after an added, modified or deleted account; any other notice keeps the kept answer.
TEST_F(LumoraBookmarksSyncAgentTest, TheTopicsFollowTheKeptAnswerUntilTheAccountChanges) {
    const auto topics = LumoraBookmarksSyncAgent::pushTopics();
    // Here syncsAfter is what the store would answer from then on, and enabledAfter what the agent
    // must believe after the notice. They differ for type 7: the store says false, but nobody asks
    // it, so sync stays enabled.
    const struct {
        std::int64_t type;
        std::optional<bool> syncsAfter;
        bool asksAgain;
        bool enabledAfter;
    } cases[] = {
        {2, false, true, false},         // modified: the data class went off
        {0, false, true, false},         // added: an account that does not sync
        {1, std::nullopt, true, false},  // deleted: no primary account any more
        {7, false, false, true},         // not an account change: the kept answer stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Made anew for each case, so the counts of questions and calls start from zero.
        auto made = configuration(true);
        auto accounts = std::make_shared<CountedAccounts>();
        made.accountStore = accounts;
        auto connection = std::make_shared<RecordingPushConnection>();
        auto agent = LumoraBookmarksSyncAgent::make(std::move(made), connection);
        ASSERT_TRUE(agent);
        ASSERT_EQ(connection->calls.size(), 1u);
        EXPECT_EQ(connection->calls.back().first, topics);
        EXPECT_EQ(accounts->asked, 1);

        // Changes the store behind the agent's back. Until a notice arrives, the agent must go on
        // answering true.
        accounts->syncs = c.syncsAfter;
        runMainUntilFinished([&](std::function<void()> finished) {
            // Gives the topics a second time, from the kept answer and without a question to the
            // store.
            agent->updatePushTopicSubscriptions();
            EXPECT_TRUE(agent->isSyncEnabled());
            finished();
        });
        EXPECT_EQ(accounts->asked, 1) << "the kept answer is used";
        EXPECT_EQ(connection->calls.back().first, topics);

        runMainUntilFinished([&](std::function<void()> finished) {
            agent->userAccountDidChange(c.type);
            outside::dispatch::Queue::main()->async(finished);
        });
        EXPECT_EQ(accounts->asked, c.asksAgain ? 2 : 1);
        // Three calls: at making, from updatePushTopicSubscriptions, and from the account notice.
        // The last comes for type 7 as well, with unchanged lists.
        ASSERT_EQ(connection->calls.size(), 3u);
        EXPECT_EQ(connection->calls.back().first, c.enabledAfter ? topics : std::vector<std::string>{});
        EXPECT_EQ(connection->calls.back().second, c.enabledAfter ? std::vector<std::string>{} : topics);

        // Asked again once more only when told to.
        runMainUntilFinished([&](std::function<void()> finished) {
            // Checked before the store is changed again, and answered from what is kept, so it
            // adds nothing to the count.
            EXPECT_EQ(agent->isSyncEnabled(), c.enabledAfter);
            accounts->syncs = true;
            // Only drops the kept answer. The first isSyncEnabled after it asks the store, and the
            // second reuses that reply, which makes one more question for the two calls.
            agent->setNeedsDataclassEnabledCheck();
            EXPECT_TRUE(agent->isSyncEnabled());
            EXPECT_TRUE(agent->isSyncEnabled());
            finished();
        });
        // For types 0, 1 and 2 the questions are one at making, one after the notice and one after
        // the reset, so 3. Type 7 skips the middle one, so 2.
        EXPECT_EQ(accounts->asked, c.asksAgain ? 3 : 2);
    }
}

TEST_F(LumoraBookmarksSyncAgentTest, HintsOfAnEnabledTopicArriveOnTheMainQueueUntilItIsIgnored) {
    auto a = container("A");
    auto b = container("B");
    // B's subscription makes the server hint B when A changes something.
    runMainUntilFinished([&](std::function<void()> finished) {
        // Of kind Database, so it is not tied to one zone: the zone that A creates below does not
        // exist yet.
        auto subscribe = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"settings", QSSubscription::Kind::Database, {}}});
        subscribe->modifySubscriptionsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> e) {
            EXPECT_FALSE(e);
            finished();
        };
        b->privateCloudDatabase()->addOperation(subscribe);
    });
    // A null entry in the container list is allowed and simply has no topic to poll.
    NimbraPushConnection connection({b, nullptr});
    const auto topic = NimbraPushConnection::topicForContainer(*b);
    connection.setTopics({topic, "com.zantic.nimbra-container.unknown"}, {});
    EXPECT_EQ(connection.receivingTopics(), std::vector<std::string>{topic}) << "a topic without a container is not polled";

    std::string received;
    // The connection takes only a weak pointer, so this local variable is what keeps the delegate
    // alive while hints are awaited.
    auto delegate = std::make_shared<ReceivingDelegate>();
    connection.setDelegate(delegate);
    runMainUntilFinished([&](std::function<void()> finished) {
        // Set before A's change is sent, so no hint of that change can meet an empty function.
        delegate->received = [&received, finished](const LumoraPushMessage& message) {
            EXPECT_TRUE(outside::dispatch::Queue::current() == outside::dispatch::Queue::main());
            EXPECT_TRUE(message.userInfo.contains("subscriptionID"));
            received = message.topic;
            finished();
        };
        auto zone = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(QSRecordZoneID("Settings"))});
        // Does not end the wait: a saved zone proves only that A's change reached the server. The
        // run finishes when B's hint arrives.
        zone->modifyRecordZonesCompletionBlock = [](auto, auto, std::optional<outside::Error> e) { EXPECT_FALSE(e); };
        a->privateCloudDatabase()->addOperation(zone);
    });
    EXPECT_EQ(received, topic);

    connection.setTopics({}, {topic});
    EXPECT_TRUE(connection.receivingTopics().empty());
    connection.setTopics({topic}, {});
    // The topic is in neither list now. It must stop being polled just as if it had been ignored
    // by name.
    connection.setTopics({}, {});
    EXPECT_TRUE(connection.receivingTopics().empty()) << "lists replace the earlier ones";
}

// A hint is checked in its container's private database, whichever subscription it names: the
// private database's server change token is stored, and no other.
TEST_F(LumoraBookmarksSyncAgentTest, AHintIsCheckedInItsContainersPrivateDatabase) {
    // Both cases expect the same keys although their subscription names differ. The "shared" one
    // shows that a name speaking of a shared database does not steer the check there.
    const struct {
        const char* name;
        outside::Value::Dictionary payload;
        const char* checkedKey;
        const char* uncheckedKey;
    } cases[] = {
        {"shared", {{"subscriptionID", outside::Value("CloudTabsSharedDatabaseSubscription")}},
         "LastDatabaseServerChangeToken.com.zantic.Lumora.Settings", "LastDatabaseServerChangeToken.com.zantic.Lumora.Settings.SharedDatabase"},
        {"private", {{"subscriptionID", outside::Value("SettingsPrivateDatabaseSubscription")}},
         "LastDatabaseServerChangeToken.com.zantic.Lumora.Settings", "LastDatabaseServerChangeToken.com.zantic.Lumora.Settings.SharedDatabase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = configuration(true);
        // Shortens the wait between a push and its check, so the test need not sit through the
        // configured delay.
        made.pushSyncDelay = std::chrono::milliseconds(20);
        // Separate defaults for each case. With shared ones, the token stored by the first case
        // would satisfy the second before its hint was checked.
        made.serviceDefaults = *outside::Defaults::makeUnshared("com.zantic.LumoraBookmarksSyncAgent", home / c.name);
        // Taken before made is moved from, since the test reads the stored token through it.
        auto defaults = made.serviceDefaults;
        auto connection = std::make_shared<RecordingPushConnection>();
        auto agent = LumoraBookmarksSyncAgent::make(std::move(made), connection);
        ASSERT_TRUE(agent && connection->delegate.lock());
        connection->deliver(LumoraBookmarksSyncAgent::pushTopics()[2], c.payload);
        EXPECT_TRUE(runMainUntil([&] { return defaults->dataForKey(c.checkedKey).has_value(); })) << "no check of " << c.checkedKey;
        EXPECT_FALSE(defaults->dataForKey(c.uncheckedKey));
    }
}

// A payload that is no record server notification (it names no subscription) checks no
// database: the push is logged and ignored.
TEST_F(LumoraBookmarksSyncAgentTest, APushWhosePayloadIsNoNotificationIsIgnored) {
    auto made = configuration(true);
    made.pushSyncDelay = std::chrono::milliseconds(20);
    made.serviceDefaults = *outside::Defaults::makeUnshared("com.zantic.LumoraBookmarksSyncAgent", home / "none");
    auto defaults = made.serviceDefaults;
    auto connection = std::make_shared<RecordingPushConnection>();
    auto agent = LumoraBookmarksSyncAgent::make(std::move(made), connection);
    ASSERT_TRUE(agent && connection->delegate.lock());
    // Guards lines, which the sink fills and the waiting condition reads, whichever thread a
    // record is logged on.
    std::mutex lock;
    std::vector<std::string> lines;
    // The sink refers to local variables, so it has to be taken off before the test returns. For
    // that reason no fatal assertion may stand between here and its removal.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard hold(lock);
        if (record.category == "CloudBookmarks") lines.push_back(record.message);
    });
    const std::string ignored = "Ignoring push notification because notification is nil";
    // Two ways to name no subscription: the key is absent, or its value is an integer instead of a
    // string.
    for (const auto& payload : {outside::Value::Dictionary{}, outside::Value::Dictionary{{"subscriptionID", outside::Value(std::int64_t{4})}}}) {
        connection->deliver(LumoraBookmarksSyncAgent::pushTopics()[2], payload);
    }
    // Waits for one line from each payload, hence 2. The result is kept and judged only after the
    // sink is off.
    const bool logged = runMainUntil([&] {
        std::lock_guard hold(lock);
        return std::count(lines.begin(), lines.end(), ignored) == 2;
    });
    // Long past the delay after which a hint would have been checked.
    runMainUntilFinished([](std::function<void()> finished) { outside::dispatch::Queue::main()->after(std::chrono::milliseconds(500), finished); });
    // Taken off only after the long wait, so the lock and the list outlive every record logged
    // during it.
    outside::log::setSinkForTesting(nullptr);
    EXPECT_TRUE(logged);
    // Neither database may have been checked. The wait of 500 ms against a delay of 20 ms gives a
    // wrongly scheduled check ample time to store its token.
    for (const char* key : {"LastDatabaseServerChangeToken.com.zantic.Lumora.Settings", "LastDatabaseServerChangeToken.com.zantic.Lumora.Settings.SharedDatabase"}) {
        EXPECT_FALSE(defaults->dataForKey(key)) << key;
    }
}

}  // namespace bookmarks_sync_agent_tests
