/*
 * Exercises the path from local tab-group changes to record work: saves, record deletions and zone
 * deletions gathered in a batch, and the auxiliary records that hold one participant's own view of
 * shared groups and tabs. The state passed between steps is QNBookmarkSyncData, which holds a main
 * record, auxiliary records by key and generations by key. Several functions under test both read
 * and change it, so the order of calls within a test matters. The earlier tests work on values in
 * memory, while the fixture tests at the end open a collection on disk to check what is stored
 * there.
 */
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// The owner name is what separates the two zones: records in a zone built without one are expected
// in the batch's private-database lists, records in a zone with one in its shared-database lists.
const QSRecordZoneID tabGroupPrivateZone("Tabs");
const QSRecordZoneID tabGroupSharedZone("Shared", "alice");

// An empty title leaves the Title field unset instead of storing an empty string. Tests pass a
// title when they need to tell two versions of the same record apart.
QSRecord tabGroupRecord(const std::string& name, const QSRecordZoneID& zone, const std::string& title = "") {
    QSRecord record("TabGroup", QSRecordID(name, zone));
    if (!title.empty()) record.setObject("Title", QSRecordValue(title));
    return record;
}

// Just the generation varies, so two calls with the same number give changes that are equal in
// every field. The batch test relies on this to present the same change twice.
QNChangeRecord tabGroupChange(std::int64_t generation) { return QNChangeRecord{generation, 1, nullptr, std::nullopt, 1, false, 0, std::nullopt}; }

// Keeps order and duplicates but drops the zone, so a comparison on the result cannot tell apart
// records of the same name in different zones.
std::vector<std::string> tabGroupNames(const std::vector<QSRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.recordID().recordName);
    return out;
}

TEST(TabGroupBatchTest, LaterSavesReplaceEarlierOnesAndDeletesWin) {
    CloudTabGroupBatch batch;
    EXPECT_TRUE(batch.isEmpty());
    batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(1), {tabGroupRecord("A", tabGroupPrivateZone, "old"),
                                                                               tabGroupRecord("B", tabGroupPrivateZone),
                                                                               tabGroupRecord("S", tabGroupSharedZone)}));
    // The second item overrides the first record by record. A is saved again, so "new" replaces
    // "old"; B and S were saved before and are now deleted, so they must leave the saves and
    // appear in the deletions of their own database. What remains is one private save (A), one
    // private deletion (B) and one shared deletion (S).
    batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(2), {tabGroupRecord("A", tabGroupPrivateZone, "new")},
                                                             {QSRecordID("B", tabGroupPrivateZone), QSRecordID("S", tabGroupSharedZone)}));
    // The same change twice is listed once.
    batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(2), {}));

    auto saved = batch.updatedRecordsInPrivateDatabase();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(*saved[0].objectForKey("Title")->asString(), "new");
    EXPECT_EQ(batch.deletedRecordIDsInPrivateDatabase(), (std::set<QSRecordID>{QSRecordID("B", tabGroupPrivateZone)}));
    EXPECT_TRUE(batch.updatedRecordsInSharedDatabase().empty());
    EXPECT_EQ(batch.deletedRecordIDsInSharedDatabase(), (std::set<QSRecordID>{QSRecordID("S", tabGroupSharedZone)}));
    // Three items were added with generations 1, 2 and 2, so two distinct changes remain.
    EXPECT_EQ(batch.changes().size(), 2u);
}

TEST(TabGroupBatchTest, DeletedAndLeftZonesHideTheirOtherWork) {
    CloudTabGroupBatch batch;
    // A second shared zone that is neither deleted nor left. Its record O must survive, which
    // shows that work is hidden zone by zone and not for the whole shared database.
    const QSRecordZoneID otherShared("Other", "bob");
    batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(
        tabGroupChange(1), {tabGroupRecord("A", tabGroupPrivateZone), tabGroupRecord("S", tabGroupSharedZone), tabGroupRecord("O", otherShared)},
        {QSRecordID("T", tabGroupSharedZone), QSRecordID("X", tabGroupPrivateZone)}));
    // The two zones go in different ways: the private one is named as a deleted zone, the shared
    // one is left by deleting its zone-wide share record. The batch has to recognise the share's
    // record name to treat the second case as the loss of a zone.
    batch.addItem(CloudTabGroupBatchItem::withDeletedRecordZoneIDs(tabGroupChange(2), {tabGroupPrivateZone},
                                                                   {QSRecordID(CloudTabGroupZoneWideShareRecordName, tabGroupSharedZone)}));

    EXPECT_TRUE(batch.updatedRecordsInPrivateDatabase().empty());
    EXPECT_TRUE(batch.deletedRecordIDsInPrivateDatabase().empty());
    EXPECT_EQ(batch.deletedRecordZoneIDsInPrivateDatabase(), (std::set<QSRecordZoneID>{tabGroupPrivateZone}));
    // The shared zone is reported here although no item listed it as a deleted zone; it follows
    // from the deletion of its share record. The pending save of S and the deletion of T belong to
    // that zone, so both drop out below.
    EXPECT_EQ(batch.deletedRecordZoneIDsInSharedDatabase(), (std::set<QSRecordZoneID>{tabGroupSharedZone}));
    EXPECT_EQ(tabGroupNames(batch.updatedRecordsInSharedDatabase()), std::vector<std::string>{"O"});
    // The share's own deletion is how the zone is left, so it stays.
    EXPECT_EQ(batch.deletedRecordIDsInSharedDatabase(), (std::set<QSRecordID>{QSRecordID(CloudTabGroupZoneWideShareRecordName, tabGroupSharedZone)}));
}

