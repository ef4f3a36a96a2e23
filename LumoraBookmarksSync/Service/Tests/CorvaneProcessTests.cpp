// Two devices of one account, each a `Corvane` process with its own home, against one
// `nimbrad-test` process on 127.0.0.1 (SQLite storage, then PostgreSQL): a setting, a per-site
// setting and a bookmark that the browser saves on device A reach device B through a push hint
// and a change fetch, served by the confined services to an entitled caller only. Every process the test starts is stopped by the test,
// also when it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "LumoraBookmarksSync/CloudTabs/CloudTabAndExtensionOperations.h"
#include "LumoraBookmarksSync/Service/Corvane.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Folioset/TabCollection/QNTabGroupSyncAgentProtocol.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProxy.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"
#include "Outside/Testing/ServiceProcesses.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"
#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"
#include "Outside/Velloway/SyncSupport/KRTFeedbackKeys.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"

using outside::Value;
namespace fs = std::filesystem;

namespace corvane_process_tests {

using outside::nimbra::InjectedFault;
using outside::nimbra::testing::programPath;

// A child process; stopped (and reaped) when the object goes.
class Child {
public:
    // `environment` entries are added to the test's own; standard input gets `input`, standard
    // output is kept for firstLine().
    Child(const std::string& program, const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
          const std::string& input = "") {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (const auto& [key, value] : environment) setenv(key.c_str(), value.c_str(), 1);
            auto path = programPath(program).string();
            std::vector<std::string> copy = arguments;
            std::vector<char*> argv{path.data()};
            for (auto& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        out_ = out[0];
        if (!input.empty()) (void)!write(in[1], input.data(), input.size());
        close(in[1]);
    }
    ~Child() {
        if (out_ >= 0) close(out_);
        if (pid_ > 0) outside::testing::killAndWaitForProcess(pid_);
    }
    std::string firstLine() {
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }
    // What the child wrote to its standard output and no one has read yet, without waiting.
    std::string pendingOutput() {
        std::string text;
        const int flags = fcntl(out_, F_GETFL);
        fcntl(out_, F_SETFL, flags | O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        fcntl(out_, F_SETFL, flags);
        return text;
    }
    pid_t pid() const { return pid_; }
    int wait() {
        int status = 0;
        if (waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Waits for `condition` over changes in `directories` (inotify), up to `limit`.
bool waitForChange(std::initializer_list<fs::path> directories, const std::function<bool()>& condition, std::chrono::seconds limit) {
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    for (const auto& directory : directories) inotify_add_watch(fd, directory.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool met = condition();
    while (!met) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0) {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
        }
        met = condition();
    }
    close(fd);
    return met;
}

bool waitForChange(const fs::path& directory, const std::function<bool()>& condition, std::chrono::seconds limit) {
    return waitForChange({directory}, condition, limit);
}

struct DeviceHome {
    fs::path root;
    std::map<std::string, std::string> environment() const {
        return {{"HOME", (root / "home").string()},          {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_DATA_HOME", (root / "data").string()}, {"XDG_CACHE_HOME", (root / "cache").string()},
                {"XDG_STATE_HOME", (root / "state").string()}, {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                {"LUMORA_IPC_DIR", (root / "ipc").string()}};
    }
    fs::path defaultsDirectory() const { return root / "config" / "lumora" / "defaults"; }
    fs::path containerFolder() const { return root / "data" / "lumora" / "BrowserContainer"; }
    fs::path bookmarksDatabase() const { return containerFolder() / "Bookmarks.db"; }
    // The local migration state of the bookmark database (3 once the device is in the zone).
    std::int64_t bookmarkMigrationState() const {
        const KRTBookmarkDBAccess accessor(bookmarksDatabase());
        auto db = accessor.createDatabaseWithoutLock();
        if (!fs::exists(bookmarksDatabase()) || !accessor.openDatabase(db)) return -1;
        const auto state = accessor.localSkyledgerMigrationState(db);
        accessor.closeDatabase(db, false);
        return state;
    }
    // The URLs of the bookmarks at the top of the tree.
    std::vector<std::string> topLevelBookmarkURLs() const {
        const KRTBookmarkDBAccess accessor(bookmarksDatabase());
        auto db = accessor.createDatabaseWithoutLock();
        std::vector<std::string> urls;
        if (!fs::exists(bookmarksDatabase()) || !accessor.openDatabase(db)) return urls;
        for (auto id : accessor.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db).value_or(std::vector<std::int64_t>{})) {
            auto url = accessor.copyValueForKey("URL", accessor.copyItemWithLocalID(id, db));
            if (url.asString()) urls.push_back(*url.asString());
        }
        accessor.closeDatabase(db, false);
        return urls;
    }
    // Adds a bookmark at the top of the tree as the browser would, in one saved transaction.
    bool addBookmark(const std::string& title, const std::string& url) const {
        const KRTBookmarkDBAccess accessor(bookmarksDatabase());
        auto db = accessor.createDatabase();
        if (!accessor.openDatabase(db)) return false;
        auto item = accessor.createBookmark(0, BookmarksRootID, -1, db);
        const bool made = item && accessor.setValue(Value(title), "Title", item) && accessor.setValue(Value(url), "URL", item);
        return accessor.closeDatabase(db, made) && made;
    }
    // The generated extensions' store of the device, as the browser opens it.
    fs::path vimbleExtensionsDirectory() const { return root / "data" / "Lumora" / "VimbleExtensions"; }
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> vimbleExtensions() const {
        return std::make_shared<KRTVimbleExtensionsDatabaseController>(vimbleExtensionsDirectory());
    }
    fs::path perSitePreferencesDatabase() const { return root / "data" / "lumora" / "PerSitePreferences.db"; }
    // The page zoom of `domain` in the device's per-site preferences.
    std::optional<double> zoom(const std::string& domain) const {
        auto store = KRTPerSitePreferencesSQLiteStore::open(perSitePreferencesDatabase());
        if (!store.ok()) return std::nullopt;
        std::promise<std::optional<Value>> value;
        (*store)->getPreferenceValue(KRTPerSitePreferenceNamePageZoomHalvoOS, domain, [&](std::optional<Value> v) { value.set_value(std::move(v)); });
        auto v = value.get_future().get();
        return v ? v->asDouble() : std::nullopt;
    }
    // Sets the page zoom of `domain` as the browser does before it tells its sync service.
    bool setZoom(const std::string& domain, double zoom) const {
        auto store = KRTPerSitePreferencesSQLiteStore::open(perSitePreferencesDatabase());
        if (!store.ok()) return false;
        std::promise<bool> done;
        (*store)->setPreferenceValue(KRTPerSitePreferenceNamePageZoomHalvoOS, domain, Value(zoom), [&](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    }
    std::optional<Value> setting(const std::string& key) const {
        auto defaults = outside::Defaults::makeUnshared("com.zantic.Lumora", defaultsDirectory());
        return defaults.ok() ? (*defaults)->objectForKey(key) : std::nullopt;
    }
};

class CorvaneProcessTest : public ::testing::TestWithParam<std::string> {
protected:
    outside::testing::TemporaryDirectory dir;
    std::string storage;

    void SetUp() override {
        auto description = outside::nimbra::testing::freshStorage(GetParam(), dir.path());
        if (!description) {
            GTEST_SKIP() << GetParam() << " storage cannot run here: "
                         << outside::nimbra::testing::PostgresCluster::shared().unavailableReason();
        }
        storage = *description;
    }

    DeviceHome makeHome(const std::string& name, const std::string& serverURL) {
        DeviceHome home{dir / name};
        for (auto sub : {"home", "config/lumora/defaults", "data/lumora/BrowserContainer", "cache", "state", "runtime", "ipc"}) {
            fs::create_directories(home.root / sub);
        }
        for (auto sub : {"runtime", "ipc"}) fs::permissions(home.root / sub, fs::perms::owner_all);
        std::ofstream(home.root / "config" / "lumora" / "SyncService.json") << "{\"server\": \"" << serverURL << "\", \"account\": \"alice\"}";
        // The service syncs the account signed in with the account service.
        EXPECT_TRUE(outside::vendoraccounts::VendorAccountStore(home.root / "data" / "lumora" / "vendor-accounts")
                        .setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alice-0001", std::nullopt, "alice@example.com"}));
        return home;
    }
    void TearDown() override {
        // The devices' services go first, then whatever a launch agent started again meanwhile.
        for (auto& device : devices) device.reset();
        for (auto& agent : agents) agent.reset();
        for (const auto& home : homes) {
            if (!home.root.empty()) outside::testing::stopListenersIn(home.root / "ipc");
        }
        unsetenv("LUMORA_IPC_DIR");
    }

    // Two devices of "alice" against one test server, each with its launch agent (which holds
    // the device's push connection and tells the service of the account) and its sync service:
    // each device is up once its service listens and its first settings sync stored a change
    // token.
    std::unique_ptr<Child> server;
    std::uint16_t port = 0;
    DeviceHome homes[2];
    std::unique_ptr<Child> agents[2];
    std::unique_ptr<Child> devices[2];
    void startServerAndDevices() {
        std::string tokens[2];
        for (int i = 0; i < 2; ++i) {
            Child add("nimbrad-test", {"add-device", "--storage", storage, "--account", "alice", "--device", i ? "B" : "A"});
            tokens[i] = add.firstLine();
            ASSERT_EQ(add.wait(), 0);
            ASSERT_FALSE(tokens[i].empty());
        }
        server = std::make_unique<Child>("nimbrad-test", std::vector<std::string>{"serve", "--storage", storage});
        const auto line = server->firstLine();
        ASSERT_EQ(line.rfind("nimbrad listening on 127.0.0.1:", 0), 0u) << line;
        port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
        const std::string url = "http://127.0.0.1:" + std::to_string(port);
        for (int i = 0; i < 2; ++i) {
            homes[i] = makeHome(i ? "B" : "A", url);
            // The device's token, kept by each program in its own secure items.
            for (auto program : {"Corvane", "LumoraLaunchAgent"}) {
                Child set(program, {"set-device-token"}, homes[i].environment(), tokens[i] + "\n");
                ASSERT_EQ(set.wait(), 0) << program;
            }
        }
        // The launch agents run from the start of the session, before any sync service.
        for (int i = 0; i < 2; ++i) {
            agents[i] = std::make_unique<Child>("LumoraLaunchAgent", std::vector<std::string>{}, homes[i].environment());
            const auto socket = homes[i].root / "ipc" / KRTLumoraLaunchAgentProtocol::serviceName;
            ASSERT_TRUE(waitForChange(homes[i].root / "ipc", [&] { return fs::exists(socket); }, std::chrono::seconds(10)));
        }
        for (int i = 0; i < 2; ++i) devices[i] = std::make_unique<Child>("Corvane", std::vector<std::string>{}, homes[i].environment());
        // Each service hears of the account from its launch agent when it registers its push
        // topics, and its engines sync for it. The first settings sync of an account only resets
        // the settings sync data, so the browser then asks for its settings until they came.
        for (const DeviceHome& home : homes) {
            ASSERT_TRUE(waitForChange(home.root / "ipc", [&] { return fs::exists(home.root / "ipc" / KRTLumoraBookmarksSyncAgentProtocol::serviceName); },
                                      std::chrono::seconds(10)));
            auto browser = connect(home);
            bool synced = false;
            for (int attempt = 0; attempt < 6 && !synced; ++attempt) {
                browser->remoteObjectProxy().call(KRTLumoraBookmarksSyncAgentProtocol::syncDownLumoraSettingsSyncWithCompletion, {},
                                                  [](Value::Array) {});
                synced = waitForChange(home.defaultsDirectory(), [&] { return home.setting("customizationSyncServerToken").has_value(); },
                                       std::chrono::seconds(5));
            }
            ASSERT_TRUE(synced) << home.root;
            browser->invalidate();
        }
    }

    // A connection to `home`'s sync service, as the browser of that device makes it. The
    // service's socket is found on the first call, so one is made here, while the environment
    // names this device's folder.
    static std::shared_ptr<outside::ipc::Connection> connect(const DeviceHome& home) {
        setenv("LUMORA_IPC_DIR", (home.root / "ipc").c_str(), 1);
        auto connection = outside::ipc::Connection::makeForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName);
        connection->setRemoteObjectInterface(KRTLumoraBookmarksSyncAgentProtocol::interface());
        connection->resume();
        connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(KRTLumoraBookmarksSyncAgentProtocol::getCloudSettingsContainerMorwenState, {}, [](Value::Array) {});
        return connection;
    }
    // Calls `selector` with one dictionary and waits for its reply; false when none came.
    static bool callWithDictionary(outside::ipc::Connection& connection, const char* selector, Value::Dictionary argument) {
        bool replied = false;
        connection.synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(selector, {Value(std::move(argument))}, [&](Value::Array) { replied = true; });
        return replied;
    }
};

TEST_P(CorvaneProcessTest, SettingsAndBookmarksSavedOnOneDeviceReachTheOtherThroughAPush) {
    // Each service says once that it takes connections (heard only over a session bus).
    std::mutex launchesMutex;
    std::condition_variable launchesChanged;
    int launches = 0;
    auto& notifications = outside::ipc::SystemNotificationCenter::shared();
    const auto launchObserver = notifications.addObserver(
        KRTLumoraBookmarksSyncAgentDidFinishLaunchingNotificationName, outside::dispatch::Queue::makeSerial("test.launches"),
        [&](const std::string&) {
            std::lock_guard lock(launchesMutex);
            ++launches;
            launchesChanged.notify_all();
        });
    ASSERT_NO_FATAL_FAILURE(startServerAndDevices());
    if (notifications.isSystemWide()) {
        std::unique_lock lock(launchesMutex);
        EXPECT_TRUE(launchesChanged.wait_for(lock, std::chrono::seconds(10), [&] { return launches >= 2; }));
        EXPECT_EQ(launches, 2);
    }
    notifications.removeObserver(launchObserver);
    DeviceHome& a = homes[0];
    DeviceHome& b = homes[1];
    Child& deviceA = *devices[0];
    Child& deviceB = *devices[1];
    // Both services run confined (the sandbox is what sets no-new-privileges), and A still
    // refuses a program without the entitlement: the IPC test peer, whose manifest holds
    // another one, is closed out without a word.
    for (const Child* device : {&deviceA, &deviceB}) {
        std::ifstream status("/proc/" + std::to_string(device->pid()) + "/status");
        std::string line;
        bool confined = false;
        while (std::getline(status, line)) confined = confined || line == "NoNewPrivs:\t1";
        EXPECT_TRUE(confined) << "Corvane " << device->pid() << " runs without its sandbox";
    }
    {
        Child refused("IPCTestPeer", {"expect-closed", (a.root / "ipc" / KRTLumoraBookmarksSyncAgentProtocol::serviceName).string()});
        EXPECT_EQ(refused.wait(), 0) << "a caller without the entitlement was not closed out";
    }

    // The browser on A saves its home page through A's sync service.
    auto connection = connect(a);
    auto call = [&](const char* selector, Value::Dictionary argument) { return callWithDictionary(*connection, selector, std::move(argument)); };
    // A per-site setting and the home page, saved together: B's service gathers the hints of
    // one burst (5 s) into one check of the changed zones and one fetch.
    ASSERT_TRUE(call(KRTLumoraBookmarksSyncAgentProtocol::saveCloudPerSiteSettingWithDictionaryRepresentation,
                     {{KRTCloudPerSiteSettingName, Value(KRTPerSitePreferenceNamePageZoomHalvoOS)},
                      {KRTCloudPerSiteSettingDomain, Value("example.com")},
                      {KRTCloudPerSiteSettingValue, Value(1.25)}}));
    // The first hint may come before B's push poll is registered: a later save brings it.
    bool arrived = false;
    for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
        const std::string page = "https://start.example/" + std::to_string(attempt);
        ASSERT_TRUE(call(KRTLumoraBookmarksSyncAgentProtocol::saveCloudSettingWithDictionaryRepresentation,
                         {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value(page)}}));
        arrived = waitForChange(b.defaultsDirectory(), [&] { return b.setting("HomePage") == Value(page); }, std::chrono::seconds(15));
    }
    EXPECT_TRUE(arrived);
    auto zoomOnB = [&] { return b.zoom("example.com"); };
    EXPECT_TRUE(waitForChange(b.root / "data" / "lumora", [&] { return zoomOnB() == 1.25; }, std::chrono::seconds(10)));

    // Another local client of A's launch agent (this test, as its manifest names it) hears of
    // the settings A's service saves, and its own notice goes to the service, not back to it.
    {
        const std::string settingsTopic = std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudSettingContainerIdentifier;
        struct LocalClient : outside::ipc::ListenerDelegate {
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<std::string> topics;
            bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& c) override {
                c->setExportedInterface(KRTCorvaneProtocol::interface());
                auto table = std::make_shared<outside::ipc::MethodTable>();
                table->on(KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic, [this](outside::ipc::Invocation& i) {
                    std::lock_guard lock(mutex);
                    topics.push_back(i.arguments.empty() || !i.arguments[0].asString() ? "" : *i.arguments[0].asString());
                    changed.notify_all();
                });
                c->setExportedObject(table);
                c->resume();
                return true;
            }
            bool waitFor(std::size_t count) {
                std::unique_lock lock(mutex);
                return changed.wait_for(lock, std::chrono::seconds(15), [&] { return topics.size() >= count; });
            }
        };
        auto client = std::make_shared<LocalClient>();
        setenv("LUMORA_IPC_DIR", (a.root / "ipc").c_str(), 1);
        auto listener = outside::ipc::Listener::startForService("com.zantic.test.LaunchAgentClient", client);
        ASSERT_TRUE(listener.ok()) << listener.error().debugDescription();
        auto agent = outside::ipc::Connection::makeForService(KRTLumoraLaunchAgentProtocol::serviceName);
        agent->setRemoteObjectInterface(KRTLumoraLaunchAgentProtocol::interface());
        agent->resume();
        agent->remoteObjectProxy().call(KRTLumoraLaunchAgentProtocol::registerSyncServiceWithInfo,
                                        {Value(Value::Dictionary{{KRTLaunchAgentEnabledTopicsKey, Value(Value::Array{Value(settingsTopic)})}})});
        ASSERT_TRUE(call(KRTLumoraBookmarksSyncAgentProtocol::saveCloudSettingWithDictionaryRepresentation,
                         {{KRTCloudSettingRecordName, Value("ShowStatusBar")}, {KRTCloudSettingValue, Value(true)}}));
        ASSERT_TRUE(client->waitFor(1)) << "the service's save did not reach the other local client";
        // This client's own notice reaches A's service (which checks the settings container
        // again); had the agent sent it back, it would come before the next one.
        agent->remoteObjectProxy().call(KRTLumoraLaunchAgentProtocol::syncOtherClientsWithPushTopic, {Value(settingsTopic)});
        ASSERT_TRUE(call(KRTLumoraBookmarksSyncAgentProtocol::saveCloudSettingWithDictionaryRepresentation,
                         {{KRTCloudSettingRecordName, Value("ShowStatusBar")}, {KRTCloudSettingValue, Value(false)}}));
        ASSERT_TRUE(client->waitFor(2));
        {
            std::lock_guard lock(client->mutex);
            EXPECT_EQ(client->topics, (std::vector<std::string>{settingsTopic, settingsTopic}));
        }
        // The registration goes again, so that the agent does not start this client later.
        agent->remoteObjectProxy().call(KRTLumoraLaunchAgentProtocol::registerSyncServiceWithInfo,
                                        {Value(Value::Dictionary{{KRTLaunchAgentIgnoredTopicsKey, Value(Value::Array{Value(settingsTopic)})}})});
        agent->invalidate();
        (*listener)->invalidate();
    }

    // A report from the browser becomes one anonymous record in the report container's public
    // database; the reply comes once the upload ended.
    ASSERT_TRUE(call(KRTLumoraBookmarksSyncAgentProtocol::syncErasquillFeedbackUp,
                     {{KRTErasquillFeedbackURLKey, Value("https://example.com/")}, {KRTErasquillFeedbackIssueCategoryKey, Value(std::int64_t{1})}}));
    {
        // Read straight from the server's storage; the transaction ends before the next calls,
        // which would otherwise wait for its lock.
        auto records = outside::nimbra::openStorage(storage);
        ASSERT_TRUE(records.ok()) << records.error().debugDescription();
        auto txn = (*records)->begin();
        ASSERT_TRUE(txn.ok()) << txn.error().debugDescription();
        auto owner = (*txn)->accountByName("__publicDatabase__");
        ASSERT_TRUE(owner.ok() && owner->has_value());
        auto reports = (*txn)->recordsChangedSince(KRTErasquillFeedbackContainerIdentifier, (*owner)->id, "_defaultZone", 0, 10);
        ASSERT_TRUE(reports.ok());
        ASSERT_EQ(reports->size(), 1u);
        EXPECT_NE((*reports)[0].body.find("CannotEraseItems"), std::string::npos);
    }

    // The cloud tab engine saves this device (with no open tabs) through the record server.
    Value::Array answer;
    connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call(KRTLumoraBookmarksSyncAgentProtocol::saveTabsForCurrentDevice, {Value(Value::Dictionary{{"DeviceName", Value("Laptop")}}), Value("D")},
              [&](Value::Array reply) { answer = std::move(reply); });
    ASSERT_EQ(answer.size(), 1u);
    auto error = answer[0].asError();
    EXPECT_FALSE(error) << error->debugDescription();
    // The extension states that A saves come back from the record server through A's engine,
    // which keeps its cache in the service's data folder.
    answer = {};
    const Value::Dictionary extensionStates{
        {"com.example.reader", Value(Value::Dictionary{{"DisplayName", Value("Reader")},
                                                       {"Profiles", Value(Value::Dictionary{{"DefaultProfile", Value(Value::Dictionary{{"Enabled", Value(true)}})}})}})}};
    connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call(KRTLumoraBookmarksSyncAgentProtocol::saveExtensionStates,
              {Value(extensionStates), Value(Value::Dictionary{{"DeviceUUIDString", Value("DEV-A")}, {"DeviceName", Value("A")}})},
              [&](Value::Array reply) { answer = std::move(reply); });
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].isNull()) << answer[0].debugDescription();
    answer = {};
    connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call(KRTLumoraBookmarksSyncAgentProtocol::getCloudExtensionStates, {}, [&](Value::Array reply) { answer = std::move(reply); });
    ASSERT_EQ(answer.size(), 3u);
    ASSERT_TRUE(answer[0].asDictionary()) << answer[2].debugDescription();
    EXPECT_EQ(answer[0].asDictionary()->count("com.example.reader"), 1u);
    ASSERT_TRUE(answer[1].asArray());
    EXPECT_EQ(answer[1].asArray()->size(), 1u);
    EXPECT_TRUE(fs::exists(a.root / "data" / "lumora" / "SyncService" / "CloudExtensions.db"));
    // The record server keeps encrypted fields for every account.
    answer = {};
    connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call(KRTLumoraBookmarksSyncAgentProtocol::getCloudSettingsContainerMorwenState, {}, [&](Value::Array reply) { answer = std::move(reply); });
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], Value(true));
    // The browser's agent proxy reaches the same service: the container is encrypted, and the
    // extension state engine answers its calls (one after the other, each waited for, so no
    // reply outlives what it fills).
    {
        EXPECT_EQ(KRTLumoraBookmarksSyncAgentProxy::cloudExtensionsWereUpdatedOnServerNotificationName,
                  KRTLumoraBookmarksSyncAgentCloudExtensionsWereUpdatedOnServerNotificationName)
            << "the browser listens for the name the service posts";
        KRTLumoraBookmarksSyncAgentProxy agentProxy;
        std::promise<std::optional<bool>> encrypted;
        agentProxy.getCloudSettingsContainerMorwenStateWithCompletionHandler([&](std::optional<bool> e) { encrypted.set_value(e); });
        EXPECT_EQ(encrypted.get_future().get(), true);
        std::promise<std::optional<outside::Error>> saved;
        agentProxy.saveExtensionDeviceWithDictionaryRepresentation({{"DeviceUUIDString", Value("A")}},
                                                                   [&](std::optional<outside::Error> e) { saved.set_value(e); });
        const auto savedError = saved.get_future().get();
        EXPECT_FALSE(savedError) << savedError->debugDescription();
        std::promise<std::optional<outside::Error>> fetched;
        agentProxy.getCloudExtensionStatesWithCompletionHandler([&](Value::Dictionary, Value::Array, std::optional<outside::Error> e) { fetched.set_value(e); });
        const auto fetchedError = fetched.get_future().get();
        EXPECT_FALSE(fetchedError) << fetchedError->debugDescription();
    }
    // The focus filters' tab groups come from the local tab collection, here still empty.
    answer = {Value("unset")};
    connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call(KRTLumoraBookmarksSyncAgentProtocol::fetchTabGroupEntities, {}, [&](Value::Array reply) { answer = std::move(reply); });
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_TRUE(answer[0].asArray());
    EXPECT_TRUE(answer[0].asArray()->empty());

