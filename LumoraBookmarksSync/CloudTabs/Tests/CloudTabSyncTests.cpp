// Two devices of one account exchanging open tabs and close requests through an in-process
// record server, by way of the arbiter and the engine it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncArbiter.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

// The coordinator's own steps of a save, for the tests.
class CloudTabSyncCoordinatorTestAccess {
public:
    static std::deque<QSRecord> changedRecords(const CloudTabDevice& device) { return CloudTabSyncCoordinator::changedRecordsForCloudTabDevice(device); }
    // Returns the live queue by reference, so a test can fill it and then watch the batches drain
    // it.
    static std::deque<QSRecord>& recordsToSave(CloudTabSyncCoordinator& coordinator) { return coordinator.recordsToSave_; }
    static std::vector<QSRecord> nextRecordBatchToSave(CloudTabSyncCoordinator& coordinator) { return coordinator.nextRecordBatchToSave(); }
};

namespace cloud_tab_sync_tests {

using outside::Value;

// Starts with an account signed in. Resetting the optional stands for signing out, and the arbiter
// has to be told through `userAccountChanged`.
struct TabSyncAccounts : LumoraAccountStore {
    std::optional<LumoraZanticAccount> account = LumoraZanticAccount{outside::Data{1}, std::nullopt, true};
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override { return account; }
};

// The account's end-to-end state as a test sets it.
struct ScriptedMorwenState : CloudTabMorwenStateObserving {
    // In these tests 1 selects the normal container, while 3 and 4 select the Morwen one.
    std::int64_t state = 1;
    // Filled in by whoever observes the state. A test calls it directly to announce a change, so
    // it may be used only after an arbiter has been made with this object.
    std::function<void(std::int64_t)> observer;
    void setStateChangeObserver(std::function<void(std::int64_t)> o) override { observer = std::move(o); }
    // Answers on the caller's thread before returning, so the container is settled without any
    // waiting in the tests.
    void determineAccountStateWithCompletion(std::function<void(std::int64_t)> completion) override { completion(state); }
    int accountChanges = 0;
    void accountDidChange() override { ++accountChanges; }
};

struct TabSyncContainers : CloudTabSyncArbiterDelegate {
    std::shared_ptr<QSContainer> normal, morwen;
    int unsyncedVaultringErrors = 0;
    int containerChanges = 0;
    // Both containers exist from the start and the arbiter picks one by the flag, so records saved
    // in one stay there while the other is in use.
    std::shared_ptr<QSContainer> tabSyncArbiterContainerUsingMorwen(CloudTabSyncArbiter&, bool usingMorwen) override { return usingMorwen ? morwen : normal; }
    void cloudTabSyncArbiterDidReceiveUnsyncedVaultringError(CloudTabSyncArbiter&) override { ++unsyncedVaultringErrors; }
    void cloudTabSyncArbiterDidChangeSkyledgerContainer(CloudTabSyncArbiter&) override { ++containerChanges; }
};

// Holds the parts that a test changes after the arbiter was made, such as the account and the
// state. It also keeps the delegate alive, since the arbiter takes that as a weak pointer.
struct TabSyncDevice {
    std::shared_ptr<TabSyncAccounts> accounts = std::make_shared<TabSyncAccounts>();
    std::shared_ptr<ScriptedMorwenState> state = std::make_shared<ScriptedMorwenState>();
    std::shared_ptr<TabSyncContainers> containers = std::make_shared<TabSyncContainers>();
    std::shared_ptr<CloudTabSyncArbiter> arbiter;
};

struct FetchedTabs {
    std::optional<std::vector<CloudTabDevice>> devices;
    std::optional<std::vector<CloudTabCloseRequest>> closeRequests;
    std::optional<outside::Error> error;
    // The pointer leads into `devices`, so it is valid only until this object is assigned the next
    // fetch. It is null both when there is no list and when the device is not in it.
    const CloudTabDevice* device(const std::string& uuid) const {
        if (!devices) return nullptr;
        for (const auto& d : *devices) {
            if (d.deviceUUIDString() == uuid) return &d;
        }
        return nullptr;
    }
};

// Tabs keep the order of the list, which gives them their positions. Titles are derived from the
// UUID, "T T1" for T1, so that equal input gives equal records and a later save of it changes
// nothing.
Value::Dictionary tabsDictionary(const std::string& name, const std::vector<std::pair<std::string, std::string>>& tabs) {
    Value::Array array;
    for (const auto& [uuid, url] : tabs) array.emplace_back(Value::Dictionary{{"UUID", Value(uuid)}, {"URL", Value(url)}, {"Title", Value("T " + uuid)}});
    return {{"DeviceName", Value(name)}, {"LastModified", Value(outside::Date{100})}, {"Tabs", Value(std::move(array))}};
}

// A device without a tab list gives an empty result, so callers can compare without a separate
// check.
std::vector<std::string> tabUUIDsOf(const CloudTabDevice& device) {
    std::vector<std::string> uuids;
    for (const auto& tab : device.tabs().value_or(std::vector<CloudTab>{})) uuids.push_back(tab.tabUUIDString());
    return uuids;
}

class CloudTabSyncTest : public bookmark_sync_testing::RecordServerTest {
protected:

