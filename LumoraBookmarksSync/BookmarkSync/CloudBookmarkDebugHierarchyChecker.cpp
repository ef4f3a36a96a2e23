#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugHierarchyChecker.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

using outside::log::Pub;

namespace {

enum class ServerSyncIDType { None, DAV, Skyledger };

ServerSyncIDType serverSyncIDType(const std::optional<std::string>& id) {
    if (!id || id->empty()) return ServerSyncIDType::None;
    return id->rfind("http", 0) == 0 ? ServerSyncIDType::DAV : ServerSyncIDType::Skyledger;
}

const outside::log::Handle& checkerLog() { return lumora_cloudBookmarksLog(); }

}  // namespace

CloudBookmarkUnreachableItems CloudBookmarkUnreachableItems::find(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& database) {
    std::map<std::int64_t, std::int64_t> parents;
    std::map<std::int64_t, std::vector<std::int64_t>> children;
    for (const auto& [id, parent] : accessor.copyLocalIDsAndParentLocalIDsOfAllItems(database)) {
        parents[id] = parent;
        children[parent].push_back(id);
    }
    std::set<std::int64_t> reached;
    std::deque<std::int64_t> queue{BookmarksRootID};
    while (!queue.empty()) {
        const auto id = queue.front();
        queue.pop_front();
        if (auto it = children.find(id); it != children.end()) {
            for (auto child : it->second) {
                if (reached.insert(child).second) queue.push_back(child);
            }
        }
    }
    CloudBookmarkUnreachableItems result;
    // Each cut-off item's parent chain ends at an orphan or runs into a loop; 1 marks the chain
    // being followed, 2 an item already placed.
    std::map<std::int64_t, int> marks;
    for (const auto& [id, parent] : parents) {
        if (reached.contains(id)) continue;
        ++result.count;
        std::vector<std::int64_t> chain;
        std::int64_t at = id;
        bool ended = false;  // at an orphan, rather than at an item met before
        while (!marks.contains(at)) {
            marks[at] = 1;
            chain.push_back(at);
            const auto up = parents.at(at);
            if (!parents.contains(up)) {
                // The root is reached by every walk, so a chain that got here never names it.
                result.orphans.push_back({at, up});
                ended = true;
                break;
            }
            at = up;
        }
        // Running into its own chain, the walk found a loop: from the item met again to the end.
        if (!ended && marks[at] == 1) {
            std::vector<std::int64_t> loop(std::find(chain.begin(), chain.end(), at), chain.end());
            std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
            result.cycles.push_back(std::move(loop));
        }
        for (auto placed : chain) marks[placed] = 2;
    }
    std::sort(result.orphans.begin(), result.orphans.end(), [](const Orphan& a, const Orphan& b) { return a.localID < b.localID; });
    std::sort(result.cycles.begin(), result.cycles.end());
    return result;
}

bool CloudBookmarkDebugHierarchyChecker::performHierarchyCheck() {
    auto database = accessor_.createDatabaseWithoutLock();
    if (!database || !accessor_.openDatabase(database)) {
        checkerLog().error("Could not open the bookmarks database to check its hierarchy");
        return false;
    }
    const bool passed = verifyHierarchyIntegrityInDatabase(database);
    if (passed && !accessor_.saveBackupOfDatabase(database, kBackupName)) checkerLog().error("Could not save a backup of the bookmarks database");
    accessor_.closeDatabase(database, false);
    return passed;
}

bool CloudBookmarkDebugHierarchyChecker::verifyHierarchyIntegrityInDatabase(const QNBookmarkDatabaseRef& database) {
    const std::int64_t state = accessor_.localSkyledgerMigrationState(database);
    const bool expectDAV = state == 0;
    const bool expectSkyledgerIDs = state == 1 || state == 2;
    const bool expectSyncData = !expectSkyledgerIDs;
    const bool expectSkyledgerSyncData = state == 3;
    checkerLog().info("Migration state: {}, expect DAV IDs: {}, expect Skyledger IDs for all records: {}, expect parsable sync data: {}",
                      {Pub(state), Pub(expectDAV ? 1 : 0), Pub(expectSkyledgerIDs ? 1 : 0), Pub(expectSkyledgerSyncData ? 1 : 0)});
    bool passed = true;
    auto failWith = [&](const std::string& message) {
        checkerLog().error("{}", {Pub(message)});
        passed = false;
    };
    std::deque<std::int64_t> queue;
    for (auto id : accessor_.copyLocalIDsInFolderWithLocalID(BookmarksRootID, database)) queue.push_back(id);
    while (!queue.empty()) {
        const std::int64_t localID = queue.front();
        queue.pop_front();
        auto item = accessor_.copyItemWithLocalID(localID, database);
        const auto serverID = accessor_.copyServerIdWithItem(item);
        const std::int64_t type = accessor_.itemTypeWithItem(item);
        std::int64_t subtype = 0;
        if (type == 1) {
            subtype = accessor_.folderTypeWithFolder(item);
            for (auto child : accessor_.copyLocalIDsInFolderWithLocalID(localID, database)) queue.push_back(child);
        } else {
            subtype = accessor_.bookmarkTypeWithBookmark(item);
        }
        checkerLog().info("Checking record with local ID: {}, server ID: {}, item type: {}, subtype: {}",
                          {Pub(localID), Pub(serverID.value_or("")), Pub(type), Pub(subtype)});
        switch (serverSyncIDType(serverID)) {
            case ServerSyncIDType::Skyledger:
                if (state == 0) failWith("Record has a Skyledger ID even though no record should have one!");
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
        if (!verifySyncDataForItem(item, serverID.value_or(""), expectSyncData, expectSkyledgerSyncData)) passed = false;
    }
    const auto unreachable = CloudBookmarkUnreachableItems::find(accessor_, database);
    for (const auto& orphan : unreachable.orphans) {
        failWith("Item with local ID " + std::to_string(orphan.localID) + " has a parent that is not in the database: " +
                 (orphan.parentLocalID == QNBookmarkNotFoundID ? std::string("(none)") : std::to_string(orphan.parentLocalID)));
    }
    for (const auto& cycle : unreachable.cycles) {
        std::string ids;
        for (auto id : cycle) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        failWith("Items with local IDs " + ids + " form a loop of parents");
    }
    if (unreachable.count) failWith(std::to_string(unreachable.count) + " items cannot be reached from the root");
    return passed;
}

bool CloudBookmarkDebugHierarchyChecker::verifySyncDataForItem(const QNBookmarkItemRef& item, const std::string& recordName, bool expectingSyncData,
                                                               bool expectingSkyledgerData) {
    const auto data = accessor_.copySyncDataWithItem(item);
    const bool hasData = data && !data->empty();
    if (!expectingSyncData && hasData) {
        checkerLog().error("Item contains sync data even though it should not!");
        return false;
    }
    if (hasData) {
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
        // Every synced item carries its place and its title group. The built-in lists have no
        // place of their own (they always lead the root) and no title of their own.
        const bool builtIn = lumora_folderTypeForRecordName(recordName) != 0;
        if (!builtIn && !syncData->hasGenerationForKey("ParentAndPosition")) {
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
    // The built-in lists become records only once a device changes one.
    if (expectingSkyledgerData && !recordName.empty() && lumora_folderTypeForRecordName(recordName) == 0) {
        checkerLog().error("Record has ID {} but has no sync data!", {Pub(recordName)});
        return false;
    }
    return true;
}
