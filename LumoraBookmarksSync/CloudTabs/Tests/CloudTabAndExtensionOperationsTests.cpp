// The controller's side of the cloud tab and extension state calls against scripted engines:
// caller checks, the error forms the browser gets, device entries, account changes, pushes and
// the retry of the first end-to-end cloud tab fetch.
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/CloudTabs/CloudTabAndExtensionOperations.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabRemoteStore.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::Error;
using outside::Value;
using Operations = CloudTabAndExtensionOperations;

namespace cloud_tab_operations_tests {

// Stands in for the cloud tab engine. Each method first notes its name in calls, then answers
// before it returns, so tests can compare the exact order of calls. One writeError serves the four
// write methods; fetchError affects fetchDevices alone.
struct ScriptedArbiter : CloudTabSyncArbiting {
    std::optional<Error> writeError;
    std::vector<CloudTabDevice> devices;
    std::vector<CloudTabCloseRequest> closeRequests;
    std::shared_ptr<CloudTabRemoteStore> remoteStore;
    std::optional<Error> fetchError;
    std::vector<std::string> calls;
    void saveTabsForCurrentDevice(Value::Dictionary, std::string, CloudErrorCompletion c) override { calls.push_back("saveTabs"); c(writeError); }
    void saveCloudTabCloseRequest(Value::Dictionary, std::string, CloudErrorCompletion c) override { calls.push_back("saveCloseRequest"); c(writeError); }
    void deleteDevices(std::vector<std::string>, CloudErrorCompletion c) override { calls.push_back("deleteDevices"); c(writeError); }
    void deleteCloudTabCloseRequests(std::vector<std::string>, CloudErrorCompletion c) override { calls.push_back("deleteCloseRequests"); c(writeError); }
    void fetchDevices(DevicesCompletion c) override {
        calls.push_back("fetch");
        // A failed fetch hands over no lists at all rather than empty ones, which lets a test see
        // that the operations themselves turn them into empty lists for the browser.
        if (fetchError) return c(std::nullopt, std::nullopt, fetchError);
        c(devices, closeRequests, std::nullopt);
    }
    void getCachedDevices(std::function<void(std::vector<CloudTabDevice>)> c) override { calls.push_back("cached"); c(devices); }
    void getCloudTabRemoteStore(std::function<void(std::shared_ptr<CloudTabRemoteStore>)> c) override { calls.push_back("remoteStore"); c(remoteStore); }
    void clearServerChangeToken(std::function<void()> c) override { calls.push_back("clearToken"); if (c) c(); }
    void userAccountChanged() override { calls.push_back("accountChanged"); }
    void deleteDatabaseAndSyncDataForAccountChange() override { calls.push_back("deleteDatabase"); }
};

// The extension counterpart of the scripted arbiter, with a single error for its writes and for
// the states request.
struct ScriptedExtensions : CloudExtensionSyncCoordinating {
    std::optional<Error> error;
    std::vector<std::string> calls;
    void saveExtensionStates(Value::Dictionary, Value::Dictionary, CloudErrorCompletion c) override { calls.push_back("saveStates"); c(error); }
    void saveExtensionDevice(Value::Dictionary, CloudErrorCompletion c) override { calls.push_back("saveDevice"); c(error); }
    void getCloudExtensionStates(std::function<void(std::optional<Value::Dictionary>, std::optional<Value::Array>, std::optional<Error>)> c) override {
        calls.push_back("getStates");
        // The states are handed over even when an error is set, so a caller gets both together.
        c(Value::Dictionary{{"ext", Value(true)}}, Value::Array{}, error);
    }
    void deleteCloudExtensionDevices(std::vector<std::string>, CloudErrorCompletion c) override { calls.push_back("deleteDevices"); c(error); }
    void deleteDatabase(std::function<void()> c) override {
        calls.push_back("deleteDatabase");
        // Unlike the other answers, this one waits for the main queue. The call is noted at once,
        // but code that relies on the completion sees it only after the queue has run.
        outside::dispatch::Queue::main()->async(c);
    }
    void userAccountChanged() override { calls.push_back("accountChanged"); }
};

// The controller's answers, scripted.
struct ScriptedController final : Operations, std::enable_shared_from_this<ScriptedController> {
    std::shared_ptr<CloudTabSyncArbiting> arbiter;
    std::shared_ptr<CloudExtensionSyncCoordinating> extensions;
    // This pointer and the two below are borrowed from the fixture and used without a null check,
    // so SetUp must set them before a test makes calls that reach them.
    outside::ipc::ActivityScheduler* scheduler = nullptr;
    std::vector<std::string>* posted = nullptr;
    std::vector<std::int64_t>* subscriptionDelays = nullptr;
    int otherClientsTold = 0;
    int unsyncedVaultringErrors = 0;

