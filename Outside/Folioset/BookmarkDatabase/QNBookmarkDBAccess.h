// The accessor of a local bookmark database: the browser's bookmarks (collection type 0) or a
// tab collection (type 1, one per store owner). Callers make a database handle, open it, read
// and write items through the accessor, and close it, saving or not (see QNBookmarkDatabase).
// Item writes made while the handle records local changes enter the change log, which the
// sync service reads in order and clears once the changes are saved.
//
// Holds no state besides its file's path; each handle is used on one queue at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabase.h"

// The server ID by which the sync engines name the root folder (the top bookmark list).
inline constexpr const char* QNTopBookmarkListServerID = "TopBookmark";

// The deduplication modes (performDeduplicationWithDatabase), named by the migration step that
// uses each.
inline constexpr std::int64_t QNBookmarkDeduplicationModeFirst = 0;
inline constexpr std::int64_t QNBookmarkDeduplicationModeKeepingRecordsWithSyncData = 1;
inline constexpr std::int64_t QNBookmarkDeduplicationModeLast = 2;

// One entry of the change log.
struct QNBookmarkChange {
    std::int64_t generation = 0;
    std::int64_t changeType = 0;  // 0 added, 1 modified, 2 deleted
    std::int64_t itemType = 0;    // 0 bookmark, 1 folder
    // The folder type of a folder, the bookmark type of a bookmark, when the change was logged
    // (none for changes logged by versions that did not keep it).
    std::optional<std::int64_t> itemSubtype;
    bool isMove = false;          // the item changed its place, not (only) its values
    std::int64_t localID = QNBookmarkNotFoundID;
    std::optional<std::string> serverId;
    std::uint64_t modifiedAttributes = 0;
    // For a deleted item: its sync data at the time of deletion.
    std::optional<outside::Data> deletedSyncData;
};

// One item as a single read gives it: what the sync service reads of an item to make or
// update its record, otherwise one lookup each.
struct QNBookmarkItemContents {
    QNBookmarkItemRef item;
    std::int64_t itemType = -1;     // as itemTypeWithItem
    std::int64_t itemSubtype = 0;   // as folderTypeWithFolder or bookmarkTypeWithBookmark, by the type
    std::optional<std::string> serverId;
    std::optional<std::string> parentServerId;
    std::optional<outside::Data> syncData;
    // The attributes as stored (QNBookmarkDBAccess::attributesWithData decodes them).
    std::optional<outside::Data> attributesData;
};

// A folder's child as the sync service's ordering pass reads it.
struct QNBookmarkChildSyncInfo {
    std::int64_t localID = QNBookmarkNotFoundID;
    std::optional<std::string> serverId;
    std::optional<outside::Data> syncData;
};

class QNBookmarkDBAccess {
public:
    // The browser's bookmarks (type 0) or the tab collection of `storeOwner` (type 1), in the
    // per-user data directory.
    QNBookmarkDBAccess(std::int64_t collectionType, std::int64_t storeOwner);
    // A database at a path of the caller's choosing.
    explicit QNBookmarkDBAccess(std::filesystem::path databasePath);

    const std::filesystem::path& databasePath() const { return path_; }
    // Bookmarks.db for type 0, TabCollection-<owner>.db for type 1, in the browser's container
    // folder (QNLumoraContainerPath). A database still where earlier versions kept it (the data
    // folder itself, shared with the password manager) is moved there first.
    static std::filesystem::path databasePathForCollection(std::int64_t collectionType, std::int64_t storeOwner);
    static std::string databaseFileNameForCollection(std::int64_t collectionType, std::int64_t storeOwner);
    // Moves the database `fileName` from the data folder into the container folder with its
    // device identifier, its write-ahead log and the backups folder, once: nothing is moved
    // when the container folder already has that database, and the database file goes last,
    // so an interrupted move is finished by the next call. False when a move failed (the files
    // then stay where they were and are used there).
    static bool moveDatabaseIntoContainerIfNeeded(const std::filesystem::path& dataFolder, const std::filesystem::path& containerFolder,
                                                  const std::string& fileName);
    // The same move from one path to another (the target's folder is made, private, when it is
    // missing): nothing is moved when the target exists, links are not followed, and the
    // database file goes last, so a failed move leaves the source whole and used where it is.
    static bool moveDatabaseIfNeeded(const std::filesystem::path& source, const std::filesystem::path& target);
    // Whether the database holds something made here that no sync has saved: an item besides the
    // built-in folders without a server ID, or a change still in its log. Nothing when it cannot
    // be read, or another connection has it open (then it is in use and must not be moved).
    static std::optional<bool> databaseHoldsUnsyncedItems(const std::filesystem::path& path);

