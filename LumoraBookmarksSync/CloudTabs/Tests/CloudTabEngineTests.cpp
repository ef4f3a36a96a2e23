// The cloud tab engine's records and dictionaries, its SQLite cache and the shim that cuts an
// engine off from the cache.
#include <limits>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "LumoraBookmarksSync/CloudTabs/CloudTabRemoteStore.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabSQLiteStore.h"
#include "Outside/Log/Log.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace cloud_tab_engine_tests {

using outside::Value;

// The zone is a function-local static, so the returned reference stays valid for the whole run and
// the records built with it agree on their zone. The close request test passes a different zone to
// show that a mismatch is refused.
const QSRecordZoneID& tabsZone() {
    static const QSRecordZoneID zone("CloudTabs");
    return zone;
}

// An empty URL makes an entry that the device maker leaves out, which is how these tests build an
// invalid tab.
Value::Dictionary tabEntry(const std::string& uuid, const std::string& url) { return {{"UUID", Value(uuid)}, {"URL", Value(url)}}; }

// The order of `tabs` matters: the device maker derives each tab's position from its place in the
// array. The type identifier is written for either container, so a test can see the normal one
// drop it, and the date of 1000 is the value the cache test expects to read back.
Value::Dictionary deviceEntry(const std::string& name, std::vector<Value::Dictionary> tabs) {
    Value::Array array;
    for (auto& tab : tabs) array.emplace_back(std::move(tab));
    return {{"DeviceName", Value(name)}, {"DeviceTypeIdentifier", Value("laptop")}, {"LastModified", Value(outside::Date{1000})}, {"Tabs", Value(std::move(array))}};
}

// The maker's optional is dereferenced without a check, so the arguments must form a valid device.
// The name is derived from the UUID: "DEV-A" gives "Laptop DEV-A".
CloudTabDevice makeDevice(const std::string& uuid, std::vector<Value::Dictionary> tabs, bool morwen = false) {
    return *CloudTabDevice::cloudTabDeviceWithDictionaryRepresentation(deviceEntry("Laptop " + uuid, std::move(tabs)), uuid, tabsZone(), morwen);
}

// Keeps the order of the list, so comparing the result checks the order of the tabs as well as
// which ones are there.
std::vector<std::string> tabUUIDs(const std::vector<CloudTab>& tabs) {
    std::vector<std::string> uuids;
    for (const auto& tab : tabs) uuids.push_back(tab.tabUUIDString());
    return uuids;
}

// Switches tab clustering sync on for one test.
struct TabClusteringOn {
    // The cache's schema version follows this default: 8 while it is set and 7 once it is gone.
    // The destructor removes the key even when a failed assertion leaves the test early, so later
    // tests start with it unset.
    TabClusteringOn() { vx_defaults()->setBool(true, "KRTTabClusteringSyncEnabled"); }
    ~TabClusteringOn() { vx_defaults()->removeObject("KRTTabClusteringSyncEnabled"); }
};