    // Bookmarks: each device joins the bookmarks zone at start. A bookmark the browser adds on
    // A, followed by its notice to A's service, is saved by A's sync and reaches B's database
    // through B's push and change fetch.
    for (const DeviceHome* home : {&a, &b}) {
        ASSERT_TRUE(waitForChange(home->containerFolder(), [&] { return home->bookmarkMigrationState() == 3; }, std::chrono::seconds(30)))
            << home->root << " did not join the bookmarks zone";
    }
    // A notice that comes while a sync runs is dropped (the next change brings it): a later
    // bookmark is added when the first did not arrive.
    bool bookmarkArrived = false;
    for (int attempt = 0; attempt < 3 && !bookmarkArrived; ++attempt) {
        const std::string url = "https://bookmarked.example/" + std::to_string(attempt);
        ASSERT_TRUE(a.addBookmark("Bookmarked " + std::to_string(attempt), url));
        connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(KRTLumoraBookmarksSyncAgentProtocol::userDidUpdateBookmarkDatabase, {});
        bookmarkArrived = waitForChange(b.containerFolder(), [&] {
            auto urls = b.topLevelBookmarkURLs();
            return std::find(urls.begin(), urls.end(), url) != urls.end();
        }, std::chrono::seconds(15));
    }
    EXPECT_TRUE(bookmarkArrived) << "the bookmark added on A did not reach B";
    // A generated extension the browser saves on A, followed by its notice to A's service,
    // reaches B's store with its folder (both services write the store inside their sandbox).
    {
        const fs::path folder = a.vimbleExtensionsDirectory() / "Teal-7e7e";
        fs::create_directories(folder);
        std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Teal"})";
        auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{1}, outside::Date{1}, "Teal", "d", "u",
                                                              "star", KRTVimbleExtension::Color::teal, "make it teal", folder / "");
        std::promise<void> added;
        a.vimbleExtensions()->addExtension(extension, [&added] { added.set_value(); });
        added.get_future().get();
        connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(KRTLumoraBookmarksSyncAgentProtocol::userDidUpdateVimbleExtensionsDatabase, {});
        EXPECT_TRUE(waitForChange(b.vimbleExtensionsDirectory(), [&] {
            auto all = b.vimbleExtensions()->extensions();
            return all.size() == 1 && all[0]->id() == extension->id() && fs::is_regular_file(b.vimbleExtensionsDirectory() / "Teal-7e7e" / "manifest.json");
        }, std::chrono::seconds(20))) << "the generated extension saved on A did not reach B";
    }
    // The service ran the upgrade steps of its first start.
    {
        auto cloudBookmarks = outside::Defaults::makeUnshared("com.zantic.Lumora.CloudBookmarks", a.defaultsDirectory());
        ASSERT_TRUE(cloudBookmarks.ok());
        EXPECT_TRUE((*cloudBookmarks)->objectForKey("NewestLaunchedLumoraBookmarksSyncAgentVersion").has_value());
        EXPECT_TRUE((*cloudBookmarks)->objectForKey("NewestLaunchedLumoraSyncControllerOSVersion").has_value());
    }

