// The extension state engine: its records and dictionaries, its SQLite cache, and two devices
// of one account exchanging extension states through an in-process record server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <mutex>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSyncCoordinator.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/Testing/TemporaryDirectory.h"

// The coordinator's own forms of loaded devices, for the tests.
class CloudExtensionSyncCoordinatorTestAccess {
public:
    // Turns devices built by a test into the coordinator's states dictionary without a fetch or a
    // server. The result leads from an extension's name to an array of entries, and the operation
    // group is an empty one because the tests have no operation to name.
    static auto statesDictionary(const std::vector<CloudExtensionDevice>& devices) {
        return CloudExtensionSyncCoordinator::cloudExtensionStatesDictionaryFromCloudExtensionDevices(devices, QSOperationGroup{});
    }
};

namespace cloud_extension_tests {

using outside::Value;
using Dict = outside::Value::Dictionary;

// The same zone ID the coordinator uses, so records built here belong with those it saves.
const QSRecordZoneID& zone() { return CloudExtensionStore::cloudExtensionsRecordZoneID(); }

// Only the UUID and the name are given. The new tab page identifier stays out, and a test below
// checks how its absence reads back.
Dict deviceDictionary(const std::string& uuid, const std::string& name) {
    return Dict{{std::string(KRTLumoraExtensionStateDeviceUUIDString), Value(uuid)}, {std::string(KRTLumoraExtensionStateDeviceName), Value(name)}};
}

// One extension with its per-profile entries: profile → enabled.
Value extensionEntry(const std::string& displayName, const std::vector<std::pair<std::string, bool>>& profiles) {
    // The enabled key is written for false too, so a disabled profile is told apart from one that
    // is not listed at all.
    Dict perProfile;
    for (const auto& [profile, enabled] : profiles) perProfile.emplace(profile, Value(Dict{{std::string(KRTLumoraExtensionStateEnabledKey), Value(enabled)}}));
    return Value(Dict{{std::string(KRTLumoraExtensionStateDisplayName), Value(displayName)}, {std::string(KRTLumoraExtensionStateProfilesKey), Value(perProfile)}});
}

// A state under this key has no profile identifier and uses KRTCloudExtensionStateRecordType; one
// under another key, such as "P", becomes a V2 record that carries the identifier.
const std::string kDefault(KRTDefaultProfileIdentifier);

// One extension with two profiles must give two states of different record types. The test checks
// what each record holds in the open, what it holds encrypted, and how the state reads back as a
// dictionary.
TEST(CloudExtensionRecordsTest, StatesSplitByProfileAndReadBackTheirFields) {
    Dict states{{"com.example.blocker (TEAM)", extensionEntry("Blocker", {{kDefault, true}, {"P", false}})}};
    auto made = CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(states, "DEV-A", zone());
    ASSERT_EQ(made.size(), 2u);
    // The order of the two states is not assumed: the one without a profile identifier is taken as
    // the default profile's. The size check before this must stay an ASSERT, because both elements
    // are read here.
    const auto& byDefault = made[0].profileIdentifier() ? made[1] : made[0];
    const auto& byProfile = made[0].profileIdentifier() ? made[0] : made[1];
    EXPECT_EQ(byDefault.record().recordType(), KRTCloudExtensionStateRecordType);
    EXPECT_EQ(byDefault.record().objectForKey("ProfileUUIDString"), nullptr);
    EXPECT_TRUE(byDefault.isEnabled());
    // The state refers to its device's record, which takes it along when deleted.
    const QSReference device{QSRecordID("DEV-A", zone()), QSReferenceAction::DeleteSelf};
    EXPECT_EQ(byDefault.owningDevice(), device);
    EXPECT_EQ(byDefault.owningDeviceUUIDString(), "DEV-A");
    EXPECT_EQ(byProfile.record().recordType(), KRTCloudExtensionStateV2RecordType);
    EXPECT_EQ(byProfile.profileIdentifier(), "P");
    // An ASSERT, because the next check dereferences the value.
    ASSERT_NE(byProfile.record().objectForKey("MinimumSyncAPIVersion"), nullptr);
    EXPECT_EQ(byProfile.record().objectForKey("MinimumSyncAPIVersion")->asInt64(), 1);
    // A disabled state has no enabled key at all; the display name travels encrypted.
    const auto dictionary = byProfile.dictionaryRepresentation();
    EXPECT_EQ(dictionary.count(std::string(KRTLumoraExtensionStateEnabledKey)), 0u);
    EXPECT_EQ(*dictionary.at(std::string(KRTLumoraExtensionStateDisplayName)).asString(), "Blocker");
    // Looked for in both places: absent from the plain fields here, present among the encrypted
    // values below.
    EXPECT_EQ(byProfile.record().objectForKey("DisplayName"), nullptr);
    EXPECT_TRUE(byProfile.record().encryptedValues().count("DisplayName"));
    // No profiles: no state for that extension.
    EXPECT_TRUE(CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(
                    Dict{{"x", Value(Dict{{std::string(KRTLumoraExtensionStateDisplayName), Value("X")}})}}, "DEV-A", zone())
                    .empty());
}

// Each row builds a bare record and asks whether it is taken as a state. For the V2 type, a
// minimum of 1 or none at all is accepted, while 2 and -1 are refused. The other state type is
// accepted even with 5, so the field does not count there, and a device record is no state
// whatever it carries.
TEST(CloudExtensionRecordsTest, FetchedStateRecordsAreCheckedForTheirMinimumVersion) {
    struct Case {
        const char* type;
        std::optional<std::int64_t> minimum;
        bool accepted;
    };
    const Case cases[] = {{KRTCloudExtensionStateV2RecordType, 2, false}, {KRTCloudExtensionStateV2RecordType, 1, true},
                          {KRTCloudExtensionStateV2RecordType, std::nullopt, true}, {KRTCloudExtensionStateV2RecordType, -1, false},
                          {KRTCloudExtensionStateRecordType, 5, true},
                          {KRTCloudExtensionDeviceRecordType, std::nullopt, false}};
    for (const auto& c : cases) {
        QSRecord record(c.type, QSRecordID("r", zone()));
        // Left unset for the rows without a minimum, since an absent field is a case of its own.
        if (c.minimum) record.setObject("MinimumSyncAPIVersion", QSRecordValue(*c.minimum));
        EXPECT_EQ(CloudExtensionState::cloudExtensionStateWithQSRecord(record).has_value(), c.accepted) << c.type;
    }
}

// A fetched state whose record carries no date lists its profile without one.
TEST(CloudExtensionRecordsTest, AStateWithoutItsDateIsListedWithoutADate) {
    auto device = *CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(deviceDictionary("DEV-A", "Laptop"), {}, zone());
    auto dated = CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(Dict{{"a", extensionEntry("A", {{kDefault, true}})}}, "DEV-A", zone());
    ASSERT_EQ(dated.size(), 1u);
    QSRecord record = dated[0].record();
    // Setting nullopt takes the field out of the record. The state is then rebuilt from that
    // record, as if it had been fetched without the date.
    record.setObject("LastModified", std::nullopt);
    auto undated = CloudExtensionState::cloudExtensionStateWithQSRecord(record);
    ASSERT_TRUE(undated);
    ASSERT_FALSE(undated->lastModifiedDate());
    device.setCloudExtensionStates({*undated});
    const auto states = CloudExtensionSyncCoordinatorTestAccess::statesDictionary(std::vector<CloudExtensionDevice>{device});
    ASSERT_TRUE(states);
    // The array under "a" holds one entry, since one device was passed in. The profile's fields
    // lie two dictionaries further down, under the profiles key and then the profile's own key.
    const auto& entry = *(*states->at("a").asArray())[0].asDictionary();
    const auto& profile = *entry.at(std::string(KRTLumoraExtensionStateProfilesKey)).asDictionary()->at(kDefault).asDictionary();
    EXPECT_TRUE(*profile.at(std::string(KRTLumoraExtensionStateEnabledKey)).asBool());
    // The key itself must be absent, not present with an empty value, while the enabled flag
    // checked before it is still listed.
    EXPECT_EQ(profile.count(std::string(KRTLumoraExtensionStateLastEnabledModificationDate)), 0u);
}

// Covers the merge that a save performs on the stored device: a state present in both sets keeps
// its record and takes the new value, and a state that is gone is dropped and its record name
// returned.
TEST(CloudExtensionRecordsTest, DevicesKeepTheirStatesObjectsAndNameTheGoneOnes) {
    auto cached = CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(deviceDictionary("DEV-A", "Laptop"), {}, zone());
    ASSERT_TRUE(cached);
    // The dictionary given had no such identifier. It reads back as an empty string, yet the
    // record holds no encrypted value for it.
    EXPECT_EQ(*cached->dictionaryRepresentation().at(std::string(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier)).asString(), "");
    EXPECT_EQ(cached->record().encryptedValues().count("NewTabPageComposedIdentifier"), 0u);
    Dict two{{"a", extensionEntry("A", {{kDefault, true}})}, {"b", extensionEntry("B", {{kDefault, true}})}};
    cached->setCloudExtensionStates(CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(two, "DEV-A", zone()));
    // Relies on the states following the dictionary's order, a before b. Both names are copied
    // now, because the update below removes the state of b from the device.
    const std::string nameOfB = cached->cloudExtensionStates()[1].record().recordID().recordName;
    const std::string nameOfA = cached->cloudExtensionStates()[0].record().recordID().recordName;

    auto update = *CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(deviceDictionary("DEV-A", "Laptop"), {}, zone());
    update.setCloudExtensionStates(
        CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(Dict{{"a", extensionEntry("A", {{kDefault, false}})}}, "DEV-A", zone()));
    // Only b is missing from the new set, so exactly one name comes back. The name of a must not
    // appear, since the save deletes the records named here from the server.
    EXPECT_EQ(cached->updateFromCloudExtensionDevice(update), std::vector<std::string>{nameOfB});
    ASSERT_EQ(cached->cloudExtensionStates().size(), 1u);
    // The stored record name survives even though the update brought a newly made state for a.
    // Only the enabled value has moved over.
    EXPECT_EQ(cached->cloudExtensionStates()[0].record().recordID().recordName, nameOfA);
    EXPECT_FALSE(cached->cloudExtensionStates()[0].isEnabled());
}

// Tests the SQLite cache on its own, with no coordinator or server. Each test has its own
// temporary folder, and the helpers turn the store's completion handlers into plain return values.
class CloudExtensionSQLiteStoreTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;