TEST(CloudTabRecordsTest, DeviceDictionaryGivesTabsInOrderAndOnlyTheMorwenContainerKeepsItsFields) {
    auto withBadTab = tabEntry("T2", "");
    auto device = makeDevice("DEV-A", {tabEntry("T1", "https://a.example/"), withBadTab, tabEntry("T3", "https://c.example/")});
    ASSERT_TRUE(device.tabs());
    // The entry without a URL is skipped and its neighbours stay, so one bad tab does not cost the
    // device its other tabs. The two that are left still have ascending positions.
    ASSERT_EQ(tabUUIDs(*device.tabs()), (std::vector<std::string>{"T1", "T3"}));
    const auto& tabs = *device.tabs();
    ASSERT_TRUE(tabs[0].position() && tabs[1].position());
    EXPECT_LT(*tabs[0].position(), *tabs[1].position());
    EXPECT_EQ(tabs[0].owningDeviceUUIDString(), "DEV-A");
    // Normal container: no type identifier, no last viewed date; the tab's time is the record's.
    EXPECT_FALSE(device.deviceTypeIdentifier());
    EXPECT_FALSE(device.krtCloudTabDeviceDictionary().count("DeviceTypeIdentifier"));
    auto viewed = tabEntry("T9", "https://v.example/");
    viewed.emplace("DateLastViewed", Value(500.0));
    auto normalTab = *CloudTab::cloudTabWithKRTCloudTabDictionaryRepresentation(viewed, "DEV-A", std::nullopt, tabsZone(), false);
    // The date is left out when the record is made, not merely hidden by the getter, so it would
    // not be sent either. With no date of its own and a record that was never saved, the tab's
    // time is 0.
    EXPECT_EQ(normalTab.record().encryptedValues().count("DateLastViewed"), 0u);
    EXPECT_EQ(normalTab.lastViewedTime(), 0);
    auto morwenTab = *CloudTab::cloudTabWithKRTCloudTabDictionaryRepresentation(viewed, "DEV-A", std::nullopt, tabsZone(), true);
    EXPECT_EQ(morwenTab.lastViewedTime(), 500);
    EXPECT_EQ(*morwenTab.krtCloudTabDictionaryRepresentation().at("DateLastViewed").asDouble(), 500);
    auto morwenDevice = makeDevice("DEV-M", {}, true);
    EXPECT_EQ(morwenDevice.deviceTypeIdentifier(), "laptop");
    // A record made for the normal container sheds the field even when fetched with it.
    EXPECT_FALSE(CloudTabDevice::cloudTabDeviceWithQSRecord(morwenDevice.record(), false)->deviceTypeIdentifier());
    // A tab's record gives no device, so a caller can offer a record of the wrong kind and test
    // the result.
    EXPECT_FALSE(CloudTabDevice::cloudTabDeviceWithQSRecord(morwenTab.record(), false));

    // The URL and title are encrypted; a missing title reads as "".
    EXPECT_EQ(tabs[0].record().objectForKey("URL"), nullptr);
    // Plain fields are read with `objectForKey` and encrypted ones through `encryptedValues`.
    // Checking both shows that the URL is present and is not also stored in the open.
    EXPECT_TRUE(tabs[0].record().encryptedValues().count("URL"));
    const auto dictionary = tabs[0].krtCloudTabDictionaryRepresentation();
    EXPECT_EQ(*dictionary.at("Title").asString(), "");
    EXPECT_EQ(*dictionary.at("URL").asString(), "https://a.example/");
    // A flag that is off is missing from the dictionary, not present as false, so readers must
    // treat absence as false.
    EXPECT_FALSE(dictionary.count("IsPinned"));
    const auto deviceDictionary = device.krtCloudTabDeviceDictionary();
    EXPECT_EQ(*deviceDictionary.at("DictionaryType").asString(), "Device");
    EXPECT_EQ(deviceDictionary.at("Tabs").asArray()->size(), 2u);

    // A device whose only tab is invalid has no tabs and no "Tabs" key.
    auto empty = makeDevice("DEV-B", {withBadTab});
    // The list itself exists and is empty, which differs from no list at all. The dictionary makes
    // no such difference, because it drops the key when there are no tabs.
    ASSERT_TRUE(empty.tabs());
    EXPECT_TRUE(empty.tabs()->empty());
    EXPECT_FALSE(empty.krtCloudTabDeviceDictionary().count("Tabs"));
    EXPECT_FALSE(CloudTabDevice::cloudTabDeviceWithDictionaryRepresentation({}, "", tabsZone(), false));
}