TEST(TabGroupBatchTest, FullAtOneHundredRecordsOrTwoMebibytes) {
    CloudTabGroupBatch batch;
    // Each item has its own generation and record name, so nothing is merged and the batch holds
    // exactly 99 records, one short of the limit. The item named "last" brings it to 100, which
    // already counts as full.
    for (int i = 0; i < 99; ++i) batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(i), {tabGroupRecord(std::to_string(i), tabGroupPrivateZone)}));
    EXPECT_FALSE(batch.isFull());
    batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(99), {tabGroupRecord("last", tabGroupPrivateZone)}));
    EXPECT_TRUE(batch.isFull());

    CloudTabGroupBatch large;
    auto record = tabGroupRecord("Big", tabGroupSharedZone);
    record.setObject("Blob", QSRecordValue(outside::Data(CloudTabGroupBatch::kMaximumRecordBytes - 100, 7)));
    large.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(1), {record}));
    // The payload is 100 below the limit, and the name, zone and other parts of the record may or
    // may not make up the difference. The expected result is therefore computed with recordSize
    // instead of being fixed to true or false.
    EXPECT_EQ(large.isFull(), CloudTabGroupBatch::recordSize(record) >= CloudTabGroupBatch::kMaximumRecordBytes);
    record.setObject("Blob", QSRecordValue(outside::Data(CloudTabGroupBatch::kMaximumRecordBytes, 7)));
    // This saves the same record ID again, so it replaces the earlier version. Its payload alone
    // reaches the limit, so the batch must be full whatever the first check gave.
    large.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(2), {record}));
    EXPECT_TRUE(large.isFull());

    // Items with nothing to do still make the batch non-empty.
    CloudTabGroupBatch idle;
    // Emptiness is judged differently at the two levels: the item is empty because it has no
    // record work, while the batch is not, because it still holds a change.
    auto nothing = CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(1), {});
    EXPECT_TRUE(nothing->isEmpty());
    idle.addItem(nothing);
    EXPECT_FALSE(idle.isEmpty());
    EXPECT_FALSE(idle.isFull());
}


// Participant records, their sync-data keys and the rules around them.

const QSRecordZoneID participantMainZone = lumora_tabGroupsRecordZoneID();
// Auxiliary records are expected in participantMainZone even when the record they belong to lives
// in this zone. That is why many calls below take the main zone as a separate argument.
const QSRecordZoneID participantSharedZone("TabGroup-Trip", "alice");

// Gives the record a change tag, unlike the auxiliary records that the tests construct directly.
QSRecord participantSyncedRecord(const std::string& type, const std::string& name, const QSRecordZoneID& zone) {
    QSRecord record(type, QSRecordID(name, zone));
    record.setRecordChangeTag("tag");
    return record;
}