    // The diagnostics, the dump into a file the caller opened, the test tool and the deletion
    // of the browser's container data.
    auto ask = [&](const char* selector, Value::Array arguments) {
        Value::Array reply{Value("unset")};
        connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(selector, std::move(arguments), [&](Value::Array r) { reply = std::move(r); });
        return reply;
    };
    answer = ask(KRTLumoraBookmarksSyncAgentProtocol::collectDiagnosticsData, {});
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_TRUE(answer[0].asString());
    EXPECT_NE(answer[0].asString()->find("foldersOfInterest"), std::string::npos);
    EXPECT_EQ(answer[0].asString()->find("bookmarked.example"), std::string::npos) << "URLs stay out of the report";
    // The dump's text goes to the service's own standard output; a file the caller passes is
    // used only for the property-list document, so without writing to file it stays empty.
    (void)deviceA.pendingOutput();
    const auto dumpPath = dir / "dump.txt";
    const int dumpFile = ::open(dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(dumpFile, 0);
    // The tree listing of the live records (print by dates, live only, tree, property list, to file).
    answer = ask(KRTLumoraBookmarksSyncAgentProtocol::dumpSkyledgerDataPrintByDates,
                 {Value(false), Value(true), Value(true), Value(false), Value(false),
                  Value(Value::Descriptor(std::make_shared<const outside::OwnedFd>(dumpFile)))});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].isNull());
    EXPECT_EQ(fs::file_size(dumpPath), 0u) << "the caller's file is the document's only";
    const std::string tree = deviceA.pendingOutput();
    EXPECT_NE(tree.find("- ROOT (Bookmarks:"), std::string::npos) << tree;
    EXPECT_NE(tree.find("url: 'https://bookmarked.example/"), std::string::npos) << tree;
    // By dates, with no file: the synced bookmark is there on both sides, with the record the
    // server holds.
    answer = ask(KRTLumoraBookmarksSyncAgentProtocol::dumpSkyledgerDataPrintByDates,
                 {Value(true), Value(false), Value(false), Value(false), Value(false), Value()});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].isNull());
    {
        const std::string dates = deviceA.pendingOutput();
        EXPECT_NE(dates.find("    Local State: ' ' match remote state"), std::string::npos) << dates;
        EXPECT_NE(dates.find("\n    (B) (L) ("), std::string::npos) << dates;
        EXPECT_EQ(dates.find("+ / (B)"), std::string::npos) << "nothing is missing locally\n" << dates;
        EXPECT_NE(dates.find("\nTombstones:\n"), std::string::npos);
        // Both databases are read, as for the tree, and the counts follow the listing.
        EXPECT_NE(dates.find("Did fetch from database <QSDatabase: Shared>"), std::string::npos) << dates;
        EXPECT_GT(dates.find("\nDid finish fetching records:\n"), dates.find("\nTombstones:\n")) << dates;
    }
    // The whole zone as a property list, read back with the property-list reader.
    const auto plistPath = dir / "dump.plist";
    const int plistFile = ::open(plistPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(plistFile, 0);
    answer = ask(KRTLumoraBookmarksSyncAgentProtocol::dumpSkyledgerDataPrintByDates,
                 {Value(false), Value(false), Value(false), Value(true), Value(true),
                  Value(Value::Descriptor(std::make_shared<const outside::OwnedFd>(plistFile)))});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].isNull());
    {
        std::ifstream plistIn(plistPath, std::ifstream::binary);
        const std::string bytes((std::istreambuf_iterator<char>(plistIn)), std::istreambuf_iterator<char>());
        auto document = outside::plist::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(document.ok()) << bytes;
        ASSERT_TRUE(document->isDictionary());
        EXPECT_TRUE(document->asDictionary()->contains("RecordsByZones"));
        EXPECT_NE(bytes.find("bookmarked.example"), std::string::npos) << "the synced bookmark is in the document";
    }
    answer = ask(KRTLumoraBookmarksSyncAgentProtocol::resetToDAVDatabase, {});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].isNull()) << "the reset to the older sync's state";
    answer = ask(KRTLumoraBookmarksSyncAgentProtocol::generateDAVServerIDsForExistingBookmarks, {});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].isNull());
    answer = ask(KRTLumoraBookmarksSyncAgentProtocol::deleteLumoraContainerData, {});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].isNull());
    EXPECT_TRUE(a.topLevelBookmarkURLs().empty());
    EXPECT_FALSE(fs::is_empty(a.root / "data" / "lumora" / "vaultring")) << "the password manager's data stays";
    EXPECT_TRUE(fs::exists(a.root / "data" / "lumora" / "PerSitePreferences.db"));
    connection->invalidate();
}

