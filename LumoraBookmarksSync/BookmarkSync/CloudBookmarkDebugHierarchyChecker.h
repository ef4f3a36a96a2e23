// A debugging check of the local bookmark database: every item's server ID, sync key and sync
// data must agree with the database's migration state. A passing check leaves a backup of the
// database ("Bookmarks-Backup-for-31802262", kept private and rotated by the bookmarks
// library); every problem is logged and fails the check, which repairs nothing. The check walks
// the tree from the root.
//
// Main queue; opens the database without its lock and never saves it.
#pragma once

#include <cstdint>
#include <string>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class CloudBookmarkDebugHierarchyChecker {
public:
    static constexpr const char* kBackupName = "Bookmarks-Backup-for-31802262";

    explicit CloudBookmarkDebugHierarchyChecker(KRTBookmarkDBAccess accessor) : accessor_(std::move(accessor)) {}
    bool performHierarchyCheck();

private:
    bool verifyHierarchyIntegrityInDatabase(const QNBookmarkDatabaseRef& database);
    bool verifySyncDataForItem(const QNBookmarkItemRef& item, const std::string& recordName, bool expectingSyncData, bool expectingSkyledgerData);

    KRTBookmarkDBAccess accessor_;
};