TEST(TabGroupParticipantRecordsTest, AuxiliaryRecordTypesNameTheirMainRecord) {
    struct Case {
        std::string type, name;
        std::optional<std::string> mainName;
    };
    // The last three rows fail for different reasons: nothing follows the prefix, the prefix
    // belongs to another auxiliary type, and the type is not an auxiliary one even though the name
    // looks right. Type and name must agree before a main record name is returned.
    const Case cases[] = {
        {"TabGroupParticipantExtras", "TabGroupExtras_G1", "G1"},
        {"TabGroupParticipantPosition", "TabGroupPosition_G1", "G1"},
        {"TabGroupTabParticipantStatus", "TabReadStatus_T1", "T1"},
        {"TabGroupParticipantExtras", "TabGroupExtras_", std::nullopt},
        {"TabGroupParticipantExtras", "TabGroupPosition_G1", std::nullopt},
        {"TabGroup", "TabGroupExtras_G1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudTabGroupMainRecordNameOfAuxiliaryRecordName(c.type, c.name), c.mainName) << c.type << " " << c.name;
    }
    // Collecting the keys in a set also checks that they differ: if two types gave the same key,
    // the set would have two entries and the comparison would fail. The key selects the slot in
    // the sync data, so the types must not share one.
    std::set<std::string> keys;
    for (const char* type : {"TabGroupParticipantExtras", "TabGroupParticipantPosition", "TabGroupTabParticipantStatus"}) {
        auto key = CloudTabGroupSyncCoordinator::_auxiliaryRecordKeyForRecordType(type);
        ASSERT_TRUE(key) << type;
        keys.insert(*key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{tabGroupParticipantExtrasRecordAuxiliaryRecordKey, "TabGroupPosition", "ReadStatus"}));
    EXPECT_FALSE(CloudTabGroupSyncCoordinator::_auxiliaryRecordKeyForRecordType("Setting"));
}

TEST(TabGroupParticipantRecordsTest, MinimumSyncAPIVersionFollowsWhereTheRecordLives) {
    struct Case {
        std::string name;
        QSRecordZoneID zone;
        bool shared, inProfile;
        std::int64_t state, expected;
    };
    // Version 2 for sharing needs both the flag and a zone owned by another account; either one
    // alone gives 1. The name DefaultProfile gives 4 with both flags false. The last two rows show
    // how requirements combine: state 2 asks for 2, being in a profile asks for 3, and with both
    // the higher one, 3, is the result.
    const Case cases[] = {
        {"T", participantSharedZone, true, false, 0, 2},
        {"T", participantSharedZone, false, false, 0, 1},
        {"T", participantMainZone, true, false, 0, 1},
        {"DefaultProfile", participantMainZone, false, false, 0, 4},
        {"T", participantMainZone, false, true, 0, 3},
        {"T", participantMainZone, false, false, 2, 2},
        {"T", participantMainZone, false, true, 2, 3},
    };
    for (const auto& c : cases) {
        QSRecord record("TabGroupTab", QSRecordID(c.name, c.zone));
        // The state is written to the record itself because the function takes no state argument
        // and has to read it from there.
        lumora_setState(record, c.state);
        EXPECT_EQ(CloudTabGroupMinimumSyncAPIVersion(record, c.shared, c.inProfile), c.expected) << c.name << " " << c.zone.description();
    }
}

TEST(TabGroupParticipantRecordsTest, DeletionsSaveTheRecordMarkedDeletedOrDropTheZone) {
    const QNChangeRecord change{7, 2, nullptr, std::string("G1"), 1, false, 0, std::nullopt};
    // Sync data with neither a main record nor auxiliary records leaves nothing to mark or delete.
    // The result is still an item, just an empty one, so the change can be added to a batch like
    // any other.
    EXPECT_TRUE(CloudTabGroupBatchItemForDeleteChange(change, QNBookmarkSyncData{}, "group")->isEmpty());

    QNBookmarkSyncData syncData;
    syncData.setRecord(participantSyncedRecord("TabGroup", "G1", participantMainZone));
    syncData.setState(1);
    syncData.setGeneration(KRTCRDTGeneration("device", 3), "Deleted");
    const QSRecordID extrasID("TabGroupExtras_G1", participantMainZone);
    syncData.setAuxiliaryRecord(QSRecord("TabGroupParticipantExtras", extrasID), tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
    // The main record is not removed here but saved again, with the state and the "Deleted"
    // generation copied onto it from the sync data. The auxiliary record gets no such mark and is
    // deleted outright.
    auto marked = CloudTabGroupBatchItemForDeleteChange(change, syncData, "group");
    ASSERT_EQ(marked->updatedRecords().size(), 1u);
    EXPECT_EQ(lumora_state(marked->updatedRecords()[0]), 1);
    EXPECT_EQ(lumora_generationForKey(marked->updatedRecords()[0], "Deleted"), KRTCRDTGeneration("device", 3));
    EXPECT_EQ(marked->deletedRecordIDs(), (std::set<QSRecordID>{extrasID}));
    EXPECT_TRUE(marked->deletedRecordZoneIDs().empty());

    // The owner deletes the zone; a participant leaves it by deleting its zone-wide share; a tab
    // in a zone that goes needs nothing of its own.
    const QSRecordZoneID ownedZone("TabGroup-G1");
    // This flag and the extras record stay set for the three cases that follow. Each case replaces
    // just the main record, so the differences in the results come from its type and zone.
    syncData.setIsDeletingRecordZone(true);
    syncData.setRecord(participantSyncedRecord("TabGroup", "G1", ownedZone));
    auto owned = CloudTabGroupBatchItemForDeleteChange(change, syncData, "group");
    EXPECT_EQ(owned->deletedRecordZoneIDs(), (std::set<QSRecordZoneID>{ownedZone}));
    EXPECT_TRUE(owned->updatedRecords().empty());
    // The extras record lives in the main zone, not in the zone being dropped, so it would stay
    // behind without a deletion of its own.
    EXPECT_EQ(owned->deletedRecordIDs(), (std::set<QSRecordID>{extrasID}));

    syncData.setRecord(participantSyncedRecord("TabGroup", "G1", participantSharedZone));
    auto left = CloudTabGroupBatchItemForDeleteChange(change, syncData, "group");
    EXPECT_TRUE(left->deletedRecordZoneIDs().empty());
    EXPECT_EQ(left->deletedRecordIDs(), (std::set<QSRecordID>{extrasID, QSRecordID(CloudTabGroupZoneWideShareRecordName, participantSharedZone)}));

    syncData.setRecord(participantSyncedRecord("TabGroupTab", "T1", participantSharedZone));
    auto tab = CloudTabGroupBatchItemForDeleteChange(change, syncData, "group");
    // A tab must not take the whole zone with it, so neither the zone nor its share is listed,
    // even though the zone is the same one the group case above left. The extras record in the
    // sync data is still deleted.
    EXPECT_TRUE(tab->deletedRecordZoneIDs().empty());
    EXPECT_TRUE(tab->updatedRecords().empty());
    EXPECT_EQ(tab->deletedRecordIDs(), (std::set<QSRecordID>{extrasID}));
}

TEST(TabGroupParticipantRecordsTest, TabsMovingIntoASharedTabGroupStartOverInTheNewZone) {
    QNBookmarkSyncData syncData;
    syncData.setRecord(participantSyncedRecord("TabGroupTab", "T1", participantMainZone));
    syncData.setGeneration(KRTCRDTGeneration("device", 2), "Deleted");
    const QSRecordID statusID("TabReadStatus_T1", participantMainZone);
    syncData.setAuxiliaryRecord(QSRecord("TabGroupTabParticipantStatus", statusID), "ReadStatus");

    // The call may change the sync data it is given, so this check works on a copy and leaves the
    // original intact for the real move below. The target is the zone the tab is already in, so no
    // move is returned.
    QNBookmarkSyncData unmoved = syncData;
    EXPECT_FALSE(CloudTabGroupMoveRecordBetweenZonesIfNeeded(unmoved, participantMainZone, "device", "group"));
    QNBookmarkSyncData group;
    group.setRecord(participantSyncedRecord("TabGroup", "G1", participantMainZone));
    EXPECT_FALSE(CloudTabGroupMoveRecordBetweenZonesIfNeeded(group, participantSharedZone, "device", "group")) << "tab groups keep their records";

    // The move leaves the old record T1 behind, saved as deleted with state 1, and gives the tab a
    // new server ID for the new zone. The "Deleted" generation goes from 2 to 3 for the same
    // device, so the mark is newer than what the sync data held before. The read status record
    // belongs to the old ID and is deleted.
    auto move = CloudTabGroupMoveRecordBetweenZonesIfNeeded(syncData, participantSharedZone, "device", "group");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->sourceRecordID, QSRecordID("T1", participantMainZone));
    EXPECT_FALSE(move->newServerID.empty());
    EXPECT_NE(move->newServerID, "T1");
    ASSERT_EQ(move->updatedRecords.size(), 1u);
    EXPECT_EQ(move->updatedRecords[0].recordID(), QSRecordID("T1", participantMainZone));
    EXPECT_EQ(lumora_state(move->updatedRecords[0]), 1);
    EXPECT_EQ(lumora_generationForKey(move->updatedRecords[0], "Deleted"), KRTCRDTGeneration("device", 3));
    EXPECT_EQ(move->deletedRecordIDs, (std::set<QSRecordID>{statusID}));
    // The caller's sync data is emptied by the move. If the old record or its read status stayed,
    // later saves would go on from records that belong to the previous zone.
    EXPECT_FALSE(syncData.record());
    EXPECT_TRUE(syncData.auxiliaryRecords().empty());
    EXPECT_EQ(CloudTabGroupRootRecordID(participantMainZone), QSRecordID("TopBookmark", participantMainZone));
}

TEST(TabGroupParticipantRecordsTest, ExtrasRecordsCarryThisParticipantsPlacementOfASharedTabGroup) {
    QNBookmarkSyncData privateGroup;
    privateGroup.setRecord(participantSyncedRecord("TabGroup", "G1", participantMainZone));
    CloudTabGroupParticipantBuild build;
    build.serverID = "G1";
    build.attributes = {{"Position", outside::Value(outside::Value::Dictionary{{"DefaultPosition", outside::Value("a")}})},
                        {"ParentFolder", outside::Value("P1")},
                        {"LastSelectedTab", outside::Value("T1")}};
    EXPECT_FALSE(CloudTabGroupParticipantExtrasRecordForTabGroup(privateGroup, build, participantMainZone));

    QNBookmarkSyncData shared;
    shared.setRecord(participantSyncedRecord("TabGroup", "G1", participantSharedZone));
    // Just the placement gets a generation at this point. The build also has a LastSelectedTab
    // value, but without a generation for that key the value is left out of the record, as checked
    // below.
    shared.setGeneration(KRTCRDTGeneration("device", 2), "ParentAndPosition");
    auto extras = CloudTabGroupParticipantExtrasRecordForTabGroup(shared, build, participantMainZone);
    ASSERT_TRUE(extras);
    EXPECT_EQ(extras->recordID(), QSRecordID("TabGroupExtras_G1", participantMainZone));
    ASSERT_TRUE(extras->objectForKey("TabGroup") && extras->objectForKey("TabGroup")->asReference());
    // The extras record is in the main zone while its reference points into the shared zone. The
    // reference therefore carries the zone's owner, which the name "TabGroupExtras_G1" alone
    // cannot give.
    EXPECT_EQ(extras->objectForKey("TabGroup")->asReference()->recordID, QSRecordID("G1", participantSharedZone));
    EXPECT_TRUE(extras->encryptedValues().contains("Position"));
    ASSERT_TRUE(extras->objectForKey("ParentFolder") && extras->objectForKey("ParentFolder")->asReference());
    EXPECT_EQ(extras->objectForKey("ParentFolder")->asReference()->recordID.recordName, "P1");
    EXPECT_EQ(lumora_generationForKey(*extras, "ParentAndPosition"), KRTCRDTGeneration("device", 2));
    EXPECT_FALSE(extras->objectForKey("LastSelectedTab")) << "no valid generation yet";
    EXPECT_EQ(lumora_minimumAPIVersion(*extras), 3);
    ASSERT_TRUE(shared.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey));

    // A later change of the selected tab alone updates the kept record and nothing else.
    CloudTabGroupParticipantBuild selected;
    selected.serverID = "G1";
    selected.changeType = 1;
    selected.allAttributes = false;
    // The mask limits the update to the selected tab, and this build has no parent or position.
    // The next call depends on the extras record that the first one stored in the sync data.
    selected.modifiedAttributes = CloudTabGroupModifiedAttributeLastSelectedTab;
    selected.attributes = {{"LastSelectedTab", outside::Value("T2")}};
    shared.setGeneration(KRTCRDTGeneration("device", 5), "LastSelectedTab");
    auto updated = CloudTabGroupParticipantExtrasRecordForTabGroup(shared, selected, participantMainZone);
    ASSERT_TRUE(updated);
    ASSERT_TRUE(updated->objectForKey("LastSelectedTab") && updated->objectForKey("LastSelectedTab")->asReference());
    // The build gives just the tab's name, T2. The reference must place it in the group's shared
    // zone, not in the main zone where the extras record is.
    EXPECT_EQ(updated->objectForKey("LastSelectedTab")->asReference()->recordID, QSRecordID("T2", participantSharedZone));
    EXPECT_EQ(lumora_generationForKey(*updated, "LastSelectedTab"), KRTCRDTGeneration("device", 5));
    // P1 is not among the attributes of this build, so it can only come from the kept record.
    // Building the record afresh here would lose the group's parent folder.
    EXPECT_EQ(updated->objectForKey("ParentFolder")->asReference()->recordID.recordName, "P1");

    selected.modifiedAttributes = 0x1;
    EXPECT_FALSE(CloudTabGroupParticipantExtrasRecordForTabGroup(shared, selected, participantMainZone)) << "a change that does not place the group";

    // The older position record is built only for groups another account shares with this one.
    EXPECT_FALSE(CloudTabGroupParticipantPositionRecordForTabGroup(privateGroup, build, participantMainZone));
    auto position = CloudTabGroupParticipantPositionRecordForTabGroup(shared, build, participantMainZone);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->recordID(), QSRecordID("TabGroupPosition_G1", participantMainZone));
    EXPECT_TRUE(position->encryptedValues().contains("Position"));
    EXPECT_FALSE(position->objectForKey("ParentFolder"));
    // The generation stored under "ParentAndPosition" is written under "Position" in this record,
    // which carries no parent folder. The selected tab keeps its own generation, 5, from the
    // previous step.
    EXPECT_EQ(lumora_generationForKey(*position, "Position"), KRTCRDTGeneration("device", 2));
    EXPECT_EQ(lumora_generationForKey(*position, "LastSelectedTab"), KRTCRDTGeneration("device", 5));
}