// Both devices change one site's zoom, A first: B's save of the same record meets A's (14), and
// the change whose generation orders higher (by the device identifiers of this launch) stays on
// both; when that is A's, B gives way (its later save would win if the server's copy were simply
// overwritten). Then each server failure
// the settings engine handles, injected once through the test server's switch, still lets A's
// settings reach B: a busy server's retry-after, expired database and zone change tokens, new
// identities to take on, a zone the server lost, a batch too large for one request, and a
// conflict inside an atomic batch (the server fails the other records with 22). A per-site
// record the server no longer has (11) is dropped on the device; a cloud tab save that meets
// "not authenticated" (9) is reported, not repeated, and one that meets shared identities to
// update (112) gets the tab zone made anew.
TEST_P(CorvaneProcessTest, ConflictsMergeByGenerationAndInjectedServerFailuresAreOvercome) {
    ASSERT_NO_FATAL_FAILURE(startServerAndDevices());
    DeviceHome& a = homes[0];
    DeviceHome& b = homes[1];
    auto toA = connect(a);
    auto toB = connect(b);
    // Calls that reply only after a success are not waited for: the other device shows the outcome.
    auto send = [](outside::ipc::Connection& connection, const char* selector, Value::Array arguments) {
        connection.remoteObjectProxy().call(selector, std::move(arguments), [](Value::Array) {});
    };
    auto saveOnA = [&](const std::string& key, const std::string& value) {
        send(*toA, KRTLumoraBookmarksSyncAgentProtocol::saveCloudSettingWithDictionaryRepresentation,
             {Value(Value::Dictionary{{KRTCloudSettingRecordName, Value(key)}, {KRTCloudSettingValue, Value(value)}})});
    };
    auto onB = [&](const std::string& key, const std::string& value) {
        return waitForChange(b.defaultsDirectory(), [&] { return b.setting(key) == Value(value); }, std::chrono::seconds(30));
    };
    // The first hint may come before B's push poll is registered: a later save brings it.
    bool polling = false;
    for (int attempt = 0; attempt < 3 && !polling; ++attempt) {
        saveOnA("HomePage", "https://start.example/" + std::to_string(attempt));
        polling = waitForChange(b.defaultsDirectory(), [&] { return b.setting("HomePage") == Value("https://start.example/" + std::to_string(attempt)); },
                                std::chrono::seconds(15));
    }
    ASSERT_TRUE(polling);

    // Two changes of one generation: the one whose device identifier orders higher wins. Each
    // launch takes a new identifier, so either may; both devices end with the same.
    const std::string site = "conflict.example";
    ASSERT_TRUE(a.setZoom(site, 1.5));
    ASSERT_TRUE(b.setZoom(site, 0.5));
    const auto tokenA = a.setting("customizationSyncServerToken");
    const auto tokenB = b.setting("customizationSyncServerToken");
    auto zoomSetting = [&](double zoom) {
        return Value::Array{Value(Value::Dictionary{{KRTCloudPerSiteSettingName, Value(KRTPerSitePreferenceNamePageZoomHalvoOS)},
                                                    {KRTCloudPerSiteSettingDomain, Value(site)},
                                                    {KRTCloudPerSiteSettingValue, Value(zoom)}})};
    };
    ASSERT_TRUE(callWithDictionary(*toA, KRTLumoraBookmarksSyncAgentProtocol::saveCloudPerSiteSettingWithDictionaryRepresentation, *zoomSetting(1.5)[0].asDictionary()));
    send(*toB, KRTLumoraBookmarksSyncAgentProtocol::saveCloudPerSiteSettingWithDictionaryRepresentation, zoomSetting(0.5));
    ASSERT_TRUE(waitForChange({a.root / "data" / "lumora", b.root / "data" / "lumora"}, [&] { return a.zoom(site) == b.zoom(site); },
                              std::chrono::seconds(30)))
        << "the devices did not agree on one of the two changes";
    const bool aWins = a.zoom(site) == 1.5;
    const double winning = aWins ? 1.5 : 0.5;
    const DeviceHome& loser = aWins ? b : a;
    const auto loserToken = aWins ? tokenB : tokenA;
    // The push of the winner's save still makes the other device fetch; that fetch ends before
    // the failures below are set up for the next ones.
    EXPECT_TRUE(waitForChange(loser.defaultsDirectory(), [&] { return loser.setting("customizationSyncServerToken") != loserToken; },
                              std::chrono::seconds(30)));
    EXPECT_EQ(a.zoom(site), winning);
    EXPECT_EQ(b.zoom(site), winning);

    // The browser on A changed two settings and asks for everything to be uploaded.
    auto changeTwoSettingsAndUploadAllOnA = [&](const char* newWindow, const char* newTab) {
        auto browserDefaults = outside::Defaults::makeUnshared("com.zantic.Lumora", a.defaultsDirectory());
        ASSERT_TRUE(browserDefaults.ok());
        (*browserDefaults)->setObject(Value(newWindow), "NewWindowBehavior");
        (*browserDefaults)->setObject(Value(newTab), "NewTabBehavior");
        send(*toA, KRTLumoraBookmarksSyncAgentProtocol::syncUpLumoraSettingsSyncWithCompletion, {});
    };
    struct Round {
        const char* what;
        std::vector<InjectedFault> faults;
        std::function<void()> change;
        std::vector<std::pair<std::string, std::string>> expectedOnB;
    };
    const Round rounds[] = {
        {"a busy server's retry-after, expired database and zone change tokens",
         {{"records/modify", 6, 1.0, 1}, {"changes/database", 21, std::nullopt, 1}, {"changes/zone", 21, std::nullopt, 1}},
         [&] { saveOnA("HomePage", "https://start.example/busy"); },
         {{"HomePage", "https://start.example/busy"}}},
        {"identities to take on (the service takes them on and syncs again)", {{"changes/zone", 111, std::nullopt, 1}},
         [&] { saveOnA("HomePage", "https://start.example/identities"); },
         {{"HomePage", "https://start.example/identities"}}},
        {"a zone the server no longer knows", {{"records/modify", 26, std::nullopt, 1}},
         [&] { saveOnA("HomePage", "https://start.example/zone"); },
         {{"HomePage", "https://start.example/zone"}}},
        // The store never splits a batch: this upload fails whole, and the next one carries
        // the settings.
        {"a batch too large for one request",
         {{"records/modify", 27, std::nullopt, 1}},
         [&] { changeTwoSettingsAndUploadAllOnA("Homepage", "EmptyPage"); },
         {}},
        {"a conflict in an atomic batch: its batchmates failed with 22 and are saved with the merged record",
         {{"records/modify", 14, std::nullopt, 1}},
         [&] { changeTwoSettingsAndUploadAllOnA("EmptyPage", "Homepage"); },
         {{"NewWindowBehavior", "EmptyPage"}, {"NewTabBehavior", "Homepage"}}},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        for (const auto& fault : round.faults) ASSERT_TRUE(outside::nimbra::testing::injectFault(port, fault));
        round.change();
        for (const auto& [key, value] : round.expectedOnB) EXPECT_TRUE(onB(key, value)) << key;
        // A round whose change does not reach B ends once its failure was met (30 s at most).
        for (int wait = 0; round.expectedOnB.empty() && wait < 600 && outside::nimbra::testing::pendingFaultCount(port) != 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(outside::nimbra::testing::pendingFaultCount(port), 0) << "a failure was never met";
    }

    // A per-site record the server says it does not have was deleted elsewhere: the device
    // drops its value (the loser holds the zoom record it fetched above).
    {
        SCOPED_TRACE("a per-site record the server no longer has (11)");
        ASSERT_TRUE(loser.setZoom(site, 1.75));
        ASSERT_TRUE(outside::nimbra::testing::injectFault(port, {"records/modify", 11, std::nullopt, 1}));
        ASSERT_TRUE(callWithDictionary(aWins ? *toB : *toA, KRTLumoraBookmarksSyncAgentProtocol::saveCloudPerSiteSettingWithDictionaryRepresentation,
                                       *zoomSetting(1.75)[0].asDictionary()));
        EXPECT_TRUE(waitForChange(loser.root / "data" / "lumora", [&] { return !loser.zoom(site).has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(outside::nimbra::testing::pendingFaultCount(port), 0);
    }

    // Cloud tab saves answer with their error, so each outcome shows in the reply.
    auto saveTabsOnA = [&] {
        Value::Array reply;
        toA->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(KRTLumoraBookmarksSyncAgentProtocol::saveTabsForCurrentDevice, {Value(Value::Dictionary{{"DeviceName", Value("Laptop")}}), Value("D")},
                  [&](Value::Array r) { reply = std::move(r); });
        auto error = reply.size() == 1 ? reply[0].asError() : nullptr;
        return error ? std::optional<std::int64_t>(error->code) : std::nullopt;
    };
    // The epoch of A's cloud tab zone (it changes when the zone is made anew); -1: none.
    auto cloudTabZoneEpoch = [&] {
        auto records = outside::nimbra::openStorage(storage);
        if (!records.ok()) return std::int64_t{-1};
        auto txn = (*records)->begin();
        if (!txn.ok()) return std::int64_t{-1};
        auto owner = (*txn)->accountByName("alice");
        std::int64_t epoch = -1;
        if (!owner.ok() || !owner->has_value()) return epoch;
        for (const char* container : {KRTCloudTabMorwenContainerIdentifier, KRTCloudBookmarkContainerIdentifier}) {
            auto zone = (*txn)->zone(container, (*owner)->id, "CloudTabs");
            if (zone.ok() && zone->has_value() && !(*zone)->deleted) epoch = std::max(epoch, (*zone)->epoch);
        }
        return epoch;
    };
    ASSERT_EQ(saveTabsOnA(), std::nullopt);
    const std::int64_t epochBefore = cloudTabZoneEpoch();
    ASSERT_GE(epochBefore, 0);
    {
        SCOPED_TRACE("not authenticated (9): reported, not repeated, the zone kept");
        ASSERT_TRUE(outside::nimbra::testing::injectFault(port, {"records/modify", 9, std::nullopt, 1}));
        EXPECT_EQ(saveTabsOnA(), std::optional<std::int64_t>(9)) << "a repeat would have met no failure";
        EXPECT_EQ(cloudTabZoneEpoch(), epochBefore);
        EXPECT_EQ(saveTabsOnA(), std::nullopt);
    }
    {
        SCOPED_TRACE("shared identities to update (112): the tab zone is made anew");
        ASSERT_TRUE(outside::nimbra::testing::injectFault(port, {"records/modify", 112, std::nullopt, 1}));
        EXPECT_EQ(saveTabsOnA(), std::optional<std::int64_t>(112));
        EXPECT_EQ(saveTabsOnA(), std::nullopt);
        EXPECT_GT(cloudTabZoneEpoch(), epochBefore);
    }
    EXPECT_EQ(outside::nimbra::testing::pendingFaultCount(port), 0);
}

// The command-line host edits A's bookmarks while both services run: it tells A's service, whose
// sync reaches B's database by B's push and change fetch. Then the account moves to new
// identities on the running server: A's next sync and B's change check meet the refusal (111),
// each service takes the identities on in all its containers and syncs again, so the next edit
// on A reaches B too.
TEST_P(CorvaneProcessTest, BookmarksEditedWithTheCommandLineReachTheOtherDeviceAlsoAfterNewIdentities) {
    ASSERT_NO_FATAL_FAILURE(startServerAndDevices());
    DeviceHome& a = homes[0];
    DeviceHome& b = homes[1];
    for (const DeviceHome* home : {&a, &b}) {
        ASSERT_TRUE(waitForChange(home->containerFolder(), [&] { return home->bookmarkMigrationState() == 3; }, std::chrono::seconds(30)))
            << home->root << " did not join the bookmarks zone";
    }
    // A notice that comes while a sync runs is dropped (the next change brings it): a later
    // bookmark is added when the first did not arrive.
    auto addOnAUntilOnB = [&](const std::string& name, std::chrono::seconds wait) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string url = "https://" + name + ".example/" + std::to_string(attempt);
            Child edit("lumora-bookmarks", {"add-bookmark", "", name + " " + std::to_string(attempt), url}, a.environment());
            if (edit.wait() != 0) {
                ADD_FAILURE() << "lumora-bookmarks add-bookmark failed";
                return false;
            }
            const bool arrived = waitForChange(b.containerFolder(), [&] {
                auto urls = b.topLevelBookmarkURLs();
                return std::find(urls.begin(), urls.end(), url) != urls.end();
            }, wait);
            if (arrived) return true;
        }
        return false;
    };
    EXPECT_TRUE(addOnAUntilOnB("edited", std::chrono::seconds(15))) << "the bookmark edited on A did not reach B";

    Child rotate("nimbrad-test", {"rotate-identities", "--storage", storage, "--account", "alice"});
    ASSERT_EQ(rotate.wait(), 0);
    EXPECT_TRUE(addOnAUntilOnB("identities", std::chrono::seconds(30))) << "the bookmark edited on A after new identities did not reach B";
}

// Tab groups: a tab group and its tab the browser adds to A's tab collection, followed by its
// request to A's service, reach B's tab collection: A's service migrates the collection into the
// tab groups zone (the first run sends it), B hears of the zone by push and migrates too, which
// fetches it. Then the browser shares the tab group through A's connection and gets the share
// back, and B's browser, registered as an observer, is told of the share once B fetched it.
TEST_P(CorvaneProcessTest, TabGroupsAddedOnOneDeviceReachTheOther) {
    ASSERT_NO_FATAL_FAILURE(startServerAndDevices());
    DeviceHome& a = homes[0];
    DeviceHome& b = homes[1];
    // The tab groups shared with the account arrive in the cloud tabs container's shared
    // database, so that is the database the shared subscription is registered on.
    auto sharedSubscriptionContainers = [&] {
        std::set<std::string> containers;
        auto records = outside::nimbra::openStorage(storage);
        if (!records.ok()) return containers;
        auto txn = (*records)->begin();
        if (!txn.ok()) return containers;
        auto owner = (*txn)->accountByName("alice");
        if (!owner.ok() || !owner->has_value()) return containers;
        for (const char* container : {KRTCloudTabMorwenContainerIdentifier, KRTCloudBookmarkContainerIdentifier}) {
            auto rows = (*txn)->subscriptions(container, (*owner)->id);
            if (!rows.ok()) continue;
            for (const auto& row : *rows) {
                if (row.database == "shared" && row.subscriptionID == "CloudTabsSharedDatabaseSubscription") containers.insert(container);
            }
        }
        return containers;
    };
    // A read that fails (the storage busy) finds nothing and is made again.
    const std::set<std::string> expectedShared{KRTCloudTabMorwenContainerIdentifier};
    std::set<std::string> sharedFound;
    for (int polls = 0; polls < 300 && (sharedFound = sharedSubscriptionContainers()) != expectedShared; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(sharedFound, expectedShared);
    auto tabCollection = [](const DeviceHome& home) {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(home.containerFolder() / "TabCollection-1.db");
        return FoliosetTabCollection::initWithConfiguration(configuration);
    };
    std::string workUUID;
    {
        auto tabs = tabCollection(a);
        ASSERT_TRUE(tabs);
        auto work = tabs->createTabGroup("Work", BookmarksRootID);
        ASSERT_TRUE(work);
        workUUID = tabs->accessor().copyUUIDWithItem(work).value_or("");
        auto tab = tabs->accessor().createBookmark(0, work->localID, -1, tabs->database());
        ASSERT_TRUE(tab && tabs->accessor().setValue(Value("Mail"), "Title", tab));
        ASSERT_TRUE(tabCollection(b)) << "B's browser has its (empty) tab collection";
    }
    setenv("LUMORA_IPC_DIR", (a.root / "ipc").c_str(), 1);
    auto connection = outside::ipc::Connection::makeForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName);
    auto both = outside::ipc::Interface::make(KRTLumoraBookmarksSyncAgentProtocol::interface()->name());
    both->adopt(*KRTLumoraBookmarksSyncAgentProtocol::interface()).adopt(*QNTabGroupSyncAgentProtocol::interface());
    connection->setRemoteObjectInterface(both);
    connection->resume();
    auto proxy = connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); });
    proxy.call(QNTabGroupSyncAgentProtocol::scheduleSyncIfNeeded, {});
    // Sharing a tab group A does not have is answered with an error and no share.
    auto share = [&](const std::string& uuid) {
        Value::Array reply;
        proxy.call(QNTabGroupSyncAgentProtocol::beginSharingTabGroupWithUUID, {Value(uuid)}, [&](Value::Array r) { reply = std::move(r); });
        return reply;
    };
    const Value::Array unknown = share("G");
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_TRUE(unknown[0].isNull());
    EXPECT_TRUE(unknown[1].asError());

    auto firstGroupOnB = [&]() -> std::string {
        auto tabs = tabCollection(b);
        if (!tabs) return "";
        for (auto id : tabs->accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, tabs->database()).value_or(std::vector<std::int64_t>{})) {
            auto item = tabs->accessor().copyItemWithLocalID(id, tabs->database());
            const Value title = tabs->accessor().copyValueForKey("Title", item);
            const auto children = tabs->accessor().copyLocalIDsInFolderWithLocalID(id, tabs->database()).value_or(std::vector<std::int64_t>{});
            if (title.asString() && !children.empty()) {
                const Value tab = tabs->accessor().copyValueForKey("Title", tabs->accessor().copyItemWithLocalID(children[0], tabs->database()));
                return *title.asString() + "[" + (tab.asString() ? *tab.asString() : "?") + "]";
            }
        }
        return "";
    };
    EXPECT_TRUE(waitForChange(b.containerFolder(), [&] { return firstGroupOnB() == "Work[Mail]"; }, std::chrono::seconds(40)))
        << "B has " << firstGroupOnB();

    // B's browser registers as an observer on its own connection.
    setenv("LUMORA_IPC_DIR", (b.root / "ipc").c_str(), 1);
    auto toB = outside::ipc::Connection::makeForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName);
    toB->setRemoteObjectInterface(both);
    std::mutex observed;
    std::condition_variable observedChanged;
    std::vector<std::string> sharesUpdatedOnB;
    auto events = std::make_shared<outside::ipc::MethodTable>();
    events->on(QNTabGroupSyncAgentSyncObserverProtocol::shareDidUpdateForTabGroupWithUUID, [&](outside::ipc::Invocation& i) {
        std::lock_guard lock(observed);
        if (!i.arguments.empty() && i.arguments[0].asString()) sharesUpdatedOnB.push_back(*i.arguments[0].asString());
        observedChanged.notify_all();
    });
    toB->setExportedInterface(QNTabGroupSyncAgentSyncObserverProtocol::interface());
    toB->setExportedObject(events);
    toB->resume();
    toB->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call(QNTabGroupSyncAgentProtocol::addSyncObserver, {Value()});

    // Once synced, the tab group is shared through the connection: the reply carries the share.
    const Value::Array shared = share(workUUID);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_TRUE(shared[1].isNull()) << (shared[1].asError() ? shared[1].asError()->debugDescription() : "");
    ASSERT_TRUE(shared[0].asData());
    auto record = QSUnarchiveRecord(*shared[0].asData());
    ASSERT_TRUE(record);
    EXPECT_NE(record->recordID().zoneID.zoneName, "TabGroups") << "the shared tab group has a zone of its own";
    // B fetches the new zone after the push and tells its observer of the share, naming the tab
    // group by B's own UUID for it.
    std::unique_lock lock(observed);
    ASSERT_TRUE(observedChanged.wait_for(lock, std::chrono::seconds(40), [&] { return !sharesUpdatedOnB.empty(); }));
    std::string workUUIDOnB;
    {
        auto tabs = tabCollection(b);
        ASSERT_TRUE(tabs);
        for (auto id : tabs->accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, tabs->database()).value_or(std::vector<std::int64_t>{})) {
            auto item = tabs->accessor().copyItemWithLocalID(id, tabs->database());
            const Value title = tabs->accessor().copyValueForKey("Title", item);
            if (title.asString() && *title.asString() == "Work") workUUIDOnB = tabs->accessor().copyUUIDWithItem(item).value_or("");
        }
    }
    EXPECT_EQ(sharesUpdatedOnB.back(), workUUIDOnB);
    lock.unlock();
    toB->invalidate();
}

INSTANTIATE_TEST_SUITE_P(Engines, CorvaneProcessTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace corvane_process_tests