    // Each call makes a new store object on the same file, so calling it again after the first
    // store has gone stands in for a restart.
    std::shared_ptr<CloudExtensionSQLiteStore> open() {
        auto store = std::make_shared<CloudExtensionSQLiteStore>(home / "CloudExtensions.db", zone());
        store->openDatabaseIfNecessary();
        return store;
    }
    // Blocks the calling thread until done is called, which is why the promise may live on the
    // stack and be captured by reference. The completion has to be called exactly once: a second
    // set_value throws, and none at all leaves the test waiting. It must not depend on work queued
    // for the blocked thread either, so the coordinator tests use runMainUntilFinished instead.
    template <typename T, typename Start>
    static T await(Start start) {
        std::promise<T> promise;
        start([&promise](T value) { promise.set_value(std::move(value)); });
        return promise.get_future().get();
    }
    // No value means the store could not answer, for instance because it is closed. An open store
    // without rows gives an empty vector, and the tests tell the two apart.
    static std::optional<std::vector<CloudExtensionDevice>> load(CloudExtensionSQLiteStore& store) {
        return await<std::optional<std::vector<CloudExtensionDevice>>>([&store](auto done) { store.loadCloudExtensionData(done); });
    }
    // Returns the status of the write; these tests take 101 as success. Devices and states are
    // passed separately, and a state can only be stored once its device is.
    static int save(CloudExtensionSQLiteStore& store, std::vector<CloudExtensionDevice> devices, std::vector<CloudExtensionState> states) {
        return await<int>([&](auto done) { store.saveCloudExtensionDevices(devices, states, done); });
    }
};