TEST(TabGroupParticipantRecordsTest, ReadStatusRecordsTravelWithSharedTabsOnly) {
    const KRTCRDTGeneration read("device", 4);
    QNBookmarkSyncData privateTab;
    privateTab.setRecord(participantSyncedRecord("TabGroupTab", "T1", participantMainZone));
    EXPECT_FALSE(CloudTabGroupReadStatusRecordForTab(privateTab, "T1", read, 0, 0, participantMainZone));

    QNBookmarkSyncData sharedTab;
    sharedTab.setRecord(participantSyncedRecord("TabGroupTab", "T1", participantSharedZone));
    // With change type 1 the attribute mask decides, and 0x4 does not mark a read change. With
    // change type 0 the mask can be 0 and a record is still built, as the call for generation 5
    // further down shows.
    EXPECT_FALSE(CloudTabGroupReadStatusRecordForTab(sharedTab, "T1", read, 1, 0x4, participantMainZone)) << "not a read change";
    EXPECT_FALSE(CloudTabGroupReadStatusRecordForTab(sharedTab, "", read, 0, 0, participantMainZone)) << "no server ID";

    auto status = CloudTabGroupReadStatusRecordForTab(sharedTab, "T1", read, 1, CloudTabGroupModifiedAttributeReadState, participantMainZone);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->recordID(), QSRecordID("TabReadStatus_T1", participantMainZone));
    EXPECT_EQ(status->recordType(), "TabGroupTabParticipantStatus");
    ASSERT_TRUE(status->objectForKey("TabGroupTab") && status->objectForKey("TabGroupTab")->asReference());
    // As with the extras, the status record sits in the main zone and refers to the tab in its
    // shared zone.
    EXPECT_EQ(status->objectForKey("TabGroupTab")->asReference()->recordID, QSRecordID("T1", participantSharedZone));
    EXPECT_EQ(lumora_generationForKey(*status, "ReadStatus"), read);
    ASSERT_TRUE(sharedTab.auxiliaryRecordForKey("ReadStatus"));

    // The kept copy (with its change tag) is the one updated next time.
    QSRecord kept = *sharedTab.auxiliaryRecordForKey("ReadStatus");
    // The tag serves as a marker. A status record built from scratch would not have it, so finding
    // "saved" on the next result proves that the kept record was reused.
    kept.setRecordChangeTag("saved");
    sharedTab.setAuxiliaryRecord(kept, "ReadStatus");
    auto again = CloudTabGroupReadStatusRecordForTab(sharedTab, "T1", KRTCRDTGeneration("device", 5), 0, 0, participantMainZone);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->recordChangeTag(), std::optional<std::string>("saved"));
    EXPECT_EQ(lumora_generationForKey(*again, "ReadStatus"), KRTCRDTGeneration("device", 5));

    // A fetched record older than the local read generation goes back with the local one.
    QSRecord fetched("TabGroupTabParticipantStatus", QSRecordID("TabReadStatus_T1", participantMainZone));
    // The fetched record has generation 2. Against a local generation of 4 the local one wins:
    // there is a record to save, carrying 4, and no new read generation to take over. Against a
    // local generation of 1 the fetched one wins: nothing is saved and 2 is returned. In both
    // cases just one of the two results is set.
    lumora_setGeneration(fetched, KRTCRDTGeneration("other", 2), "ReadStatus");
    auto older = CloudTabGroupMergeReadStatusRecord(fetched, read);
    EXPECT_FALSE(older.lastReadGeneration);
    ASSERT_TRUE(older.recordToSave);
    EXPECT_EQ(lumora_generationForKey(*older.recordToSave, "ReadStatus"), read);
    auto newer = CloudTabGroupMergeReadStatusRecord(fetched, KRTCRDTGeneration("device", 1));
    EXPECT_FALSE(newer.recordToSave);
    EXPECT_EQ(newer.lastReadGeneration, KRTCRDTGeneration("other", 2));
}