    // Each name is provisioned under the same account, which is why the devices see each other's
    // records. The asset directory and the cache file are derived from the name, so two devices
    // share nothing but the server, and a test can reopen a device's cache by its file name.
    TabSyncDevice device(const std::string& name) {
        TabSyncDevice d;
        auto token = server->provisionDevice("alice", name);
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        d.containers->normal = QSContainer::make("com.zantic.Lumora.Bookmarks", outside::nimbra::makeInProcessTransport(server, *token), options);
        d.containers->morwen = QSContainer::make(KRTCloudTabMorwenContainerIdentifier, outside::nimbra::makeInProcessTransport(server, *token), options);
        d.arbiter = CloudTabSyncArbiter::initWithAccountStore(d.accounts, d.state, home / (name + ".db"));
        // The arbiter asks its delegate for the container, so the delegate has to be set before
        // the first request.
        d.arbiter->setDelegate(d.containers);
        return d;
    }

    // Starts an operation and runs the main queue until it answers. The engine does part of its
    // work on that queue, so blocking on a future here would leave it waiting for this thread. An
    // empty result means success, which is why callers assert false.
    static std::optional<outside::Error> run(const std::function<void(CloudErrorCompletion)>& start) {
        std::optional<outside::Error> out;
        runMainUntilFinished([&](std::function<void()> finished) {
            start([&out, finished](std::optional<outside::Error> e) {
                out = e;
                finished();
            });
        });
        return out;
    }
    // Runs a fetch of devices, the arbiter's or an engine's, until it answers.
    template <typename Start>
    static FetchedTabs fetchWith(const Start& start) {
        // `out` is filled on the main queue while this function runs it, so the reference taken by
        // the completion stays valid until `finished` has been called.
        FetchedTabs out;
        runMainUntilFinished([&](std::function<void()> finished) {
            start([&out, finished](auto devices, auto requests, auto error) {
                out = {std::move(devices), std::move(requests), std::move(error)};
                finished();
            });
        });
        return out;
    }
    // The arbiter and the engine answer the same protocol.
    static FetchedTabs fetch(CloudTabSyncProtocol& engine) {
        return fetchWith([&engine](auto done) { engine.fetchDevices(done); });
    }
    // An engine of its own over `cache`, talking to the server as device `name`.
    std::shared_ptr<CloudTabSyncCoordinator> engine(const std::string& name, std::shared_ptr<CloudTabLocalStore> cache) {
        // This engine is made without an arbiter, so a test can hand in a cache of its own and
        // look into it between fetches.
        auto token = server->provisionDevice("alice", name);
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        auto container = QSContainer::make("com.zantic.Lumora.Bookmarks", outside::nimbra::makeInProcessTransport(server, *token), options);
        return CloudTabSyncCoordinator::initWithCloudRemoteStore(CloudTabRemoteStore::initWithContainer(container), std::move(cache),
                                                                 std::make_shared<TabSyncAccounts>());
    }
    static std::optional<outside::Data> storedToken(CloudTabLocalStore& cache) {
        // The cache answers without needing the main queue, so it is enough to block on a future
        // here, unlike in `run`.
        std::promise<std::optional<outside::Data>> read;
        cache.getServerChangeTokenDataWithCompletionHandler([&read](std::optional<outside::Data> data) { read.set_value(std::move(data)); });
        return read.get_future().get();
    }
    static void storeToken(CloudTabLocalStore& cache, outside::Data data) {
        std::promise<int> written;
        cache.setServerChangeTokenData(std::move(data), [&written](int status) { written.set_value(status); });
        // A fatal assertion needs a function that returns void, and it leaves only this helper.
        // The calling test goes on after a failure.
        ASSERT_EQ(written.get_future().get(), 101);
    }
    static bool remoteUsesMorwen(CloudTabSyncArbiter& arbiter) {
        std::promise<bool> uses;
        // No store counts as not using the Morwen container, so a false result alone does not
        // prove that the normal one is in use.
        arbiter.getCloudTabRemoteStore([&uses](std::shared_ptr<CloudTabRemoteStore> store) { uses.set_value(store && store->usesMorwenContainer()); });
        return uses.get_future().get();
    }
};

TEST_F(CloudTabSyncTest, OneDeviceSavesItsTabsAnotherSeesThemClosesOneAndDeletesTheDevice) {
    auto a = device("A");
    auto b = device("B");
    // The first save creates the zone.
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}, {"T2", "https://2/"}, {"T3", "https://3/"}}), "DEV-A", done); }));
    ASSERT_FALSE(run([&](auto done) { b.arbiter->saveTabsForCurrentDevice(tabsDictionary("Desktop", {{"U1", "https://u/"}}), "DEV-B", done); }));

    auto fetched = fetch(*b.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.device("DEV-A"));
    EXPECT_EQ(fetched.device("DEV-A")->deviceName(), "Laptop");
    // The order comes from the positions stored in the records, so B sees the tabs as A listed
    // them.
    EXPECT_EQ(tabUUIDsOf(*fetched.device("DEV-A")), (std::vector<std::string>{"T1", "T2", "T3"}));
    ASSERT_TRUE(fetched.device("DEV-B"));

    // B asks A to close T2; A sees the request.
    ASSERT_FALSE(run([&](auto done) {
        b.arbiter->saveCloudTabCloseRequest({{"TabUUID", Value("T2")}, {"TabURL", Value("https://2/")}, {"DestinationDeviceUUID", Value("DEV-A")}}, "R1", done);
    }));
    fetched = fetch(*a.arbiter);
    ASSERT_TRUE(fetched.closeRequests);
    ASSERT_EQ(fetched.closeRequests->size(), 1u);
    EXPECT_EQ((*fetched.closeRequests)[0].tabUUIDString(), "T2");

    // A closes T2, moves T3 first and deletes the request: B sees the new order, T2 gone.
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T3", "https://3/"}, {"T1", "https://1/"}}), "DEV-A", done); }));
    // Saving without T2 does not remove the request that asked for it, so the device that carried
    // it out has to delete it by its record name.
    ASSERT_FALSE(run([&](auto done) { a.arbiter->deleteCloudTabCloseRequests({"R1"}, done); }));
    fetched = fetch(*b.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    EXPECT_EQ(tabUUIDsOf(*fetched.device("DEV-A")), (std::vector<std::string>{"T3", "T1"}));
    EXPECT_TRUE(fetched.closeRequests->empty());

    // B deletes A's device; its tabs go with it.
    ASSERT_FALSE(run([&](auto done) { b.arbiter->deleteDevices({"DEV-A"}, done); }));
    fetched = fetch(*a.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    EXPECT_FALSE(fetched.device("DEV-A"));
    EXPECT_TRUE(fetched.device("DEV-B"));

    // The cache answers without the server.
    std::promise<std::vector<CloudTabDevice>> cached;
    // Answers from the cache file, so the result can be awaited without running the main queue.
    // DEV-A is gone from it because the fetch above applied the deletion.
    a.arbiter->getCachedDevices([&cached](std::vector<CloudTabDevice> devices) { cached.set_value(std::move(devices)); });
    auto devices = cached.get_future().get();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceUUIDString(), "DEV-B");
    EXPECT_EQ(devices[0].deviceName(), "Desktop");
}