// The makers that take every value build the records the parameter makers build, and the
// records point at their devices with references that delete them with the device.
TEST(CloudTabRecordsTest, ValueMakersFillTheParametersAndRecordsReferToTheirDevices) {
    const auto lastModified = outside::Date::fromUnixSeconds(1.7e9);
    auto device = CloudTabDevice::cloudTabDeviceWithDeviceUUIDString("DEV-A", "Laptop", "laptop", true, true, lastModified, std::nullopt, tabsZone(), true);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceUUIDString(), "DEV-A");
    EXPECT_EQ(device->deviceName(), "Laptop");
    EXPECT_EQ(device->deviceTypeIdentifier(), "laptop");
    EXPECT_TRUE(device->hasDuplicateName());
    EXPECT_TRUE(device->isEphemeralDevice());
    EXPECT_EQ(device->lastModified(), lastModified);

    // With no neighbour on either side this makes a position for a tab that stands alone. The
    // device's UUID goes in as the third argument.
    const auto position = KRTCRDTPosition::positionBetweenPosition(std::nullopt, std::nullopt, "DEV-A");
    // The last argument picks the Morwen container. It has to be true here for the last viewed
    // time of 500 to survive, since a tab made for the normal container drops that field.
    auto tab = CloudTab::cloudTabWithTabUUIDString("T1", "DEV-A", "scene", "https://a.example/", "A", position, true, false, 3, 500, std::nullopt,
                                                   std::nullopt, tabsZone(), true);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->tabUUIDString(), "T1");
    EXPECT_EQ(tab->owningSceneID(), "scene");
    EXPECT_EQ(tab->urlString(), "https://a.example/");
    EXPECT_EQ(tab->title(), "A");
    EXPECT_EQ(tab->position(), position);
    EXPECT_TRUE(tab->isPinned());
    EXPECT_FALSE(tab->isShowingReader());
    EXPECT_EQ(tab->readerScrollPositionPageIndex(), 3);
    EXPECT_EQ(tab->lastViewedTime(), 500);
    // The whole reference is compared, so the record name, the zone and the delete action must all
    // match. With another action, deleting a device would no longer take its tabs along.
    const QSReference owner{QSRecordID("DEV-A", tabsZone()), QSReferenceAction::DeleteSelf};
    EXPECT_EQ(tab->owningDevice(), owner);
    EXPECT_EQ(tab->owningDeviceUUIDString(), "DEV-A");

    // The empty argument before the zone is the place for encoded system fields. Without them the
    // request gets a new record under the name given, here "R1".
    auto request = CloudTabCloseRequest::cloudTabCloseRequestWithTabUUIDString("T1", "https://a.example/", "DEV-A", "R1", std::nullopt, tabsZone());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->destinationDevice(), owner);
    EXPECT_EQ(request->destinationDeviceUUIDString(), "DEV-A");
    // A record without the field refers to no device.
    EXPECT_FALSE(CloudTab::cloudTabWithQSRecord(QSRecord(KRTCloudTabRecordType, QSRecordID("T2", tabsZone())), false)->owningDevice());
}

TEST(CloudTabRecordsTest, AReaderPageIndexBeyondAnyPageReadsAsTheFirst) {
    // The page index arrives as a double. In C++ converting NaN, an infinity or a value outside
    // the integer's range is undefined, so the range has to be checked before the conversion. For
    // example 1e300 is far above the largest 64-bit integer, about 9.2e18, and reads as 0, while
    // 2.0 reads as 2.
    const struct {
        double sent;
        std::int64_t read;
    } cases[] = {{2.0, 2}, {1e300, 0}, {-1e300, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) {
        // Adds the value sent to any failure message, because the assertions below look the same
        // for each case.
        SCOPED_TRACE(c.sent);
        auto entry = tabEntry("T1", "https://a.example/");
        entry.emplace("ReaderScrollPosition", Value(Value::Dictionary{{"pageIndex", Value(c.sent)}}));
        auto tab = CloudTab::cloudTabWithKRTCloudTabDictionaryRepresentation(entry, "DEV-A", std::nullopt, tabsZone(), false);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->readerScrollPositionPageIndex(), c.read);
    }
}

TEST(CloudTabRecordsTest, TabFlagsReaderPositionAndSceneTravelBothWays) {
    auto entry = tabEntry("T1", "https://a.example/");
    entry.emplace("Title", Value("A"));
    entry.emplace("IsPinned", Value(true));
    entry.emplace("IsShowingReader", Value(false));
    entry.emplace("ReaderScrollPosition", Value(Value::Dictionary{{"pageIndex", Value(3)}}));
    entry.emplace("OwningSceneID", Value("scene-1"));
    auto tab = *CloudTab::cloudTabWithKRTCloudTabDictionaryRepresentation(entry, "DEV-A", std::nullopt, tabsZone(), false);
    EXPECT_TRUE(tab.isPinned());
    // False flags are not written at all.
    EXPECT_EQ(tab.record().objectForKey("IsShowingReader"), nullptr);
    EXPECT_EQ(tab.readerScrollPositionPageIndex(), 3);
    // The dictionary is built from the record again, so what is checked from here on has passed
    // through the record's fields and is not the entry that was handed in.
    const auto back = tab.krtCloudTabDictionaryRepresentation();
    EXPECT_EQ(*back.at("ReaderScrollPosition").asDictionary()->at("pageIndex").asInt64(), 3);
    EXPECT_EQ(*back.at("OwningSceneID").asString(), "scene-1");
    EXPECT_EQ(*back.at("Title").asString(), "A");
    EXPECT_TRUE(*back.at("IsPinned").asBool());
}