    void postNotification(const std::string& name) override { posted->push_back(name); }
    std::shared_ptr<CloudTabSyncArbiting> cloudTabSyncArbiter() override { return arbiter; }
    std::shared_ptr<CloudExtensionSyncCoordinating> cloudExtensionsSyncCoordinator() override { return extensions; }
    std::shared_ptr<QSContainer> cloudTabsMorwenContainer() override { return nullptr; }
    std::shared_ptr<QSContainer> cloudBookmarksStoreContainer() override { return nullptr; }
    outside::ipc::ActivityScheduler& activityScheduler() override { return *scheduler; }
    // The real check-in queue, not a scripted one, so activity check-ins go through the same queue
    // as in the service.
    outside::dispatch::QueuePtr activityCheckInQueue() override { return lumora_activityCheckInQueue(); }
    void registerCloudTabsSubscriptionAgain(std::int64_t delaySeconds) override { subscriptionDelays->push_back(delaySeconds); }
    void didReceiveUnsyncedVaultringSkyledgerError() override { ++unsyncedVaultringErrors; }
    void syncOtherClientsOfSettingsContainer() override { ++otherClientsTold; }
    // Yields a live reference only if a shared_ptr owns the controller, hence make_shared in
    // SetUp.
    std::weak_ptr<Operations> weakCloudTabAndExtensionOperations() override { return weak_from_this(); }
    // The account change entries as the controller calls them, in its order.
    void userAccountDidChange(std::int64_t type) {
        updateCloudTabsSyncCoordinatorAfterUserAccountChange(type);
        updateCloudExtensionsSyncCoordinatorAfterUserAccountChange(type);
    }
};

class CloudTabAndExtensionOperationsTest : public ::testing::Test {
protected:
    // The order of these members matters: the scheduler's path is built from home, so home must be
    // declared first. Members are destroyed in reverse, so the directory outlasts the scheduler
    // that was given a file in it.
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler clock;
    outside::ipc::ActivityScheduler scheduler{home / "activities.json"};
    // Shared with the controller, so that a test can change the script or read the calls after
    // SetUp has handed it over.
    std::shared_ptr<ScriptedArbiter> arbiter = std::make_shared<ScriptedArbiter>();
    std::shared_ptr<ScriptedExtensions> extensions = std::make_shared<ScriptedExtensions>();
    std::vector<std::string> posted;
    std::vector<std::int64_t> subscriptionDelays;
    std::shared_ptr<ScriptedController> operations;

    void SetUp() override {
        operations = std::make_shared<ScriptedController>();
        operations->arbiter = arbiter;
        operations->extensions = extensions;
        operations->scheduler = &scheduler;
        operations->subscriptionDelays = &subscriptionDelays;
        operations->posted = &posted;
    }
    // The controller is released first, then leftover work is run. Blocks that hold it weakly find
    // it gone, and this happens while the vectors and the scheduler it points to still exist.
    void TearDown() override {
        operations.reset();
        clock.runUntilIdle();
    }
};

// Carries a server detail that must not reach a caller, and a retry interval only when one is
// given. With 30 the user info has two entries, with no interval just the detail.
Error engineError(std::optional<double> retryAfter) {
    Error e = QSMakeError(QSErrorCode::ServiceUnavailable, "busy");
    e.set("server detail", Value("https://private.example/path"));
    if (retryAfter) e.set(QSErrorRetryAfterKey, Value(*retryAfter));
    return e;
}

TEST(CloudTabReplyErrorsTest, StrippedKeepsDomainAndCodeRetryPreservingAlsoTheInterval) {
    const auto stripped = Operations::strippedError(engineError(30));
    ASSERT_TRUE(stripped);
    EXPECT_EQ(*stripped, Error(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable)));
    const auto kept = Operations::retryPreservingError(engineError(30));
    ASSERT_TRUE(kept);
    // The whole dictionary is compared, so this proves both that the interval 30 survives and that
    // the server detail is gone.
    EXPECT_EQ(kept->userInfo, (Value::Dictionary{{QSErrorRetryAfterKey, Value(30.0)}}));
    EXPECT_TRUE(Operations::retryPreservingError(engineError(std::nullopt))->userInfo.empty());
    // No error must stay no error: a successful call may not turn into a failure on its way
    // through either form.
    EXPECT_FALSE(Operations::strippedError(std::nullopt));
    EXPECT_FALSE(Operations::retryPreservingError(std::nullopt));
}