TEST_F(CloudTabSyncTest, ATabTooLargeToSendIsLeftOutTheTabsBehindItStillGoAndTheSaveFails) {
    auto a = device("A");
    auto b = device("B");
    // The device's record goes first, then T1; the record of BIG alone is over the batch bound.
    auto tabs = tabsDictionary("Laptop", {{"T1", "https://1/"}, {"BIG", "https://big/"}, {"T3", "https://3/"}});
    (*tabs.at("Tabs").asArray()->at(1).asDictionary())["Title"] = Value(std::string(CloudTabSyncCoordinator::kMaximumBatchBytes + 1000, 'x'));

    auto error = run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabs, "DEV-A", done); });
    ASSERT_TRUE(error);
    // The caller gets an error although T1 and T3 were saved, so an error from a save does not
    // mean that nothing was sent.
    EXPECT_TRUE(error->is(KRTCloudTabsErrorDomain, CloudTabSyncCoordinator::kRecordTooLargeErrorCode)) << error->debugDescription();

    auto fetched = fetch(*b.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.device("DEV-A"));
    // T3 stood behind the oversized tab in the queue. Dropping only that record, instead of
    // stopping there, is what lets T3 through.
    EXPECT_EQ(tabUUIDsOf(*fetched.device("DEV-A")), (std::vector<std::string>{"T1", "T3"}));

    // The next save of small tabs goes through without an error.
    EXPECT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}, {"T3", "https://3/"}}), "DEV-A", done); }));
}

TEST_F(CloudTabSyncTest, ADeviceWhoseCacheWasResetStillSavesOverItsOwnRecords) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}, {"T2", "https://2/"}}), "DEV-A", done); }));
    // The cache forgets the server's change tags; the records stay on the server.
    runMainUntilFinished([&](std::function<void()> finished) { a.arbiter->deleteDatabase(finished); });

    // With the cache gone, the device and T2 are built as new records, yet the server already
    // holds records of these names. The save has to get past that conflict by itself and still
    // carry the new name over.
    auto saved = run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop (renamed)", {{"T2", "https://2/"}, {"T3", "https://3/"}}), "DEV-A", done); });
    ASSERT_FALSE(saved) << saved->debugDescription();
    auto fetched = fetch(*b.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.device("DEV-A"));
    EXPECT_EQ(fetched.device("DEV-A")->deviceName(), "Laptop (renamed)");
    auto tabs = tabUUIDsOf(*fetched.device("DEV-A"));
    // Only T3 is checked. T1 is still on the server, and the emptied cache could not know that it
    // had to be deleted.
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), "T3"), tabs.end());

    // The save refreshed the cache: the next one also takes away the tab the reset forgot.
    saved = run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop (renamed)", {{"T2", "https://2/"}, {"T3", "https://3/"}}), "DEV-A", done); });
    ASSERT_FALSE(saved) << saved->debugDescription();
    fetched = fetch(*b.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    EXPECT_EQ(tabUUIDsOf(*fetched.device("DEV-A")), (std::vector<std::string>{"T2", "T3"}));
}