TEST(TabGroupParticipantRecordsTest, SettingRecordsCarryEncryptedNameAndValueAndGoWithTheirParent) {
    CloudTabGroupSettingChange change;
    change.attributes = {{"SettingName", outside::Value("Homepage")}, {"Value", outside::Value("https://example.test/")}, {"Parent", outside::Value("P1")}};
    change.field.generation = KRTCRDTGeneration("device", 2);
    QSRecord record = CloudTabGroupSettingRecordForChange(change);
    // Without a server ID the record name is derived from the setting name and its parent, here
    // Homepage and P1. The same setting under another parent therefore gets a different record.
    EXPECT_EQ(record.recordID(), QSRecordID("Setting_Homepage_P1", lumora_tabGroupsRecordZoneID()));
    EXPECT_TRUE(record.encryptedValues().contains("SettingName"));
    EXPECT_TRUE(record.encryptedValues().contains("Value"));
    // The name must be missing from the plain values as well as present in the encrypted ones; a
    // copy in both places would defeat the encryption.
    EXPECT_FALSE(record.values().contains("SettingName"));
    ASSERT_TRUE(record.objectForKey("Parent") && record.objectForKey("Parent")->asReference());
    // With this action the setting record is deleted when the parent it refers to is deleted, so
    // no separate deletion is needed for it.
    EXPECT_EQ(record.objectForKey("Parent")->asReference()->action, QSReferenceAction::DeleteSelf);
    EXPECT_EQ(lumora_minimumAPIVersion(record), 3);

    // Reads the record back into fields keyed by setting name. Value and generation must both
    // survive the round trip.
    auto fields = CloudTabGroupSyncCoordinator::_fieldFromSettingsRecord(record);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields.begin()->first, "Homepage");
    ASSERT_TRUE(fields.begin()->second.value.asString());
    EXPECT_EQ(*fields.begin()->second.value.asString(), "https://example.test/");
    EXPECT_EQ(fields.begin()->second.generation, KRTCRDTGeneration("device", 2));

    // A known server ID takes precedence over the derived name, so a setting that already has a
    // record under another name keeps using it.
    change.attributes["SettingServerID"] = outside::Value("S-42");
    EXPECT_EQ(CloudTabGroupSettingRecordForChange(change).recordID().recordName, "S-42");
    // A setting record without a name or value gives an empty map, not an entry with an empty
    // name.
    EXPECT_TRUE(CloudTabGroupSyncCoordinator::_fieldFromSettingsRecord(QSRecord("Setting", QSRecordID("S", participantMainZone))).empty());
}

