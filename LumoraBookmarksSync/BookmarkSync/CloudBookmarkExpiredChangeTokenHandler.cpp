/*
 * Walks the local bookmark tree with a queue of folders and keeps the names it meets in one set,
 * from which received names are erased. collectAllRecordNames has to run before the first record
 * arrives, because it clears the set and would bring back names already erased. Children and
 * folder checks go through the two virtual methods, so a derived store changes the source without
 * touching the walk.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkExpiredChangeTokenHandler.h"

#include <deque>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

CloudBookmarkExpiredChangeTokenHandler::CloudBookmarkExpiredChangeTokenHandler(KRTBookmarkDBAccess databaseAccessor, QNBookmarkDatabaseRef database)
    : databaseAccessor_(std::move(databaseAccessor)), databaseRef_(std::move(database)) {}

void CloudBookmarkExpiredChangeTokenHandler::collectAllRecordNames() {
    namesOfLocalRecordsToDelete_.clear();
    std::deque<std::string> foldersToVisit;
    std::set<std::string> visited{KRTCloudBookmarkListRecordNameTopBookmark};
    std::string current = KRTCloudBookmarkListRecordNameTopBookmark;
    for (;;) {
        for (auto& serverID : serverIDsInFolderWithServerID(current)) {
            // The name is copied into the result first; the push below may move it out of
            // serverID.
            namesOfLocalRecordsToDelete_.insert(serverID);
            // A folder reached twice (a damaged tree) is walked once, so the walk always ends.
            if (itemWithServerIDIsFolder(serverID) && visited.insert(serverID).second) foldersToVisit.push_back(std::move(serverID));
        }
        if (foldersToVisit.empty()) break;
        current = std::move(foldersToVisit.front());
        foldersToVisit.pop_front();
    }
}

void CloudBookmarkExpiredChangeTokenHandler::didReceiveRecordWithNameFromServer(const std::string& recordName) {
    // Erasing a name that is not in the set, such as a record new to this device, does nothing.
    namesOfLocalRecordsToDelete_.erase(recordName);
}

std::vector<std::string> CloudBookmarkExpiredChangeTokenHandler::serverIDsInFolderWithServerID(const std::string& serverID) {
    if (!databaseAccessor_ || !databaseRef_) return {};
    return databaseAccessor_->copyServerIdsInFolderWithServerId(serverID, databaseRef_);
}

bool CloudBookmarkExpiredChangeTokenHandler::itemWithServerIDIsFolder(const std::string& serverID) {
    if (!databaseAccessor_ || !databaseRef_) return false;
    auto item = databaseAccessor_->copyItemWithServerId(serverID, databaseRef_);
    // A missing item counts as no folder: its name stays listed, but nothing below it is visited.
    return item && databaseAccessor_->itemTypeWithItem(item) == 1;
}