TEST_F(CloudTabAndExtensionOperationsTest, CallersWithoutTheEntitlementReachNoEngine) {
    std::vector<std::optional<Error>> errors;
    auto collect = [&](std::optional<Error> e) { errors.push_back(e); };
    operations->saveTabsForCurrentDevice(false, {}, "D", collect);
    operations->saveCloudTabCloseRequest(false, {}, "R", collect);
    operations->deleteDevices(false, {"D"}, collect);
    operations->deleteCloudTabCloseRequests(false, {"R"}, collect);
    operations->saveExtensionStates(false, {}, {}, collect);
    operations->saveExtensionDevice(false, {}, collect);
    operations->deleteCloudExtensionDevices(false, {"D"}, collect);
    // Checked before the clock runs, so the seven refusals must be answered within the calls
    // themselves.
    ASSERT_EQ(errors.size(), 7u);
    for (const auto& e : errors) EXPECT_TRUE(e && e->is(KRTCloudBookmarksErrorDomain, 1));

    // Starts as an empty list, so that a null afterwards shows the callback ran; morwen below
    // starts as true for the same reason.
    std::optional<Value::Array> cached{Value::Array{}};
    operations->getCloudTabDevices(false, [&](std::optional<Value::Array> d) { cached = d; });
    EXPECT_FALSE(cached) << "a null list";
    bool morwen = true;
    operations->getCloudTabContainerMorwenState(false, [&](bool m) { morwen = m; });
    EXPECT_FALSE(morwen);
    bool deleted = false;
    operations->deleteCloudExtensionStatesDatabase(false, [&] { deleted = true; });
    EXPECT_TRUE(deleted) << "replied at once";
    // Lets queued work run before the logs are read; otherwise an engine call that was merely
    // deferred would go unnoticed.
    clock.runUntilIdle();
    EXPECT_TRUE(arbiter->calls.empty());
    EXPECT_TRUE(extensions->calls.empty());
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u);
}

TEST_F(CloudTabAndExtensionOperationsTest, EachWriteGetsItsErrorFormAndEndsItsTransaction) {
    arbiter->writeError = engineError(30);
    extensions->error = engineError(30);
    std::vector<std::optional<Error>> errors;
    auto collect = [&](std::optional<Error> e) { errors.push_back(e); };
    operations->saveTabsForCurrentDevice(true, {}, "D", collect);
    operations->saveCloudTabCloseRequest(true, {}, "R", collect);
    operations->deleteDevices(true, {"D"}, collect);
    operations->deleteCloudTabCloseRequests(true, {"R"}, collect);
    operations->saveExtensionStates(true, {}, {}, collect);
    operations->saveExtensionDevice(true, {}, collect);
    operations->deleteCloudExtensionDevices(true, {"D"}, collect);
    ASSERT_EQ(errors.size(), 7u);
    // Follows the order of the calls above: index 0 is saving tabs, 1 to 3 are the close request
    // and the two cloud tab deletions, 4 to 6 are the extension writes. Only 1 to 3 keep the retry
    // interval. A write added above needs its entry here at the same position, and the size check
    // keeps the loop inside the array.
    const bool keepsRetryAfter[] = {false, true, true, true, false, false, false};
    for (std::size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(errors[i]);
        EXPECT_EQ(errors[i]->userInfo.contains(QSErrorRetryAfterKey), keepsRetryAfter[i]);
        // Holds for both error forms: whether or not the interval is kept, the server detail is
        // dropped.
        EXPECT_FALSE(errors[i]->userInfo.contains("server detail"));
    }
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u);
}