    // Handles; nothing is opened yet.
    QNBookmarkDatabaseRef createDatabase() const;
    QNBookmarkDatabaseRef createDatabaseWithoutLock() const;
    // Opens the file (made on first use) and begins the handle's transaction.
    bool openDatabase(const QNBookmarkDatabaseRef& database) const;
    // Ends the transaction, committing when `shouldSave`, and closes the file. Answers whether
    // what was asked happened (a failed commit answers false and keeps nothing).
    bool closeDatabase(const QNBookmarkDatabaseRef& database, bool shouldSave) const;
    // Commits what the open database holds so far and begins its next transaction, the file
    // staying open. Answers whether the commit happened (when it did not, what was written since
    // the last save is rolled back and the database is closed).
    bool saveDatabase(const QNBookmarkDatabaseRef& database) const;
    // A copy of the open database's saved state into "<name>.db" in the private folder
    // "Backups" beside it (0700; the file 0600). An earlier backup of that name becomes
    // "<name>.1.db" and so on; kKeptBackups copies are kept. The name is one plain file name.
    bool saveBackupOfDatabase(const QNBookmarkDatabaseRef& database, const std::string& withName) const;
    static constexpr int kKeptBackups = 3;
    static std::filesystem::path backupDirectoryForDatabase(const std::filesystem::path& databasePath);

    // The identifier this device writes into generations and positions; made on first use
    // (unless `generateIfNeeded` is false: then empty while none is kept), kept beside the database.
    // Each call answers what the file holds then; its text is read again only once the file is
    // another (replaced or removed), so asking for every item costs a look at the file.
    std::string copyDeviceIdentifier(bool generateIfNeeded = true) const;
    void resetDeviceIdentifier() const;

    // Database-wide values. Unset states read as 0.
    std::int64_t localSkyledgerMigrationState(const QNBookmarkDatabaseRef& database) const;
    bool setLocalSkyledgerMigrationState(std::int64_t state, const QNBookmarkDatabaseRef& database) const;
    std::int64_t featureTextMigrationState(const QNBookmarkDatabaseRef& database) const;
    bool setFeatureTextMigrationState(std::int64_t state, const QNBookmarkDatabaseRef& database) const;
    std::optional<outside::Data> copyAccountHashWithDatabase(const QNBookmarkDatabaseRef& database) const;
    bool setAccountHash(const std::optional<outside::Data>& hash, const QNBookmarkDatabaseRef& database) const;
    // The hash older versions kept of the account's user name, when one is stored.
    std::optional<outside::Data> copyUsernameAccountHashWithDatabase(const QNBookmarkDatabaseRef& database) const;
    std::optional<outside::Data> copyStateValueForKey(const std::string& key, const QNBookmarkDatabaseRef& database) const;
    bool setStateValue(const std::optional<outside::Data>& value, const std::string& forKey, const QNBookmarkDatabaseRef& database) const;

    // Items. Lookups answer null for an item that does not exist.
    QNBookmarkItemRef copyItemWithLocalID(std::int64_t localID, const QNBookmarkDatabaseRef& database) const;
    QNBookmarkItemRef copyItemWithServerId(const std::string& serverId, const QNBookmarkDatabaseRef& database) const;
    // QNBookmarkNotFoundID when there is no such item.
    std::int64_t localIDWithServerId(const std::string& serverId, const QNBookmarkDatabaseRef& database) const;
    // The item's local ID with its parent's server ID (none when it has no parent or the parent
    // none), in one query; none when there is no such item.
    std::optional<std::pair<std::int64_t, std::optional<std::string>>> copyLocalIDAndParentServerIdWithServerId(
        const std::string& serverId, const QNBookmarkDatabaseRef& database) const;
    // Children in order; empty for a bookmark or an unknown ID, none when the query failed.
    std::optional<std::vector<std::int64_t>> copyLocalIDsInFolderWithLocalID(std::int64_t localID, const QNBookmarkDatabaseRef& database) const;
    // The same children in the same order, each with its server ID and sync data, in one query.
    std::vector<QNBookmarkChildSyncInfo> copySyncInfoOfChildrenInFolderWithLocalID(std::int64_t localID,
                                                                                   const QNBookmarkDatabaseRef& database) const;
    // Every item but the root with its parent's local ID (QNBookmarkNotFoundID for none), by
    // local ID: what a check of the hierarchy needs to find items no walk from the root reaches.
    std::vector<std::pair<std::int64_t, std::int64_t>> copyLocalIDsAndParentLocalIDsOfAllItems(const QNBookmarkDatabaseRef& database) const;
    // The server IDs of a folder's children in order (children without one left out); the root
    // answers to QNTopBookmarkListServerID when no item carries it.
    std::vector<std::string> copyServerIdsInFolderWithServerId(const std::string& serverId, const QNBookmarkDatabaseRef& database) const;
    // One child at a time, in the same order and leaving out the same children: the first
    // child of a folder (none names the root), and the sibling before or after an item.
    std::optional<std::string> copyFirstServerIdInFolderWithServerId(const std::optional<std::string>& serverId,
                                                                     const QNBookmarkDatabaseRef& database) const;
    std::optional<std::string> copyServerIdInFolderBeforeServerId(const std::string& serverId, const QNBookmarkDatabaseRef& database) const;
    std::optional<std::string> copyServerIdInFolderAfterServerId(const std::string& serverId, const QNBookmarkDatabaseRef& database) const;

