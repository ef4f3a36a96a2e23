/*
 * Walks the local bookmark database breadth first from its root and tests whether the server ID,
 * sync key and sync data of the items fit the stored migration state. performHierarchyCheck opens
 * the database, runs the walk, saves a backup when it passed, and closes the database without
 * saving. The walk turns the migration state into a few expectations once and hands those about
 * sync data to verifySyncDataForItem for each item it meets.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugHierarchyChecker.h"

#include <deque>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

using outside::log::Pub;

namespace {

enum class ServerSyncIDType { None, DAV, Skyledger };

// Sorts an ID by its first characters: one that starts with "http" counts as DAV, other non-empty
// text as Skyledger. An empty ID counts the same as a missing one, so a caller may dereference the
// ID once it has got DAV or Skyledger back.
ServerSyncIDType serverSyncIDType(const std::optional<std::string>& id) {
    if (!id || id->empty()) return ServerSyncIDType::None;
    return id->rfind("http", 0) == 0 ? ServerSyncIDType::DAV : ServerSyncIDType::Skyledger;
}

const outside::log::Handle& checkerLog() { return lumora_cloudBookmarksLog(); }

}  // namespace

bool CloudBookmarkDebugHierarchyChecker::performHierarchyCheck() {
    auto database = accessor_.createDatabaseWithoutLock();
    // A database that cannot be opened cannot be checked; it is not reported as passing.
    if (!database || !accessor_.openDatabase(database)) {
        checkerLog().error("Could not open the bookmarks database to check its hierarchy");
        return false;
    }
    const bool passed = verifyHierarchyIntegrityInDatabase(database);
    // A failed backup is logged but leaves the result as it is, since the answer is about the
    // hierarchy alone. A database that failed the check is not backed up, so a backup comes from a
    // database that passed.
    if (passed && !accessor_.saveBackupOfDatabase(database, kBackupName)) checkerLog().error("Could not save a backup of the bookmarks database");
    accessor_.closeDatabase(database, false);
    return passed;
}

bool CloudBookmarkDebugHierarchyChecker::verifyHierarchyIntegrityInDatabase(const QNBookmarkDatabaseRef& database) {
    // State 0 allows DAV IDs and sync data of any content. States 1 and 2 demand an ID on every
    // item and forbid sync data. State 3 demands sync data that parses, for items that have an ID.
    // Any other state allows sync data without parsing it.
    const std::int64_t state = accessor_.localSkyledgerMigrationState(database);
    const bool expectDAV = state == 0;
    const bool expectSkyledgerIDs = state == 1 || state == 2;
    const bool expectSyncData = !expectSkyledgerIDs;
    const bool expectSkyledgerSyncData = state == 3;
    checkerLog().info("Migration state: {}, expect DAV IDs: {}, expect Skyledger IDs for all records: {}, expect parsable sync data: {}",
                      {Pub(state), Pub(expectDAV ? 1 : 0), Pub(expectSkyledgerIDs ? 1 : 0), Pub(expectSkyledgerSyncData ? 1 : 0)});
    bool passed = true;
    // Records a failure without ending the walk, so one run logs problems from the whole tree.
    auto failWith = [&](const std::string& message) {
        checkerLog().error("{}", {Pub(message)});
        passed = false;
    };
    std::deque<std::int64_t> queue;
    // The root's children start the queue, so the root itself is not tested. A folder whose list
    // cannot be had is walked as an empty one.
    for (auto id : accessor_.copyLocalIDsInFolderWithLocalID(BookmarksRootID, database).value_or(std::vector<std::int64_t>{})) queue.push_back(id);
    while (!queue.empty()) {
        const std::int64_t localID = queue.front();
        queue.pop_front();
        auto item = accessor_.copyItemWithLocalID(localID, database);
        const auto serverID = accessor_.copyServerIdWithItem(item);
        const std::int64_t type = accessor_.itemTypeWithItem(item);
        std::int64_t subtype = 0;
        if (type == 1) {
            subtype = accessor_.folderTypeWithFolder(item);
            for (auto child : accessor_.copyLocalIDsInFolderWithLocalID(localID, database).value_or(std::vector<std::int64_t>{})) queue.push_back(child);
        } else {
            subtype = accessor_.bookmarkTypeWithBookmark(item);
        }
        checkerLog().info("Checking record with local ID: {}, server ID: {}, item type: {}, subtype: {}",
                          {Pub(localID), Pub(serverID.value_or("")), Pub(type), Pub(subtype)});
        switch (serverSyncIDType(serverID)) {
            case ServerSyncIDType::Skyledger:
                if (state == 0) failWith("Record has a Skyledger ID even though no record should have one!");
                // A record name maps to folder type 0 unless it belongs to a built-in list, so
                // this one comparison catches both mistakes: a built-in folder under a wrong name,
                // and a regular folder (subtype 0) under a built-in name.
                if (type == 1 && lumora_folderTypeForRecordName(*serverID) != subtype) {
                    if (subtype != 0) {
                        failWith("Built-in folder with type " + std::to_string(subtype) + ", has invalid record name: " + *serverID +
                                 ", expecting: " + lumora_recordNameForFolderType(subtype).value_or(""));
                    } else {
                        failWith("Regular folder has built-in record name: " + *serverID + ", shouldn't!");
                    }
                }
                break;
            case ServerSyncIDType::DAV:
                if (state != 0) failWith("Record has a BookmarkDAV ID even though no record should have one!");
                break;
            case ServerSyncIDType::None:
                if (expectSkyledgerIDs) failWith("Record does not have a server ID even though we expect all records to have one!");
                break;
        }
        if (state != 0 && accessor_.copySyncKeyWithItem(item)) failWith("Record has sync key even though migration began.");
        // Called on its own rather than behind `passed &&`, so an earlier failure does not keep
        // later items from being verified.
        if (!verifySyncDataForItem(item, serverID.value_or(""), expectSyncData, expectSkyledgerSyncData)) passed = false;
    }
    return passed;
}

bool CloudBookmarkDebugHierarchyChecker::verifySyncDataForItem(const QNBookmarkItemRef& item, const std::string& recordName, bool expectingSyncData,
                                                               bool expectingSkyledgerData) {
    const auto data = accessor_.copySyncDataWithItem(item);
    // Empty data counts as no data here, the same as an item that has none stored.
    const bool hasData = data && !data->empty();
    if (!expectingSyncData && hasData) {
        checkerLog().error("Item contains sync data even though it should not!");
        return false;
    }
    if (hasData) {
        // Outside state 3 the presence of data is acceptable and its content is not looked at.
        if (!expectingSkyledgerData) return true;
        auto syncData = QNBookmarkSyncData::syncDataWithContentsOfData(*data);
        if (!syncData) {
            checkerLog().error("Item contains sync data that cannot be parsed as Skyledger sync data!");
            return false;
        }
        bool passed = true;
        const bool isFolder = accessor_.itemTypeWithItem(item) == 1;
        if (const auto& record = syncData->record()) {
            if (record->recordID().recordName != recordName) {
                checkerLog().error("QSRecord in item has a different record name {} from record name of the item: {}",
                                   {Pub(record->recordID().recordName), Pub(recordName)});
            }
            if (isFolder && record->recordType() != "BookmarkList") {
                checkerLog().error("Record type {} of QSRecord in item does not match the expected BookmarkList type.", {Pub(record->recordType())});
            } else if (!isFolder && record->recordType() != "BookmarkLeaf") {
                checkerLog().error("Record type {} of QSRecord in item does not match the expected BookmarkLeaf type.", {Pub(record->recordType())});
            }
            if (!record->recordChangeTag() || record->recordChangeTag()->empty()) {
                checkerLog().error("QSRecord in item was never saved to the server despite being saved locally.");
            }
            if (!syncData->position() && lumora_folderTypeForRecordName(recordName) == 0) {
                checkerLog().error("Sync data has no position stored despite its QSRecord being saved locally.");
            }
        }
        // The built-in lists carry no title of their own, so they have no title generation:
        // asking them for one would fail every database that synced (the service would then stop
        // its checks and report a damaged hierarchy after every sync).
        const bool builtIn = lumora_folderTypeForRecordName(recordName) != 0;
        // The generation tests note a failure and go on, so an item that lacks two generations has
        // both logged.
        if (!syncData->hasGenerationForKey("ParentAndPosition")) {
            checkerLog().error("Sync data has no generation for its parent and position despite having saved sync data.");
            passed = false;
        }
        if (isFolder && !builtIn && !syncData->hasGenerationForKey("TitleAndIdentityHash")) {
            checkerLog().error("Sync data has no generation for its folder title and identity hash despite having saved sync data.");
            passed = false;
        }
        if (!isFolder && !syncData->hasGenerationForKey("TitleURLAndIdentityHash")) {
            checkerLog().error("Sync data has no generation for its folder title, URL, and identity hash despite having saved sync data.");
            passed = false;
        }
        return passed;
    }
    // In state 3 an item with an ID must have sync data, while one without an ID passes with none.
    if (expectingSkyledgerData && !recordName.empty()) {
        checkerLog().error("Record has ID {} but has no sync data!", {Pub(recordName)});
        return false;
    }
    return true;
}