TEST_F(CloudTabSyncTest, WithoutAnAccountNothingIsSentAndInvalidRequestsAreRefused) {
    auto a = device("A");
    a.accounts->account.reset();
    // A save of the tabs without an account ends quietly with no error, since the browser repeats
    // it anyway with its next state. A close request is a single act by the user, so it is refused
    // with code 1 below.
    EXPECT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("A", {{"T1", "https://1/"}}), "DEV-A", done); }));
    auto refused = run([&](auto done) {
        a.arbiter->saveCloudTabCloseRequest({{"TabUUID", Value("T1")}, {"TabURL", Value("https://1/")}, {"DestinationDeviceUUID", Value("DEV-B")}}, "R1", done);
    });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(KRTCloudTabsErrorDomain, 1));
    // Two of the three required keys are missing, which gives code 0. The different code lets a
    // caller tell a malformed request from a missing account.
    auto invalid = run([&](auto done) { a.arbiter->saveCloudTabCloseRequest({{"TabUUID", Value("T1")}}, "R1", done); });
    ASSERT_TRUE(invalid);
    EXPECT_TRUE(invalid->is(KRTCloudTabsErrorDomain, 0));
    EXPECT_FALSE(run([&](auto done) { a.arbiter->deleteDevices({}, done); }));
    auto fetched = fetch(*a.arbiter);
    // No list and no error together mean that nothing was asked of the server. After signing in,
    // the same fetch gives an empty list instead.
    EXPECT_FALSE(fetched.devices);
    EXPECT_FALSE(fetched.error);

    a.accounts->account = LumoraZanticAccount{outside::Data{1}, std::nullopt, true};
    // Changing the account store alone is not enough: the arbiter has to be told before it fetches
    // for the new account.
    a.arbiter->userAccountChanged();
    fetched = fetch(*a.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.devices);
    EXPECT_TRUE(fetched.devices->empty());
}

TEST_F(CloudTabSyncTest, FetchesAskedTogetherAreAllAnsweredAndADeletedZoneEmptiesEveryCache) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}}), "DEV-A", done); }));
    // The second request waits for the fetch after the first.
    int answered = 0;
    runMainUntilFinished([&](std::function<void()> finished) {
        for (int i = 0; i < 3; ++i) {
            // The cast picks the protocol's `fetchDevices`. The main queue is not run between the
            // calls, so all three are made before the first can finish.
            static_cast<CloudTabSyncProtocol&>(*b.arbiter).fetchDevices([&answered, finished](auto devices, auto, auto error) {
                EXPECT_FALSE(error);
                EXPECT_TRUE(devices && devices->size() == 1);
                // Finishing at the third answer means that a request dropped while waiting would
                // show up as a run that does not end normally.
                if (++answered == 3) finished();
            });
        }
    });
    EXPECT_EQ(answered, 3);

    ASSERT_FALSE(run([&](auto done) { b.arbiter->deleteCloudTabsZone(done); }));
    // Deleting the zone is reported to the delegate as one change of container, though the
    // container object is the same as before.
    EXPECT_EQ(b.containers->containerChanges, 1);
    // A's stored change token names a zone that is gone: its cache is rebuilt from the new, empty zone.
    auto fetched = fetch(*a.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.devices);
    EXPECT_TRUE(fetched.devices->empty());
}

TEST_F(CloudTabSyncTest, ChangingTheEndToEndStateSwitchesContainerAndResetsTheCache) {
    auto a = device("A");
    // Set before the first request, because the arbiter asks for the state when it chooses a
    // container.
    a.state->state = 3;
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}}), "DEV-A", done); }));
    EXPECT_TRUE(remoteUsesMorwen(*a.arbiter));
    auto fetched = fetch(*a.arbiter);
    ASSERT_TRUE(fetched.device("DEV-A"));

    // Another end-to-end state keeps the engine; the normal state resets the cache and uses the
    // other container, where this device has saved nothing yet.
    EXPECT_EQ(a.arbiter->container(), a.containers->morwen);
    // Both 3 and 4 use the Morwen container, so this must not replace the engine or empty the
    // cache.
    a.state->observer(4);
    EXPECT_TRUE(remoteUsesMorwen(*a.arbiter));
    // The field and the announced value are changed together. The arbiter may read either one, and
    // they have to agree.
    a.state->state = 1;
    a.state->observer(1);
    EXPECT_FALSE(remoteUsesMorwen(*a.arbiter));
    EXPECT_EQ(a.arbiter->container(), a.containers->normal);
    fetched = fetch(*a.arbiter);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    // The device's records are still in the Morwen container. They are missing here because the
    // cache was reset and the normal container has none.
    EXPECT_FALSE(fetched.device("DEV-A"));

    // The stored flag follows the container, so a new arbiter over the same file keeps the cache.
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T9", "https://9/"}}), "DEV-A", done); }));
    // The first arbiter is released before another one opens the same cache file.
    a.arbiter.reset();
    auto again = CloudTabSyncArbiter::initWithAccountStore(a.accounts, a.state, home / "A.db");
    again->setDelegate(a.containers);
    std::promise<std::vector<CloudTabDevice>> cached;
    EXPECT_FALSE(remoteUsesMorwen(*again));
    again->getCachedDevices([&cached](std::vector<CloudTabDevice> devices) { cached.set_value(std::move(devices)); });
    auto devices = cached.get_future().get();
    ASSERT_EQ(devices.size(), 1u);
    // T9 was saved before the restart and is read without a fetch. Had the stored flag not matched
    // the container, the cache would have been reset and the list would be empty.
    EXPECT_EQ(tabUUIDsOf(devices[0]), std::vector<std::string>{"T9"});
}

