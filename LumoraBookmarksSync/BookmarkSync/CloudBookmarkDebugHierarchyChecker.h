// A debugging check of the local bookmark database: every item's server ID, sync key and sync
// data must agree with the database's migration state. A passing check leaves a backup of the
// database ("Bookmarks-Backup-for-31802262", kept private and rotated by the bookmarks
// library); every problem is logged and fails the check, which repairs nothing. Items that no
// walk from the root reaches (a parent missing from the database, a loop of parents) fail it too.
//
// Main queue; opens the database without its lock and never saves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

// The items of a database that no walk from the root reaches: orphans (their parent is not in
// the database), loops of parents (each once, from its smallest local ID, in parent order), and
// how many items are cut off in all, counting what lies below them.
struct CloudBookmarkUnreachableItems {
    struct Orphan {
        std::int64_t localID;
        std::int64_t parentLocalID;  // QNBookmarkNotFoundID when it names none
    };
    std::vector<Orphan> orphans;
    std::vector<std::vector<std::int64_t>> cycles;
    std::size_t count = 0;

    static CloudBookmarkUnreachableItems find(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& database);
};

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
