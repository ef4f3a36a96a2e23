// A local collection opened for the sync engines: one open database (no long transaction;
// each write commits by itself unless it runs inside performDatabaseUpdatesWithTransaction),
// its change log read by local record generation, and its sync state. FoliosetTabCollection
// adds the browser's profiles and tab groups.
//
// Used on the main queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Folioset/TabCollection/QNDeviceIdentifierManager.h"
#include "Outside/Nimbra/QSRecordZone.h"
#include "Outside/Nimbra/QSRecordZoneID.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTField.h"

// Folders of the tab collection that hold the tabs of one device, this device's or another's:
// which device made one is its "CreationDeviceIdentifier" attribute.
inline constexpr std::int64_t QNDeviceFolderSubtype = 5;
// In the state of a tab collection that an earlier version wrote: the local IDs (text, joined by
// commas) of the device folders that were this device's by their subtype then.
inline constexpr const char* QNEarlierThisDeviceFoldersStateKey = "EarlierThisDeviceFolders";
// The special folder of recovered bookmarks (its special ID is its folder subtype): a local
// folder under the root that never syncs. A fetched item whose parent folder has not arrived
// waits in it until fixRecoveredBookmarksIfNeeded puts it under that parent. It is no tab
// group or profile, so no list of them shows it.
inline constexpr std::int64_t QNRecoveredBookmarksSpecialID = 14;
// The special IDs of the built-in folders of the bookmark collection: each names its one
// folder (BookmarksBarID, BookmarksMenuID, BookmarksReadingListID), which the database always has.
inline constexpr std::int64_t BookmarksBarSpecialID = 1;
inline constexpr std::int64_t BookmarksMenuSpecialID = 2;
inline constexpr std::int64_t BookmarksReadingListSpecialID = 3;
// Attributes the sync never sends: a tab's title and address as the user set them over what its
// page says, and a tab group's last selected tab (the tab's local ID).
inline constexpr const char* QNLocalTitleKey = "LocalTitle";
inline constexpr const char* QNLocalURLKey = "LocalURL";
inline constexpr const char* QNLastSelectedChildIDKey = "LastSelectedChildID";

// The start page background image file of the profile or tab group with that UUID, in the
// browser's container folder; none unless `identifier` is a UUID (it names a file).
std::optional<std::filesystem::path> lumora_startPageBackgroundImageFileURLForIdentifier(const std::string& identifier);
// Posted (in process with these details, and system-wide by name) when such a file changed.
inline constexpr const char* QNBackgroundImageFileDidChangeNotification = "com.zantic.Folioset.BackgroundImageFileDidChange";
inline constexpr const char* QNBackgroundImageIdentifierUserInfoKey = "QNBackgroundImageIdentifier";
inline constexpr const char* QNIsProfileBackgroundImageUserInfoKey = "QNIsProfileBackgroundImage";

// The key under which a record of the tab collection carries the generation of a field of an
// item, a leaf (a tab, a bookmark of a tab group) or a folder: a title with what identifies the
// item (its address and, for a tab, its pinned flag) shares one, a parent its position; any
// other field has its own, named like the field.
std::string QNTabCollectionGenerationKeyForField(const std::string& field, bool leaf);

// Errors of the collections' callers: the database's lock could not be had, or it could not be
// opened.
inline constexpr const char* QNFoliosetErrorDomain = "com.zantic.Folioset";
inline constexpr std::int64_t QNLockErrorCode = 1;
inline constexpr std::int64_t QNDatabaseOpenErrorCode = 2;
outside::Error QNLockError();
outside::Error QNDatabaseOpenError();

// A setting of a profile or tab group that changed here since it was last synced.
struct QNSettingChange {
    std::int64_t changeType = 0;  // 0 added, 1 modified, 2 removed
    std::optional<QSRecord> record;  // as last saved or fetched
    std::int64_t identifier = 0;
    std::string name;
    outside::Value value;  // null for a removal
    KRTCRDTGeneration generation;
};