TEST_F(CloudTabSyncTest, RequestsHandedToAnEngineBeingReplacedAreAnsweredAndLaterFetchesStillRun) {
    auto a = device("A");
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}}), "DEV-A", done); }));
    // A fetch and a save reach the normal container's engine, whose steps wait for the main
    // queue; the end-to-end state then replaces that engine before the main queue runs again.
    std::atomic<int> answered = 0;
    // The main queue is not run between here and the state change, so both requests are still
    // pending when their engine is replaced.
    static_cast<CloudTabSyncProtocol&>(*a.arbiter).fetchDevices([&answered](auto, auto, auto) { ++answered; });
    a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T2", "https://2/"}}), "DEV-A", [&answered](auto) { ++answered; });
    a.state->state = 3;
    a.state->observer(3);
    ASSERT_TRUE(remoteUsesMorwen(*a.arbiter));
    // Only the number of answers is checked. Whether the old engine got as far as saving T2 does
    // not matter, but each caller has to hear back once.
    ASSERT_TRUE(runMainUntil([&answered] { return answered.load() == 2; }));
    // The arbiter's next fetch runs on the new engine instead of waiting behind the lost one.
    auto fetched = fetch(*a.arbiter);
    EXPECT_FALSE(fetched.error) << fetched.error->debugDescription();
    EXPECT_TRUE(fetched.devices);
}

// The arbiter itself tells the browser that a deleted account's cloud tabs are gone, and passes
// every account change on to its observer of the end-to-end state.
TEST_F(CloudTabSyncTest, AnAccountChangeReachesTheObserverAndADeletedAccountsCacheIsAnnounced) {
    auto a = device("A");
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}}), "DEV-A", done); }));
    // Without a delegate, the notification below can only come from the arbiter itself.
    a.arbiter->setDelegate(std::weak_ptr<CloudTabSyncArbiterDelegate>());
    int told = 0;
    outside::Subscription observer;
    runMainUntilFinished([&](std::function<void()> finished) {
        // The observer is registered before the deletion starts, so the notification can't be
        // missed. The subscription is kept outside the lambda because dropping it ends the
        // observation.
        observer = outside::NotificationCenter::defaultCenter().addObserver(KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName, nullptr,
                                                                            nullptr, [&told, finished](const outside::Notification&) {
                                                                                ++told;
                                                                                finished();
                                                                            });
        a.arbiter->deleteDatabaseAndSyncDataForAccountChange();
    });
    // Ends the observation while `told` and the run's `finished` are no longer needed, so a later
    // notification can't call into them.
    observer = {};
    EXPECT_EQ(told, 1);
    std::promise<std::vector<CloudTabDevice>> cached;
    a.arbiter->getCachedDevices([&cached](std::vector<CloudTabDevice> devices) { cached.set_value(std::move(devices)); });
    EXPECT_TRUE(cached.get_future().get().empty());

    a.arbiter->userAccountChanged();
    // Checked against exactly 1, so the deletion above must not count as an account change of its
    // own.
    EXPECT_EQ(a.state->accountChanges, 1);
}

TEST_F(CloudTabSyncTest, AZoneCreationOutlivesTheStoreThatAskedForIt) {
    auto token = server->provisionDevice("alice", "A");
    QSContainerOptions options;
    options.assetCacheDirectory = home / "A";
    auto container = QSContainer::make("com.zantic.Lumora.Bookmarks", outside::nimbra::makeInProcessTransport(server, *token), options);
    std::promise<std::optional<outside::Error>> created;
    auto store = CloudTabRemoteStore::initWithContainer(container);
    store->createRecordZoneInOperationGroup(QSOperationGroup{}, [&created](std::optional<outside::Error> error) { created.set_value(error); });
    // An engine replaced on a container switch lets go of its store with the creation in flight.
    store.reset();
    auto answer = created.get_future();
    // The wait is bounded, so a completion lost together with the store fails the test instead of
    // hanging it.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto error = answer.get();
    EXPECT_FALSE(error) << error->debugDescription();
}

// Deletions go in groups of 100, one after another; a group that fails cancels those after it,
// and the caller hears one error that holds each group's.
TEST_F(CloudTabSyncTest, AFailedDeletionGroupCancelsTheGroupsAfterIt) {
    auto token = server->provisionDevice("alice", "A");
    QSContainerOptions options;
    options.assetCacheDirectory = home / "A";
    auto store = CloudTabRemoteStore::initWithContainer(QSContainer::make("com.zantic.Lumora.Bookmarks", outside::nimbra::makeInProcessTransport(server, *token), options));
    // The zone was never made, so the first group fails.
    std::vector<QSRecordID> ids;
    // 150 records make a group of 100 and one of 50, the smallest shape in which one group can
    // fail and another be cancelled because of it.
    for (int i = 0; i < 150; ++i) ids.emplace_back("R" + std::to_string(i), CloudTabRemoteStore::cloudTabsRecordZoneID());
    CapturedLogs logs;
    std::promise<std::optional<outside::Error>> answered;
    store->deleteCloudTabRecords(ids, QSOperationGroup{}, [&answered](std::optional<outside::Error> error) { answered.set_value(error); });
    auto answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto error = answer.get();
    ASSERT_TRUE(error);
    // The combined error carries the groups' errors as an array in its user info, in the order of
    // the groups.
    const auto* errors = error->userInfo.count(CloudBookmarksErrorsKey) ? error->userInfo.at(CloudBookmarksErrorsKey).asArray() : nullptr;
    ASSERT_TRUE(errors) << error->debugDescription();
    ASSERT_EQ(errors->size(), 2u);
    ASSERT_TRUE((*errors)[0].asError() && (*errors)[1].asError());
    // The first group has the server's real error and only the second is marked as cancelled, so
    // the cause can be told from its consequence.
    EXPECT_FALSE(QSErrorIs(*(*errors)[0].asError(), QSErrorCode::OperationCancelled));
    EXPECT_TRUE(QSErrorIs(*(*errors)[1].asError(), QSErrorCode::OperationCancelled)) << (*errors)[1].asError()->debugDescription();
    std::size_t cancelling = 0, finished = 0;
    for (const auto& line : logs.lines()) {
        // A bool adds 0 or 1, so this counts the lines with the given beginning. The rest of each
        // line varies and is not compared.
        cancelling += line.starts_with("CloudTabs: Error occurred deleting records, canceling dependent operations: ");
        finished += line.starts_with("CloudTabs: Finished <QSModifyRecordsOperation: ");
    }
    // Both groups log these lines, since the cancelled one also ends with an error and finishes.
    EXPECT_EQ(cancelling, 2u);
    EXPECT_EQ(finished, 2u);
    EXPECT_EQ(logs.count("CloudTabs: Grouping delete requests for 150 objects into 2 batches"), 1u);
}

