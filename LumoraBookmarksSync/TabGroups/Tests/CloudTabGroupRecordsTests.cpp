#include <gtest/gtest.h>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"

namespace {

const QSRecordZoneID tabGroupPrivateZone("Tabs");
const QSRecordZoneID tabGroupSharedZone("Shared", "alice");

QSRecord tabGroupRecord(const std::string& name, const QSRecordZoneID& zone, const std::string& title = "") {
    QSRecord record("TabGroup", QSRecordID(name, zone));
    if (!title.empty()) record.setObject("Title", QSRecordValue(title));
    return record;
}

QNChangeRecord tabGroupChange(std::int64_t generation) { return QNChangeRecord{generation, 1, nullptr, std::nullopt}; }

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
    EXPECT_EQ(batch.changes().size(), 2u);
}

TEST(TabGroupBatchTest, DeletedAndLeftZonesHideTheirOtherWork) {
    CloudTabGroupBatch batch;
    const QSRecordZoneID otherShared("Other", "bob");
    batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(
        tabGroupChange(1), {tabGroupRecord("A", tabGroupPrivateZone), tabGroupRecord("S", tabGroupSharedZone), tabGroupRecord("O", otherShared)},
        {QSRecordID("T", tabGroupSharedZone), QSRecordID("X", tabGroupPrivateZone)}));
    batch.addItem(CloudTabGroupBatchItem::withDeletedRecordZoneIDs(tabGroupChange(2), {tabGroupPrivateZone},
                                                                   {QSRecordID(CloudTabGroupZoneWideShareRecordName, tabGroupSharedZone)}));

    EXPECT_TRUE(batch.updatedRecordsInPrivateDatabase().empty());
    EXPECT_TRUE(batch.deletedRecordIDsInPrivateDatabase().empty());
    EXPECT_EQ(batch.deletedRecordZoneIDsInPrivateDatabase(), (std::set<QSRecordZoneID>{tabGroupPrivateZone}));
    EXPECT_EQ(batch.deletedRecordZoneIDsInSharedDatabase(), (std::set<QSRecordZoneID>{tabGroupSharedZone}));
    EXPECT_EQ(tabGroupNames(batch.updatedRecordsInSharedDatabase()), std::vector<std::string>{"O"});
    // The share's own deletion is how the zone is left, so it stays.
    EXPECT_EQ(batch.deletedRecordIDsInSharedDatabase(), (std::set<QSRecordID>{QSRecordID(CloudTabGroupZoneWideShareRecordName, tabGroupSharedZone)}));
}

TEST(TabGroupBatchTest, FullAtOneHundredRecordsOrTwoMebibytes) {
    CloudTabGroupBatch batch;
    for (int i = 0; i < 99; ++i) batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(i), {tabGroupRecord(std::to_string(i), tabGroupPrivateZone)}));
    EXPECT_FALSE(batch.isFull());
    batch.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(99), {tabGroupRecord("last", tabGroupPrivateZone)}));
    EXPECT_TRUE(batch.isFull());

    CloudTabGroupBatch large;
    auto record = tabGroupRecord("Big", tabGroupSharedZone);
    record.setObject("Blob", QSRecordValue(outside::Data(CloudTabGroupBatch::kMaximumRecordBytes - 100, 7)));
    large.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(1), {record}));
    EXPECT_EQ(large.isFull(), CloudTabGroupBatch::recordSize(record) >= CloudTabGroupBatch::kMaximumRecordBytes);
    record.setObject("Blob", QSRecordValue(outside::Data(CloudTabGroupBatch::kMaximumRecordBytes, 7)));
    large.addItem(CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(2), {record}));
    EXPECT_TRUE(large.isFull());

    // Items with nothing to do still make the batch non-empty.
    CloudTabGroupBatch idle;
    auto nothing = CloudTabGroupBatchItem::withUpdatedRecords(tabGroupChange(1), {});
    EXPECT_TRUE(nothing->isEmpty());
    idle.addItem(nothing);
    EXPECT_FALSE(idle.isEmpty());
    EXPECT_FALSE(idle.isFull());
}

}  // namespace
