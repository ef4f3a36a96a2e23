// One complete fetch of the bookmarks zone, sorted: folders (the top bookmark list apart),
// bookmarks, deleted record IDs, the "MigrationState" and "EncryptionInfo" records, and the
// fetch's tokens. Records no item configuration parses, other than those two, are ignored.
//
// A plain value: filled by one fetch, then read.
#pragma once

#include <optional>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"

class CloudBookmarksFetchResult {
public:
    // Empty lists; the configurations that sort the records are set before the first one.
    CloudBookmarksFetchResult() = default;
    explicit CloudBookmarksFetchResult(std::vector<CloudBookmarkItemConfiguration::Ref> itemConfigurations)
        : itemConfigurations_(std::move(itemConfigurations)) {}

    // Sorts one record by the first configuration that parses it; a later special record of
    // the same kind replaces the earlier one.
    void addRecord(const QSRecord& record);
    void addDeletedRecordID(const QSRecordID& id) { deletedRecordIDs_.push_back(id); }

    // Every folder's ID, then every bookmark's (not the top list, the special records or the
    // deletions).
    std::vector<QSRecordID> allRecordIDs() const;

    const std::vector<QSRecord>& bookmarkListRecords() const { return bookmarkListRecords_; }
    const std::vector<QSRecord>& bookmarkLeafRecords() const { return bookmarkLeafRecords_; }
    const std::vector<QSRecordID>& deletedRecordIDs() const { return deletedRecordIDs_; }
    const std::optional<QSRecord>& topBookmarkRecord() const { return topBookmarkRecord_; }
    const std::optional<QSRecord>& migrationRecord() const { return migrationRecord_; }
    const std::optional<QSRecord>& encryptionRecord() const { return encryptionRecord_; }
    const std::vector<CloudBookmarkItemConfiguration::Ref>& itemConfigurations() const { return itemConfigurations_; }
    void setItemConfigurations(std::vector<CloudBookmarkItemConfiguration::Ref> itemConfigurations) {
        itemConfigurations_ = std::move(itemConfigurations);
    }

    std::optional<QSServerChangeToken> serverChangeToken;
    std::optional<outside::Data> clientChangeTokenData;

private:
    std::vector<CloudBookmarkItemConfiguration::Ref> itemConfigurations_;
    std::vector<QSRecord> bookmarkListRecords_;
    std::vector<QSRecord> bookmarkLeafRecords_;
    std::vector<QSRecordID> deletedRecordIDs_;
    std::optional<QSRecord> topBookmarkRecord_;
    std::optional<QSRecord> migrationRecord_;
    std::optional<QSRecord> encryptionRecord_;
};