// A cache whose stored token always reads back as the same bytes, even after it is deleted.
class StuckTokenCache : public CloudTabSQLiteStore {
public:
    StuckTokenCache(std::filesystem::path url, outside::Data token) : CloudTabSQLiteStore(std::move(url), CloudTabRemoteStore::cloudTabsRecordZoneID()), token_(std::move(token)) {}
    // Answers on another queue, as a caller of a real cache has to expect. The handler and the
    // token are copied into the block, so it does not depend on this object still being there.
    void getServerChangeTokenDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> handler) override {
        outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([handler = std::move(handler), token = token_] { handler(token); });
    }
    void deleteDatabaseWithCompletionHandler(std::function<void()> handler) override {
        // Counts the request and then really deletes, so the engine sees a normal rebuild in which
        // only the token refuses to go away.
        ++deletions;
        CloudTabSQLiteStore::deleteDatabaseWithCompletionHandler(std::move(handler));
    }
    // Atomic because the engine may delete from another thread than the one on which the test
    // reads the count.
    std::atomic<int> deletions{0};

private:
    const outside::Data token_;
};

TEST_F(CloudTabSyncTest, AnUnreadableStoredTokenRebuildsTheCacheOnceAndThenEndsTheFetch) {
    CapturedLogs logs;
    // A single byte is neither an archive nor the earlier text form, so it can't be read as a
    // token.
    auto cache = std::make_shared<StuckTokenCache>(home / "B.db", outside::Data{'x'});
    auto b = engine("B", cache);
    auto fetched = fetch(*b);
    ASSERT_TRUE(fetched.error);
    EXPECT_TRUE(fetched.error->is(KRTCloudTabsErrorDomain, 2)) << fetched.error->debugDescription();
    EXPECT_FALSE(fetched.devices);
    // One rebuild is the limit. The token reads back the same after it, so an engine that retried
    // on each failure would delete and fetch without end.
    EXPECT_EQ(cache->deletions, 1);
    // Once before the rebuild, once after it.
    EXPECT_EQ(logs.count("KeyedArchiving: Failed to read from server change token data: com.zantic.outside.KeyedArchiveError 1 with CloudBookmarks.300"), 2u);
    EXPECT_EQ(logs.count("CloudTabs: Found server change token data in the SQLite database, but couldn't unarchive it, even after deleting the database with CloudBookmarks.300"), 1u);
}

TEST_F(CloudTabSyncTest, ATokenStoredInTheEarlierFormIsStillUsedAndIsStoredBackAsAnArchive) {
    auto a = device("A");
    auto cache = std::make_shared<CloudTabSQLiteStore>(home / "B.db", CloudTabRemoteStore::cloudTabsRecordZoneID());
    auto b = engine("B", cache);
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}}), "DEV-A", done); }));
    // This fetch leaves B with T1 in its cache and a current token, which the next steps rewrite
    // in the other form.
    ASSERT_FALSE(fetch(*b).error);

    // Makes sure the database is open before the test uses the store directly, beside the engine
    // that shares it.
    cache->openDatabaseIfNecessary();
    auto stored = storedToken(*cache);
    ASSERT_TRUE(stored);
    auto token = SkyledgerZoneRemoteStore::unarchivedServerChangeToken(*stored, lumora_cloudTabsLog(), "test");
    ASSERT_TRUE(token);
    // The earlier form is plain text: a fixed prefix followed by the token's opaque bytes. A token
    // "abc" would be stored as "QSServerChangeToken:1:abc".
    std::string earlier = "QSServerChangeToken:1:" + token->opaque;
    storeToken(*cache, outside::Data(earlier.begin(), earlier.end()));

    // Saved after the token was issued, so a fetch that uses the token still has a change to
    // bring, namely T2.
    ASSERT_FALSE(run([&](auto done) { a.arbiter->saveTabsForCurrentDevice(tabsDictionary("Laptop", {{"T1", "https://1/"}, {"T2", "https://2/"}}), "DEV-A", done); }));
    CapturedLogs logs;
    auto fetched = fetch(*b);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.device("DEV-A"));
    EXPECT_EQ(tabUUIDsOf(*fetched.device("DEV-A")), (std::vector<std::string>{"T1", "T2"}));
    // The tabs alone would look the same after a full rebuild. This line shows that the rewritten
    // token was sent, and the next check shows that the database was kept.
    EXPECT_EQ(logs.count("CloudTabs: Fetching record changes with server change token " + token->opaque + "."), 1u);
    EXPECT_EQ(logs.lineStartingWith("CloudTabs: Deleting database and restarting fetch"), "");

    cache->openDatabaseIfNecessary();
    stored = storedToken(*cache);
    ASSERT_TRUE(stored);
    // Only the archive form passes here, so the fetch replaced the stored text with the form now
    // in use.
    EXPECT_TRUE(outside::KeyedUnarchiver::unarchivedObjectOfClasses<outside::SecureCoding>(*stored, {"QSServerChangeToken"}).ok());
}