TEST(TabGroupParticipantRecordsTest, FetchedFieldsAreAbsentNullOrOfAnExpectedClass) {
    QSRecord record("TabGroupTab", QSRecordID("T1", participantMainZone));
    record.setObject("Title", QSRecordValue(std::string("News")));
    record.setObject("Count", QSRecordValue(std::int64_t{3}));
    record.setObject("Empty", QSRecordValue(std::string()));
    const auto plainTransformer = CloudBookmarkAttributeValueTransformer::defaultTransformer();
    // The cases below hold raw pointers to this object and to the reference transformer, so both,
    // and the holder this one is taken from, must stay in scope until the loop has finished.
    const auto& plain = *plainTransformer;
    const CloudBookmarkQSReferenceValueTransformer reference(participantMainZone);
    struct Case {
        std::string key;
        CloudBookmarkObjectClass objectClass;
        const CloudBookmarkAttributeValueTransformer* transformer;
        CloudTabGroupFieldPresence presence;
    };
    // Title read as a date gives Absent, the same as a key that does not exist, and not Null. The
    // difference matters because Null stands for a field that was cleared, and a value of an
    // unexpected class must not be taken for that.
    const Case cases[] = {
        {"Title", CloudBookmarkObjectClass::String, &plain, CloudTabGroupFieldPresence::Present},
        {"Title", CloudBookmarkObjectClass::Date, &plain, CloudTabGroupFieldPresence::Absent},
        {"Count", CloudBookmarkObjectClass::Number, &plain, CloudTabGroupFieldPresence::Present},
        {"Missing", CloudBookmarkObjectClass::String, &plain, CloudTabGroupFieldPresence::Absent},
        // A reference field holding no reference reads as cleared.
        {"Empty", CloudBookmarkObjectClass::String, &reference, CloudTabGroupFieldPresence::Null},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudTabGroupValueForKey(c.key, {c.objectClass}, record, *c.transformer).presence, c.presence) << c.key;
    }
    // Encrypted fields are read from the encrypted values only.
    auto encrypted = CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer();
    // Title does exist among the plain values, so Absent here shows that the encrypted transformer
    // does not fall back to them.
    EXPECT_EQ(CloudTabGroupValueForKey("Title", {CloudBookmarkObjectClass::String}, record, *encrypted).presence, CloudTabGroupFieldPresence::Absent);
}