// One entry of the change log as the tab group engine reads it.
struct QNChangeRecord {
    std::int64_t localRecordGeneration = 0;
    std::int64_t changeType = 0;  // 0 added, 1 modified, 2 deleted
    QNBookmarkItemRef bookmark;   // null for a deleted item
    std::optional<std::string> serverId;
    std::int64_t itemType = 0;    // 0 bookmark, 1 folder
    bool isMove = false;
    std::uint64_t modifiedAttributes = 0;
    // For a deleted item: its sync data at the time of deletion.
    std::optional<outside::Data> deletedSyncData;
};

class FoliosetCollection {
public:
    // Nothing when the database cannot be opened.
    static std::shared_ptr<FoliosetCollection> initWithConfiguration(const QNCollectionConfiguration& configuration);
    virtual ~FoliosetCollection();

    static std::filesystem::path databasePathForConfiguration(const QNCollectionConfiguration& configuration);
    // The device identifier manager of `collectionType`, one for each collection type of a
    // device: every collection of that type on the device writes with its identifier. With
    // `generateIfNeeded` it has made and kept an identifier when none was. The device is this
    // computer; a test that plays several devices in one process names the one it plays (a
    // configuration's `device()`), and each of them has managers of its own, as each computer does.
    static std::shared_ptr<QNDeviceIdentifierManager> deviceIdentifierManagerForSkyledgerWithCollectionType(std::int64_t collectionType,
                                                                                                         bool generateIfNeeded);
    static std::shared_ptr<QNDeviceIdentifierManager> deviceIdentifierManagerForSkyledgerWithCollectionType(std::int64_t collectionType,
                                                                                                         bool generateIfNeeded, KRTDevice& device);
    // The last error of the collection's database (none when nothing failed yet).
    std::optional<outside::Error> error() const;

    const QNCollectionConfiguration& configuration() const { return configuration_; }
    const QNBookmarkDBAccess& accessor() const { return accessor_; }
    const QNBookmarkDatabaseRef& database() const { return database_; }

    // Runs `callback` in one transaction and keeps its changes only when it answers true.
    // With `secureDelete`, what the transaction deletes is overwritten in the file. A call
    // inside another keeps its changes only if the outer one keeps them too. Answers whether the
    // changes were kept.
    bool performDatabaseUpdatesWithTransaction(const std::function<bool()>& callback, bool secureDelete);

    // The first change after `generation`; nothing when there is none.
    std::optional<QNChangeRecord> nextChangeAfterLocalRecordGeneration(std::int64_t generation) const;
    std::int64_t lastSyncedRecordGeneration() const;
    // Removes the given changes (once saved) and remembers how far the log was synced.
    bool clearChangesForChangeRecords(const std::vector<QNChangeRecord>& records, std::int64_t lastSyncedRecordGeneration);
    bool setLastSyncedRecordGeneration(std::int64_t generation);
    // The first changes of profiles (and of device folders of profiles) passed over while they
    // could not be sent, which the next sync goes back for; 0 for none.
    std::int64_t firstSkippedProfileGeneration() const;
    bool setFirstSkippedProfileGeneration(std::int64_t generation);
    bool clearFirstSkippedProfileGeneration() { return setFirstSkippedProfileGeneration(0); }
    std::int64_t firstSkippedProfileDeviceGeneration() const;
    bool setFirstSkippedProfileDeviceGeneration(std::int64_t generation);
    bool clearFirstSkippedProfileDeviceGeneration() { return setFirstSkippedProfileDeviceGeneration(0); }