TEST_F(CloudTabSyncTest, AStoreGoneAfterTheFirstHalfOfASplitSaveAnswersWithThatHalf) {
    // A server that takes one record at a time: a batch of two is split.
    outside::nimbra::ServerLimits limits;
    limits.maximumRecordsPerBatch = 1;
    auto storage = outside::nimbra::openSQLiteStorage((home / "limited.db").string());
    ASSERT_TRUE(storage);
    // Replaces the fixture's server, so it has to happen before the device is provisioned and the
    // transport made.
    server = outside::nimbra::NimbraServer::make(*storage, limits);
    auto token = server->provisionDevice("alice", "A");
    QSContainerOptions options;
    options.assetCacheDirectory = home / "A";
    auto store = CloudTabRemoteStore::initWithContainer(QSContainer::make("com.zantic.Lumora.Bookmarks", outside::nimbra::makeInProcessTransport(server, *token), options));

    // The zone's creation holds the store's handler queue, so the first half's answer waits
    // there until the store is gone.
    std::promise<void> holding, release;
    // A shared future can be copied, which the completion below needs to be stored in a
    // `std::function`. A plain future can only be moved.
    auto released = release.get_future().share();
    store->createRecordZoneInOperationGroup(QSOperationGroup{}, [&holding, released](std::optional<outside::Error>) {
        holding.set_value();
        released.wait();
    });
    // Goes on only when the handler queue is really blocked. Otherwise the first half could be
    // answered while the store still exists.
    ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    CapturedLogs logs;
    std::promise<std::pair<std::size_t, std::optional<outside::Error>>> answered;
    const auto& zone = CloudTabRemoteStore::cloudTabsRecordZoneID();
    // Two records against a limit of one: the server refuses the batch, and the store splits it
    // into one save for R1 and one for R2.
    store->saveRecordBatch({QSRecord("CloudTab", QSRecordID("R1", zone)), QSRecord("CloudTab", QSRecordID("R2", zone))}, false, QSOperationGroup{},
                           [&answered](std::vector<QSRecord> saved, std::vector<QSRecordID>, std::optional<outside::Error> error) {
                               answered.set_value({saved.size(), error});
                           });
    std::weak_ptr<CloudTabRemoteStore> weak = store;
    store.reset();
    // The running operation may hold the store for a while, so its end is awaited by polling, at
    // most 1000 times 20 ms or 20 seconds.
    for (int i = 0; i < 1000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(weak.expired());
    // Only now may the queue go on. The first half's answer then finds no store that could start
    // the second half.
    release.set_value();

    auto answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto [saved, error] = answer.get();
    EXPECT_FALSE(error) << error->debugDescription();
    // R1 was saved and R2 was never sent. The answer names only what was saved and carries no
    // error, so a caller has to compare the saved records with those it handed in.
    EXPECT_EQ(saved, 1u);
    EXPECT_EQ(logs.count("CloudTabs: Batch record save operation completed but we need to re-batch"), 1u);
    EXPECT_EQ(logs.count("CloudTabs: All attempts at re-batching record save failed"), 0u);
}

// Stands for an object of another class stored where the token was expected.
struct NotAToken : outside::SecureCoding {
    // The archive is well formed and its class is registered by the test below, so reading it
    // fails only because that class is not allowed where a token is expected.
    std::string_view archiveClassName() const override { return "CloudTabTestNotAToken"; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeString("opaque", "t"); }
};
// The token's class name without the token's bytes.
struct EmptyToken : outside::SecureCoding {
    // The name passes the class check, so reading gets as far as decoding and fails there for want
    // of the bytes.
    std::string_view archiveClassName() const override { return "QSServerChangeToken"; }
    void encodeWithCoder(outside::KeyedArchiver&) const override {}
};

TEST(CloudTabServerChangeTokenTest, TokensAreKeptAsArchivesEarlierFormsStillReadAndBadBytesSayWhy) {
    outside::KeyedArchive::registerClass("CloudTabTestNotAToken", [](outside::KeyedUnarchiver&) { return std::make_shared<NotAToken>(); });
    CapturedLogs logs;
    // Keeps only the lines about tokens, so unrelated logging can't disturb the exact comparisons
    // below.
    auto tokenLines = [&logs] {
        std::vector<std::string> lines;
        for (auto& line : logs.lines()) {
            if (line.find("server change token") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    // The literal is split because "\xff" followed directly by "c" would be read as one longer
    // escape. The length of 5 is given since the string holds a zero byte, at which it would
    // otherwise end after "ab". Together they show that a token is kept as bytes and not as text.
    const QSServerChangeToken token{std::string("ab\0\xff" "c", 5)};
    auto archived = SkyledgerZoneRemoteStore::archivedServerChangeToken(token, "G");
    ASSERT_TRUE(archived);
    EXPECT_TRUE(outside::KeyedUnarchiver::unarchivedObjectOfClasses<outside::SecureCoding>(*archived, {"QSServerChangeToken"}).ok());
    EXPECT_EQ(SkyledgerZoneRemoteStore::unarchivedServerChangeToken(*archived, lumora_cloudTabsLog(), "G"), token);
    const std::string earlier = "QSServerChangeToken:1:abc";
    EXPECT_EQ(SkyledgerZoneRemoteStore::unarchivedServerChangeToken(outside::Data(earlier.begin(), earlier.end()), lumora_cloudTabsLog(), "G"),
              QSServerChangeToken{"abc"});
    // Neither form that can be read may log a complaint, the earlier one included.
    EXPECT_TRUE(tokenLines().empty());

    struct Case {
        const char* name;
        outside::Data bytes;
        std::string line;
    };
    // The three cases fail at successive stages: no archive at all, an archive of the wrong class,
    // and the right class without content. Each has its own message.
    const Case cases[] = {
        {"no archive", outside::Data{'x'}, "KeyedArchiving: Failed to read from server change token data: com.zantic.outside.KeyedArchiveError 1 with G"},
        {"another class", *outside::KeyedArchiver::archivedData(NotAToken()),
         "CloudTabs: Failed to decode server change token with exception: ClassNotAllowed with G"},
        {"no token bytes", *outside::KeyedArchiver::archivedData(EmptyToken()), "CloudTabs: Failed to decode server change token with exception: NoObject with G"},
    };
    for (const auto& c : cases) {
        logs.clear();
        EXPECT_FALSE(SkyledgerZoneRemoteStore::unarchivedServerChangeToken(c.bytes, lumora_cloudTabsLog(), "G")) << c.name;
        // Compares the whole list, so a failure has to be logged exactly once and with the
        // caller's group name at the end.
        EXPECT_EQ(tokenLines(), std::vector<std::string>{c.line}) << c.name;
    }
}

TEST_F(CloudTabSyncTest, SavesSendOnlyWhatChangedInBoundedBatches) {
    const auto& zone = CloudTabRemoteStore::cloudTabsRecordZoneID();
    auto device = *CloudTabDevice::cloudTabDeviceWithDictionaryRepresentation(tabsDictionary("Laptop", {{"T1", "https://1/"}, {"T2", "https://2/"}}), "DEV-A", zone, false);
    // A new device: its record and every tab's.
    EXPECT_EQ(CloudTabSyncCoordinatorTestAccess::changedRecords(device).size(), 3u);
    // Rebuilt from fetched records, then merged with a state where only T2's URL changed: only T2.
    auto update = *CloudTabDevice::cloudTabDeviceWithDictionaryRepresentation(tabsDictionary("Laptop", {{"T1", "https://1/"}, {"T2", "https://2b/"}}), "DEV-A", zone, false);
    auto unchanged = *CloudTabDevice::cloudTabDeviceWithQSRecord(device.record(), false);
    unchanged.setTabs({*CloudTab::cloudTabWithQSRecord((*device.tabs())[0].record(), false), *CloudTab::cloudTabWithQSRecord((*device.tabs())[1].record(), false)});
    // Both tabs are in the new state, so no UUID is reported as gone.
    EXPECT_TRUE(unchanged.updateFromCloudTabDevice(update).empty());
    // The device's name and T1 are equal on both sides and T2 kept its place, so neither the
    // device's record nor T1's is in the result.
    auto sent = CloudTabSyncCoordinatorTestAccess::changedRecords(unchanged);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].recordID().recordName, "T2");

    // 250 small records go as 100, 100 and 50; records of almost a megabyte as sent go two at a time.
    auto coordinator = engine("A", std::make_shared<CloudTabSQLiteStore>(home / "A.db", zone));
    auto& toSave = CloudTabSyncCoordinatorTestAccess::recordsToSave(*coordinator);
    // The same record is repeated 250 times, since only the number and size of the records matter
    // for the batches.
    toSave.assign(250, QSRecord("CloudTab", QSRecordID("x", zone)));
    std::vector<std::size_t> sizes;
    while (!toSave.empty()) sizes.push_back(CloudTabSyncCoordinatorTestAccess::nextRecordBatchToSave(*coordinator).size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    QSRecord large("CloudTab", QSRecordID("big", zone));
    large.setObject("Blob", QSRecordValue(outside::Data(700000, 7)));
    // The limit applies to the archived size, which is larger than the 700000 bytes of the field
    // alone, so it is measured here. The two assertions below make sure that two such records fit
    // and three do not, even if the archive format or the limit changes.
    const auto sentSize = QSArchiveRecord(large).size();
    ASSERT_LT(2 * sentSize, CloudTabSyncCoordinator::kMaximumBatchBytes);
    ASSERT_GE(3 * sentSize, CloudTabSyncCoordinator::kMaximumBatchBytes);
    toSave.assign(3, large);
    EXPECT_EQ(CloudTabSyncCoordinatorTestAccess::nextRecordBatchToSave(*coordinator).size(), 2u);
    // The record that did not fit stays in the queue for the next batch and is not lost.
    EXPECT_EQ(toSave.size(), 1u);
    toSave.clear();
}

TEST(CloudTabSyncArbiterTest, EndToEndErrorCodesAreRecognisedInOrder) {
    EXPECT_FALSE(CloudTabSyncArbiter::morwenErrorCode(std::nullopt));
    // The code alone is not enough: 110 under another domain is some other error and must not be
    // taken for an end-to-end one.
    EXPECT_FALSE(CloudTabSyncArbiter::morwenErrorCode(outside::Error("Other", 110)));
    for (std::int64_t code : {110, 111, 112}) EXPECT_EQ(CloudTabSyncArbiter::morwenErrorCode(outside::Error(QSErrorDomain, code)), code) << code;
}

}  // namespace cloud_tab_sync_tests