// The directory is declared before the collection because open() uses it while the members are
// being initialised. Members are destroyed in reverse order, so the fixture lets go of the
// collection before the directory. Each test gets its own fixture object and so starts with its
// own database.
class TabGroupParticipantCollectionTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<FoliosetTabCollection> collection = open();
    // Zone metadata held in memory, which the checks fill as they run. Passing a different, empty
    // map to the same functions makes them depend on what the collection has stored.
    CloudTabGroupRecordZoneMetadataByName metadatas;

    std::shared_ptr<FoliosetTabCollection> open() {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(dir / "Tabs.db");
        return FoliosetTabCollection::initWithConfiguration(configuration);
    }

    // The version is the minimum API version the record demands. Without a shared zone the
    // "TabGroup" reference is left out, so just the record's name tells which group it belongs to.
    QSRecord extrasRecord(std::int64_t version, const std::optional<QSRecordZoneID>& sharedZone) {
        QSRecord record("TabGroupParticipantExtras", QSRecordID("TabGroupExtras_G1", participantMainZone));
        if (sharedZone) record.setObject("TabGroup", QSRecordValue(QSReference{QSRecordID("G1", *sharedZone), QSReferenceAction::None}));
        lumora_setMinimumAPIVersion(record, version);
        return record;
    }
};

TEST_F(TabGroupParticipantCollectionTest, DeletedAuxiliaryRecordsAreForgottenInTheirItemsSyncData) {
    ASSERT_TRUE(collection);
    auto group = collection->createTabGroup("Trip", BookmarksRootID);
    ASSERT_TRUE(group);
    // Auxiliary records find their item through the main record name inside their own name, so the
    // group needs the server ID G1 to match "TabGroupExtras_G1".
    ASSERT_TRUE(collection->accessor().setServerId(std::string("G1"), group));
    const QSRecordID extrasID("TabGroupExtras_G1", participantMainZone);
    const QSRecordID positionID("TabGroupPosition_G1", participantMainZone);
    // The callback receives its own copy of the sync data, so changes take effect through the
    // returned value.
    ASSERT_TRUE(collection->updateSyncDataForBookmark(group, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.setAuxiliaryRecord(QSRecord("TabGroupParticipantExtras", extrasID), tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
        syncData.setAuxiliaryRecord(QSRecord("TabGroupParticipantPosition", positionID), "TabGroupPosition");
        return syncData;
    }));

    // Records of other zones, or without the type's prefix, are not the participant's.
    EXPECT_FALSE(CloudTabGroupForgetDeletedAuxiliaryRecord(QSRecordID("TabGroupExtras_G1", participantSharedZone), "TabGroupParticipantExtras",
                                                           participantMainZone, *collection));
    // The return value tells whether the record counts as one of the participant's auxiliary
    // records, not whether anything was changed: it is false for a wrong zone or prefix, and true
    // below for a record whose item no longer exists.
    EXPECT_FALSE(CloudTabGroupForgetDeletedAuxiliaryRecord(positionID, "TabGroupParticipantExtras", participantMainZone, *collection));
    // A deleted record of an item that is gone has nothing to forget.
    EXPECT_TRUE(CloudTabGroupForgetDeletedAuxiliaryRecord(QSRecordID("TabReadStatus_T9", participantMainZone), "TabGroupTabParticipantStatus",
                                                          participantMainZone, *collection));

    EXPECT_TRUE(CloudTabGroupForgetDeletedAuxiliaryRecord(extrasID, "TabGroupParticipantExtras", participantMainZone, *collection));
    // A fetched main record is kept beside the auxiliary records that are left.
    EXPECT_TRUE(CloudTabGroupSaveRecordForItem(participantSyncedRecord("TabGroup", "G1", participantSharedZone), group, *collection));
    // Reads the stored bytes and decodes them again, so the checks see what was written to the
    // collection and not an object still in memory.
    auto bytes = collection->accessor().copySyncDataWithItem(collection->bookmarkWithServerID("G1", true));
    ASSERT_TRUE(bytes);
    auto stored = QNBookmarkSyncData::syncDataWithContentsOfData(*bytes);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey));
    // The position record must survive both steps: forgetting the extras removes just that key,
    // and saving the main record replaces just the main record.
    EXPECT_TRUE(stored->auxiliaryRecordForKey("TabGroupPosition"));
    ASSERT_TRUE(stored->record());
    EXPECT_EQ(stored->record()->recordID(), QSRecordID("G1", participantSharedZone));
}