    std::optional<outside::Data> databaseServerChangeToken() const;
    bool setDatabaseServerChangeToken(const std::optional<outside::Data>& token);
    std::optional<outside::Data> serverChangeTokenForZoneID(const QSRecordZoneID& zoneID) const;
    bool setServerChangeToken(const std::optional<outside::Data>& token, const QSRecordZoneID& forZoneID);
    // The sync data key/value store (zone metadata and other engine bookkeeping).
    std::optional<outside::Data> syncDataForKey(const std::string& key) const;
    bool setSyncData(const std::optional<outside::Data>& data, const std::string& forKey);
    // Every sync data entry whose key starts with `prefix`, by key; removal of all of them.
    std::map<std::string, outside::Data> allSyncDataForKeysWithPrefix(const std::string& prefix) const;
    bool removeAllSyncDataForKeyWithPrefix(const std::string& prefix);
    std::int64_t localMigrationState() const;
    bool setLocalMigrationState(std::int64_t state);
    std::int64_t featureTextMigrationState() const;
    bool setFeatureTextMigrationState(std::int64_t state);
    std::optional<outside::Data> accountHash() const;
    bool setAccountHash(const std::optional<outside::Data>& hash);
    bool updateAccountHash(const std::optional<outside::Data>& hash) { return setAccountHash(hash); }
    // The hash of the account's user name that older versions kept; nothing when none was kept.
    std::optional<outside::Data> deprecatedUsernameAccountHash() const;
    // Reads the item's sync data (empty when it has none or it does not decode), lets `update`
    // change it, and stores what `update` answers; nothing leaves the sync data as it was. Answers
    // false when the item is gone or the write fails.
    bool updateSyncDataForBookmark(const QNBookmarkItemRef& item, const std::function<std::optional<QNBookmarkSyncData>(QNBookmarkSyncData)>& update);
    // The same for the item whose server ID is `recordName` (bookmarkWithServerID says which);
    // false when there is none.
    bool updateSyncDataForBookmarkWithRecordName(const std::string& recordName, bool excludeDeletedBookmarks,
                                                 const std::function<std::optional<QNBookmarkSyncData>(QNBookmarkSyncData)>& update);
    // Hands `block` the item's sync data to read (an empty one when it has none or it does not
    // decode); nothing it does is stored. Answers false, without calling `block`, when the item
    // is gone.
    bool getReadOnlyCachedBookmarkSyncDataUsingBlock(const QNBookmarkItemRef& item, const std::function<void(const QNBookmarkSyncData&)>& block) const;
    // Marks the item read on this device: its "ReadStatus" generation moves up, its sync data
    // takes the read-state bit and a modification carrying that bit is logged, so that the next
    // sync sends the read alone. Answers false when the item is gone or a write fails.
    bool markBookmarkAsRead(const QNBookmarkItemRef& item);
    // Items by server ID. Deleting an item with a tombstone takes it out of the tree at once, but
    // the item stays, marked deleted (its sync data's state 1 with a raised "Deleted"
    // generation), until sync up has sent its deletion (clearChangesForChangeRecords): only
    // without `excludeDeletedBookmarks` is such an item answered. It is in no folder and has no
    // fields; its sync data is read and written as any item's. The root answers to
    // QNTopBookmarkListServerID.
    std::vector<std::string> serverIDsInFolderWithServerID(const std::string& serverID, bool excludeDeletedBookmarks) const;
    // The children of a folder, in order, that have records of their own: the tree's built-in
    // folders do not.
    std::vector<std::int64_t> syncableBookmarksIDsInFolderWithBookmarkID(std::int64_t folderID) const;
    QNBookmarkItemRef bookmarkWithServerID(const std::string& serverID, bool excludeDeletedBookmarks) const;
    // The item's server ID, a deleted item's included; nothing when it has none or is gone.
    std::optional<std::string> serverIDForBookmark(const QNBookmarkItemRef& item) const;
    // Whether the item is deleted here and its deletion not sent yet; whether it is in the tree.
    bool isDeleted(const QNBookmarkItemRef& item) const { return item && item->localID < 0; }
    bool isInserted(const QNBookmarkItemRef& item) const;
    // A server ID no item has yet, for the item's first record (a random UUID string).
    std::string generateNewServerIDForBookmark(const QNBookmarkItemRef& item) const;
    // The fields of the item that sync, each with a generation of its own in the item's sync
    // data, and the key under which the item's record carries a field's generation
    // (QNTabCollectionGenerationKeyForField).
    std::vector<std::string> fields(const QNBookmarkItemRef& item) const;
    std::string generationKeyForField(const QNBookmarkItemRef& item, const std::string& field) const;
    // The item's fields whose bits are set in `mask` (QNBookmarkSyncModifiedAttribute; the place
    // bit stands for the parent and the position, the state bit for "Deleted").
    std::set<std::string> fieldsForModifiedAttributes(const QNBookmarkItemRef& item, std::uint64_t mask) const;
    // The generation a record of the item carries under `generationKey`: the newest of the fields
    // that share it. Setting one field's generation keeps the others' (see QNBookmarkSyncData).
    KRTCRDTGeneration generationForKey(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData, const std::string& generationKey) const;
    void setGenerationForField(const KRTCRDTGeneration& generation, const std::string& field, const QNBookmarkItemRef& item,
                               QNBookmarkSyncData& syncData) const;
    // The attributes of `mask` become modified in the item's sync data, as a change made here:
    // each of their fields' generations moves one above the newest of its key, owned by this
    // device, so that the change wins against what came before it.
    void markAttributesAsModified(std::uint64_t mask, const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData) const;
    // Stores the item's sync data in one write, after the generation of each field named in
    // `incrementGenerations` moved up as above (none named: the generations stay as they were
    // set, as for what came from the server). False when the item is gone or the write fails.
    bool saveBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData syncData, const std::set<std::string>& incrementGenerations) const;
    // The item's syncing attributes, by field (`fields`, the state aside): the values it has,
    // its parent by server ID (QNTopBookmarkListServerID for the top level; none while the parent
    // has none), its position as a position dictionary from `syncData`, a tab group's last
    // selected tab by the tab's server ID, and a background image only while its file is there
    // (an upload of a missing file would fail the whole batch).
    outside::Value::Dictionary allSyncingAttributesForBookmark(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData) const;
    // Those of the fields the modified attributes of `syncData` name; a modified field that has
    // no value any more is there as null.
    outside::Value::Dictionary modifiedSyncingAttributesForBookmark(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData) const;
    // A new sync position for the item where it is now: between the positions of its nearest
    // siblings before and after it that have one, written with the collection's device identifier.
    KRTCRDTPosition generateSyncPositionForBookmark(const QNBookmarkItemRef& item) const;
    // A position of this device before that of every child, with a position, of the folder with
    // `parentServerID` (the root for QNTopBookmarkListServerID or a server ID no item has).
    KRTCRDTPosition generatePositionBeforeFirstRecordInParentWithServerID(const std::string& parentServerID) const;
    // Where among the folder's children (the item left out) an item with `position` goes: after
    // every child whose position comes first or that has none, and after the built-in folders
    // and a special item whatever their positions.
    std::int64_t orderIndexOfBookmark(const QNBookmarkItemRef& item, const std::optional<KRTCRDTPosition>& position, std::int64_t folderID) const;
    // The local ID of the special folder with that ID: a built-in folder's own
    // (BookmarksBarSpecialID, BookmarksMenuSpecialID, BookmarksReadingListSpecialID), or the
    // recovered bookmarks folder (QNRecoveredBookmarksSpecialID), made after the built-in
    // folders when it is not there yet; QNBookmarkNotFoundID for another ID or when it cannot be
    // made. Its making is no local change to send.
    std::int64_t bookmarkIDWithSpecialID(std::int64_t specialID) const;
    // The special ID of a special item (the recovered bookmarks folder's), 0 for any other item;
    // the index in the root at which the special item of that ID belongs.
    std::int64_t specialID(const QNBookmarkItemRef& item) const;
    std::int64_t expectedOrderIndexOfSpecialID(std::int64_t specialID) const;
    // Puts each item of the recovered bookmarks folder whose parent (the parentRecordID of its
    // sync data) is now a folder here under that parent, where its position goes. No local
    // change: the item's record names that parent already. The folder goes once it is empty.
    // false when a move failed.
    bool fixRecoveredBookmarksIfNeeded() const;
    // Deletes the item and its tree: with a tombstone each item is marked deleted and its deletion
    // enters the change log (and is sent to the server); without one it stays local (what the
    // server deleted, or never had). A deleted item deleted without a tombstone is forgotten, its
    // deletion never sent.
    bool deleteBookmark(const QNBookmarkItemRef& item, bool leaveTombstone) const;
    // The saved web archive of the reading list item with that UUID (a folder named by the UUID
    // in QNReadingListArchivesDirectoryPath) removed; true when nothing is left (also when there
    // was none). A UUID that is no UUID names no archive.
    bool clearReadingListArchiveWithUUID(const std::string& uuid) const;
    // Folders of the bookmark collection: whether a folder is the favorites folder the user
    // selected, and whether the bar shows its items with their icons only. The collection has at
    // most one selected favorites folder: told that the folder with `bookmarkID` became it
    // (`isFavoritesFolder`, not `wasFavoritesFolder`), every other folder stops being it.
    bool setSelectedFavoritesFolder(bool selected, const QNBookmarkItemRef& folder) const;
    bool setShowIconOnly(bool showIconOnly, const QNBookmarkItemRef& folder) const;
    bool updateSelectedFavoritesFolderWithBookmarkID(std::int64_t bookmarkID, bool wasFavoritesFolder, bool isFavoritesFolder) const;
    // Reading list items: when the item was last read (a date, or null for never) and the
    // address of its image (an absolute URL string, or null for none).
    bool setReadingListDateLastViewed(const outside::Value& date, const QNBookmarkItemRef& item) const;
    bool setReadingListIconURL(const outside::Value& absoluteString, const QNBookmarkItemRef& item) const;
    // The identifier of the device identifier manager of the collection's type (made on first use).
    std::string deviceIdentifier() const;
    void resetDeviceIdentifier();

    // The tab group engine's sync-down bookkeeping: a change token per database (private and
    // shared), and per zone its token and whether the server had more records when the last
    // fetch of it ended (such zones are fetched again even when the database reports no change).
    std::optional<QSServerChangeToken> lastPrivateDatabaseServerChangeToken() const;
    bool setLastPrivateDatabaseServerChangeToken(const std::optional<QSServerChangeToken>& token);
    std::optional<QSServerChangeToken> lastSharedDatabaseServerChangeToken() const;
    bool setLastSharedDatabaseServerChangeToken(const std::optional<QSServerChangeToken>& token);
    void getRecordZoneIDsWithMoreRecordsComingForSyncDown(std::vector<QSRecordZoneID>& moreComing,
                                                          std::map<QSRecordZoneID, QSServerChangeToken>& lastServerChangeTokens) const;
    bool setLastServerChangeToken(const std::optional<QSServerChangeToken>& token, bool hasMoreRecordsComing, const QSRecordZoneID& zoneID);
    // The token the last fetch of `zoneID` ended with, if one is kept.
    std::optional<QSServerChangeToken> lastServerChangeTokenForRecordZoneID(const QSRecordZoneID& zoneID) const;
    // Also forgets the zone's full-refresh mark.
    bool deleteRecordZoneSyncMetadataForRecordZoneID(const QSRecordZoneID& zoneID);
    // Zones to fetch again from their beginning and single records to fetch again, kept until
    // the engine has done so (a sync that fails first leaves them for the next).
    bool markRecordZoneIDNeedsFullRefresh(const QSRecordZoneID& zoneID);
    std::size_t numberOfRecordZonesNeedingFullRefresh() const;
    // The marked zones, each left with no token and more records coming (its next fetch starts
    // from the beginning), their marks removed.
    std::set<QSRecordZoneID> markRecordZoneIDsThatNeedFullRefreshAsHavingMoreRecordsComing();
    std::set<QSRecordID> recordIDsToRefresh() const;
    bool addRecordIDToRefresh(const QSRecordID& recordID);
    bool removeRecordIDToRefresh(const QSRecordID& recordID);
    // Records of this user's on the server that are to be deleted there (the per-participant
    // records of items removed here), kept until the engine has deleted them.
    std::set<QSRecordID> recordIDsToDelete() const;
    bool addRecordIDToDelete(const QSRecordID& recordID);
    bool removeRecordIDToDelete(const QSRecordID& recordID);
    // Every database and zone token of the tab group engine.
    bool clearAllLastServerChangeTokens();
    // The sync API version the local sync state was written for; 0 when never set.
    std::int64_t lastKnownMinimumSyncAPIVersion() const;
    bool setLastKnownMinimumSyncAPIVersion(std::int64_t version);
    // Whether the user takes part in tab groups another account shares (the shared database
    // is then fetched too).
    bool userHasSharedTabGroups() const;
    bool setHasSharedTabGroups(bool has);

    // Shared tab groups (FoliosetCollectionSharing.cpp). Items by UUID (null for none). Who is
    // on which tab: per participant the server IDs of the tab and of its tab group, one tab per
    // participant. Whether some tab group's sync data holds a share record, kept as a flag.
    QNBookmarkItemRef bookmarkWithUUID(const std::string& uuid) const;
    std::optional<std::string> currentTabServerIDPresenceForParticipant(const std::string& participantID,
                                                                        std::string* tabGroupServerID = nullptr) const;
    // `expiration`: when the presence ends unless renewed (none: it lasts while its tab does).
    bool setPresenceInTabWithServerID(const std::string& tabServerID, const std::string& tabGroupServerID, const std::string& participantID,
                                      std::optional<outside::Date> expiration = std::nullopt);
    // Only when the participant's presence is in that tab group.
    bool removePresenceForParticipant(const std::string& participantID, const std::string& tabGroupServerID);
    // The participants on a tab, in order of their identifiers.
    std::vector<std::string> participantsWithPresenceInTabWithServerID(const std::string& tabServerID) const;
    // Removes every presence that ended by `now` or whose tab or tab group is no longer in the
    // collection; answers the (tab group, tab) server IDs each stood on.
    std::vector<std::pair<std::string, std::string>> removeUnusedPresenceRecords(outside::Date now);
    bool containsQSShareRecord() const;
    bool setContainsQSShareRecord(bool contains);
    // Sets the flag from the tab groups' sync data.
    bool updateContainsQSShareRecord();
    // Whether the user's presence is worth publishing: some tab group is shared (by this user or
    // with it).
    bool shouldUpdatePresence() const { return userHasSharedTabGroups() || containsQSShareRecord(); }
    // Engine strings kept beside the sync data (none clears).
    std::optional<std::string> syncStringForKey(const std::string& key) const;
    bool syncSetString(const std::optional<std::string>& value, const std::string& forKey);

    // A full fetch after an expired change token: while it runs no token is read back, items
    // the fetch names are marked valid, and at its end every item that had a saved record but
    // was not named is handed to `deleteRecord` by server ID (the server no longer has it).
    bool isHandlingExpiredServerChangeTokenError() const;
    bool beginHandlingExpiredServerChangeTokenError();
    bool markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID(const std::string& serverID);
    bool finishHandlingExpiredServerChangeTokenErrorIfPossibleUsingDeleteRecordBlock(const std::function<void(const std::string& serverID)>& deleteRecord);

    // Forgets every item's record and server ID, every token and the engine's bookkeeping; the
    // items stay.
    bool clearAllSyncData();
    // After the account's end-to-end identities were reset its zones are gone: every item's
    // records, every token and the engine's bookkeeping are forgotten, while each item keeps the
    // name it was saved under (the devices that held it meet it again, not a copy) and is logged
    // as a new change, so that everything held here goes up again with the next migration.
    bool clearSyncDataAfterNimbraVaultringReset();
    // The nearest ancestor (the item itself not counted) that is a folder of `subtype`;
    // QNBookmarkNotFoundID when there is none.
    std::int64_t bookmarkIdentifierOfFolderAncestorWithSubtype(std::int64_t subtype, const QNBookmarkItemRef& item) const;

    // Items of the tab collection (FoliosetCollectionItems.cpp). Writes are logged as changes
    // like any other when the database records local changes.
    // The last selected tab of a tab group; QNBookmarkNotFoundID for none.
    std::int64_t lastSelectedChildID(const QNBookmarkItemRef& tabGroup) const;
    bool setLastSelectedChildID(std::int64_t childID, const QNBookmarkItemRef& tabGroup);
    // A local-only attribute (QNLocalTitleKey, QNLocalURLKey); a null value removes it.
    bool setExtraAttributesValue(const outside::Value& value, const std::string& key, const QNBookmarkItemRef& item);
    bool isPinned(const QNBookmarkItemRef& tab) const;
    // Pins or unpins a tab, giving it that title and address.
    bool setPinned(bool pinned, const std::string& title, const std::string& address, const QNBookmarkItemRef& tab);
    // The item's start page background image: a copy of `source` (none removes it) put where
    // lumora_startPageBackgroundImageFileURLForIdentifier says; the item's "BackgroundImage"
    // attribute names that file while it exists.
    bool setStartPageBackgroundImageForBookmark(const std::optional<std::filesystem::path>& source, const QNBookmarkItemRef& item);
    // Every folder of that subtype, in no particular order.
    std::vector<QNBookmarkItemRef> bookmarksWithSubtype(std::int64_t subtype) const;
    // The nearest ancestor (the item itself not counted) that is a folder of `subtype`, like
    // bookmarkIdentifierOfFolderAncestorWithSubtype; named as the sync engines call it.
    std::int64_t bookmarkIdentifierOfAncestorWithSubtype(std::int64_t subtype, const QNBookmarkItemRef& item) const {
        return bookmarkIdentifierOfFolderAncestorWithSubtype(subtype, item);
    }
    // Settings of profiles and tab groups (FoliosetCollectionSettings.cpp), by name on their
    // item. The browser's writes raise the setting's generation and are logged as a change of the
    // item (QNBookmarkSyncModifiedAttributeSettings); the sync service's are not logged.
    std::optional<outside::Value> settingValue(const std::string& name, const QNBookmarkItemRef& parent) const;
    // A null value removes the setting.
    bool setSettingValue(const outside::Value& value, const std::string& name, const QNBookmarkItemRef& parent);
    std::vector<QNSettingChange> allSettingsChangesForParentWithID(std::int64_t parentID) const;
    // Forgets a setting here (a removal never saved, or one whose record is deleted).
    bool deleteSettingWithIdentifier(std::int64_t identifier, const QNBookmarkItemRef& parent);
    // The saved settings of deleted items (the item's deletion keeps them), each a removal with
    // its last record, until deleteSettingWithIdentifier(identifier) says the server deleted it.
    std::vector<QNSettingChange> settingsChangesForAllDeletedSettings() const;
    bool deleteSettingWithIdentifier(std::int64_t identifier);
    // The setting `name` of the item `bookmarkID` was saved as `record` with `value`: the record
    // is kept, and a change is done with unless the setting holds another value by now (changed
    // again during the save, it goes up with the next sync).
    bool resetModifiedStateForSetting(const std::string& name, const QSRecord& record, const outside::Value& value, std::int64_t bookmarkID);
    // Fetched settings (name → field) of the item `parentID`, whose server ID must be
    // `parentServerID`: each is taken unless the local one has a newer generation. Its record is
    // kept by resetModifiedStateForSetting. False for a nameless setting or a failed write.
    bool saveSettings(const std::map<std::string, KRTCRDTField>& fields, std::int64_t parentID, const std::string& parentServerID);
    // The item's settings as fields, removed ones left out.
    std::map<std::string, KRTCRDTField> settingsForBookmarkWithID(std::int64_t bookmarkID) const;
    // The local change of one setting of the item `parentID`; nothing when it has none.
    std::optional<QNSettingChange> settingChangeWithName(const std::string& name, std::int64_t parentID) const;
    // Forgets the setting whose record has this name, on whichever item holds it.
    bool deleteSettingsRecordWithServerID(const std::string& serverID);

    // Every item under the folder, depth first, parents before their children.
    void enumerateDescendantsOfBookmarkID(std::int64_t folderID, const std::function<void(const QNBookmarkItemRef&)>& visit) const;

    // Told of each local change of an item of a tab collection, with the item's local ID, once
    // the change is logged (a deleted item is still there to read; a moved one is in its new
    // folder), on the queue that wrote it. Answers a token that takes the listener off again.
    using LocalChangeListener = std::function<void(std::int64_t localID)>;
    std::uint64_t addLocalChangeListener(LocalChangeListener listener);
    void removeLocalChangeListener(std::uint64_t token);

