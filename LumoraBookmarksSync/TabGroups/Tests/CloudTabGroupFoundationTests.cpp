/*
 * Runs the building blocks of tab group sync: zone metadata and the decisions based on it, the
 * choice between copies, device minimums, sync events, the profile observer, account properties
 * and the expired change token walk. Tests that need storage share a fixture with a database in a
 * temporary directory; the pure functions are tested without it. Many tests loop over a table
 * whose rows must not depend on each other, so they build new objects or reset stored state for
 * each row. Two things outlive a test, the current API version of the zone metadata and the
 * default notification center, so a test that changes the version has to put it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupAccountPropertiesStore.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupMergeActions.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupMinimumVersions.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupRecordZoneMetadata.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncEvent.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupZoneSupport.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and
// an empty tab database. The helpers report problems with EXPECT, since ASSERT needs a function
// that returns void.
class TabGroupFoundationTest : public ::testing::Test {
protected:
    // Declared before the collection, whose initializer calls open() and needs the path. Members
    // go in reverse order, so the fixture lets go of the collection before the directory is
    // removed.
    outside::testing::TemporaryDirectory dir;
    // A failed open leaves this null. The tests that use it therefore begin with an ASSERT, which
    // stops them before the first dereference.
    std::shared_ptr<FoliosetTabCollection> collection = open();

    // The path is the same on each call, so a test can let go of its collection and call this
    // again to read back what reached the file.
    std::shared_ptr<FoliosetTabCollection> open() {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(dir / "Tabs.db");
        return FoliosetTabCollection::initWithConfiguration(configuration);
    }

    // Without a server ID the item stays purely local, which the change token walk below uses to
    // show that such items are not listed.
    QNBookmarkItemRef makeItem(bool folder, std::int64_t parent, const std::optional<std::string>& serverID) {
        const auto& access = collection->accessor();
        auto item = folder ? access.createFolder(QNTabGroupFolderSubtype, parent, -1, collection->database())
                           : access.createBookmark(0, parent, -1, collection->database());
        EXPECT_TRUE(item);
        if (serverID) {
            EXPECT_TRUE(access.setServerId(*serverID, item));
        }
        return item;
    }
};

// The mask is read bit by bit: 10 is 2 + 8, the second and fourth flags. The last row has bit 4
// and all higher bits set, of which bit 4 alone has a name.
TEST(TabGroupMergeActionsTest, NamesTheSetFlagsInBitOrder) {
    const struct {
        std::uint64_t mask;
        const char* text;
    } cases[] = {
        {0, "<None>"},
        {1, "<Update Remote>"},
        {10, "<Update Local, Delete Local>"},
        {31, "<Update Remote, Update Local, Update Local Parent Or Position, Delete Local, Undelete Local>"},
        // Unknown bits alone are not "no flag": the brackets stay, empty.
        {32, "<>"},
        {0xFFFF'FFFF'FFFF'FFF0ull, "<Undelete Local>"},
    };
    // The mask is printed on failure because EXPECT lets the loop go on, and the texts alone would
    // not tell which row broke.
    for (const auto& c : cases) EXPECT_EQ(KRTStringFromCloudBookmarkMergeActions(c.mask), c.text) << c.mask;
}

// Zone metadata ---------------------------------------------------------------------------

struct ZoneMetadataAPIVersion {
    // The version is static and so shared by the whole process. Changing it through an object
    // limits the change to a scope, even when an ASSERT leaves the test early.
    explicit ZoneMetadataAPIVersion(std::int64_t version) { CloudTabGroupRecordZoneMetadata::setCurrentAPIVersion(version); }
    // Puts back the fixed value 4, not the value found before, so guards must not be nested. Other
    // tests rely on 4: they store 5 as too new and 4 as met.
    ~ZoneMetadataAPIVersion() { CloudTabGroupRecordZoneMetadata::setCurrentAPIVersion(4); }
};

// Metadata that holds no minimum version has nothing worth keeping, so writing it must delete an
// older entry under its key.
TEST_F(TabGroupFoundationTest, ZoneMetadataWithoutVersionsRemovesItsEntryInsteadOfStoringIt) {
    ASSERT_TRUE(collection);
    const QSRecordZoneID zone("Trip", "_owner");
    CloudTabGroupRecordZoneMetadata metadata(zone);
    EXPECT_EQ(metadata._syncKey(), "com.zantic.CloudTabGroupSync:Trip | _owner");
    // Plants an entry under the metadata's own key, so that the write below has something to
    // remove.
    ASSERT_TRUE(collection->setSyncData(outside::Data{1, 2, 3}, metadata._syncKey()));
    // New metadata counts as changed from the start; without that mark the write would have no
    // reason to touch the planted entry.
    EXPECT_TRUE(metadata.hasUpdates());
    EXPECT_TRUE(metadata.writeToCollectionIfNeeded(*collection));
    EXPECT_FALSE(metadata.hasUpdates());
    EXPECT_FALSE(collection->syncDataForKey(metadata._syncKey()));
    // Resetting every kind of empty metadata changes nothing, not even the update mark.
    EXPECT_FALSE(metadata.resetMinimumAPIVersionOfKinds(CloudTabGroupRecordKindAll));
    EXPECT_FALSE(metadata.hasUpdates());
}

TEST_F(TabGroupFoundationTest, ZoneMetadataRaisesAndResetsMinimumVersionsAndSurvivesReopening) {
    ASSERT_TRUE(collection);
    const QSRecordZoneID zone("Trip", "_owner");
    CloudTabGroupRecordZoneMetadata metadata(zone);
    // 5 is above the client's 4, so the zone becomes unsupported and the call returns true. Since
    // the collection is passed along, the entry is written at once and no update mark stays
    // behind.
    EXPECT_TRUE(metadata.setUnsupportMinimumAPIVersion(5, CloudTabGroupRecordKindShare, *collection));
    // The same minimum again changes nothing, which the return value tells.
    EXPECT_FALSE(metadata.setUnsupportMinimumAPIVersion(5, CloudTabGroupRecordKindShare, *collection));
    EXPECT_FALSE(metadata.hasUpdates());

    // The first collection has to go before the file is opened again, so that the values checked
    // next come from the disk and not from memory.
    collection.reset();
    collection = open();
    ASSERT_TRUE(collection);
    auto stored = CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneID(zone, *collection);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->recordZoneID(), zone);
    EXPECT_FALSE(stored->hasUpdates());
    // Key 2 is the bit of the share kind, 5 the minimum stored for it before reopening.
    EXPECT_EQ(stored->kindsToMinimumAPIVersions(), (std::map<std::uint64_t, std::int64_t>{{2, 5}}));
    // Starts at a value no answer would give, so the checks show that the call really writes the
    // kinds: 2 here, and 0 further down when nothing is unsupported.
    std::uint64_t kinds = 99;
    EXPECT_TRUE(stored->isMinimumAPIVersionUnsupportedGetVersionKinds(&kinds));
    EXPECT_EQ(kinds, 2u);

    // A minimum this client meets removes the kind's entry, and with it the stored entry.
    EXPECT_TRUE(stored->setUnsupportMinimumAPIVersion(4, CloudTabGroupRecordKindShare, *collection));
    EXPECT_TRUE(stored->kindsToMinimumAPIVersions().empty());
    EXPECT_FALSE(collection->syncDataForKey(stored->_syncKey()));
    EXPECT_FALSE(stored->isMinimumAPIVersionUnsupportedGetVersionKinds(&kinds));
    EXPECT_EQ(kinds, 0u);
}

// Entries are stored by what the client could not handle at the time, but reported by what it
// cannot handle now, so a newer client drops kinds from the answer without the entries being
// rewritten.
TEST_F(TabGroupFoundationTest, ZoneMetadataReportsOnlyTheKindsAboveTheClientVersion) {
    CloudTabGroupRecordZoneMetadata metadata(QSRecordZoneID("Trip", "_owner"));
    {
        // At client version 2 both 3 and 6 are too new, so both entries are kept.
        ZoneMetadataAPIVersion older(2);
        EXPECT_TRUE(metadata.setUnsupportMinimumAPIVersion(3, CloudTabGroupRecordKindSyncRequirements));
        // False although the entry is stored, as the check on the extras kind below shows: the
        // zone was already unsupported after the first call.
        EXPECT_FALSE(metadata.setUnsupportMinimumAPIVersion(6, CloudTabGroupRecordKindParticipantExtras));
    }
    // The guard has gone and the client is at 4 again: the minimum 3 is now met, 6 is not, so one
    // of the two kinds is reported.
    std::uint64_t kinds = 0;
    EXPECT_TRUE(metadata.isMinimumAPIVersionUnsupportedGetVersionKinds(&kinds));
    EXPECT_EQ(kinds, CloudTabGroupRecordKindParticipantExtras);
    // Resetting a kind that is not unsupported leaves the answer as it was.
    EXPECT_FALSE(metadata.resetMinimumAPIVersionOfKinds(CloudTabGroupRecordKindSyncRequirements));
    // True because this takes away the last unsupported kind, so the zone's answer turns to
    // supported.
    EXPECT_TRUE(metadata.resetMinimumAPIVersionOfKinds(CloudTabGroupRecordKindAll));
    EXPECT_TRUE(metadata.kindsToMinimumAPIVersions().empty());
}

TEST_F(TabGroupFoundationTest, ZoneMetadataOfSeveralOwnersIsFoundAndRemovedByZoneName) {
    ASSERT_TRUE(collection);
    auto placeholder = CloudTabGroupRecordZoneMetadata::withRecordZoneName("Trip");
    EXPECT_TRUE(placeholder->isPlaceholder());
    EXPECT_TRUE(placeholder->setUnsupportMinimumAPIVersion(9, CloudTabGroupRecordKindShare, *collection));
    ASSERT_TRUE(collection->syncDataForKey(placeholder->_syncKey()));
    // The real owner replaces the placeholder: the entry moves to the new key.
    const auto placeholderKey = placeholder->_syncKey();
    // The old key was copied above because _syncKey() follows the owner and gives the new key from
    // here on.
    ASSERT_TRUE(placeholder->setRecordZoneID(QSRecordZoneID("Trip", "alice"), *collection));
    EXPECT_FALSE(placeholder->isPlaceholder());
    EXPECT_FALSE(collection->syncDataForKey(placeholderKey));

    // The same zone name under a second owner: two stored entries now share the name "Trip".
    CloudTabGroupRecordZoneMetadata bob(QSRecordZoneID("Trip", "bob"));
    bob.setUnsupportMinimumAPIVersion(7, CloudTabGroupRecordKindParticipantExtras, *collection);
    CloudTabGroupRecordZoneMetadata other(QSRecordZoneID("Trip2", "alice"));
    other.setUnsupportMinimumAPIVersion(8, CloudTabGroupRecordKindShare, *collection);
    // Carries the right key prefix, so listing does come across it, but its bytes do not decode to
    // metadata.
    ASSERT_TRUE(collection->setSyncData(outside::Data{0xFF, 0x00}, "com.zantic.CloudTabGroupSync:Broken | x"));
    // Lies outside the prefix. It must outlast the removal of all zone metadata at the end.
    ASSERT_TRUE(collection->setSyncData(outside::Data{1}, "SomethingElse"));

    // The damaged entry is skipped.
    auto all = CloudTabGroupRecordZoneMetadata::allRecordZoneMetadataInCollection(*collection);
    // The three are Trip of alice, Trip of bob and Trip2 of alice.
    ASSERT_EQ(all.size(), 3u);
    auto byName = CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName("Trip", *collection);
    ASSERT_TRUE(byName);
    // Of the two owners of "Trip", the lookup by name alone answers with bob.
    EXPECT_EQ(byName->recordZoneID().ownerName, "bob");
    // "Tri" begins both stored names, so this would find something if the lookup stopped at a key
    // prefix instead of comparing the whole name.
    EXPECT_FALSE(CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName("Tri", *collection));

    // The ID names alice, yet bob's entry goes too, as the single one left shows: removal goes by
    // zone name and the owner does not narrow it.
    ASSERT_TRUE(CloudTabGroupRecordZoneMetadata::removeMetadataForRecordZoneIDs({QSRecordZoneID("Trip", "alice")}, *collection));
    all = CloudTabGroupRecordZoneMetadata::allRecordZoneMetadataInCollection(*collection);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front()->recordZoneID().zoneName, "Trip2");

    ASSERT_TRUE(CloudTabGroupRecordZoneMetadata::removeAllRecordZoneMetadataInCollection(*collection));
    // Empty also means that the damaged entry is gone, although listing skipped it.
    EXPECT_TRUE(collection->allSyncDataForKeysWithPrefix("com.zantic.CloudTabGroupSync:").empty());
    EXPECT_TRUE(collection->syncDataForKey("SomethingElse"));
}

// Builds one zone for each reason to be held back, one without any, and the main zone, then asks
// the filter and the check of a single record about them.
TEST_F(TabGroupFoundationTest, ZoneSupportSkipsZonesThatNeedANewerClient) {
    ASSERT_TRUE(collection);
    EXPECT_EQ(CloudTabGroupDescriptionForRecordKinds(0), "");
    EXPECT_EQ(CloudTabGroupDescriptionForRecordKinds(7), "Zone Sync Requirement, QSShare, Participant Extras");
    const QSRecordZoneID main("TabGroups"), shareZone("A", "o"), extrasZone("B", "o"), requirementsZone("C", "o"), fine("D", "o");
    CloudTabGroupRecordZoneMetadataByName metadatas;
    // 5 is above the client's 4, so each kind passed in becomes unsupported. Kinds of 0 leave
    // metadata without a minimum, which must not hold its zone back.
    auto add = [&](const QSRecordZoneID& zone, std::uint64_t kinds) {
        auto metadata = std::make_shared<CloudTabGroupRecordZoneMetadata>(zone);
        if (kinds) metadata->setUnsupportMinimumAPIVersion(5, kinds);
        metadatas[zone.zoneName] = metadata;
    };
    const std::vector<QSRecordZoneID> changed{main, shareZone, extrasZone, requirementsZone, fine};
    // The map is still empty here, so the filter returns the list unchanged.
    EXPECT_EQ(CloudTabGroupFilterUpdatedRecordZoneIDs(metadatas, main, changed, *collection).zoneIDs, changed);

    add(QSRecordZoneID("TabGroups"), CloudTabGroupRecordKindShare);  // the main zone is always handled
    add(shareZone, CloudTabGroupRecordKindShare);
    // Two kinds on purpose: the share alone would have its record fetched again, but the extras
    // hold that back, so zone B must not appear among the records to refresh.
    add(extrasZone, CloudTabGroupRecordKindParticipantExtras | CloudTabGroupRecordKindShare);
    add(requirementsZone, CloudTabGroupRecordKindSyncRequirements);
    add(fine, 0);
    auto filtered = CloudTabGroupFilterUpdatedRecordZoneIDs(metadatas, main, changed, *collection);
    // The zones let through keep their order from the input, which comparing vectors checks.
    EXPECT_EQ(filtered.zoneIDs, (std::vector<QSRecordZoneID>{main, fine}));
    EXPECT_EQ(filtered.recordIDsToRefresh, (std::set<QSRecordID>{QSRecordID(CloudTabGroupZoneWideShareRecordName, shareZone),
                                                                QSRecordID("SyncRequirements", requirementsZone)}));

    EXPECT_TRUE(CloudTabGroupCanHandleRecordInZone(metadatas, main, main, *collection));
    EXPECT_FALSE(CloudTabGroupCanHandleRecordInZone(metadatas, main, shareZone, *collection));
    // A zone without metadata is handled, since no minimum version is known for it.
    EXPECT_TRUE(CloudTabGroupCanHandleRecordInZone(metadatas, main, QSRecordZoneID("Unknown", "o"), *collection));
    EXPECT_TRUE(CloudTabGroupCanHandleRecordInZone(metadatas, main, fine, *collection));
    // A zone known by name only learns its owner from the first record, which waits.
    metadatas["E"] = CloudTabGroupRecordZoneMetadata::withRecordZoneName("E");
    EXPECT_FALSE(CloudTabGroupCanHandleRecordInZone(metadatas, main, QSRecordZoneID("E", "o"), *collection));
    EXPECT_EQ(metadatas["E"]->recordZoneID(), QSRecordZoneID("E", "o"));
    // The same call as two lines up with the opposite answer: the first one filled in the owner,
    // so the metadata is no longer a placeholder.
    EXPECT_TRUE(CloudTabGroupCanHandleRecordInZone(metadatas, main, QSRecordZoneID("E", "o"), *collection));
}

TEST_F(TabGroupFoundationTest, ZoneMetadataIsFoundByZoneIDOrByNameAlone) {
    ASSERT_TRUE(collection);
    CloudTabGroupRecordZoneMetadataByName metadatas;
    metadatas["E"] = CloudTabGroupRecordZoneMetadata::withRecordZoneName("E");
    // The name alone finds it and leaves the owner unknown.
    auto byName = CloudTabGroupMetadataForRecordZoneID(metadatas, std::nullopt, "E", *collection);
    ASSERT_TRUE(byName);
    EXPECT_TRUE(byName->isPlaceholder());
    EXPECT_FALSE(CloudTabGroupMetadataForRecordZoneID(metadatas, std::nullopt, "F", *collection));
    // Neither form creates metadata for an unknown name; both give a null pointer.
    EXPECT_FALSE(CloudTabGroupMetadataForRecordZoneID(metadatas, QSRecordZoneID("F", "o"), *collection));
    // A zone ID wins over the name given beside it, and the metadata found takes it.
    auto byID = CloudTabGroupMetadataForRecordZoneID(metadatas, QSRecordZoneID("E", "o"), "F", *collection);
    // Both lookups give the same object, so the owner set through the second one is seen through
    // byName as well.
    ASSERT_EQ(byID, byName);
    EXPECT_EQ(byID->recordZoneID(), QSRecordZoneID("E", "o"));
    EXPECT_FALSE(byID->isPlaceholder());
}

// A fetched copy of an item whose stored copy lives in another zone (a tab group moved between
// zones): which one counts.
TEST(TabGroupZoneSupportTest, OfTwoCopiesInDifferentZonesTheLiveOrNewerOneWins) {
    const QSRecordZoneID mainZone("TabGroups", "o"), sharedZone("TabGroup-1", "o");
    // A generation of 0 leaves "Deleted" out, which stands for a record without one. The record
    // name is the same in every copy, so copies differ by zone alone.
    auto record = [](const QSRecordZoneID& zone, std::int64_t state, std::uint64_t deleted) {
        QSRecord out("TabGroup", QSRecordID("G", zone));
        lumora_setState(out, state);
        if (deleted) lumora_setGeneration(out, KRTCRDTGeneration("d", deleted), "Deleted");
        return out;
    };
    // State and generation are set on the sync data too, because the function under test reads the
    // local ones from there and not from the stored record.
    auto local = [&](const QSRecordZoneID& zone, std::int64_t state, std::uint64_t deleted) {
        QNBookmarkSyncData syncData;
        syncData.setRecord(record(zone, state, deleted));
        syncData.setState(state);
        if (deleted) syncData.setGeneration(KRTCRDTGeneration("d", deleted), "Deleted");
        return syncData;
    };
    struct Case {
        const char* what;
        std::optional<QNBookmarkSyncData> stored;
        QSRecord fetched;
        bool overrides;
    };
    // State 2 marks a copy that moved away; 0 and 1 both count as not moved. The rows where one
    // copy moved give that copy the higher generation, 5 against 1, to show that the state decides
    // first. The row with equal generations, 2 and 2, keeps the stored copy.
    const Case cases[] = {
        {"nothing stored", std::nullopt, record(sharedZone, 0, 1), true},
        {"the same record, older", local(mainZone, 0, 5), record(mainZone, 1, 2), true},
        {"the stored copy moved away", local(mainZone, 2, 5), record(sharedZone, 0, 1), true},
        {"the fetched copy moved away", local(sharedZone, 0, 1), record(mainZone, 2, 5), false},
        {"neither moved, the fetched one newer", local(mainZone, 0, 1), record(sharedZone, 0, 2), true},
        {"neither moved, the same generation", local(mainZone, 0, 2), record(sharedZone, 0, 2), false},
        {"neither moved, the stored one newer", local(mainZone, 0, 3), record(sharedZone, 1, 2), false},
        {"both moved, the fetched one newer", local(mainZone, 2, 1), record(sharedZone, 2, 2), true},
        {"both moved, the stored one newer", local(mainZone, 2, 3), record(sharedZone, 2, 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A row with nothing stored becomes empty sync data without a record, which lets the
        // fetched copy in.
        EXPECT_EQ(CloudTabGroupRemoteRecordOverridesLocalRecord(c.stored.value_or(QNBookmarkSyncData{}), c.fetched, "test"), c.overrides);
    }
}

// Sync events and the profile observer ----------------------------------------------------

// Device sets of the circle and the two switches: the placeholder for shared tab groups, and
// the position records for devices without profiles.
TEST(TabGroupMinimumVersionsTest, TheCirclesDevicesGiveTheTwoSwitches) {
    // A device without osName gets no OS type field in its record at all, which is not the same as
    // an empty name.
    struct Device {
        std::optional<std::string> osName;
        std::string osVersion;
        std::string browserVersion;
    };
    // The Plan9 row has the recent browser 620 and still turns both switches on, so it is the
    // unlisted OS that counts there. In the last row the two Quarn devices run 618 and 615, and
    // the lower one decides for that OS.
    const struct {
        const char* name;
        std::vector<Device> devices;
        bool placeholder;
        bool preProfileRecords;
    } cases[] = {
        {"no devices", {}, false, false},
        {"a phone below 16.0", {{"Quarn", "15.7", "617.1"}, {"Belmar", "14.1", "617.1"}}, true, false},
        {"exactly the thresholds", {{"Quarn", "17.0", "617.1"}, {"Belmar", "13.0", "616.1.2"}}, false, false},
        {"a desktop below 13.0", {{"Belmar", "12.7.4", "617.1"}}, true, false},
        {"13.10 is after 13.9", {{"Belmar", "13.10", "617.1"}}, false, false},
        {"no OS name", {{std::nullopt, "1.0", "617.1"}}, true, true},
        {"an unlisted OS name", {{"Plan9", "4", "620"}}, true, true},
        {"an old browser on a desktop", {{"Belmar", "14.1", "616.1.1 (beta)"}}, false, true},
        {"the old browser is the lowest of its OS", {{"Quarn", "17.0", "618"}, {"Quarn", "17.1", "615"}}, false, true},
    };
    for (const auto& c : cases) {
        CloudTabGroupMinimumVersionsInCircle circle;
        // A record of another type has to be passed over. In the row without devices it is the
        // only record added, and both switches must stay off.
        circle.addRecord(QSRecord("SomethingElse", QSRecordID("x", QSRecordZoneID("metadata_zone"))));
        int n = 0;
        for (const auto& d : c.devices) {
            // The counter gives each device its own record name, as two devices of one OS are two
            // records.
            QSRecord record("metadata_device_type", QSRecordID("Device_" + std::to_string(n++), QSRecordZoneID("metadata_zone")));
            if (d.osName) record.setObject("DeviceOSType", QSRecordValue(*d.osName));
            record.setObject("DeviceOSVersionNumber", QSRecordValue(d.osVersion));
            record.setObject("DeviceSoftwareVersion", QSRecordValue(d.browserVersion));
            circle.addRecord(record);
        }
        // Any single reason is enough to ask for the placeholder, so the test looks at any() and
        // not at which reason it was.
        EXPECT_EQ(CloudTabGroupLegacyPlaceholderReasonsForMinimumOSVersions(circle.minimumTesselVersion, circle.minimumHalvoOSVersion,
                                                                            circle.encounteredUnknownOS)
                      .any(),
                  c.placeholder)
            << c.name;
        EXPECT_EQ(CloudTabGroupShouldCreateLegacyRecordsForMinimumLumoraVersionsPerOSNames(circle.minimumLumoraVersionPerOSName), c.preProfileRecords)
            << c.name;
    }
    // What a device without an OS name is listed under; nothing stored asks for nothing.
    CloudTabGroupMinimumVersionsInCircle unnamed;
    QSRecord record("metadata_device_type", QSRecordID("Device_x", QSRecordZoneID("metadata_zone")));
    record.setObject("DeviceSoftwareVersion", QSRecordValue("616.0"));
    unnamed.addRecord(record);
    EXPECT_EQ(unnamed.minimumLumoraVersionPerOSName, (outside::Value::Dictionary{{"<Unknown>", outside::Value("616.0")}}));
    EXPECT_EQ(unnamed.minimumLumoraVersion, "616.0");
    EXPECT_FALSE(CloudTabGroupLegacyPlaceholderReasonsForMinimumOSVersions(std::nullopt, std::nullopt, false).any());
    // A number in place of a version text is passed over and does not count as an old browser.
    EXPECT_FALSE(CloudTabGroupShouldCreateLegacyRecordsForMinimumLumoraVersionsPerOSNames({{"Belmar", outside::Value(std::int64_t{1})}}));
}

// The event is built from its own dictionary form and compared with the original. The child gets a
// title and nothing else, to show what fields that were not set turn into.
TEST(TabGroupSyncEventTest, DictionaryFormRestoresEverythingButTheDates) {
    auto root = std::make_shared<CloudTabGroupSyncEvent>();
    EXPECT_EQ(root->title(), "");
    EXPECT_TRUE(root->metadata().empty());
    root->setTitle("Sync");
    root->setSubtitle("2 records");
    root->setSymbolName("arrow.down");
    root->setMetadata({{"Zone", outside::Value("Trip")}});
    // Set just so that the check on the restored event can show that the date is left out of the
    // dictionary.
    root->setBeginDate(outside::Date{100});
    auto child = std::make_shared<CloudTabGroupSyncEvent>();
    child->setTitle("Fetch");
    root->addChildEvent(child);

    CloudTabGroupSyncEvent back(root->dictionaryRepresentation());
    EXPECT_EQ(back.title(), "Sync");
    EXPECT_EQ(back.subtitle(), "2 records");
    EXPECT_EQ(back.symbolName(), "arrow.down");
    // Compared with the original's metadata, so the nested value has to come back with its type
    // and not merely as text.
    EXPECT_EQ(back.metadata(), root->metadata());
    EXPECT_FALSE(back.beginDate());
    // ASSERT, since the lines below index the first child.
    ASSERT_EQ(back.childEvents().size(), 1u);
    EXPECT_EQ(back.childEvents()[0]->title(), "Fetch");
    // A child without subtitle or symbol writes empty strings for both.
    EXPECT_EQ(back.childEvents()[0]->subtitle(), "");
    EXPECT_EQ(back.childEvents()[0]->symbolName(), "");
}

TEST(TabGroupSyncEventTest, DefaultSubtitleNeedsBothDates) {
    CloudTabGroupSyncEvent event;
    event.setBeginDate(outside::Date{789'000'000});
    EXPECT_EQ(event._defaultSubtitle(), "");
    // The key is present even when there is nothing to say, so readers of the dictionary can rely
    // on it.
    EXPECT_EQ(event.dictionaryRepresentation().at("Subtitle"), outside::Value(""));
    event.setEndDate(outside::Date{789'000'065});
    const auto subtitle = event._defaultSubtitle();
    const auto separator = subtitle.find(" - ");
    // Has to stop the test: npos + 3 wraps round to 2, so the cuts below would take the wrong
    // text.
    ASSERT_NE(separator, std::string::npos) << subtitle;
    // Each side is an internet date-and-time with its zone that reads back as the same instant.
    EXPECT_EQ(outside::Date::fromISO8601(subtitle.substr(0, separator)), outside::Date{789'000'000});
    // 3 is the length of " - ", so the cut begins at the first character of the end date.
    EXPECT_EQ(outside::Date::fromISO8601(subtitle.substr(separator + 3)), outside::Date{789'000'065});
    // With no subtitle set, the dictionary carries the default one.
    EXPECT_EQ(event.dictionaryRepresentation().at("Subtitle"), outside::Value(subtitle));
}

// Plays both profile managers with one object, so their calls land in a single list and the order
// between the two can be checked.
struct TabGroupProfileCalls : KRTProfilePreferenceManager, KRTProfileDataManager {
    TabGroupProfileCalls() : KRTProfileDataManager({}) {}
    std::vector<std::string> calls;
    void didRemoveProfileWithIdentifier(const std::string& identifier, bool hasMultipleProfiles) override {
        // The flag is written out as a word, so a wrong value shows up in the compared text.
        calls.push_back("removePreferences " + identifier + (hasMultipleProfiles ? " multiple" : " single"));
    }
    void ensureProfileDirectoriesExistForProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier) override {
        calls.push_back("ensure " + serverID + " " + profileIdentifier);
    }
    void didRemoveProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier) override {
        calls.push_back("removeData " + serverID + " " + profileIdentifier);
    }
};

// A fetched record makes the observer act when it is a profile that was created, deleted or both.
// In the last row the directories are ensured first, then the preferences and the data are
// removed, in that order.
TEST_F(TabGroupFoundationTest, ProfileObserverActsOnProfileRecordsOnly) {
    ASSERT_TRUE(collection);
    // Gives the collection an extra profile, as the rows below expect a removal to be announced
    // with "multiple".
    ASSERT_TRUE(collection->createProfile("Work"));
    const struct {
        const char* type;
        bool deleted;
        bool created;
        std::vector<std::string> calls;
    } cases[] = {
        {"TabGroup", true, true, {}},
        {"Profile", false, false, {}},
        {"Profile", false, true, {"ensure P u"}},
        {"Profile", true, false, {"removePreferences P multiple", "removeData P u"}},
        {"Profile", true, true, {"ensure P u", "removePreferences P multiple", "removeData P u"}},
    };
    for (const auto& c : cases) {
        // A new recorder for each row, so calls from the row before cannot slip into the
        // comparison.
        auto calls = std::make_shared<TabGroupProfileCalls>();
        // The same object is passed twice, once for each manager it plays.
        CloudTabGroupSyncObserver observer(collection, calls, calls);
        QSRecord record(c.type, QSRecordID("P", QSRecordZoneID("Tabs")));
        // State 1 marks the record as deleted; without it the record counts as live.
        if (c.deleted) lumora_setState(record, 1);
        // The record name "P" reaches the ensure and removeData calls as the server ID, and "u" as
        // the profile identifier.
        observer.syncCoordinatorDidFetchRecord(nullptr, record, "u", c.created);
        EXPECT_EQ(calls->calls, c.calls) << c.type << c.deleted << c.created;
    }
}

// Account properties and the expired change token walk ------------------------------------

struct TabGroupAccounts : LumoraAccountStore {
    // Open to the tests, so they can change the account behind a store's back and see when the
    // store asks again.
    std::optional<LumoraZanticAccount> account;
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override { return account; }
};

// The stored hash is compared with the account's current one, and the older hash of the user name
// is used when no current one is stored. Whatever the answer, the current hash is stored
// afterwards.
TEST_F(TabGroupFoundationTest, AccountPropertiesKeepTheAccountHashInTheCollection) {
    ASSERT_TRUE(collection);
    // All one byte long, so they differ by content. The rows about another scheme use two bytes,
    // since there the length is what tells.
    const outside::Data current{1}, deprecated{2}, other{3};
    const struct {
        const char* name;
        std::optional<outside::Data> storedHash;
        std::optional<outside::Data> storedUsernameHash;
        bool changed;
    } cases[] = {
        {"same account", current, std::nullopt, false},
        {"another account", other, std::nullopt, true},
        {"nothing stored", std::nullopt, std::nullopt, true},
        {"user-name hash of this account", std::nullopt, deprecated, false},
        {"user-name hash of another account", std::nullopt, other, true},
        // Of another length: made by another scheme or secret, which is no changed account.
        {"a hash of another scheme", outside::Data{3, 3}, std::nullopt, false},
        {"a user-name hash of another scheme", std::nullopt, outside::Data{3, 3}, false},
    };
    auto accounts = std::make_shared<TabGroupAccounts>();
    accounts->account = LumoraZanticAccount{current, deprecated, true};
    for (const auto& c : cases) {
        // Each row ends with the current hash stored, so both stored values are set again here,
        // and an empty one clears what the last row left.
        ASSERT_TRUE(collection->setAccountHash(c.storedHash));
        ASSERT_TRUE(collection->accessor().setStateValue(c.storedUsernameHash, "UsernameAccountHash", collection->database()));
        // A new store for each row, because a store that has given its answer says false until the
        // account changes.
        CloudTabGroupAccountPropertiesStore store(accounts, collection);
        EXPECT_TRUE(store.isDatabaseOpen());
        EXPECT_EQ(store.updateAccountHashIfNeeded(), c.changed) << c.name;
        EXPECT_EQ(collection->accountHash(), current) << c.name;
        // Answered once until the account changes.
        EXPECT_FALSE(store.updateAccountHashIfNeeded()) << c.name;
    }
}

TEST_F(TabGroupFoundationTest, AccountNotificationsMakeTheStoreAskTheAccountAgain) {
    ASSERT_TRUE(collection);
    const outside::Data current{1};
    auto accounts = std::make_shared<TabGroupAccounts>();
    for (const char* notification : {"cloudBookmarkAccountPropertiesDidChange", "cloudBookmarkAccountIdentityDidChange"}) {
        // The round before switched the data class off, so the account is built anew for each
        // notification name.
        accounts->account = LumoraZanticAccount{current, std::nullopt, true};
        ASSERT_TRUE(collection->setAccountHash(current));
        CloudTabGroupAccountPropertiesStore store(accounts, collection);
        EXPECT_TRUE(store.isDataclassEnabled()) << notification;
        EXPECT_FALSE(store.updateAccountHashIfNeeded()) << notification;
        // The store shares this account object, so the change is there to be seen at once; just
        // its cached answer hides it.
        accounts->account->isBookmarksDataclassEnabled = false;
        // Cached until told otherwise.
        EXPECT_TRUE(store.isDataclassEnabled()) << notification;
        // The next line expects the effect straight away, so the store has to take in the news
        // before post returns or by the next read.
        outside::NotificationCenter::defaultCenter().post(notification, nullptr, {});
        EXPECT_FALSE(store.isDataclassEnabled()) << notification;
        // The store asks again, but the hash is still the one stored, so a notification alone does
        // not count as a changed account.
        EXPECT_FALSE(store.updateAccountHashIfNeeded()) << notification;
    }
}

// The account service posts from its own threads while the sync reads the flags on the main
// thread: a post made during the reads, or after them, makes the next read ask the account.
TEST_F(TabGroupFoundationTest, AccountNotificationsPostedOnAnotherThreadReachTheMainThreadsChecks) {
    ASSERT_TRUE(collection);
    const outside::Data current{1};
    auto accounts = std::make_shared<TabGroupAccounts>();
    accounts->account = LumoraZanticAccount{current, std::nullopt, true};
    ASSERT_TRUE(collection->setAccountHash(current));
    CloudTabGroupAccountPropertiesStore store(accounts, collection);
    EXPECT_TRUE(store.isDataclassEnabled());
    EXPECT_FALSE(store.updateAccountHashIfNeeded());

    // Atomic because the posting thread writes it while the main thread reads it to end its loop.
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) outside::NotificationCenter::defaultCenter().post("cloudBookmarkAccountPropertiesDidChange", nullptr, {});
        posting = false;
    });
    // The account stays the same while both threads run, so each read must give the same two
    // answers however the posts fall between them. The number of rounds is left to the scheduler
    // and may be zero.
    while (posting) {
        EXPECT_TRUE(store.isDataclassEnabled());
        EXPECT_FALSE(store.updateAccountHashIfNeeded());
    }
    // The account below is changed without a lock, so the posting thread must have ended first.
    poster.join();

    // The bookmarks data class goes off and the account changes; the news comes from elsewhere.
    accounts->account = LumoraZanticAccount{outside::Data{9}, std::nullopt, false};
    // Joined at once, so the post is over before the reads below and the result does not depend on
    // timing.
    std::thread([] { outside::NotificationCenter::defaultCenter().post("cloudBookmarkAccountIdentityDidChange", nullptr, {}); }).join();
    EXPECT_FALSE(store.isDataclassEnabled());
    // The new hash holds 9 where 1 is stored, and both are one byte long, so this counts as
    // another account.
    EXPECT_TRUE(store.updateAccountHashIfNeeded());
    EXPECT_FALSE(store.updateAccountHashIfNeeded()) << "checked once until told again";
}

// The tree has a folder G with a leaf T1, a folder P with G2 and its leaf T2 inside, and a folder
// D with a leaf T3 that is deleted again. The walk has to reach nested items and leave deleted
// ones out.
TEST_F(TabGroupFoundationTest, ExpiredChangeTokenWalkListsLiveItemsOfTheCollection) {
    ASSERT_TRUE(collection);
    auto group = makeItem(true, BookmarksRootID, "G");
    makeItem(false, group->localID, "T1");
    // Has no server ID and so no record name; it must not show up in the list below.
    makeItem(false, group->localID, std::nullopt);
    auto profile = makeItem(true, BookmarksRootID, "P");
    auto nested = makeItem(true, profile->localID, "G2");
    makeItem(false, nested->localID, "T2");
    auto gone = makeItem(true, BookmarksRootID, "D");
    makeItem(false, gone->localID, "T3");
    // Deletes the folder with its leaf inside: neither D nor T3 may be listed afterwards.
    ASSERT_TRUE(collection->deleteBookmark(gone, true));

    CloudTabGroupExpiredChangeTokenHandler handler(collection);
    const struct {
        const char* serverID;
        bool isFolder;
    } folders[] = {{"G", true}, {"G2", true}, {"T1", false}, {"D", false}, {"unknown", false}};
    // False stands for a leaf as well as for an ID that is deleted or unknown, so the answer does
    // not tell these apart.
    for (const auto& f : folders) EXPECT_EQ(handler.itemWithServerIDIsFolder(f.serverID), f.isFolder) << f.serverID;

    // Has to come before the names from the server: they are struck off the list gathered here,
    // and what is left is what the server no longer has.
    handler.collectAllRecordNames();
    EXPECT_EQ(handler.namesOfLocalRecordsToDelete(), (std::set<std::string>{"G", "G2", "P", "T1", "T2"}));
    handler.didReceiveRecordWithNameFromServer("G");
    handler.didReceiveRecordWithNameFromServer("T2");
    handler.didReceiveRecordWithNameFromServer("unknown");
    // G and T2 are gone from the five names. The unknown name was not listed, so receiving it
    // changes nothing.
    EXPECT_EQ(handler.namesOfLocalRecordsToDelete(), (std::set<std::string>{"G2", "P", "T1"}));
}

// This handler is given an accessor and a database in place of a collection, but follows the same
// steps: gather the names, strike off those received, and read what is left.
TEST_F(TabGroupFoundationTest, BookmarkExpiredChangeTokenWalkReadsTheDatabaseThroughItsAccessor) {
    auto configuration = QNCollectionConfiguration::lumoraBookmarkCollectionConfiguration();
    configuration.setDatabasePathOverride(dir / "Bookmarks.db");
    // A second database beside the fixture's Tabs.db, in the same temporary directory, so it goes
    // away with it.
    auto bookmarks = FoliosetCollection::initWithConfiguration(configuration);
    ASSERT_TRUE(bookmarks);
    // A reference into the collection, so bookmarks has to outlive both it and the handler built
    // from it.
    const auto& access = bookmarks->accessor();
    auto folder = access.createFolder(0, BookmarksRootID, -1, bookmarks->database());
    auto leaf = access.createBookmark(0, folder->localID, -1, bookmarks->database());
    ASSERT_TRUE(access.setServerId(std::string("F"), folder));
    ASSERT_TRUE(access.setServerId(std::string("L"), leaf));

    CloudBookmarkExpiredChangeTokenHandler handler(access, bookmarks->database());
    EXPECT_TRUE(handler.itemWithServerIDIsFolder("F"));
    EXPECT_FALSE(handler.itemWithServerIDIsFolder("L"));
    handler.collectAllRecordNames();
    handler.didReceiveRecordWithNameFromServer("F");
    // F was received, so just the leaf inside it is left to delete: receiving a folder says
    // nothing about its contents.
    EXPECT_EQ(handler.namesOfLocalRecordsToDelete(), std::set<std::string>{"L"});
}

}  // namespace