    // 0 bookmark, 1 folder; -1 for an item that no longer exists.
    std::int64_t itemTypeWithItem(const QNBookmarkItemRef& item) const;
    std::int64_t folderTypeWithFolder(const QNBookmarkItemRef& folder) const;
    std::int64_t bookmarkTypeWithBookmark(const QNBookmarkItemRef& bookmark) const;
    std::optional<std::string> copyUUIDWithItem(const QNBookmarkItemRef& item) const;
    // Where the item keeps the asset of an attribute (the start page background image file
    // named by the item's identifier); none for an item without a usable identifier.
    std::optional<std::filesystem::path> copySaveLocationForAssetWithKey(const std::string& key, const QNBookmarkItemRef& item) const;
    // Notes that the asset of an attribute was saved at its save location, or removed from it:
    // the attribute names the file while the file is there, and nothing once it is gone.
    bool assetWithKeyWasSaved(const std::string& key, const QNBookmarkItemRef& item) const;
    std::optional<std::string> copyServerIdWithItem(const QNBookmarkItemRef& item) const;
    // False when another item has that server ID.
    bool setServerId(const std::optional<std::string>& serverId, const QNBookmarkItemRef& item) const;
    std::optional<std::string> copyParentServerIdWithItem(const QNBookmarkItemRef& item) const;
    std::int64_t parentLocalIDWithItem(const QNBookmarkItemRef& item) const;
    std::optional<std::string> copySyncKeyWithItem(const QNBookmarkItemRef& item) const;
    bool setSyncKey(const std::optional<std::string>& syncKey, const QNBookmarkItemRef& item) const;
    std::optional<outside::Data> copySyncDataWithItem(const QNBookmarkItemRef& item) const;
    bool setSyncData(const std::optional<outside::Data>& syncData, const QNBookmarkItemRef& item) const;
    // Clears the item's sync key and sync data in one write; with `serverId`, that write sets
    // it too (and changes nothing when it fails).
    bool clearSyncKeyAndSyncData(const QNBookmarkItemRef& item, const std::optional<std::string>& serverId = std::nullopt) const;
    // Sets the modified-attribute mask inside the item's sync data.
    bool setModifiedAttributes(std::uint64_t mask, const QNBookmarkItemRef& item) const;
    outside::Value::Dictionary copyAttributesWithItem(const QNBookmarkItemRef& item) const;
    // An item's type, subtype, server ID, parent's server ID, sync data and stored attributes
    // in one read; none for an item that does not exist.
    std::optional<QNBookmarkItemContents> copyContentsOfItemWithLocalID(std::int64_t localID, const QNBookmarkDatabaseRef& database) const;
    // Stored attributes as copyAttributesWithItem answers them (empty when none or unreadable).
    static outside::Value::Dictionary attributesWithData(const std::optional<outside::Data>& data);
    outside::Value copyValueForKey(const std::string& key, const QNBookmarkItemRef& item) const;
    // A null value removes the key. Logged as a modification of that attribute.
    bool setValue(const outside::Value& value, const std::string& forKey, const QNBookmarkItemRef& item) const;
    // setValue for each key of `values` in turn, the item's attributes read and written once;
    // each key logged as setValue logs it.
    bool setValues(const outside::Value::Dictionary& values, const QNBookmarkItemRef& item) const;

    // New items at `index` of `parent` (past the end: last). Logged as additions. With
    // QNBookmarkNotFoundID as the parent the item is in no folder (not inserted) until moveItem
    // puts it into one.
    QNBookmarkItemRef createFolder(std::int64_t subtype, std::int64_t parentLocalID, std::int64_t index,
                                   const QNBookmarkDatabaseRef& database) const;
    QNBookmarkItemRef createBookmark(std::int64_t subtype, std::int64_t parentLocalID, std::int64_t index,
                                     const QNBookmarkDatabaseRef& database) const;
    // Moves an item (not the root, not into itself or its own subtree), or puts one in no folder
    // yet into one. Logged as a move.
    bool moveItem(const QNBookmarkItemRef& item, std::int64_t toParentLocalID, std::int64_t index) const;
    // Deletes an item and everything under it; each deletion is logged with the item's sync
    // data so the sync service can delete its record. The root and built-in folders stay.
    bool deleteItem(const QNBookmarkItemRef& item) const;
    // The same without log entries (for items the server deleted).
    bool deleteItemWithoutTombstone(const QNBookmarkItemRef& item) const;