TEST_F(CloudExtensionSQLiteStoreTest, RowsSurviveAReopenAndDeletingADeviceDeletesItsStates) {
    auto device = *CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(deviceDictionary("DEV-A", "Laptop"), {}, zone());
    auto states = CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(
        Dict{{"a", extensionEntry("A", {{kDefault, true}, {"P", true}})}}, "DEV-A", zone());
    {
        // The store lives only in this scope, so what the next one loads must come from the file.
        auto store = open();
        EXPECT_EQ(save(*store, {device}, states), 101);
        EXPECT_EQ(await<int>([&](auto done) { store->setServerChangeTokenData(outside::Data{1, 2, 3}, done); }), 101);
    }
    auto store = open();
    auto loaded = load(*store);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ((*loaded)[0].deviceName(), "Laptop");
    // One extension with two profiles was saved, which makes two states.
    ASSERT_EQ((*loaded)[0].cloudExtensionStates().size(), 2u);
    // Rebuilt from the cache, nothing counts as changed.
    EXPECT_FALSE((*loaded)[0].lumora_hasAtLeastOneChangedField());
    // A state that counted as changed after loading would be uploaded again by the next save,
    // since changedRecordsForCloudExtensionDevice picks records by this flag.
    EXPECT_FALSE((*loaded)[0].cloudExtensionStates()[0].lumora_hasAtLeastOneChangedField());
    EXPECT_EQ(await<std::optional<outside::Data>>([&](auto done) { store->getServerChangeTokenDataWithCompletionHandler(done); }), (outside::Data{1, 2, 3}));

    // The key of a device's row is its UUID string.
    EXPECT_EQ(await<int>([&](auto done) { store->deleteRecordsWithPrimaryKeys({"DEV-A"}, done); }), 101);
    loaded = load(*store);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());
    // A state whose device is not cached is refused by the foreign key; the save stops there.
    EXPECT_NE(save(*store, {}, states), 101);
}