TEST(CloudTabRecordsTest, MergingADeviceKeepsKnownTabsMovesOnlyWhatIsOutOfOrderAndNamesTheGone) {
    // As the cache rebuilds it: nothing counts as changed.
    auto made = makeDevice("DEV-A", {tabEntry("T1", "https://1/"), tabEntry("T2", "https://2/"), tabEntry("T3", "https://3/")});
    // A device made from its record alone needs its tabs attached separately, which is what
    // `setTabs` does below. Going through the records also clears the changed keys, without which
    // the checks on `changedKeys` at the end would prove nothing.
    auto cached = *CloudTabDevice::cloudTabDeviceWithQSRecord(made.record(), false);
    std::vector<CloudTab> rebuilt;
    for (const auto& tab : *made.tabs()) rebuilt.push_back(*CloudTab::cloudTabWithQSRecord(tab.record(), false));
    cached.setTabs(std::move(rebuilt));
    // Both positions are copied out now, because the update replaces the tab list they come from.
    const auto positionOfT2 = *(*cached.tabs())[1].position();
    const auto positionOfT3 = *(*cached.tabs())[2].position();
    // The browser now has T3, T2 (T1 closed) and a new T4; T2's URL changed.
    auto update = makeDevice("DEV-A", {tabEntry("T3", "https://3/"), tabEntry("T2", "https://2b/"), tabEntry("T4", "https://4/")});
    // The update changes `cached` in place and returns the UUIDs of tabs it held that the new
    // state lacks. T1 is the one here, and the caller needs the name to delete its record.
    EXPECT_EQ(cached.updateFromCloudTabDevice(update), std::vector<std::string>{"T1"});
    const auto& tabs = *cached.tabs();
    ASSERT_EQ(tabUUIDs(tabs), (std::vector<std::string>{"T3", "T2", "T4"}));
    // T3 keeps its place (nothing before it); T2 must now follow T3, so it moves.
    EXPECT_EQ(*tabs[0].position(), positionOfT3);
    // The cached positions run T1, T2, T3 and the new order is T3, T2, T4. T3 keeps its position,
    // T2's old one sorts before it and has to be replaced, and T4 gets one after T2. Moving as few
    // tabs as possible keeps the number of changed records down.
    EXPECT_NE(*tabs[1].position(), positionOfT2);
    EXPECT_LT(*tabs[0].position(), *tabs[1].position());
    EXPECT_LT(*tabs[1].position(), *tabs[2].position());
    EXPECT_EQ(tabs[1].urlString(), "https://2b/");
    EXPECT_TRUE(tabs[1].changedKeys().count("URL"));
    // T3 arrived with the URL it already had, so the key is not marked. A merge that marked equal
    // values as changed would send every tab on every save.
    EXPECT_FALSE(tabs[0].changedKeys().count("URL"));
}

TEST(CloudTabRemoteStoreTest, AZoneDeletionThatFailsIsLoggedAndAnswered) {
    // Without a database every operation fails; a zone deletion hands that error on.
    std::mutex lock;
    std::vector<std::string> lines;
    // Messages may be logged on a thread other than the test's, so the sink takes the lock before
    // it touches the list.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard hold(lock);
        lines.push_back(record.message);
    });
    auto store = CloudTabRemoteStore::initWithContainer(nullptr);
    std::promise<std::optional<outside::Error>> answered;
    store->deleteCloudTabsZoneInOperationGroup({}, [&answered](std::optional<outside::Error> error) { answered.set_value(error); });
    // Waiting here also keeps `answered` alive until the completion has run, since the lambda
    // holds only a reference to it.
    const auto error = answered.get_future().get();
    // The sink refers to `lock` and `lines` on this stack, so it has to be removed before they go
    // out of scope. After that the list can be read below without the lock.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(error);
    // The line is compared as a whole, so this text must match the logged message character for
    // character, with the error's domain and code at the end.
    const std::string failure = "Failed ot delete CloudTabs zone with error: " + error->domain + " " + std::to_string(error->code);
    EXPECT_NE(std::find(lines.begin(), lines.end(), failure), lines.end()) << failure;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Successfully deleted CloudTabs zone"), lines.end());
}

