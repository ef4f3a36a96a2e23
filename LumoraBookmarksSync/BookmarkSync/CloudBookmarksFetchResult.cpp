#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksFetchResult.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

void CloudBookmarksFetchResult::addRecord(const QSRecord& record) {
    if (const auto configuration = CloudBookmarkItemConfiguration::configurationForRecord(itemConfigurations_, record)) {
        if (configuration->itemType() == 0) {
            bookmarkLeafRecords_.push_back(record);
        } else if (record.recordID().recordName == KRTCloudBookmarkListRecordNameTopBookmark) {
            topBookmarkRecord_ = record;
        } else {
            bookmarkListRecords_.push_back(record);
        }
        return;
    }
    if (lumora_isMigrationStateRecord(record)) {
        migrationRecord_ = record;
    } else if (lumora_isEncryptionInfoRecord(record)) {
        encryptionRecord_ = record;
    }
}

std::vector<QSRecordID> CloudBookmarksFetchResult::allRecordIDs() const {
    std::vector<QSRecordID> ids;
    ids.reserve(bookmarkListRecords_.size() + bookmarkLeafRecords_.size());
    for (const auto& record : bookmarkListRecords_) ids.push_back(record.recordID());
    for (const auto& record : bookmarkLeafRecords_) ids.push_back(record.recordID());
    return ids;
}