TEST_F(CloudExtensionSQLiteStoreTest, AnotherSchemaVersionOrAClosedStoreLosesOnlyTheCache) {
    {
        auto store = open();
        EXPECT_EQ(save(*store, {*CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(deviceDictionary("DEV-A", "A"), {}, zone())}, {}), 101);
        // The close handler takes no argument, so it is wrapped to pass a value to await; the true
        // only signals that closing is over.
        await<bool>([&](auto done) { store->closeDatabaseWithCompletionHandler([done] { done(true); }); });
        // Closed: loads answer nothing, writes 14.
        EXPECT_FALSE(load(*store));
        // Even a save with nothing in it is refused while the store is closed.
        EXPECT_EQ(save(*store, {}, {}), 14);
    }
    {
        // Opened directly, past the store, to change only the version number in the file. The
        // scope closes this connection before the store opens the same file.
        auto database = KRTSQLiteDatabase::open(home / "CloudExtensions.db");
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->setUserVersion(7).ok());
    }
    auto store = open();
    auto loaded = load(*store);
    // The load must answer, and answer with nothing: the store is usable again, but DEV-A, saved
    // under the other version, is gone.
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());
}

TEST_F(CloudExtensionSQLiteStoreTest, AFileThatCannotBeRemovedIsReportedWithTheRemovalsError) {
    // Where the cache belongs stands a folder with something in it: it opens as no database, and
    // the recovery cannot remove it, so the store stays closed and says why.
    const auto url = home / "CloudExtensions.db";
    // Creating the folder inside also creates one at the path of the database file. Because it is
    // not empty, removing it fails with ENOTEMPTY, which is the error looked for in the log.
    std::filesystem::create_directories(url / "kept");
    // The sink may be called from a thread of the store while the test thread waits, so the
    // collected messages need a lock.
    std::mutex lock;
    std::vector<std::string> lines;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard hold(lock);
        lines.push_back(record.message);
    });
    auto store = open();
    // Waiting for the load also gives the failed opening time to write its messages before the
    // sink is taken away.
    EXPECT_FALSE(load(*store));
    // The sink refers to lock and lines by reference, so it has to go before they do. After this
    // the messages are read without the lock.
    outside::log::setSinkForTesting(nullptr);
    // The failed recovery must not have emptied the folder on its way.
    EXPECT_TRUE(std::filesystem::exists(url / "kept"));
    const std::string removal = "Failed to remove Nimbra Extensions store file at ";
    // The expected ending is built with the same description function the coordinator's messages
    // use, so the test does not repeat its wording.
    const std::string why = ": " + lumora_errors::privacyPreservingDescription(outside::posixError(ENOTEMPTY, "remove", url));
    // A search that may only match at position 0, which tests for a prefix. The path in between is
    // not compared.
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(removal, 0) == 0; });
    ASSERT_NE(line, lines.end());
    EXPECT_TRUE(line->ends_with(why)) << *line;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Failed to open Nimbra Extensions store at ", 0) == 0; }));
}