TEST_F(CloudTabAndExtensionOperationsTest, ListsAreBuiltFromTheEngineObjects) {
    const auto& zone = CloudTabRemoteStore::cloudTabsRecordZoneID();
    auto device = CloudTabDevice::cloudTabDeviceWithDeviceUUIDString("D1", "Laptop", std::nullopt, false, false, std::nullopt, std::nullopt, zone, false);
    auto request = CloudTabCloseRequest::cloudTabCloseRequestWithTabUUIDString("T1", "https://example.com/", "D2", "R1", std::nullopt, zone);
    // The factories can come back empty, so both results are checked before they are dereferenced
    // below.
    ASSERT_TRUE(device && request);
    arbiter->devices = {*device};
    arbiter->closeRequests = {*request};
    // Built with the device's own conversion, so the test covers the wrapping and the order of
    // entries, not the contents of the device dictionary.
    const Value deviceEntry = KRTFetchedCloudTabDeviceOrCloseRequest{"D1", device->krtCloudTabDeviceDictionary()}.toValue();

    std::optional<Value::Array> devices, requests;
    // Starts with an error so that the later check shows a successful fetch hands over none,
    // rather than that nothing was written.
    std::optional<Error> error = engineError(1);
    operations->fetchSyncedCloudTabDevicesAndCloseRequests(true, [&](auto d, auto r, auto e) {
        devices = d;
        requests = r;
        error = e;
    });
    clock.runUntilIdle();
    EXPECT_EQ(devices, (Value::Array{deviceEntry}));
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 1u);
    // The request's dictionary dates an unsaved record at the time it is made.
    const auto& entry = *(*requests)[0].asDictionary();
    // The entry is identified by the close request's own ID, R1; the tab to be closed, T1, appears
    // only inside the dictionary.
    EXPECT_EQ(entry.at("UUIDString"), Value("R1"));
    EXPECT_EQ(entry.at("Dictionary").asDictionary()->at("TabUUID"), Value("T1"));
    EXPECT_FALSE(error);

    // A failed fetch gives empty lists and keeps the retry-after interval.
    arbiter->fetchError = engineError(5);
    operations->fetchSyncedCloudTabDevicesAndCloseRequests(true, [&](auto d, auto r, auto e) {
        devices = d;
        requests = r;
        error = e;
    });
    clock.runUntilIdle();
    // Both variables still held one entry each from the first fetch, so the empty lists must come
    // from this reply. They must also be lists and not null, although the engine gave none.
    EXPECT_EQ(devices, Value::Array{});
    EXPECT_EQ(requests, Value::Array{});
    ASSERT_TRUE(error);
    // One entry is left of the two that engineError(5) sets: the interval stays, the server detail
    // goes.
    EXPECT_EQ(error->userInfo.size(), 1u);

    // The cache lists devices only.
    std::optional<Value::Array> cached;
    // The fetch error and the close request are still scripted here. Neither shows in the result,
    // because the cached devices come from a separate engine call that looks at no error.
    operations->getCloudTabDevices(true, [&](std::optional<Value::Array> d) { cached = d; });
    EXPECT_EQ(cached, (Value::Array{deviceEntry}));
    // With no reply to inspect, the transaction count below is what shows that this fetch came to
    // its end.
    operations->fetchCloudTabDevicesAndCloseRequests();  // no reply to make
    clock.runUntilIdle();
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u);
}

TEST_F(CloudTabAndExtensionOperationsTest, TheEndToEndStateIsTheRemoteStores) {
    // Starts unset, so comparing with false also proves that an answer was given.
    std::optional<bool> morwen;
    operations->getCloudTabContainerMorwenState(true, [&](bool m) { morwen = m; });
    EXPECT_EQ(morwen, false) << "no remote store";
    arbiter->remoteStore = CloudTabRemoteStore::initWithContainer(QSContainer::make(KRTCloudTabMorwenContainerIdentifier, nullptr));
    ASSERT_TRUE(arbiter->remoteStore->usesMorwenContainer());
    operations->getCloudTabContainerMorwenState(true, [&](bool m) { morwen = m; });
    EXPECT_EQ(morwen, true);
    // Two questions lead to two engine calls: the first answer is not kept, which is why the store
    // set in between is noticed.
    EXPECT_EQ(arbiter->calls, (std::vector<std::string>{"remoteStore", "remoteStore"}));
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u);
}

