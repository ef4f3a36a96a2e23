// The records a pass of sending local tab group changes saves and deletes, collected change by
// change. Each change becomes an item (records to save, record IDs to delete, zones to delete);
// the batch splits them by database (the user's private one, or the shared database of groups
// others share), keeps the last save of each record ID, drops saves the same batch deletes, and
// leaves out work inside zones the batch deletes or leaves.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Outside/Folioset/TabCollection/FoliosetCollection.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSShare.h"

// The record name of the share that shares a whole zone: the record server's fixed name.
inline constexpr const char* CloudTabGroupZoneWideShareRecordName = QSRecordNameZoneWideShare;

// Zones owned by the signed-in account live in its private database; zones of others are in
// the shared database.
bool lumora_isInPrivateDatabase(const QSRecordZoneID& zoneID);
inline bool lumora_isInPrivateDatabase(const QSRecord& record) { return lumora_isInPrivateDatabase(record.recordID().zoneID); }

class CloudTabGroupBatchItem {
public:
    CloudTabGroupBatchItem(QNChangeRecord change, std::set<QSRecordZoneID> deletedRecordZoneIDs, std::vector<QSRecord> updatedRecords,
                           std::set<QSRecordID> deletedRecordIDs);
    static std::shared_ptr<CloudTabGroupBatchItem> withUpdatedRecords(QNChangeRecord change, std::vector<QSRecord> updatedRecords,
                                                                     std::set<QSRecordID> deletedRecordIDs = {});
    static std::shared_ptr<CloudTabGroupBatchItem> withDeletedRecordZoneIDs(QNChangeRecord change, std::set<QSRecordZoneID> deletedRecordZoneIDs,
                                                                           std::set<QSRecordID> deletedRecordIDs = {});

    const QNChangeRecord& change() const { return change_; }
    const std::set<QSRecordZoneID>& deletedRecordZoneIDs() const { return deletedRecordZoneIDs_; }
    const std::vector<QSRecord>& updatedRecords() const { return updatedRecords_; }
    const std::set<QSRecordID>& deletedRecordIDs() const { return deletedRecordIDs_; }
    bool isEmpty() const { return deletedRecordZoneIDs_.empty() && updatedRecords_.empty() && deletedRecordIDs_.empty(); }

private:
    QNChangeRecord change_;
    std::set<QSRecordZoneID> deletedRecordZoneIDs_;
    std::vector<QSRecord> updatedRecords_;
    std::set<QSRecordID> deletedRecordIDs_;
};

class CloudTabGroupBatch {
public:
    static constexpr std::size_t kMaximumCount = 100;
    static constexpr std::size_t kMaximumRecordBytes = 2 * 1024 * 1024;

    bool isEmpty() const;
    bool isFull() const;
    void addItem(std::shared_ptr<CloudTabGroupBatchItem> item);
    // The changes of the items, each once, in the order they were added.
    std::vector<QNChangeRecord> changes() const;
    const std::vector<std::shared_ptr<CloudTabGroupBatchItem>>& items() const { return items_; }

    std::set<QSRecordZoneID> deletedRecordZoneIDsInPrivateDatabase() const { return deletedRecordZoneIDsInPrivateDatabase_; }
    std::vector<QSRecord> updatedRecordsInPrivateDatabase() const;
    std::set<QSRecordID> deletedRecordIDsInPrivateDatabase() const;
    std::set<QSRecordZoneID> deletedRecordZoneIDsInSharedDatabase() const { return deletedRecordZoneIDsInSharedDatabase_; }
    // The zone-wide share of a zone being left is still listed (its deletion is how it is left).
    std::vector<QSRecord> updatedRecordsInSharedDatabase() const;
    std::set<QSRecordID> deletedRecordIDsInSharedDatabase() const;

    // A record's size: the bytes of its archived form.
    static std::size_t recordSize(const QSRecord& record);

private:
    // A record with its size, measured once when it is added.
    struct SizedRecord {
        QSRecord record;
        std::size_t size = 0;
    };
    static std::size_t _sizeOfRecordUpdateBatch(const std::map<QSRecordID, SizedRecord>& records);
    void _filterUpdatedRecordsIfNeeded();

    std::vector<std::shared_ptr<CloudTabGroupBatchItem>> items_;
    std::set<QSRecordZoneID> deletedRecordZoneIDsInPrivateDatabase_;
    std::map<QSRecordID, SizedRecord> updatedRecordsInPrivateDatabase_;
    std::set<QSRecordID> deletedRecordIDsInPrivateDatabase_;
    std::set<QSRecordZoneID> deletedRecordZoneIDsInSharedDatabase_;
    std::map<QSRecordID, SizedRecord> updatedRecordsInSharedDatabase_;
    std::set<QSRecordID> deletedRecordIDsInSharedDatabase_;
};