// MARK: - Two devices

struct ExtensionAccounts : LumoraAccountStore {
    std::optional<LumoraZanticAccount> account = LumoraZanticAccount{outside::Data{1}, std::nullopt, true};
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override { return account; }
};

// Keeps the account store beside the coordinator, so that a test can still change the account
// after the coordinator has been built.
struct ExtensionDevice {
    std::shared_ptr<ExtensionAccounts> accounts = std::make_shared<ExtensionAccounts>();
    std::shared_ptr<CloudExtensionSyncCoordinator> coordinator;
};

// The three answers of a fetch. A fetch stopped for want of an account leaves all of them without
// a value, whereas one that found nothing gives an empty devices array.
struct FetchedStates {
    std::optional<Dict> states;
    std::optional<Value::Array> devices;
    std::optional<outside::Error> error;
};

class CloudExtensionSyncTest : public bookmark_sync_testing::RecordServerTest {
protected:

    // Every device is provisioned for the same user, so all of them see the same records. Each has
    // its own asset folder and its own database file, so what one learns about another has to come
    // through the server.
    ExtensionDevice device(const std::string& name) {
        ExtensionDevice d;
        auto token = server->provisionDevice("alice", name);
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        auto container = QSContainer::make("com.zantic.Lumora.Settings", outside::nimbra::makeInProcessTransport(server, *token), options);
        // The file is named after the device, which lets a test open the cache of device A later
        // as A.db.
        auto local = std::make_shared<CloudExtensionSQLiteStore>(home / (name + ".db"), zone());
        d.coordinator = CloudExtensionSyncCoordinator::initWithAccountStore(d.accounts, CloudExtensionStore::initWithContainer(container), local);
        return d;
    }

    // Runs a save or deletion to its end and returns its error. The coordinator carries out its
    // steps on the main queue, so the main queue has to be kept running here; waiting on a future
    // would stop the steps it waits for.
    static std::optional<outside::Error> run(const std::function<void(CloudErrorCompletion)>& start) {
        std::optional<outside::Error> out;
        runMainUntilFinished([&](std::function<void()> finished) {
            start([&out, finished](std::optional<outside::Error> e) {
                // Stored before finished is called, because that call ends the run and the
                // function then returns out.
                out = e;
                finished();
            });
        });
        return out;
    }
    static FetchedStates get(CloudExtensionSyncCoordinator& c) {
        FetchedStates out;
        runMainUntilFinished([&](std::function<void()> finished) {
            c.getCloudExtensionStates([&out, finished](auto states, auto devices, auto error) {
                out = {std::move(states), std::move(devices), std::move(error)};
                finished();
            });
        });
        return out;
    }
    // Gives null both when the fetch had no states at all and when the extension is not among
    // them. Tests that must tell these apart check fetched.states first.
    static const Value::Array* entriesOf(const FetchedStates& fetched, const std::string& extension) {
        if (!fetched.states) return nullptr;
        auto it = fetched.states->find(extension);
        return it == fetched.states->end() ? nullptr : it->second.asArray();
    }
};