protected:
    std::int64_t nextSettingIdentifier();
    bool updateSettingWithName(const std::string& name, const QNBookmarkItemRef& parent,
                               const std::function<std::optional<outside::Value::Dictionary>(std::optional<outside::Value::Dictionary>)>& update);
    // The collection's database, open outside any transaction; null when it cannot be opened.
    // A tab collection's opening tells the store that it is one (the subtypes an earlier version
    // gave its items depend on it).
    static QNBookmarkDatabaseRef openCollectionDatabase(const QNBookmarkDBAccess& accessor, bool isTabCollection);
    // A tab collection takes each local change its handle logs into the item's sync data as it
    // is written (didLogLocalChange); for as long as the collection lives.
    static void observeLocalChanges(const std::shared_ptr<FoliosetCollection>& collection);
    FoliosetCollection(QNCollectionConfiguration configuration, QNBookmarkDBAccess accessor, QNBookmarkDatabaseRef database);

private:
    // A deleted item is named by its deletion in the change log (the negated generation of that
    // change; local IDs of items are never negative). That change, when it is still there.
    std::optional<QNBookmarkChange> pendingDeletionOf(const QNBookmarkItemRef& item) const;
    // The engine's bookkeeping and tokens, both resets forget.
    bool clearSyncStateOfEngine();
    // A local change of the item just logged, taken into its sync data: its bits join the
    // modified attributes and the generations of the fields it modified move up (an added item,
    // or one never saved, also starts every field without a generation yet), owned by this
    // device; a move gives the item a new position between its new neighbours. Deletions were
    // marked before they were logged (deleteBookmark).
    bool didLogLocalChange(std::int64_t localID, std::int64_t changeType, std::uint64_t modifiedAttributes);

    // What sync data decodes to, by the stored bytes it was decoded from: placing each fetched
    // item among its siblings reads every sibling's position, and handling one record reads the
    // item's sync data several times, so a folder of n items cost n * n decodings. Keyed by the
    // bytes themselves, an entry never stands for sync data written since; each kind is dropped
    // whole once it holds too many bytes.
    class DecodedSyncData {
    public:
        std::optional<KRTCRDTPosition> position(const outside::Data& bytes);
        QNBookmarkSyncData syncData(const outside::Data& bytes);

    private:
        template <typename T>
        struct Entries {
            std::map<outside::Data, T> byBytes;
            std::size_t bytes = 0;
        };
        std::mutex mutex_;
        Entries<std::optional<KRTCRDTPosition>> positions_;  // mutex_
        Entries<QNBookmarkSyncData> syncData_;               // mutex_
    };

    QNCollectionConfiguration configuration_;
    QNBookmarkDBAccess accessor_;
    // Open for the collection's whole life, outside any transaction between calls.
    QNBookmarkDatabaseRef database_;
    mutable DecodedSyncData decoded_;
    mutable std::mutex listenersMutex_;
    std::uint64_t nextListenerToken_ = 1;                                 // listenersMutex_
    std::vector<std::pair<std::uint64_t, LocalChangeListener>> listeners_;  // listenersMutex_

protected:
    // False for a collection on a handle someone else opened and closes.
    bool ownsDatabase_ = true;
};
