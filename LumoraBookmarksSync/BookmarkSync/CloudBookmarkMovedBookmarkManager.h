// Places the items a sync moved, and removes the ones the server deleted, in the local
// database. Items whose new parent has not arrived yet wait in a temporary folder; once every
// record of a pass is in, each moved item's parent chain is checked: an item whose parent is
// missing or deleted, or that closes a loop (two devices moved folders into each other), is
// moved to the root, so nothing ends up detached or in a cycle. Folders whose children moved
// are then sorted by the children's sync positions.
//
// Used for one apply pass (or one full reorder) on the main queue inside the caller's database
// lock, with the database open; writes are not entered in the change log.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

class CloudBookmark;

class CloudBookmarkMovedBookmarkManager {
public:
    CloudBookmarkMovedBookmarkManager(QNBookmarkDatabaseRef database, const KRTBookmarkDBAccess& accessor)
        : database_(std::move(database)), accessor_(accessor) {}

    void addMovedBookmark(const CloudBookmark& bookmark);
    void didLocallyMoveBookmarkWithRecordName(const std::string& recordName);
    void didDeleteBookmarkWithRecordName(const std::string& recordName);
    bool isDeletedRecordName(const std::string& recordName) const { return deleted_.contains(recordName); }
    bool hasUnverifiedMovedBookmarks() const { return !moved_.empty(); }
    bool hasUndeletedRemovedBookmarks() const { return !deleted_.empty(); }
    std::size_t numberOfMovedBookmarks() const { return moved_.size(); }
    std::size_t numberOfDeletedBookmarks() const { return deleted_.size(); }

    // Checks every moved item's parent chain; answers the record names moved to the root and
    // the last position among the root's children.
    std::set<std::string> bookmarksByVerifyingAndReparentingUnrootedBookmarks(std::optional<KRTCRDTPosition>* lastValidPositionInRootFolder);
    // The same pass, keeping the pending moves for another pass.
    void verifyAndReparentUnrootedBookmarksRememberingOriginalParents();
    void moveBookmarksIntoPlace();
    // The folder (a record name; the top record is the root) is sorted again by the next pass.
    void setFolderRequiresReordering(const std::string& folder);
    // Items of this device in a folder deleted elsewhere were deleted by no one: they join the
    // moved items, so the next pass roots them. Called after each fetch, as a fetch that brings
    // a folder's deletion may come after the last pass (and the end removes the folder).
    void rescueLiveChildrenOfDeletedFolders();
    void removeLocalItemsForDeletedRecordNames();
    // Sorts every folder by its children's sync positions (at most 400 levels deep).
    void reorderAllBookmarksUsingSyncPosition();

    const QNBookmarkDatabaseRef& databaseRef() const { return database_; }

private:
    std::set<std::string> verificationPass(bool remember, std::optional<KRTCRDTPosition>* lastPosition);
    void insertBookmark(const std::string& recordName, const std::string& parentName);
    bool placeItem(const std::string& recordName, const std::optional<std::string>& folder);
    // The same for the item of that name, already read.
    bool placeItem(const QNBookmarkItemRef& item, const std::optional<std::string>& folder);
    void placeInRoot(const std::string& recordName);
    // Places an item the pass knows of; one that is missing locally is reported as a bug and
    // answers true, as there is nothing left to place.
    bool moveKnownItem(const std::string& recordName, const std::optional<std::string>& folder);
    void createBuiltInFolderIfNeeded(const std::string& recordName);
    void createTemporaryParentFolderIfNeeded();
    void deleteTemporaryParentFolder();
    void reparentBuiltInFoldersIfNeeded();
    bool lookUp(const std::string& recordName, std::optional<std::string>& parent) const;
    std::optional<std::string> ancestorToReparent(const std::string& recordName, std::set<std::string>& verified) const;
    // A folder's children that have a record name, in order, with their sync data: one query.
    std::vector<QNBookmarkChildSyncInfo> namedChildren(std::int64_t folderID) const;
    std::vector<std::string> childRecordNames(const std::optional<std::string>& folder) const;
    std::optional<KRTCRDTPosition> positionOf(const QNBookmarkChildSyncInfo& child) const;
    std::vector<std::string> sortedByPosition(const std::vector<QNBookmarkChildSyncInfo>& children, std::optional<KRTCRDTPosition>* last) const;
    // `children` is what namedChildren answered for the folder: its items need no lookup.
    void setChildrenOrder(std::int64_t folderID, const std::vector<std::string>& order, const std::vector<QNBookmarkChildSyncInfo>& children);
    void reorderRoot(std::optional<KRTCRDTPosition>* last);
    void reorderFolder(const std::string& folder);
    void reorderRecursively(const std::optional<std::string>& folder, int depth);
    std::int64_t localIDOf(const std::optional<std::string>& folder) const;

    QNBookmarkDatabaseRef database_;
    const KRTBookmarkDBAccess& accessor_;
    std::set<std::string> moved_;
    // Where moved items go once their parents are in (the parent may not exist yet).
    std::map<std::string, std::string> childToParent_;
    std::set<std::string> deleted_;
    // Deleted since their children were last looked at.
    std::vector<std::string> deletedUnchecked_;
    std::set<std::string> foldersToReorder_;
    std::set<std::string> misplacedBuiltIns_;
    std::set<std::string> reorderedFolders_;
    bool hasTemporaryParentFolder_ = false;
    bool rootRequiresReordering_ = false;
};
