#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "LumoraBookmarksSync/CloudSettings/Tests/CloudSettingSyncCoordinatorTestAccess.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugger.h"
#include "LumoraBookmarksSync/Service/LumoraBookmarkToolOperations.h"
#include "LumoraBookmarksSync/Service/LumoraContainerDataDeletion.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/Support/Tests/IdleBookmarkEngine.h"
#include "LumoraBookmarksSync/Support/Tests/KeptActivityScheduler.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Base/Defaults.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "LumoraBookmarksSync/Service/LumoraSyncControllerConnections.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "LumoraBookmarksSync/Service/Corvane.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/SyncSupport/KRTSettingsSyncEngineAccess.h"

namespace fs = std::filesystem;

// The answer is the same on every call, so the account never changes under a test. The third value
// is the sync switch, which SwitchedAccount below makes variable; here it stays on.
struct SignedIn : LumoraAccountStore {
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override {
        return LumoraZanticAccount{outside::Data{7}, outside::Data{8}, true};
    }
};

// A device of one signed-in account against an in-process record server, under `home`: the
// controller's configuration with the settings container, its store and coordinator, the
// browser's defaults engine and the service's defaults.
struct SettingsDevice {
    // Kept, together with the options, so that a test can open further containers (tabs,
    // bookmarks) as the same device on the same server.
    std::shared_ptr<outside::nimbra::NimbraTransport> transport;
    QSContainerOptions options;
    LumoraSyncController::Configuration configuration;

    // The browser's defaults and the per-site store are opened once and shared by the coordinator,
    // the settings engine and the configuration, so a value written through one is seen by the
    // others. Opening them separately would give each its own view.
    SettingsDevice(const fs::path& home, std::shared_ptr<LumoraAccountStore> account) {
        auto server = outside::nimbra::NimbraServer::make(*outside::nimbra::openSQLiteStorage((home / "records.db").string()));
        // The account "alice" and device "A" are provisioned on a server made for this object
        // alone, so two SettingsDevice objects with different homes share no records.
        transport = outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("alice", "A"));
        options.assetCacheDirectory = home / "cache";
        auto browserDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home);
        auto perSite = *KRTPerSitePreferencesSQLiteStore::open(home / "PerSite.db");
        configuration.settingsStore = CloudSettingStore::make(QSContainer::make(KRTCloudSettingContainerIdentifier, transport, options));
        CloudSettingSyncCoordinatorTestAccess::Environment environment;
        environment.browserDefaults = browserDefaults;
        environment.perSitePreferencesStore = perSite;
        // Notifications are swallowed here, so a settings sync in a test reaches no other process
        // that listens for them.
        environment.postSystemNotification = [](const std::string&) {};
        // The coordinator receives the same store object as the configuration. The controller and
        // the coordinator therefore work on one settings container, not on two with separate
        // state.
        configuration.settingsSyncCoordinator = CloudSettingSyncCoordinatorTestAccess::initWithSettingStore(configuration.settingsStore, account, environment);
        configuration.settingsSyncEngine = std::make_shared<KRTBrowserDefaultsSettingsSyncEngine>(browserDefaults, std::vector<std::string>{}, perSite);
        configuration.perSitePreferencesStore = perSite;
        configuration.serviceDefaults = *outside::Defaults::makeUnshared("com.zantic.LumoraBookmarksSyncAgent", home);
        // The move has to stay the last use of the account: the coordinator above is given the
        // same pointer, and after this line the parameter is empty.
        configuration.accountStore = std::move(account);
    }
};

// A signed-in device's controller, served on the sync agent's service (in a folder of its own),
// and a connection to it that knows the whole exported interface.
struct ServedController {
    // The members are built in the order they are declared, and that order matters: the service
    // folder and the device need the home's path, and the controller needs the device's
    // configuration. Destruction goes the other way, so the home is the last to go, after
    // everything that keeps files in it.
    outside::testing::TemporaryDirectory home;
    outside::testing::LocalServiceDirectory services{home.path() / "ipc"};
    SettingsDevice device{home.path(), std::make_shared<SignedIn>()};
    std::shared_ptr<LumoraSyncController> controller = LumoraSyncController::make(device.configuration);
    // Stays null when the controller could not start listening. The constructor cannot assert, so
    // each test checks this pointer before it relies on the service.
    outside::ipc::Listener::Ptr listener;
    std::shared_ptr<outside::ipc::Connection> connection;

    ServedController() {
        auto started = controller->startListening();
        if (started.ok()) listener = *started;
        connection = outside::ipc::Connection::makeForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName);
        // The connection handling's interface is used rather than the sync agent protocol's,
        // because the tests also send the tab group calls over this connection.
        connection->setRemoteObjectInterface(LumoraSyncControllerConnectionHandling::interface());
        connection->resume();
    }
    // The client side closes before the listener, and both close before the members are destroyed,
    // so neither is still active when the controller and the service folder go away.
    ~ServedController() {
        connection->invalidate();
        if (listener) listener->invalidate();
    }
};