TEST(CloudTabRecordsTest, CloseRequestsNeedTheirKeysAndTheirOwnRecord) {
    const Value::Dictionary full{{"TabUUID", Value("T1")}, {"TabURL", Value("https://a/")}, {"DestinationDeviceUUID", Value("DEV-B")}};
    // Each key is tried twice, once absent and once present but empty, and both must be refused.
    for (const char* missing : {"TabUUID", "TabURL", "DestinationDeviceUUID"}) {
        auto without = full;
        without.erase(missing);
        EXPECT_FALSE(CloudTabCloseRequest::cloudTabCloseRequestWithKRTCloudTabCloseRequestDictionaryRepresentation(without, "R1", tabsZone())) << missing;
        // `emplace` leaves an existing key alone, so this sets the empty value only because the
        // key was erased above.
        without.emplace(missing, Value(""));
        EXPECT_FALSE(CloudTabCloseRequest::cloudTabCloseRequestWithKRTCloudTabCloseRequestDictionaryRepresentation(without, "R1", tabsZone())) << missing;
    }
    auto request = *CloudTabCloseRequest::cloudTabCloseRequestWithKRTCloudTabCloseRequestDictionaryRepresentation(full, "R1", tabsZone());
    const auto dictionary = request.krtCloudTabCloseRequestDictionaryRepresentation();
    EXPECT_EQ(*dictionary.at("DictionaryType").asString(), "CloseTabRequest");
    EXPECT_EQ(*dictionary.at("DestinationDeviceUUID").asString(), "DEV-B");
    // Never saved: stamped with the current date.
    EXPECT_TRUE(dictionary.at("LastModified").asDate());
    // The encoded system fields carry the record's name and zone. They are accepted for the
    // request they came from, and refused below when the name is "R2" or the zone is another one,
    // so a request can't take over a different record's fields.
    const auto systemFields = lumora_encodedSystemFieldsData(request.record());
    EXPECT_TRUE(CloudTabCloseRequest::cloudTabCloseRequestWithTabUUIDString("T1", "https://a/", "DEV-B", "R1", systemFields, tabsZone()));
    EXPECT_FALSE(CloudTabCloseRequest::cloudTabCloseRequestWithTabUUIDString("T1", "https://a/", "DEV-B", "R2", systemFields, tabsZone()));
    EXPECT_FALSE(CloudTabCloseRequest::cloudTabCloseRequestWithTabUUIDString("T1", "https://a/", "DEV-B", "R1", systemFields, QSRecordZoneID("Other")));
    EXPECT_TRUE(lumora_isCloudTabCloseRequestRecord(request.record()));
    EXPECT_FALSE(lumora_isCloudTabRecord(request.record()));
}

// MARK: - The cache

class CloudTabSQLiteStoreTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory, so no cache is carried from one test to another. Within a
    // test, each `open` names the same file in it.
    outside::testing::TemporaryDirectory home;

    // Makes a new store object each time. A second call after the first store is gone therefore
    // reads what reached the file, not what an object still remembers.
    std::shared_ptr<CloudTabSQLiteStore> open() {
        auto store = std::make_shared<CloudTabSQLiteStore>(home / "CloudTabs.db", tabsZone());
        store->openDatabaseIfNecessary();
        return store;
    }
    // Turns a completion handler into a return value by blocking until it is called. The handler
    // must be called exactly once: without a call this waits forever, and a second `set_value`
    // throws. `T` can't be deduced from the argument, so each caller names it.
    template <typename T, typename Start>
    static T await(Start start) {
        std::promise<T> promise;
        start([&promise](T value) { promise.set_value(std::move(value)); });
        return promise.get_future().get();
    }
    // An absent list means that this part could not be loaded, while an empty one means that there
    // was nothing to load. The two lists can fail separately.
    struct Loaded {
        std::optional<std::vector<CloudTabDevice>> devices;
        std::optional<std::vector<CloudTabCloseRequest>> closeRequests;
    };
    static Loaded load(CloudTabLocalStore& store) {
        return await<Loaded>([&store](auto done) {
            store.loadCloudTabData([done](auto devices, auto requests) { done(Loaded{std::move(devices), std::move(requests)}); });
        });
    }
    // Returns the status the store answers with, 101 for a write that went through. The lambda
    // refers to the parameters, which is fine because `await` does not return before the answer.
    static int save(CloudTabLocalStore& store, std::vector<CloudTabDevice> devices, std::vector<CloudTab> tabs, std::vector<CloudTabCloseRequest> requests = {}) {
        return await<int>([&](auto done) { store.saveCloudTabDevices(devices, tabs, requests, done); });
    }
    static int erase(CloudTabLocalStore& store, std::vector<std::string> keys) {
        return await<int>([&](auto done) { store.deleteRecordsWithPrimaryKeys(keys, done); });
    }
    // The store's handler takes no value, so a placeholder true is passed on to have something to
    // wait for.
    static void close(CloudTabLocalStore& store) {
        await<bool>([&](auto done) { store.closeDatabaseWithCompletionHandler([done] { done(true); }); });
    }
    static CloudTabCloseRequest request(const std::string& uuid, const std::string& destination) {
        return *CloudTabCloseRequest::cloudTabCloseRequestWithKRTCloudTabCloseRequestDictionaryRepresentation(
            {{"TabUUID", Value("T1")}, {"TabURL", Value("https://a/")}, {"DestinationDeviceUUID", Value(destination)}}, uuid, tabsZone());
    }
};