// Follows records through the whole cycle: save, fetch on another device, a second save that drops
// an extension, deletion of the device by the other one, and finally a look into the cache file
// alone.
TEST_F(CloudExtensionSyncTest, OneDeviceSavesItsStatesAnotherFetchesThemAndDeletesTheDevice) {
    auto a = device("A");
    auto b = device("B");
    Dict states{{"blocker", extensionEntry("Blocker", {{kDefault, true}, {"P", false}})}, {"reader", extensionEntry("Reader", {{kDefault, true}})}};
    // The first save creates the zone.
    ASSERT_FALSE(run([&](auto done) { a.coordinator->saveExtensionStates(states, deviceDictionary("DEV-A", "Laptop"), done); }));
    // B saves no states, yet its device must be listed, which makes the two devices counted below.
    ASSERT_FALSE(run([&](auto done) { b.coordinator->saveExtensionDevice(deviceDictionary("DEV-B", "Desktop"), done); }));

    auto fetched = get(*b.coordinator);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.devices);
    EXPECT_EQ(fetched.devices->size(), 2u);
    const auto* blocker = entriesOf(fetched, "blocker");
    ASSERT_TRUE(blocker);
    // One entry per device that has the extension, and only A has it.
    ASSERT_EQ(blocker->size(), 1u);
    const auto& entry = *(*blocker)[0].asDictionary();
    EXPECT_EQ(*entry.at(std::string(KRTLumoraExtensionStateDeviceUUIDString)).asString(), "DEV-A");
    // The enabled flag is given per profile and not for the entry as a whole.
    EXPECT_EQ(entry.count(std::string(KRTLumoraExtensionStateEnabledKey)), 0u);
    const auto& profiles = *entry.at(std::string(KRTLumoraExtensionStateProfilesKey)).asDictionary();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles.at(kDefault).asDictionary()->at(std::string(KRTLumoraExtensionStateEnabledKey)).asBool(), true);
    // In this form a disabled profile is listed with false, while the dictionary of a single state
    // leaves the key out.
    EXPECT_EQ(profiles.at("P").asDictionary()->at(std::string(KRTLumoraExtensionStateEnabledKey)).asBool(), false);

    // A drops the reader: its state record goes from the server, the blocker's stays.
    Dict fewer{{"blocker", extensionEntry("Blocker", {{kDefault, true}, {"P", true}})}};
    // The first save ended with a refresh, so A's cache holds both extensions. The merge compares
    // them with the new set, finds the reader gone and passes on its record name for deletion.
    ASSERT_FALSE(run([&](auto done) { a.coordinator->saveExtensionStates(fewer, deviceDictionary("DEV-A", "Laptop"), done); }));
    fetched = get(*b.coordinator);
    EXPECT_FALSE(entriesOf(fetched, "reader"));
    ASSERT_TRUE(entriesOf(fetched, "blocker"));
    EXPECT_EQ((*entriesOf(fetched, "blocker"))[0].asDictionary()->at(std::string(KRTLumoraExtensionStateProfilesKey)).asDictionary()->at("P").asDictionary()->at(
                  std::string(KRTLumoraExtensionStateEnabledKey)).asBool(),
              true);

    // B deletes A's device; A's states go with it (their references delete themselves).
    ASSERT_FALSE(run([&](auto done) { b.coordinator->deleteCloudExtensionDevices({"DEV-A"}, done); }));
    // Fetched on A this time: a device must also learn from the server that its own record has
    // been deleted.
    fetched = get(*a.coordinator);
    ASSERT_TRUE(fetched.devices);
    ASSERT_EQ(fetched.devices->size(), 1u);
    EXPECT_EQ(*(*fetched.devices)[0].asDictionary()->at(std::string(KRTLumoraExtensionStateDeviceUUIDString)).asString(), "DEV-B");
    EXPECT_FALSE(entriesOf(fetched, "blocker"));

    // After a restart the local cache answers without the server.
    a.coordinator.reset();
    auto cache = std::make_shared<CloudExtensionSQLiteStore>(home / "A.db", zone());
    cache->openDatabaseIfNecessary();
    std::promise<std::optional<std::vector<CloudExtensionDevice>>> loaded;
    cache->loadCloudExtensionData([&loaded](auto devices) { loaded.set_value(std::move(devices)); });
    auto devices = loaded.get_future().get();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    // A's cache holds the other device, which A can only have learned of through its earlier
    // fetches.
    EXPECT_EQ((*devices)[0].deviceName(), "Desktop");
}

