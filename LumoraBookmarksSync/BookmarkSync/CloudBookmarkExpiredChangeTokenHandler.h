// After the server reported an expired change token, a full sync down fetches every record
// again. This handler lists the record names of every local item below the top bookmark list
// first; each name the server sends again is struck out, and what is left names the local
// records that were deleted on the server meanwhile.
//
// Main queue, with the database open for the handler's whole life.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class CloudBookmarkExpiredChangeTokenHandler {
public:
    CloudBookmarkExpiredChangeTokenHandler(KRTBookmarkDBAccess databaseAccessor, QNBookmarkDatabaseRef database);
    virtual ~CloudBookmarkExpiredChangeTokenHandler() = default;

    // Walks the tree below the top bookmark list breadth first, visiting each folder once; the
    // top bookmark list itself is not among the names.
    void collectAllRecordNames();
    void didReceiveRecordWithNameFromServer(const std::string& recordName);
    std::set<std::string> namesOfLocalRecordsToDelete() const { return namesOfLocalRecordsToDelete_; }
    const QNBookmarkDatabaseRef& databaseRef() const { return databaseRef_; }

    // The server IDs of a folder's children, and whether an item is a folder; a store that keeps
    // its items elsewhere answers these from there.
    virtual std::vector<std::string> serverIDsInFolderWithServerID(const std::string& serverID);
    virtual bool itemWithServerIDIsFolder(const std::string& serverID);

protected:
    // For stores that keep their items elsewhere: no accessor and no database.
    CloudBookmarkExpiredChangeTokenHandler() = default;

private:
    std::optional<KRTBookmarkDBAccess> databaseAccessor_;
    std::set<std::string> namesOfLocalRecordsToDelete_;
    QNBookmarkDatabaseRef databaseRef_;
};