TEST_F(CloudTabAndExtensionOperationsTest, AnAccountDeletionDeletesBothLocalDatabasesFirst) {
    operations->userAccountDidChange(1);
    // Read without running the clock: both engines must be told of the change without waiting for
    // the deletion's completion, which for extensions is still queued.
    EXPECT_EQ(arbiter->calls, (std::vector<std::string>{"deleteDatabase", "accountChanged"}));
    EXPECT_EQ(extensions->calls, (std::vector<std::string>{"deleteDatabase", "accountChanged"}));
    arbiter->calls.clear();
    extensions->calls.clear();
    // Types 0 and 2 delete nothing. Each engine hears of both changes, which gives two entries of
    // the same name.
    for (std::int64_t type : {0, 2}) operations->userAccountDidChange(type);
    EXPECT_EQ(arbiter->calls, (std::vector<std::string>{"accountChanged", "accountChanged"}));
    EXPECT_EQ(extensions->calls, (std::vector<std::string>{"accountChanged", "accountChanged"}));
}

TEST_F(CloudTabAndExtensionOperationsTest, PushesTellTheBrowserAndTheFetchRetryRunsOnceAfterTenSeconds) {
    operations->attemptCloudTabsSyncForPushNotification();
    operations->attemptCloudExtensionsSyncForPushNotification();
    clock.runUntilIdle();
    // The extension notification comes first although the tabs were asked first. The comparison is
    // exact, so a change in when either one is posted will show up here.
    EXPECT_EQ(posted, (std::vector<std::string>{KRTLumoraBookmarksSyncAgentCloudExtensionsWereUpdatedOnServerNotificationName,
                                                KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName}));
    posted.clear();

    operations->scheduleInitialMorwenCloudTabFetchRetry(true);
    // At 9 of the 10 seconds the activity is registered but not yet due, so its criteria can still
    // be read and no fetch may have happened.
    clock.advance(9s);
    // Not repeating, utility, on battery too, the network needed both ways, in 10 s.
    const auto criteria = scheduler.registeredCriteria(Operations::kInitialMorwenCloudTabFetchRetryActivityIdentifier);
    ASSERT_TRUE(criteria);
    EXPECT_FALSE(criteria->repeating);
    EXPECT_EQ(criteria->priority, "utility");
    EXPECT_TRUE(criteria->allowBattery);
    EXPECT_TRUE(criteria->requiresNetwork);
    EXPECT_EQ(criteria->networkTransferDirection, "bidirectional");
    EXPECT_EQ(criteria->delay, 10s);
    EXPECT_EQ(criteria->gracePeriod, 0s);
    EXPECT_TRUE(arbiter->calls.empty() || arbiter->calls.back() != "fetch");
    // Takes the total to 11 seconds, past the delay of 10. Only the last call is compared, which
    // leaves room for other engine calls before the fetch.
    clock.advance(2s);
    ASSERT_FALSE(arbiter->calls.empty());
    EXPECT_EQ(arbiter->calls.back(), "fetch");
    // One notification in the list means that the fetch succeeded and the browser was told once.
    EXPECT_EQ(posted, std::vector<std::string>{KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName});
    clock.runUntilIdle();
    EXPECT_FALSE(scheduler.registeredCriteria(Operations::kInitialMorwenCloudTabFetchRetryActivityIdentifier)) << "done and unregistered";

    // A failed retry posts nothing and is still unregistered.
    posted.clear();
    arbiter->fetchError = engineError(std::nullopt);
    operations->scheduleInitialMorwenCloudTabFetchRetry(true);
    // A single step of 11 seconds covers both the wait and the failed fetch, so the activity must
    // already be gone when it is looked up.
    clock.advance(11s);
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(scheduler.registeredCriteria(Operations::kInitialMorwenCloudTabFetchRetryActivityIdentifier));

    operations->cloudTabSyncArbiterDidChangeSkyledgerContainer();
    clock.runUntilIdle();
    // The list was never cleared, so a single 20 also shows that none of the earlier steps in this
    // test registered the subscription again.
    EXPECT_EQ(subscriptionDelays, std::vector<std::int64_t>{20});
}

}  // namespace cloud_tab_operations_tests