TEST_F(CloudExtensionSyncTest, WithoutAnAccountNothingIsSentAndDeletionsAreRefused) {
    auto a = device("A");
    // Signs A out after the coordinator has been built; the account is looked at when an operation
    // runs.
    a.accounts->account.reset();
    // A save stopped by the account check reports no error, in contrast to the deletion below.
    EXPECT_FALSE(run([&](auto done) {
        a.coordinator->saveExtensionStates(Dict{{"x", extensionEntry("X", {{kDefault, true}})}}, deviceDictionary("DEV-A", "A"), done);
    }));
    auto refused = run([&](auto done) { a.coordinator->deleteCloudExtensionDevices({"DEV-A"}, done); });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(KRTCloudTabsErrorDomain, 1));
    // An empty deletion answers at once, a fetch stopped by the gate with nothing.
    EXPECT_FALSE(run([&](auto done) { a.coordinator->deleteCloudExtensionDevices({}, done); }));
    auto fetched = get(*a.coordinator);
    EXPECT_FALSE(fetched.states);
    EXPECT_FALSE(fetched.devices);
    EXPECT_FALSE(fetched.error);
    // Signed in again: the next operation checks again, and the device that was never sent is not there.
    a.accounts->account = LumoraZanticAccount{outside::Data{1}, std::nullopt, true};
    // Assigning the account notifies nobody, so the coordinator has to be told.
    a.coordinator->userAccountChanged();
    fetched = get(*a.coordinator);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.devices);
    // Devices are present but empty: the fetch really ran this time, and the save made while
    // signed out was not kept for later.
    EXPECT_TRUE(fetched.devices->empty());
}

// A state too large for any batch is left out and the save says so; the states behind it go.
TEST_F(CloudExtensionSyncTest, AStateTooLargeToSendIsLeftOutAndTheOthersStillGo) {
    auto a = device("A");
    auto b = device("B");
    // The names put the large state between two small ones, so that records are waiting both
    // before and behind it. 2200000 characters in the display name alone exceed the limit of
    // 2097152 bytes for a batch.
    Dict states{{"a.small (TEAM)", extensionEntry("Small", {{kDefault, true}})},
                {"b.huge (TEAM)", extensionEntry(std::string(2200000, 'h'), {{kDefault, true}})},
                {"c.after (TEAM)", extensionEntry("After", {{kDefault, false}})}};
    const auto error = run([&](auto done) { a.coordinator->saveExtensionStates(states, deviceDictionary("DEV-A", "A"), done); });
    ASSERT_TRUE(error) << "a save that left a state out reported success";
    EXPECT_EQ(error->domain, KRTCloudTabsErrorDomain);
    // The code tells this case apart from a refused request, which would bring the server's own
    // error.
    EXPECT_EQ(error->code, CloudExtensionSyncCoordinator::kRecordTooLargeErrorCode);
    auto fetched = get(*b.coordinator);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.states);
    EXPECT_TRUE(entriesOf(fetched, "a.small (TEAM)"));
    EXPECT_TRUE(entriesOf(fetched, "c.after (TEAM)")) << "the state behind the large one was not sent";
    // The large state must be absent for B as well, not merely reported to A.
    EXPECT_FALSE(entriesOf(fetched, "b.huge (TEAM)"));
}

TEST_F(CloudExtensionSyncTest, LargeSavesAreSplitAndABrokenCacheIsRebuiltFromTheServer) {
    // A server that takes at most 8 records at once: the batch of 31 is halved until the halves pass.
    outside::nimbra::ServerLimits limits;
    // The device and its 30 states make 31 records, below the coordinator's own limit of 100, so
    // they leave it as a single batch and the splitting happens beneath it. Halving gives 15 and
    // 16, and then parts of at most 8, which the server takes.
    limits.maximumRecordsPerBatch = 8;
    auto storage = outside::nimbra::openSQLiteStorage((home / "limited.db").string());
    ASSERT_TRUE(storage);
    // Replaces the fixture's server before the devices are made, because each device's transport
    // is bound to the server it is given.
    server = outside::nimbra::NimbraServer::make(*storage, limits);
    auto a = device("A");
    auto b = device("B");
    Dict many;
    for (int i = 0; i < 30; ++i) many.emplace("ext" + std::to_string(i), extensionEntry("E", {{kDefault, i % 2 == 0}}));
    ASSERT_FALSE(run([&](auto done) { a.coordinator->saveExtensionStates(many, deviceDictionary("DEV-A", "A"), done); }));
    auto fetched = get(*b.coordinator);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    ASSERT_TRUE(fetched.states);
    EXPECT_EQ(fetched.states->size(), 30u);

    // An expired change token empties B's cache and fetches everything again.
    server->injectFault({"changes/zone", 21, std::nullopt, 1});
    fetched = get(*b.coordinator);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    // Again 30: after the cache was emptied, nothing is lost.
    EXPECT_EQ(fetched.states->size(), 30u);

    // Token bytes that are no token: the cache is rebuilt once.
    auto cache = b.coordinator->localStore();
    // The fetch before may have closed the store, and a closed one would refuse the write.
    cache->openDatabaseIfNecessary();
    std::promise<int> written;
    cache->setServerChangeTokenData(outside::Data{'x'}, [&written](int status) { written.set_value(status); });
    // Makes sure the bytes are really stored; otherwise the next fetch would use a good token and
    // prove nothing.
    ASSERT_EQ(written.get_future().get(), 101);
    fetched = get(*b.coordinator);
    ASSERT_FALSE(fetched.error) << fetched.error->debugDescription();
    EXPECT_EQ(fetched.states->size(), 30u);
}