// What the service registers with the launch agent, as the agent receives it: when the service
// is made and after each account change, the topics enabled while sync is on and ignored
// otherwise, never an empty record. The topic list is the cloud tabs container's and the
// settings container's; the service adds the bookmarks container's, whose engines it runs.
TEST(CorvanePushTopicsTest, TheLaunchAgentReceivesTheTopicsEnabledOrIgnored) {
    using outside::Value;
    outside::testing::TemporaryDirectory home;
    outside::testing::LocalServiceDirectory services(home.path() / "ipc");
    // Plays the launch agent: it accepts each connection and notes what it is sent. The list is
    // filled by the IPC handler and read by the test, so the handler, count() and the final
    // comparison take the mutex.
    struct FakeAgent : outside::ipc::ListenerDelegate {
        std::mutex mutex;
        std::vector<Value> registrations;
        bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& c) override {
            c->setExportedInterface(KRTLumoraLaunchAgentProtocol::interface());
            auto table = std::make_shared<outside::ipc::MethodTable>();
            table->on(KRTLumoraLaunchAgentProtocol::registerSyncServiceWithInfo, [this](outside::ipc::Invocation& i) {
                std::lock_guard lock(mutex);
                // A call without arguments is noted as a null value. It still counts as a
                // registration, and then fails the comparison below instead of reading past the
                // end of the arguments.
                registrations.push_back(i.arguments.empty() ? Value() : i.arguments[0]);
            });
            c->setExportedObject(table);
            // The interface and the method table are set before the connection is resumed, so the
            // first message already finds its handler.
            c->resume();
            return true;
        }
        std::size_t count() {
            std::lock_guard lock(mutex);
            return registrations.size();
        }
    };
    auto agent = std::make_shared<FakeAgent>();
    auto listener = outside::ipc::Listener::startForService("com.zantic.test.FakeLaunchAgent", agent);
    ASSERT_TRUE(listener.ok());
    struct SwitchedAccount : LumoraAccountStore {
        // Atomic because the test flips it while the service may be reading the account on another
        // thread.
        std::atomic<bool> bookmarksEnabled{true};
        std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override {
            return LumoraZanticAccount{outside::Data{7}, outside::Data{8}, bookmarksEnabled};
        }
    };
    auto account = std::make_shared<SwitchedAccount>();
    SettingsDevice device(home.path(), account);
    // Held in a variable of its own because the expected third topic is read from this very
    // container further down.
    auto bookmarks = QSContainer::make(KRTCloudBookmarkContainerIdentifier, device.transport, device.options);
    auto configuration = device.configuration;
    configuration.bookmarksContainer = bookmarks;
    configuration.vimbleExtensionsDatabaseController = std::make_shared<KRTVimbleExtensionsDatabaseController>(home.path() / "VimbleExtensions");
    // Has to match the name the fake agent listens under. With another name the registrations
    // would go elsewhere and the waits below would run out.
    configuration.launchAgentServiceName = "com.zantic.test.FakeLaunchAgent";
    auto made = Corvane::make(std::move(configuration));
    ASSERT_TRUE(made.ok());
    auto corvane = *made;
    const auto topics = corvane->_pushTopics();
    // Two, not three: the bookmarks container's topic is not in this list, although the
    // configuration has that container. It appears as the third entry of what is actually sent.
    ASSERT_EQ(topics.size(), 2u);
    // A reverse search that starts at position 0 can match at position 0 alone, so this is a test
    // for the prefix.
    for (const auto& topic : topics) EXPECT_EQ(topic.rfind("com.zantic.nimbra-container.", 0), 0u) << topic;
    EXPECT_EQ(topics[0], std::string("com.zantic.nimbra-container.") + KRTCloudTabMorwenContainerIdentifier);
    EXPECT_EQ(topics[1], std::string("com.zantic.nimbra-container.") + KRTCloudSettingContainerIdentifier);
    // The registration travels over IPC, so it may arrive after make() has returned. The main
    // queue runs until the agent has counted it.
    ASSERT_TRUE(runMainUntil([&] { return agent->count() >= 1; })) << "nothing registered when the service was made";
    // Arrays compare in order, so this fixes the sequence as well as the contents: cloud tabs,
    // settings, then bookmarks.
    const Value sent(Value::Array{Value(topics[0]), Value(topics[1]), Value(bookmarks->pushTopic())});
    // Sync turned off for the account: the next account change registers the same topics as
    // ignored.
    account->bookmarksEnabled = false;
    // The switch is flipped before the change is announced. The service is expected to read the
    // account again while handling the call, and the other order could let it see the old value.
    corvane->userAccountDidChange(static_cast<std::int64_t>(LumoraAccountChangeType::Modified));
    ASSERT_TRUE(runMainUntil([&] { return agent->count() >= 2; })) << "nothing registered after the account change";
    {
        std::lock_guard lock(agent->mutex);
        // The whole dictionary is compared. A record that carried both the enabled and the ignored
        // key, or an additional one, would fail even with the right topics in it.
        EXPECT_EQ(agent->registrations[0], Value(Value::Dictionary{{KRTLaunchAgentEnabledTopicsKey, sent}}));
        EXPECT_EQ(agent->registrations[1], Value(Value::Dictionary{{KRTLaunchAgentIgnoredTopicsKey, sent}}));
    }
    (*listener)->invalidate();
}