TEST_F(CloudTabSQLiteStoreTest, RowsComeBackInTabOrderAndDeletesFollowTheDevice) {
    auto reader = tabEntry("T2", "https://2/");
    reader.emplace("ReaderScrollPosition", Value(Value::Dictionary{{"pageIndex", Value(0)}}));
    auto device = makeDevice("DEV-A", {tabEntry("T1", "https://1/"), reader, tabEntry("T3", "https://3/")});
    auto tabs = *device.tabs();
    // Reversed before saving, so the order read back can only come from the stored positions and
    // not from the order of insertion.
    std::reverse(tabs.begin(), tabs.end());
    {
        // The store lives only in this block, so the one opened after it has to read everything
        // from the file.
        auto store = open();
        EXPECT_EQ(save(*store, {device, makeDevice("DEV-B", {})}, tabs, {request("R1", "DEV-A"), request("R2", "DEV-B")}), 101);
    }
    auto store = open();
    auto loaded = load(*store);
    ASSERT_TRUE(loaded.devices && loaded.closeRequests);
    ASSERT_EQ(loaded.devices->size(), 2u);
    // The order in which devices come back is not relied on, so DEV-A is picked by its UUID.
    const auto& a = (*loaded.devices)[0].deviceUUIDString() == "DEV-A" ? (*loaded.devices)[0] : (*loaded.devices)[1];
    EXPECT_EQ(a.deviceName(), "Laptop DEV-A");
    EXPECT_EQ(a.lastModified()->secondsSinceReferenceDate, 1000);
    ASSERT_EQ(tabUUIDs(*a.tabs()), (std::vector<std::string>{"T1", "T2", "T3"}));
    // A page index of 0 reads back as none; nothing rebuilt counts as changed.
    EXPECT_FALSE((*a.tabs())[1].readerScrollPositionPageIndex());
    EXPECT_FALSE(a.lumora_hasAtLeastOneChangedField());
    EXPECT_FALSE((*a.tabs())[0].lumora_hasAtLeastOneChangedField());
    EXPECT_EQ((*a.tabs())[0].position(), (*device.tabs())[0].position());
    EXPECT_EQ(loaded.closeRequests->size(), 2u);

    // Saving the device again keeps its tabs; deleting a tab leaves the device alone.
    EXPECT_EQ(save(*store, {device}, {}), 101);
    // A key that matches no row is not an error, so the answer is the same 101.
    EXPECT_EQ(erase(*store, {"T2", "nothing-by-this-name"}), 101);
    auto one = await<std::optional<CloudTabDevice>>([&](auto done) { store->loadCloudTabDevice("DEV-A", done); });
    ASSERT_TRUE(one);
    EXPECT_EQ(tabUUIDs(*one->tabs()), (std::vector<std::string>{"T1", "T3"}));
    // Deleting the device takes its tabs and the close requests addressed to it.
    EXPECT_EQ(erase(*store, {"DEV-A", "R2"}), 101);
    loaded = load(*store);
    ASSERT_EQ(loaded.devices->size(), 1u);
    EXPECT_TRUE((*loaded.devices)[0].tabs()->empty());
    EXPECT_TRUE(loaded.closeRequests->empty());
    EXPECT_FALSE(await<std::optional<CloudTabDevice>>([&](auto done) { store->loadCloudTabDevice("DEV-A", done); }));
}

TEST_F(CloudTabSQLiteStoreTest, EmptyWritesAnswerAtOnceAndAClosedStoreAnswersWithoutData) {
    auto store = open();
    close(*store);
    // Answered on the caller's thread before returning, even closed.
    int status = 0;
    // The result goes into a plain int read on the next line, with no waiting. That works only
    // because the handler runs before the call returns.
    store->saveCloudTabDevices({}, {}, {}, [&status](int s) { status = s; });
    EXPECT_EQ(status, 101);
    status = 0;
    store->deleteRecordsWithPrimaryKeys({}, [&status](int s) { status = s; });
    EXPECT_EQ(status, 101);
    // With something to write, the closed store answers 14. The check for empty input therefore
    // has to come before the check for an open database.
    EXPECT_EQ(save(*store, {makeDevice("DEV-A", {})}, {}), 14);
    EXPECT_EQ(erase(*store, {"DEV-A"}), 14);
    auto loaded = load(*store);
    EXPECT_FALSE(loaded.devices);
    EXPECT_FALSE(loaded.closeRequests);
    // The Morwen flag of a closed store is off.
    store->setUseMorwenContainerForSyncing(true, nullptr);
    auto [uses, code] = await<std::pair<bool, int>>([&](auto done) { store->getUseMorwenContainerForSyncing([done](bool u, int s) { done(std::pair(u, s)); }); });
    EXPECT_FALSE(uses);
    EXPECT_EQ(code, 14);
}