// Deletions go in groups of at most 100 and answer once, after the last group, with every
// group's error combined; an empty list answers at once, sending nothing.
TEST_F(CloudExtensionSyncTest, RecordDeletionsGoInGroupsOfAHundredAndAnswerOnceWithEveryGroupsError) {
    auto token = server->provisionDevice("alice", "S");
    auto store = CloudExtensionStore::initWithContainer(
        QSContainer::make("com.zantic.Lumora.Settings", outside::nimbra::makeInProcessTransport(server, *token), QSContainerOptions{}));
    std::promise<std::optional<outside::Error>> made;
    store->createCloudExtensionsRecordZoneInOperationGroup(std::nullopt, [&made](auto error) { made.set_value(error); });
    ASSERT_FALSE(made.get_future().get());
    std::vector<QSRecordID> ids;
    // None of these records was ever saved, and the first case still expects success, so deleting
    // an unknown record is no error. 250 names make groups of 100, 100 and 50.
    for (int i = 0; i < 250; ++i) ids.emplace_back("gone" + std::to_string(i), zone());

    struct Case {
        const char* what;
        int failingRequests;
        // The faults no request met, at least and at most. A failed group cancels the groups after
        // it that have not started yet, whose cancellations then join its error: how many had
        // started is the queue's timing.
        int leftOverAtLeast, leftOverAtMost;
        // The answer's domain: none, or one of these.
        std::vector<std::string> domains;
    };
    // With one failing request, the answer is that error alone or, if cancelled groups join it, a
    // combined one, hence two possible domains. The last row has four faults for three groups: if
    // all three are sent, one fault is left, and if only the first is sent, three are left. At
    // least two groups end with an error either way, so the domain is the combined one.
    const Case cases[] = {
        {"all groups deleted", 0, 0, 0, {}},
        {"one group fails", 1, 0, 0, {QSErrorDomain, CloudBookmarksErrorDomain}},
        {"three groups, every request failing", 4, 1, 3, {CloudBookmarksErrorDomain}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults left by the case before would otherwise strike this one.
        server->clearFaults();
        if (c.failingRequests) server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::InternalError), std::nullopt, c.failingRequests});
        std::promise<std::optional<outside::Error>> deleted;
        std::atomic<int> answers{0};
        store->deleteCloudExtensionRecords(ids, std::nullopt, [&](auto error) {
            // Only the first answer fills the promise, since a second set_value would throw.
            // Further answers are still counted and show up in the check at the end of the case.
            // The counter is atomic because the answer may come on another thread.
            if (++answers == 1) deleted.set_value(error);
        });
        const auto error = deleted.get_future().get();
        EXPECT_EQ(error.has_value(), !c.domains.empty()) << (error ? error->debugDescription() : "");
        if (error && !c.domains.empty())
            EXPECT_NE(std::find(c.domains.begin(), c.domains.end(), error->domain), c.domains.end()) << error->debugDescription();
        EXPECT_GE(server->pendingFaultCount(), c.leftOverAtLeast);
        EXPECT_LE(server->pendingFaultCount(), c.leftOverAtMost);
        EXPECT_EQ(answers, 1);
    }

    server->clearFaults();
    // Used as a detector: a request of this kind would use the fault up, so one still pending at
    // the end proves that nothing was sent.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::InternalError), std::nullopt, 1});
    // A plain flag without any waiting, because the answer to an empty list has to come before the
    // call returns.
    bool answered = false;
    store->deleteCloudExtensionRecords({}, std::nullopt, [&answered](auto error) { answered = !error; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(server->pendingFaultCount(), 1);
}

}  // namespace cloud_extension_tests