// Tries the path check with a real picture, a file outside the folder and a link leading from one
// to the other, so refusals are tested against files that exist and could be opened.
TEST(LumoraSyncControllerConnectionsTest, BackgroundImagesOnlyFromTheBrowsersDataFolder) {
    const auto folder = QNLumoraDirectoryPath() / "BackgroundImages";
    // The folder is the program's own home's: it goes when the test ends, so the test runs again
    // in the same process (and leaves nothing to the tests after it).
    struct RemovedAtEnd {
        fs::path path;
        // The form with an error code is used because an exception leaving a destructor would end
        // the program. Removal does not follow links, so link.png goes and its target is left
        // alone.
        ~RemovedAtEnd() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removed{folder};
    fs::create_directories(folder);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the file is opened below.
    std::ofstream(folder / "image.png") << "picture";
    outside::testing::TemporaryDirectory elsewhere;
    std::ofstream(elsewhere / "secret.txt") << "not yours";
    fs::create_symlink(elsewhere / "secret.txt", folder / "link.png");

    struct Case {
        std::string url;
        bool accepted;
    };
    // The check goes by where a path ends up, not by how it is spelled. For example,
    // BackgroundImages/../BackgroundImages/image.png lands inside the folder again and is
    // accepted, while BackgroundImages/../../x starts with the same folder but climbs out of it. A
    // file URL and a plain absolute path to the same picture are both accepted.
    const Case cases[] = {
        {"file://" + (folder / "image.png").string(), true},
        {(folder / "image.png").string(), true},
        {(folder / ".." / "BackgroundImages" / "image.png").string(), true},
        {(elsewhere / "secret.txt").string(), false},
        {(folder / ".." / ".." / "x").string(), false},
        {(folder / "link.png").string(), false},  // a link out of the folder
        {folder.string(), false},                 // not a regular file
        {"relative/image.png", false},
        {"", false},
        {"https://example.com/image.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A null result is the refusal, whatever its reason, so the cases do not tell a path
        // outside the folder from one that is not a regular file.
        EXPECT_EQ(LumoraSyncControllerConnections::openBackgroundImage(c.url) != nullptr, c.accepted);
    }
}

// The deletion of the browser's container data empties the container folder only: the password
// manager's files beside it, and whatever links inside point to, stay.
TEST(LumoraContainerDataDeletionTest, ClearsTheContainerAndNothingBesideItOrBehindALink) {
    outside::testing::TemporaryDirectory data;
    const auto container = data / "BrowserContainer";
    // Two levels deep, so that emptying the container has to descend into folders that are not
    // empty themselves.
    fs::create_directories(container / "Backups" / "deeper");
    std::ofstream(container / "Bookmarks.db") << "bookmarks";
    std::ofstream(container / "Backups" / "deeper" / "Backup.db") << "backup";
    fs::create_directories(data / "vaultring");
    std::ofstream(data / "vaultring" / "items.db") << "the password manager's";
    std::ofstream(data / "PerSitePreferences.db") << "beside the container";
    // Three kinds of link are planted: to a file, to a folder, and to a folder from one level
    // down. A deletion that followed the last one would miss no check, since all three lead into
    // the same vaultring folder, whose file is looked for afterwards.
    fs::create_symlink(data / "vaultring" / "items.db", container / "file-link");
    fs::create_directory_symlink(data / "vaultring", container / "folder-link");
    fs::create_directory_symlink(data / "vaultring", container / "Backups" / "nested-link");
    // An empty folder this service may not list still goes: removing it needs only the
    // container's permission.
    fs::create_directory(container / "Unlisted");
    fs::permissions(container / "Unlisted", fs::perms::none);

    // The result is an error when there is one, so false means success. The same call on a link
    // further down has to give a true value.
    EXPECT_FALSE(lumora_container_data::deleteContainerData(container));
    // The folder itself has to survive with nothing in it: the contents are deleted, not the
    // container.
    EXPECT_TRUE(fs::is_directory(container));
    EXPECT_TRUE(fs::is_empty(container));
    for (auto kept : {"vaultring/items.db", "PerSitePreferences.db"}) EXPECT_TRUE(fs::exists(data / kept)) << kept;

    // A container that is not there has nothing to delete; one that is a link is refused.
    EXPECT_FALSE(lumora_container_data::deleteContainerData(data / "Missing"));
    // This plain removal works because the container is empty by now. With files left in it the
    // call would throw, and the test would end here.
    fs::remove(container);
    fs::create_directory_symlink(data / "vaultring", container);
    auto refused = lumora_container_data::deleteContainerData(container);
    ASSERT_TRUE(refused);
    // Refusing has to come before deleting: the container is now a link to this file's folder, so
    // clearing it first and reporting the error later would have taken the file.
    EXPECT_TRUE(fs::exists(data / "vaultring" / "items.db"));
}

// The test tool's migration counts as a running migration: a bookmark sync asked for meanwhile
// does not start. The migration coordinator's run ends on the runner's answer, and the reply
// follows.
namespace tool_operations_tests {

// Each sync is counted and finished at once with no error, so a sync that starts by mistake leaves
// a trace in the counter without holding up the main queue.
struct CountingEngine : IdleBookmarkEngine {
    int syncs = 0;
    void beginSyncing(const QSOperationGroup&, const QSOperationGroup&, SyncCompletion completion) override {
        ++syncs;
        completion(0, std::nullopt);
    }
    // The same number the migration test below expects from the coordinator once its run is over.
    std::int64_t localMigrationState() override { return 3; }
};

// The controller's answers to its tool operations and its bookmark side, around a bookmark sync
// device's store and `engine`; sync counts as disabled and nothing is told.
struct ToolOperations final : LumoraBookmarkToolOperations, LumoraBookmarkSyncTriggers, std::enable_shared_from_this<ToolOperations> {
    std::shared_ptr<CloudBookmarkStore> store;
    // Left empty in the last of these tests, where its absence alone has to make each tool
    // operation answer with an error although the store is there.
    std::optional<KRTBookmarkDBAccess> accessor;
    std::shared_ptr<CloudBookmarksMigrationCoordinator> coordinator;
    std::shared_ptr<CloudBookmarkSyncEngine> engine;
    std::shared_ptr<CloudBookmarkStore> bookmarkStore() override { return store; }
    std::optional<KRTBookmarkDBAccess> databaseAccessor() override { return accessor; }
    std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinator() override { return coordinator; }
    // Both bases know this method, and this override joins them: what the tool operations set is
    // what isMigrating() on the sync side reports. The base has to be named in the call, since
    // without it the method would call itself forever.
    void setMigratingForTestTool(bool migrating) override { LumoraBookmarkSyncTriggers::setMigratingForTestTool(migrating); }
    // Works because the tests create this object with make_shared. For an object that no shared
    // pointer owns, the weak pointer would be empty.
    std::weak_ptr<LumoraBookmarkToolOperations> weakBookmarkToolOperations() override { return weak_from_this(); }
    std::shared_ptr<CloudBookmarkSyncEngine> bookmarkSyncCoordinator() override { return engine; }
    std::shared_ptr<CloudVimbleExtensionSyncCoordinating> vimbleExtensionSyncEngine() override { return nullptr; }
    bool isVimbleExtensionsFeatureEnabled() override { return false; }
    outside::ipc::ActivityScheduler& activityScheduler() override { return activitySchedulerKeptUntilExit(); }
    outside::dispatch::QueuePtr activityCheckInQueue() override { return lumora_activityCheckInQueue(); }
    bool isSyncEnabled() override { return false; }
    std::shared_ptr<outside::Defaults> browserDefaults() override { return nullptr; }
    std::shared_ptr<outside::Defaults> standardDefaults() override { return nullptr; }
    void registerBookmarksDatabaseSubscription(QSOperationConfiguration::QualityOfService) override {}
    void didReceiveUnsyncedVaultringSkyledgerError() override {}
    void postSyncAgentNotification(const std::string&, outside::Value::Dictionary) override {}
    std::weak_ptr<DetectedSyncProblems> weakDetectedSyncProblems() override { return {}; }
    std::weak_ptr<LumoraBookmarkSyncTriggers> weakBookmarkSyncTriggers() override { return weak_from_this(); }
};

// Tells when the migration run takes the database lock.
class WatchedRunDatabase : public bookmark_sync_testing::ForwardingDatabase {
public:
    using ForwardingDatabase::ForwardingDatabase;
    // Runs at most once, on the thread that asks for the lock, and may stay empty.
    std::function<void()> onRunBegun;
    bool lockForClient(const std::string& client) override {
        // The hook is taken out before it is called, so a second lock by the same client, even one
        // made from within the hook, does not run it again. It runs before the lock is requested,
        // and locks by other clients pass straight through.
        if (client == "Sync migration coordinator" && onRunBegun) std::exchange(onRunBegun, nullptr)();
        return inner_->lockForClient(client);
    }
};

TEST(LumoraBookmarkToolOperationsTest, TheTestToolsMigrationHoldsOffSyncsUntilItEnds) {
    outside::testing::TemporaryDirectory home;
    auto server = outside::nimbra::NimbraServer::make(*outside::nimbra::openSQLiteStorage((home / "records.db").string()));
    // Filled in by the factory passed to the device below. The test and the device then hold the
    // same database object, which is how the hook can be set from here.
    std::shared_ptr<WatchedRunDatabase> database;
    bookmark_sync_testing::SyncDevice a(server, "alice", "A", home.path(), nullptr,
                                        [&](auto arbiter) { return database = std::make_shared<WatchedRunDatabase>(arbiter); });
    auto engine = std::make_shared<CountingEngine>();
    auto operations = std::make_shared<ToolOperations>();
    operations->engine = engine;
    // Another name for the same pointer, not a second object. It marks the places that use the
    // object as the sync side rather than as the tool's operations.
    auto& triggers = operations;
    operations->store = a.coordinator()->bookmarkStore();
    operations->accessor = a.accessor();
    // Built on the device's own store and database, so the run goes through the watched database
    // and its lock sets off the hook.
    operations->coordinator = CloudBookmarksMigrationCoordinator::make(
        a.coordinator()->bookmarkStore(), a.coordinator()->databaseCoordinator()->databaseAccessor(),
        CloudBookmarkSyncMigrationCoordinator::make(a.coordinator()->bookmarkStore(), a.coordinator()->databaseCoordinator(), a.accounts()));

    // The second flag keeps the test honest: if the hook were never called, the expectations
    // inside it would not run, and a sync count of 0 would prove nothing.
    bool replied = false, runBegun = false;
    // The hook puts the sync request in the middle of the migration, a moment the test could not
    // hit from outside. It borrows local variables by reference, which is sound because the run
    // below ends before they do.
    database->onRunBegun = [&] {
        runBegun = true;
        EXPECT_TRUE(triggers->isMigrating());
        // A forced sync skips the network wait, so it would start at once on the main queue.
        triggers->forceBookmarkSync();
    };
    runMainUntilFinished([&](std::function<void()> finished) {
        // The callback is captured by copy, unlike the rest: it is a parameter of the enclosing
        // function, which may have returned by the time the reply comes. The same pattern is used
        // in the other main queue runs here.
        operations->migrateToSkyledgerWithCompletionHandler([&, finished](std::optional<outside::Error> error) {
            // The text after the expectation is evaluated only when it fails, and in that case an
            // error is present, so reading it is fine.
            EXPECT_FALSE(error) << error->debugDescription();
            replied = true;
            finished();
        });
    });
    EXPECT_TRUE(runBegun);
    EXPECT_TRUE(replied);
    // Starts at a value that differs from the expected 3, so a read that did not happen cannot
    // pass for a finished migration.
    std::int64_t state = -1;
    runMainUntilFinished([&](std::function<void()> finished) {
        state = operations->coordinator->migrationState();
        finished();
    });
    EXPECT_EQ(state, 3);
    // Counted after another main queue run has followed the reply, which gives a sync queued
    // behind the migration the chance to show up.
    EXPECT_EQ(engine->syncs, 0) << "no sync while the test tool migrates";
    EXPECT_FALSE(triggers->isMigrating());
}

// The test tool's reset reaches the engine's migration coordinator: the migrated device is
// back to not migrated, its bookmarks kept. Unlike the test tool's migration, it is not a
// running migration.
TEST(LumoraBookmarkToolOperationsTest, TheResetToTheOlderSyncPutsTheDeviceBeforeItsMigration) {
    outside::testing::TemporaryDirectory home;
    auto server = outside::nimbra::NimbraServer::make(*outside::nimbra::openSQLiteStorage((home / "records.db").string()));
    bookmark_sync_testing::SyncDevice a(server, "alice", "A", home.path());
    // The device has to be migrated first: the sync two lines down succeeds on a migrated device,
    // while the one at the end of the test shows the answer for a device that is not.
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(a.addBookmark("", "Kept"));
    ASSERT_EQ(a.sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
    auto operations = std::make_shared<ToolOperations>();
    // Here the device's real engine is used in place of the counting one, because the reset has to
    // reach the state that the device's next sync reads.
    operations->engine = a.coordinator();
    auto& triggers = operations;
    operations->store = a.coordinator()->bookmarkStore();
    operations->accessor = a.accessor();
    // Taken from the engine instead of being made anew, so the reset and the sync that follows
    // share one migration coordinator.
    operations->coordinator = a.coordinator()->migrationCoordinator();

    // Starts out holding an error, so a reply that never stored its answer would fail below.
    // Success replaces it with an empty value.
    std::optional<outside::Error> error = outside::Error("unanswered", 0);
    // Empty means the probe has not run. Comparing with false further down therefore fails both
    // for a running migration and for a probe that was never reached.
    std::optional<bool> migratingWhileResetting;
    runMainUntilFinished([&](std::function<void()> finished) {
        operations->resetToDAVDatabaseWithCompletionHandler([&, finished](std::optional<outside::Error> answer) {
            error = std::move(answer);
            finished();
        });
        // Runs on the main queue right after the reset began there, before its answer.
        outside::dispatch::Queue::main()->async([&] { migratingWhileResetting = triggers->isMigrating(); });
    });
    EXPECT_FALSE(error) << error->debugDescription();
    EXPECT_EQ(migratingWhileResetting, false);
    // Reads the state from the database itself: 0 stands there after the reset.
    a.edit([](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) { EXPECT_EQ(access.localSkyledgerMigrationState(db), 0); });
    EXPECT_EQ(a.titles(), std::vector<std::string>{"Kept"});
    // The state is not just rewritten but acted on: the same device that synced with success above
    // is now asked to migrate first.
    EXPECT_EQ(a.sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));
}

// A service with a bookmark store but no database accessor has no assistant to hand the test
// tool's operations to: each answers "sync unavailable" (8), as without a bookmark engine, and
// the migration is never marked running.
TEST(LumoraBookmarkToolOperationsTest, WithoutADatabaseAccessorTheTestToolIsAnsweredUnavailable) {
    using Ops = LumoraBookmarkToolOperations;
    outside::testing::TemporaryDirectory home;
    auto server = outside::nimbra::NimbraServer::make(*outside::nimbra::openSQLiteStorage((home / "records.db").string()));
    bookmark_sync_testing::SyncDevice a(server, "alice", "A", home.path());
    auto operations = std::make_shared<ToolOperations>();
    // Only the store is set. The accessor, the migration coordinator and the engine keep their
    // empty defaults.
    operations->store = a.coordinator()->bookmarkStore();
    // What the connection answers when the service runs no bookmark engine.
    const auto unavailable = lumora_errors::errorWithCloudBookmarksCode(8);
    struct Case {
        const char* name;
        // The operations differ in name and arguments, so each is wrapped in a function with one
        // shape: the object to call and the reply to hand it.
        std::function<void(Ops&, Ops::ErrorReply)> call;
    };
    const Case cases[] = {
        {"reset", [](Ops& ops, Ops::ErrorReply r) { ops.resetToDAVDatabaseWithCompletionHandler(r); }},
        {"clear", [](Ops& ops, Ops::ErrorReply r) { ops.clearLocalDataIncludingMigrationState(true, r); }},
        {"server IDs", [](Ops& ops, Ops::ErrorReply r) { ops.generateDAVServerIDsForExistingBookmarksWithCompletionHandler(r); }},
        {"migrate", [](Ops& ops, Ops::ErrorReply r) { ops.migrateToSkyledgerWithCompletionHandler(r); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<outside::Error> error;
        // A counter rather than a flag, so that a second reply arriving during the run would be
        // noticed.
        int replies = 0;
        runMainUntilFinished([&](std::function<void()> finished) {
            c.call(*operations, [&, finished](std::optional<outside::Error> answer) {
                error = std::move(answer);
                ++replies;
                finished();
            });
        });
        EXPECT_EQ(replies, 1);
        ASSERT_TRUE(error);
        // Domain and code decide whether it is the expected error; the wording of its description
        // is free to differ.
        EXPECT_TRUE(error->is(unavailable.domain, unavailable.code)) << error->debugDescription();
        // Matters most for the migrate case: a mark set before the missing accessor was noticed,
        // and not taken back, would hold off bookmark syncs from then on.
        EXPECT_FALSE(operations->isMigrating());
    }
}

// Compares the server's records with one device's database through the debugger's listing. Device
// B's later changes produce the three situations: a record A has unchanged, one A lacks, and one A
// holds in an older state.
TEST(CloudBookmarkDebuggerDateListingTest, MarksRecordsAgainstTheLocalDatabase) {
    outside::testing::TemporaryDirectory home;
    auto storage = outside::nimbra::openSQLiteStorage((home / "records.db").string());
    ASSERT_TRUE(storage);
    auto server = outside::nimbra::NimbraServer::make(*storage);
    bookmark_sync_testing::SyncDevice a(server, "alice", "A", home.path());
    bookmark_sync_testing::SyncDevice b(server, "alice", "B", home.path());
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(b.migrate());
    ASSERT_TRUE(a.addBookmark("", "Kept"));
    ASSERT_TRUE(a.addBookmark("", "Renamed"));
    // Both devices have to agree first; otherwise "Kept" could be marked as differing and
    // "Renamed" might not exist on B to be renamed.
    ASSERT_TRUE(bookmark_sync_testing::syncUntilConverged({&a, &b}));
    a.sync();  // takes in what B's last sync saved
    // B's changes reach the server; A has not synced them.
    ASSERT_TRUE(b.addBookmark("", "Added"));
    ASSERT_TRUE(b.rename("Renamed", "Renamed there"));
    // From here the server is ahead of A. No sync of A may follow before the listing, since it
    // would level the differences the marks are meant to show.
    b.sync();

    std::vector<QSRecord> records;
    std::vector<QSRecordID> deleted;
    // The fetch is given no change token, so it starts from the beginning and also delivers
    // records A already knows. With A's latest token the "Kept" record would be left out.
    runMainUntilFinished([&](std::function<void()> finished) {
        a.coordinator()->bookmarkStore()->fetchBookmarksRecordChangesSinceServerChangeToken(
            std::nullopt, std::nullopt, [&](const QSRecord& record) { records.push_back(record); },
            [&](const QSRecordID& id) { deleted.push_back(id); },
            [finished](auto, auto, std::optional<outside::Error> error) {
                EXPECT_FALSE(error);
                outside::dispatch::Queue::main()->async(finished);
            });
    });
    // The listing is written to a file descriptor, not returned, so the helper provides one and
    // gives back the text that was written to it.
    const std::string listing =
        bookmark_sync_testing::textWrittenTo([&](int fd) {
            CloudBookmarkDebugger(a.coordinator()->bookmarkStore(), a.accessor(), home.path(), -1).printOrderedRecords(records, deleted, fd);
        });
    // Cuts out the whole line that holds a title. The comma in the search text matters: "title:
    // Renamed," does not match the line for "Renamed there". An unknown title gives an empty
    // string, whose first 11 characters are simply empty, so the comparison fails without an
    // exception.
    auto lineWith = [&](const std::string& title) {
        const auto at = listing.find("title: " + title + ",");
        if (at == std::string::npos) return std::string();
        // On the first line there is no newline before the title: the search gives the largest
        // size value, and adding 1 wraps it to 0, the start of the text.
        const auto start = listing.rfind('\n', at) + 1;
        return listing.substr(start, listing.find('\n', at) - start);
    };
    // The 11 characters are four columns of marks followed by "(B) (L)". The marks are blank for a
    // record both sides agree on, "+ / " for one missing here, and an asterisk in the third column
    // for one whose local copy is older.
    EXPECT_EQ(lineWith("Kept").substr(0, 11), "    (B) (L)") << listing;
    EXPECT_EQ(lineWith("Added").substr(0, 11), "+ / (B) (L)") << "missing here\n" << listing;
    EXPECT_EQ(lineWith("Renamed there").substr(0, 11), "  * (B) (L)") << "the local record is older\n" << listing;
    // A title that was not found would have the largest position and pass this comparison as the
    // later one, but the checks above have already established that both lines exist.
    EXPECT_LT(listing.find("title: Kept,"), listing.find("title: Added,")) << "by modification date";
}

}  // namespace tool_operations_tests

// A caller waiting on a sensitive call hears back even when the service will not serve it
// (here no controller is left to check the call against): with the missing-entitlement error
// where the reply carries an error, else with null.
TEST(LumoraSyncControllerConnectionsTest, RefusedSensitiveCallsStillReply) {
    using outside::Value;
    outside::testing::TemporaryDirectory home;
    outside::testing::LocalServiceDirectory services(home.path() / "ipc");
    // The controller's methods, served for a controller that is gone.
    struct Served : outside::ipc::ListenerDelegate {
        std::shared_ptr<outside::ipc::MethodTable> methods = LumoraSyncControllerConnections::controllerMethods({});
        bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
            connection->setExportedInterface(LumoraSyncControllerConnectionHandling::interface());
            connection->setExportedObject(methods);
            connection->resume();
            return true;
        }
    };
    auto served = std::make_shared<Served>();
    // The delegate is registered under the sync agent's own name, so the connection below reaches
    // it just as it would reach the real service. The local service directory keeps that name
    // within this test.
    auto listener = outside::ipc::Listener::startForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName, served);
    ASSERT_TRUE(listener.ok());
    auto connection = outside::ipc::Connection::makeForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName);
    connection->setRemoteObjectInterface(KRTLumoraBookmarksSyncAgentProtocol::interface());
    connection->resume();
    // The dump call takes a descriptor as its last argument, so a real file is opened for it. The
    // call is then refused although its arguments are complete, not because one is missing.
    const int dumpFile = ::open((home.path() / "dump.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(dumpFile, 0);
    const Value descriptor(Value::Descriptor(std::make_shared<const outside::OwnedFd>(dumpFile)));
    struct Case {
        const char* selector;
        Value::Array arguments;
        // Tells the two kinds of reply apart: true where the first value has to be an error, false
        // where it has to be null.
        bool answersAnError;
    };
    const Case cases[] = {
        {KRTLumoraBookmarksSyncAgentProtocol::deleteBackgroundImageFromSkyledgerWithCompletionHandler, {}, true},
        {KRTLumoraBookmarksSyncAgentProtocol::dumpSkyledgerDataPrintByDates,
         {Value(false), Value(false), Value(true), Value(false), Value(false), descriptor}, false},
        {KRTLumoraBookmarksSyncAgentProtocol::collectDiagnosticsData, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // Three outcomes stay distinct: no value at all means no reply came, a null value means a
        // reply without content, and anything else is the content itself.
        std::optional<Value> answer;
        // The call returns after the reply or the error handler has run, which is why the answer
        // can be captured by reference and read on the next line.
        connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(c.selector, c.arguments, [&](Value::Array reply) { answer = reply.empty() ? Value() : reply[0]; });
        ASSERT_TRUE(answer) << "the caller was left waiting";
        if (!c.answersAnError) {
            EXPECT_TRUE(answer->isNull());
            continue;
        }
        auto error = answer->asError();
        ASSERT_TRUE(error);
        // Domain and code together identify the missing-entitlement error. The code alone would
        // not, since another domain may use 1 for something else.
        EXPECT_EQ(error->domain, KRTCloudBookmarksErrorDomain);
        EXPECT_EQ(error->code, 1);
    }
    connection->invalidate();
    (*listener)->invalidate();
}

// Both sync-down calls reply once the settings sync they start is under way: per-site settings
// come down with the settings zone, so the per-site call starts the same sync.
TEST(LumoraSyncControllerConnectionsTest, TheSyncDownCallsReplyOnceTheirSyncHasBegun) {
    ServedController served;
    ASSERT_TRUE(served.controller && served.listener);
    served.controller->setDeviceToDeviceEncryptionEnabled(true);
    auto& connection = served.connection;
    // The sync has no direct signal to the outside, so its start and end are recognised by the
    // lines it logs. Capturing begins before the first call, or the starting line could be missed.
    CapturedLogs logs;
    auto lineWith = [&](const std::string& text) {
        for (const auto& line : logs.lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    };
    for (const char* selector : {KRTLumoraBookmarksSyncAgentProtocol::syncDownLumoraSettingsSyncWithCompletion,
                                 KRTLumoraBookmarksSyncAgentProtocol::syncDownLumoraPerSiteSettingsSyncWithCompletion}) {
        SCOPED_TRACE(selector);
        // Without this, the first call's starting line would still be there and would satisfy the
        // check for the second call.
        logs.clear();
        bool replied = false, started = false;
        std::optional<outside::Error> failure;
        runMainUntilFinished([&](std::function<void()> finished) {
            connection
                ->remoteObjectProxyWithErrorHandler([&, finished](const outside::Error& e) {
                    // A failed call also ends the run, so the test goes on to report the failure
                    // instead of waiting for a reply that will not come.
                    failure = e;
                    finished();
                })
                .call(selector, {}, [&, finished](outside::Value::Array) {
                    replied = true;
                    // Looked up within the reply, because that moment is what is being tested.
                    // Checked after the run, the line could have been logged later than the reply
                    // and the order would go unnoticed.
                    started = lineWith("*** Starting Cloud settings sync for trigger: Account Added");
                    finished();
                });
        });
        EXPECT_FALSE(failure) << failure->debugDescription();
        EXPECT_TRUE(replied);
        EXPECT_TRUE(started) << "the reply came before the sync began";
        // The next call's sync would be dropped while this one runs.
        EXPECT_TRUE(runMainUntil([&] { return lineWith("*** Cloud settings sync f"); }));
    }
}

// The tab group manager's entitlement question is answered by the controller's check of the
// call in hand: a connection's call passes, the service's own call (no connection) is refused
// with the controller's text, once.
TEST(LumoraSyncControllerConnectionsTest, TheTabGroupManagerAsksTheControllerForTheCallersEntitlement) {
    ServedController served;
    ASSERT_TRUE(served.controller && served.listener);
    auto& controller = served.controller;
    auto& connection = served.connection;
    auto tabCollection = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    // Puts the tab database in the test's temporary home, so nothing is read from or written to
    // the default location.
    tabCollection.setDatabasePathOverride(served.home.path() / "TabCollection-1.db");
    controller->makeTabGroupSyncManager(
        tabCollection, QSContainer::make(KRTCloudTabMorwenContainerIdentifier, served.device.transport, served.device.options), {}, {});
    ASSERT_TRUE(controller->tabGroupSyncManager());
    // The 0 stands where the log names the caller: the refused call comes through no connection,
    // so there is no calling process to name.
    const std::string denied = "CloudBookmarks: Connection to bookmarks sync agent by 0 was denied: Missing entitlement";
    struct Case {
        const char* name;
        bool throughTheConnection;
    };
    for (const Case& c : {Case{"a connection's call", true}, Case{"the service's own call", false}}) {
        SCOPED_TRACE(c.name);
        CapturedLogs logs;
        std::optional<outside::Error> error;
        runMainUntilFinished([&](std::function<void()> finished) {
            // Calls the manager directly, inside the service, so no connection's call is in hand
            // when the controller is asked about the entitlement.
            if (!c.throughTheConnection) {
                return controller->tabGroupSyncManager()->beginSharingTabGroupWithUUID("G", [&, finished](auto, std::optional<outside::Error> e) {
                    error = std::move(e);
                    finished();
                });
            }
            connection
                ->remoteObjectProxyWithErrorHandler([&, finished](const outside::Error& e) {
                    ADD_FAILURE() << e.debugDescription();
                    finished();
                })
                .call(QNTabGroupSyncAgentProtocol::beginSharingTabGroupWithUUID, {outside::Value("G")}, [&, finished](outside::Value::Array reply) {
                    // The reply's second value is the error. The length is checked first, so a
                    // shorter reply leaves the error empty and fails the assertion below.
                    if (reply.size() > 1 && reply[1].asError()) error = *reply[1].asError();
                    finished();
                });
        });
        // Both cases have to end in an error, since the device has no group "G". What differs is
        // the kind of error, which the next check looks at.
        ASSERT_TRUE(error) << "sharing a tab group the device lacks succeeded";
        // Compares two truth values. For the connection's call the code is another one and the
        // right side is false, so both are false; for the service's own call both are true.
        EXPECT_EQ(error->code == CloudTabGroupSyncManager::kErrorMissingEntitlement, !c.throughTheConnection) << error->debugDescription();
        EXPECT_EQ(logs.count(denied), c.throughTheConnection ? 0u : 1u);
    }
}

// Without a tab group manager the controller forwards the tab group calls nowhere: nothing
// answers them, and a caller waiting for a reply hears from the connection that the service did
// not reply.
TEST(LumoraSyncControllerConnectionsTest, WithoutATabGroupManagerTheTabGroupCallsAreNotAnswered) {
    ServedController served;
    ASSERT_TRUE(served.controller && served.listener);
    ASSERT_FALSE(served.controller->tabGroupSyncManager());
    bool replied = false;
    std::optional<outside::Error> failure;
    // The proxy is synchronous, so exactly what the waiting caller hears has been recorded when
    // the statement ends: a reply sets the flag, and the connection's own error fills the failure.
    served.connection->synchronousRemoteObjectProxyWithErrorHandler([&](const outside::Error& e) { failure = e; })
        .call(QNTabGroupSyncAgentProtocol::beginSharingTabGroupWithUUID, {outside::Value("G")}, [&](outside::Value::Array) { replied = true; });
    EXPECT_FALSE(replied) << "the service answered for a manager it does not have";
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->localizedDescription(), "The service did not reply") << failure->debugDescription();
}

// The entitlement counts only as a true boolean or a non-zero number.
TEST(LumoraSyncControllerConnectionsTest, OnlyATrueOrNonZeroEntitlementValueCounts) {
    using outside::Value;
    struct Case {
        const char* name;
        std::optional<Value> value;
        bool entitled;
    };
    // Type counts as well as value: the text "true" and an array holding true are refused, while
    // -7 and 0.5 pass for being numbers other than zero. The shifted value is 9223372036854775808,
    // one more than a signed 64-bit integer can hold, so reading numbers as signed only would get
    // it wrong.
    const Case cases[] = {
        {"true", Value(true), true},
        {"one", Value(std::int64_t{1}), true},
        {"a negative number", Value(std::int64_t{-7}), true},
        {"a number past the signed range", Value(std::uint64_t{1} << 63), true},
        {"a fraction", Value(0.5), true},
        {"false", Value(false), false},
        {"zero", Value(std::int64_t{0}), false},
        {"the text true", Value("true"), false},
        {"an array", Value(Value::Array{Value(true)}), false},
        {"absent", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Another entitlement is present and true in each case, so a check that accepted any true
        // value, without looking at the name, would fail the refused cases.
        Value::Dictionary values{{"some.other.entitlement", Value(true)}};
        // For the absent case the key is left out altogether, which is different from storing a
        // null value under it.
        if (c.value) values.emplace(KRTLumoraBookmarksSyncAgentProtocol::entitlement, *c.value);
        EXPECT_EQ(LumoraSyncControllerConnections::hasEntitlement(outside::ipc::Entitlements(values)), c.entitled);
    }
}

// Only the service's own listener's connections are served: one that reaches the same delegate
// through another listener is closed before any call of it is handled.
TEST(LumoraSyncControllerConnectionsTest, ConnectionsThroughAnotherListenerAreRefused) {
    ServedController served;
    ASSERT_TRUE(served.listener);
    const std::string otherName = "com.zantic.LumoraBookmarksSyncAgent.Other";
    // The second listener is given the very same controller as its delegate. The two cases then
    // differ in the listener alone, and the refusal cannot come from a different handler.
    auto other = outside::ipc::Listener::startForService(otherName, served.controller);
    ASSERT_TRUE(other.ok());

    struct Case {
        std::string service;
        bool served;
    };
    for (const Case& c : {Case{KRTLumoraBookmarksSyncAgentProtocol::serviceName, true}, Case{otherName, false}}) {
        SCOPED_TRACE(c.service);
        auto connection = outside::ipc::Connection::makeForService(c.service);
        connection->setRemoteObjectInterface(KRTLumoraBookmarksSyncAgentProtocol::interface());
        connection->resume();
        // Two flags rather than one, so that the refused caller is shown to hear an error and not
        // merely to lack a reply.
        bool replied = false, failed = false;
        connection->synchronousRemoteObjectProxyWithErrorHandler([&](const outside::Error&) { failed = true; })
            .call(KRTLumoraBookmarksSyncAgentProtocol::collectDiagnosticsData, {},
                  [&](outside::Value::Array) { replied = true; });
        // Exactly one flag is set in each case: through the service's own name the call is replied
        // to, through the other name the error handler runs instead.
        EXPECT_EQ(replied, c.served);
        EXPECT_EQ(failed, !c.served);
        connection->invalidate();
    }
    (*other)->invalidate();
}