    // The change log after the last cleared change, oldest first; `changeToken` receives the
    // newest generation read, to be handed to clearChangesWithChangeToken once saved.
    std::vector<QNBookmarkChange> copyChangesWithDatabase(const QNBookmarkDatabaseRef& database, std::int64_t* changeToken) const;
    // The newest generation in the change log (0 when it is empty), without reading the changes.
    std::int64_t copyChangeTokenWithDatabase(const QNBookmarkDatabaseRef& database) const;
    QNBookmarkItemRef copyChangedItemWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database) const;
    // What the change log kept of a change's item, deleted or not: its type, and its folder type
    // (a folder's) or bookmark type (a bookmark's). None for the other kind of item, or for a
    // change logged by a version that kept no subtype.
    std::int64_t itemTypeForChange(const QNBookmarkChange& change) const { return change.itemType; }
    std::optional<std::int64_t> folderTypeForChange(const QNBookmarkChange& change) const {
        return change.itemType == 1 ? change.itemSubtype : std::nullopt;
    }
    std::optional<std::int64_t> bookmarkTypeForChange(const QNBookmarkChange& change) const {
        return change.itemType == 0 ? change.itemSubtype : std::nullopt;
    }
    bool setDeletedBookmarkSyncData(const std::optional<outside::Data>& syncData, const QNBookmarkChange& change,
                                    const QNBookmarkDatabaseRef& database) const;
    bool clearChangesWithChangeToken(std::int64_t changeToken, const QNBookmarkDatabaseRef& database) const;
    // An addition for every item but the root and built-in folders, parents before children.
    // With `onlyWithoutSyncData`, only for the items no record stands for yet.
    bool generateChangesForAllRecordsWithDatabase(const QNBookmarkDatabaseRef& database, bool onlyWithoutSyncData = false) const;
    // An addition for one item, as if it had just been made (its record is sent whole again).
    bool generateAdditionChangeForItem(const QNBookmarkItemRef& item) const;
    // A modification of the attributes in `modifiedAttributes` of one item, logged even while
    // the database does not record local changes (the sync service's own decision to send it).
    bool generateModificationChangeForItem(const QNBookmarkItemRef& item, std::uint64_t modifiedAttributes) const;
    // Merges duplicates: items of one folder that stand for the same thing (folders of the same
    // title and folder type, bookmarks of the same title and URL; the root and the built-in
    // folders never). A duplicate folder's children move, in order, to the end of the folder
    // kept, which is then deduplicated in turn. Which items go depends on `mode`:
    //   0 (before the identifiers are converted): every duplicate but the first in folder order;
    //   1 (keeping records with sync data): only items without sync data that duplicate one
    //     with sync data; every item with sync data stays;
    //   2 (after a migration): every duplicate but one: the one with sync data of the smallest
    //     server ID (devices holding the same records keep the same one), else the first.
    // Moves and deletions are logged like any edit when the handle records local changes (so
    // the next sync deletes the records of the items that went). Answers how many items went,
    // or -1 for an unknown mode or a closed handle.
    std::int64_t performDeduplicationWithDatabase(const QNBookmarkDatabaseRef& database, std::int64_t mode) const;
    // The upkeep due once after the browser was upgraded from `afterVersion`, on an open
    // database: the siblings of every folder get the positions 0, 1, 2, ... in their order
    // (position, then local ID), mending gaps and ties that earlier versions and interrupted
    // moves left, so that an order read twice reads the same. Nothing enters the change log:
    // the order itself stays. Answers whether anything changed (the caller saves only then).
    bool performMaintenanceOnDatabase(const QNBookmarkDatabaseRef& database, const std::string& afterVersion) const;
    // Forgets every item's sync data and server ID and the database's sync bookkeeping.
    bool clearAllSyncDataWithDatabase(const QNBookmarkDatabaseRef& database) const;
    // Removes every item but the root and the built-in folders, and the change log.
    bool clearlAllLocalBookmarksForAutomatedTestingWithDatabase(const QNBookmarkDatabaseRef& database) const;
    // The folders a diagnostics report describes on their own, by category and name: the
    // category "BuiltInFolders" names "Favorites", "BookmarksMenu" and "ReadingList" (those the
    // database has).
    std::map<std::string, std::map<std::string, std::int64_t>> localIDsOfInterestForDiagnosticsWithDatabase(
        const QNBookmarkDatabaseRef& database) const;

private:
    std::filesystem::path path_;
};

// The sync service reaches its database only through this interface.
using KRTBookmarkDBAccess = QNBookmarkDBAccess;