TEST_F(CloudTabSQLiteStoreTest, TheMorwenFlagPersistsAndShapesTheRebuiltObjects) {
    auto device = makeDevice("DEV-M", {tabEntry("T1", "https://1/")}, true);
    {
        auto store = open();
        EXPECT_EQ(await<int>([&](auto done) { store->setUseMorwenContainerForSyncing(true, done); }), 101);
        EXPECT_EQ(save(*store, {device}, *device.tabs()), 101);
    }
    auto store = open();
    // Until asked, the store builds normal-container objects.
    auto loaded = load(*store);
    EXPECT_FALSE((*loaded.devices)[0].deviceTypeIdentifier());
    // Asking for the flag also makes the store adopt it, so loads after this call build Morwen
    // objects. That is why the same load gives no type identifier above and "laptop" below.
    auto [uses, code] = await<std::pair<bool, int>>([&](auto done) { store->getUseMorwenContainerForSyncing([done](bool u, int s) { done(std::pair(u, s)); }); });
    EXPECT_TRUE(uses);
    EXPECT_EQ(code, 101);
    loaded = load(*store);
    EXPECT_EQ((*loaded.devices)[0].deviceTypeIdentifier(), "laptop");
    EXPECT_TRUE((*loaded.devices)[0].isMorwenContainer());
}

TEST_F(CloudTabSQLiteStoreTest, ABrokenTabRowFailsItsDeviceButNotTheCloseRequests) {
    {
        auto store = open();
        auto device = makeDevice("DEV-A", {tabEntry("T1", "https://1/")});
        EXPECT_EQ(save(*store, {device}, *device.tabs(), {request("R1", "DEV-A")}), 101);
        // The store is closed first, so that the direct connection below changes the row with no
        // other one open on the file.
        close(*store);
        auto database = KRTSQLiteDatabase::open(home / "CloudTabs.db");
        ASSERT_TRUE(database);
        // Three arbitrary bytes do not decode to a position. The statement has no condition and
        // changes every row, which here is only T1's.
        EXPECT_EQ(skyledger_sqlite::executeStatement(*database, "UPDATE cloud_tabs SET position = ?", {Value(outside::Data{1, 2, 3})}), 101);
        (*database)->close();
    }
    auto store = open();
    auto loaded = load(*store);
    // The whole device list is missing, not merely shortened by the broken tab. A caller can then
    // tell a damaged cache from a device that closed its tabs.
    EXPECT_FALSE(loaded.devices);
    ASSERT_TRUE(loaded.closeRequests);
    EXPECT_EQ(loaded.closeRequests->size(), 1u);
    EXPECT_FALSE(await<std::optional<CloudTabDevice>>([&](auto done) { store->loadCloudTabDevice("DEV-A", done); }));
}

TEST_F(CloudTabSQLiteStoreTest, ASaveStopsAtTheFirstRefusedRow) {
    auto store = open();
    auto device = makeDevice("DEV-A", {tabEntry("T1", "https://1/"), tabEntry("T3", "https://3/")});
    auto orphan = *makeDevice("DEV-Z", {tabEntry("T2", "https://2/")}).tabs();
    // The refused row sits between two good ones, so the result shows both what happens before it
    // and what happens after it.
    std::vector<CloudTab> tabs{(*device.tabs())[0], orphan[0], (*device.tabs())[1]};
    // The orphan tab's device is not cached: the foreign key refuses it.
    EXPECT_NE(save(*store, {device}, tabs, {request("R1", "DEV-A")}), 101);
    auto loaded = load(*store);
    ASSERT_EQ(loaded.devices->size(), 1u);
    // Rows go in as devices, tabs, then close requests, and there is no rollback. DEV-A and T1
    // came before the refusal and stay, while T3 and the request R1 came after it and were not
    // written.
    EXPECT_EQ(tabUUIDs(*(*loaded.devices)[0].tabs()), std::vector<std::string>{"T1"});
    EXPECT_TRUE(loaded.closeRequests->empty());
}