TEST_F(TabGroupParticipantCollectionTest, ExtrasBeyondThisClientHoldBackTheSharedZoneUntilTheyAreSupportedAgain) {
    ASSERT_TRUE(collection);
    // Without its "TabGroup" reference only the zone's name is known: a placeholder is recorded
    // and nothing is deleted.
    auto unknown = CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(extrasRecord(5, std::nullopt), metadatas, participantMainZone, *collection);
    EXPECT_FALSE(unknown.mayApply);
    EXPECT_FALSE(unknown.zoneToDeleteLocally);
    // The key comes from the record name: "TabGroupExtras_G1" gives G1 and so the zone name
    // "TabGroup-G1". The owner is unknown, which is why no zone can be named for deletion.
    ASSERT_TRUE(metadatas.contains("TabGroup-G1"));
    EXPECT_TRUE(metadatas["TabGroup-G1"]->isPlaceholder());
    EXPECT_TRUE(metadatas["TabGroup-G1"]->isMinimumAPIVersionUnsupported());
    // The placeholder must be in the collection as well as in the map, or the hold on the zone
    // would be lost with the map.
    EXPECT_TRUE(CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName("TabGroup-G1", *collection));

    const QSRecordZoneID zone("TabGroup-Trip", "alice");
    auto beyond = CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(extrasRecord(5, zone), metadatas, participantMainZone, *collection);
    EXPECT_FALSE(beyond.mayApply);
    // This time the reference gives the full zone ID, including the owner, so the local copy of
    // the zone can be named for deletion.
    EXPECT_EQ(beyond.zoneToDeleteLocally, std::optional<QSRecordZoneID>(zone));
    // Already unsupported: not deleted a second time.
    auto again = CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(extrasRecord(6, zone), metadatas, participantMainZone, *collection);
    EXPECT_FALSE(again.zoneToDeleteLocally);

    // A fresh engine (metadata read from the collection) sees the extras supported again.
    CloudTabGroupRecordZoneMetadataByName fresh;
    // The map is empty, so the earlier unsupported mark on this zone can only be found in the
    // collection. Version 3 is accepted where 5 was not.
    auto supported = CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(extrasRecord(3, zone), fresh, participantMainZone, *collection);
    EXPECT_TRUE(supported.mayApply);
    // The order is part of the expectation, since vectors are compared: the shared zone comes
    // first, then the main zone.
    EXPECT_EQ(supported.zonesToRefresh, (std::vector<QSRecordZoneID>{zone, participantMainZone}));
    auto steady = CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(extrasRecord(3, zone), fresh, participantMainZone, *collection);
    EXPECT_TRUE(steady.mayApply);
    // The previous call cleared the mark, so the same version now applies without another refresh.
    // Otherwise each fetch of the extras would start the refresh again.
    EXPECT_TRUE(steady.zonesToRefresh.empty());

    // Deleting the extras of the placeholder zone releases it too.
    EXPECT_EQ(CloudTabGroupZonesToRefreshAfterDeletedParticipantExtras("G1", metadatas, participantMainZone, *collection).size(), 2u);
    // The first call finds the placeholder for "TabGroup-G1", recorded at the start of the test,
    // and gives two zones to refresh. It also releases the placeholder, so the same call repeated
    // finds nothing more to do.
    EXPECT_TRUE(CloudTabGroupZonesToRefreshAfterDeletedParticipantExtras("G1", metadatas, participantMainZone, *collection).empty());
}

}  // namespace
