/*
 * Files each item's saves and deletions into per-database containers by the owner of their zone,
 * then drops the saves that a deletion in the batch cancels. Adding is the only way these
 * containers change. Work inside deleted or left zones stays in them and is skipped only when the
 * getters build their answers, so a zone deletion also covers work added before or after it. The
 * fullness test reads the containers themselves and therefore counts work that the getters leave
 * out.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"

#include <algorithm>

#include "Outside/Nimbra/QSRecordArchive.h"

// The test is against the current-user constant, so a zone ID that spells its owner in any other
// way is routed to the shared database.
bool lumora_isInPrivateDatabase(const QSRecordZoneID& zoneID) { return zoneID.ownerName == QSCurrentUserDefaultName; }

CloudTabGroupBatchItem::CloudTabGroupBatchItem(QNChangeRecord change, std::set<QSRecordZoneID> deletedRecordZoneIDs, std::vector<QSRecord> updatedRecords,
                                               std::set<QSRecordID> deletedRecordIDs)
    : change_(std::move(change)),
      deletedRecordZoneIDs_(std::move(deletedRecordZoneIDs)),
      updatedRecords_(std::move(updatedRecords)),
      deletedRecordIDs_(std::move(deletedRecordIDs)) {}

std::shared_ptr<CloudTabGroupBatchItem> CloudTabGroupBatchItem::withUpdatedRecords(QNChangeRecord change, std::vector<QSRecord> updatedRecords,
                                                                                   std::set<QSRecordID> deletedRecordIDs) {
    return std::make_shared<CloudTabGroupBatchItem>(std::move(change), std::set<QSRecordZoneID>{}, std::move(updatedRecords), std::move(deletedRecordIDs));
}

std::shared_ptr<CloudTabGroupBatchItem> CloudTabGroupBatchItem::withDeletedRecordZoneIDs(QNChangeRecord change, std::set<QSRecordZoneID> deletedRecordZoneIDs,
                                                                                         std::set<QSRecordID> deletedRecordIDs) {
    return std::make_shared<CloudTabGroupBatchItem>(std::move(change), std::move(deletedRecordZoneIDs), std::vector<QSRecord>{},
                                                    std::move(deletedRecordIDs));
}

// Archives the whole record just to count its bytes, which is why the batch stores the result
// beside the record instead of asking again at every fullness test.
std::size_t CloudTabGroupBatch::recordSize(const QSRecord& record) { return QSArchiveRecord(record).size(); }

std::size_t CloudTabGroupBatch::_sizeOfRecordUpdateBatch(const std::map<QSRecordID, SizedRecord>& records) {
    std::size_t total = 0;
    for (const auto& [recordID, sized] : records) total += sized.size;
    return total;
}

// Items count even when they carry no records, IDs or zones, because their changes are still
// reported. The left shared zones need no test here: one is noted only together with the deleted
// ID of its zone-wide share.
bool CloudTabGroupBatch::isEmpty() const {
    return items_.empty() && deletedRecordZoneIDsInPrivateDatabase_.empty() && updatedRecordsInPrivateDatabase_.empty() &&
           deletedRecordIDsInPrivateDatabase_.empty() && updatedRecordsInSharedDatabase_.empty() && deletedRecordIDsInSharedDatabase_.empty();
}

// One container reaching its limit is enough, and each database is measured by itself: 1.5 MiB of
// saves in each is not full, while 2 MiB in one is. Adding never checks the limits, so the caller
// has to ask between items. With 99 private saves the batch still takes an item, and if that item
// brings 5 new ones the count ends at 104.
bool CloudTabGroupBatch::isFull() const {
    return deletedRecordZoneIDsInPrivateDatabase_.size() >= kMaximumCount || updatedRecordsInPrivateDatabase_.size() >= kMaximumCount ||
           deletedRecordIDsInPrivateDatabase_.size() >= kMaximumCount || updatedRecordsInSharedDatabase_.size() >= kMaximumCount ||
           deletedRecordIDsInSharedDatabase_.size() >= kMaximumCount || _sizeOfRecordUpdateBatch(updatedRecordsInPrivateDatabase_) >= kMaximumRecordBytes ||
           _sizeOfRecordUpdateBatch(updatedRecordsInSharedDatabase_) >= kMaximumRecordBytes;
}

void CloudTabGroupBatch::addItem(std::shared_ptr<CloudTabGroupBatchItem> item) {
    if (!item) return;
    // Zones named for deletion all go to the private set, with no look at their owner. A shared
    // zone is left through the deletion of its zone-wide share, handled below.
    deletedRecordZoneIDsInPrivateDatabase_.insert(item->deletedRecordZoneIDs().begin(), item->deletedRecordZoneIDs().end());
    for (const auto& record : item->updatedRecords()) {
        auto& records = lumora_isInPrivateDatabase(record) ? updatedRecordsInPrivateDatabase_ : updatedRecordsInSharedDatabase_;
        // A second save of the same ID replaces both the record and its size, so a 300 KB version
        // followed by a 200 KB one counts as 200 KB.
        records.insert_or_assign(record.recordID(), SizedRecord{record, recordSize(record)});
    }
    for (const auto& recordID : item->deletedRecordIDs()) {
        if (lumora_isInPrivateDatabase(recordID.zoneID)) {
            deletedRecordIDsInPrivateDatabase_.insert(recordID);
            continue;
        }
        deletedRecordIDsInSharedDatabase_.insert(recordID);
        // Deleting the zone-wide share means leaving the zone, and noting the zone here lets the
        // getters skip its other records.
        if (recordID.recordName == CloudTabGroupZoneWideShareRecordName) deletedRecordZoneIDsInSharedDatabase_.insert(recordID.zoneID);
    }
    items_.push_back(std::move(item));
    // Runs after both loops because it needs the new saves and the new deletions in place. It
    // compares whole containers, so a deletion from an earlier item also cancels a save that this
    // item brings.
    _filterUpdatedRecordsIfNeeded();
}

void CloudTabGroupBatch::_filterUpdatedRecordsIfNeeded() {
    // A record saved and deleted in one batch is only deleted, whichever database listed it.
    std::vector<QSRecordID> deleted;
    // The IDs are gathered first and erased afterwards, since erasing the current entry would
    // invalidate the iterator of the running loop.
    for (const auto& [recordID, record] : updatedRecordsInPrivateDatabase_) {
        if (deletedRecordIDsInPrivateDatabase_.contains(recordID)) deleted.push_back(recordID);
    }
    for (const auto& [recordID, record] : updatedRecordsInSharedDatabase_) {
        if (deletedRecordIDsInSharedDatabase_.contains(recordID)) deleted.push_back(recordID);
    }
    // An ID's zone places it in just one of the two maps, so the other erase finds nothing and
    // does no harm.
    for (const auto& recordID : deleted) {
        updatedRecordsInPrivateDatabase_.erase(recordID);
        updatedRecordsInSharedDatabase_.erase(recordID);
    }
}

// Changes are told apart by their local generation alone, and the first one seen is kept:
// generations 4, 5, 4 give 4, 5.
std::vector<QNChangeRecord> CloudTabGroupBatch::changes() const {
    std::vector<QNChangeRecord> out;
    std::set<std::int64_t> seen;
    for (const auto& item : items_) {
        if (seen.insert(item->change().localRecordGeneration).second) out.push_back(item->change());
    }
    return out;
}

std::vector<QSRecord> CloudTabGroupBatch::updatedRecordsInPrivateDatabase() const {
    std::vector<QSRecord> out;
    for (const auto& [recordID, sized] : updatedRecordsInPrivateDatabase_) {
        if (!deletedRecordZoneIDsInPrivateDatabase_.contains(recordID.zoneID)) out.push_back(sized.record);
    }
    return out;
}

std::set<QSRecordID> CloudTabGroupBatch::deletedRecordIDsInPrivateDatabase() const {
    std::set<QSRecordID> out;
    for (const auto& recordID : deletedRecordIDsInPrivateDatabase_) {
        if (!deletedRecordZoneIDsInPrivateDatabase_.contains(recordID.zoneID)) out.insert(recordID);
    }
    return out;
}

namespace {

// Keeps everything outside the left zones and, inside them, only the zone-wide share.
bool tabGroupBatchKeepsSharedRecordID(const QSRecordID& recordID, const std::set<QSRecordZoneID>& leftZones) {
    return recordID.recordName == CloudTabGroupZoneWideShareRecordName || !leftZones.contains(recordID.zoneID);
}

}  // namespace

// A left zone contributes nothing here: its share's ID is among the deletions, so a save of that
// share has already been filtered out, and the zone's other records fail the test.
std::vector<QSRecord> CloudTabGroupBatch::updatedRecordsInSharedDatabase() const {
    std::vector<QSRecord> out;
    for (const auto& [recordID, sized] : updatedRecordsInSharedDatabase_) {
        if (tabGroupBatchKeepsSharedRecordID(recordID, deletedRecordZoneIDsInSharedDatabase_)) out.push_back(sized.record);
    }
    return out;
}

// For a left zone the answer shrinks to one ID: the share and two tab records deleted in the same
// zone give only the share.
std::set<QSRecordID> CloudTabGroupBatch::deletedRecordIDsInSharedDatabase() const {
    std::set<QSRecordID> out;
    for (const auto& recordID : deletedRecordIDsInSharedDatabase_) {
        if (tabGroupBatchKeepsSharedRecordID(recordID, deletedRecordZoneIDsInSharedDatabase_)) out.insert(recordID);
    }
    return out;
}