TEST_F(CloudTabSQLiteStoreTest, TabClusteringKeepsTopicTitlesAndSwitchingItRebuildsTheCache) {
    {
        TabClusteringOn clustering;
        EXPECT_EQ(CloudTabSQLiteStore::schemaVersion(), 8);
        auto entry = tabEntry("T1", "https://1/");
        entry.emplace("TopicTitle", Value("Travel"));
        auto device = makeDevice("DEV-A", {entry});
        auto store = open();
        EXPECT_EQ(save(*store, {device}, *device.tabs()), 101);
        EXPECT_EQ(await<int>([&](auto done) { store->setServerChangeTokenData(outside::Data{7}, done); }), 101);
        auto loaded = load(*store);
        EXPECT_EQ((*(*loaded.devices)[0].tabs())[0].topicTitle(), "Travel");
        close(*store);
    }
    // The default was removed when the block ended, so the version is back to 7 while the file was
    // written under 8. Opening it under the other version empties it.
    EXPECT_EQ(CloudTabSQLiteStore::schemaVersion(), 7);
    auto store = open();
    EXPECT_TRUE(load(*store).devices->empty());
    // The token has to go together with the rows. If it stayed, the next fetch would ask only for
    // changes since then and the emptied cache would not be refilled.
    EXPECT_FALSE(await<std::optional<outside::Data>>([&](auto done) { store->getServerChangeTokenDataWithCompletionHandler(done); }));
}

// MARK: - The shim

struct RecordingTabStoreDelegate : CloudTabLocalStoreDelegate {
    // The pointers are kept only to be compared, so the tests can tell which store a report named.
    std::vector<CloudTabLocalStore*> severeErrorStores;
    void cloudTabLocalStoreHadSevereError(CloudTabLocalStore& store, const outside::Error&) override { severeErrorStores.push_back(&store); }
};

TEST_F(CloudTabSQLiteStoreTest, ADisabledShimAnswersAloneAndOnlyTheNewestShimHearsOfErrors) {
    auto store = open();
    auto first = CloudTabLocalStoreShim::make(store);
    auto firstDelegate = std::make_shared<RecordingTabStoreDelegate>();
    first->setDelegate(firstDelegate);
    EXPECT_EQ(save(*first, {makeDevice("DEV-A", {})}, {}), 101);
    EXPECT_EQ(await<int>([&](auto done) { first->setServerChangeTokenData(outside::Data{9}, done); }), 101);

    auto second = CloudTabLocalStoreShim::make(store);
    auto secondDelegate = std::make_shared<RecordingTabStoreDelegate>();
    second->setDelegate(secondDelegate);
    first->setDisabled(true);
    // Answered at once, and the cache sees nothing of it.
    int status = 0;
    // Disabled, the shim reports success without passing the save on. DEV-B is therefore missing
    // when the second shim loads, and only DEV-A is counted there.
    first->saveCloudTabDevices({makeDevice("DEV-B", {})}, {}, {}, [&status](int s) { status = s; });
    EXPECT_EQ(status, 101);
    bool answered = false;
    // Becomes true only if the handler ran and got no token, although a token of one byte is
    // stored in the cache at this point.
    first->getServerChangeTokenDataWithCompletionHandler([&answered](std::optional<outside::Data> token) { answered = !token; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(load(*first).devices);
    EXPECT_EQ(load(*second).devices->size(), 1u);
    EXPECT_EQ(await<std::optional<outside::Data>>([&](auto done) { second->getServerChangeTokenDataWithCompletionHandler(done); }), outside::Data{9});

    // The cache reports to its one delegate, the newest shim, which names itself.
    ASSERT_EQ(store->delegate().get(), second.get());
    store->delegate()->cloudTabLocalStoreHadSevereError(*store, outside::Error("SQLite", 11));
    ASSERT_EQ(secondDelegate->severeErrorStores.size(), 1u);
    // The error was raised with the cache itself as the argument, and the delegate hears the shim
    // instead. An engine knows only its shim, so it can compare the store it is told about with
    // its own.
    EXPECT_EQ(secondDelegate->severeErrorStores[0], second.get());
    // Calling the disabled shim directly shows that it drops the report itself, even if one still
    // reaches it.
    first->cloudTabLocalStoreHadSevereError(*store, outside::Error("SQLite", 11));
    EXPECT_TRUE(firstDelegate->severeErrorStores.empty());
}

}  // namespace cloud_tab_engine_tests
