// Reads the pending local changes of the bookmark database once per sync: gives new items
// their record names, raises the per-field generations of every change, and sorts the record
// names into moved and deleted ones and the moved children by parent. A deletion of a
// built-in list is refused and neutralised.
//
// Made for one sync, on the main queue, inside the caller's database lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkUpdater.h"

class CloudBookmarkChangeProcessor {
public:
    // `savesDatabase`: whether processing ends by saving the database. A migration run's sync
    // passes false: the run converted the database from the older layout in the same
    // transaction, and a run that fails must leave it as it found it, not half converted.
    CloudBookmarkChangeProcessor(QNBookmarkDatabaseRef database, const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater,
                                 bool savesDatabase = true)
        : database_(std::move(database)), accessor_(accessor), updater_(updater), savesDatabase_(savesDatabase) {}

    // Then saves the database (see the constructor).
    void processChanges();

    const std::vector<QNBookmarkChange>& changes() const { return changes_; }
    std::int64_t changeToken() const { return changeToken_; }
    const std::set<std::string>& movedRecordNames() const { return moved_; }
    const std::set<std::string>& deletedRecordNames() const { return deleted_; }
    const std::map<std::string, std::set<std::string>>& parentRecordNamesToMovedChildRecordNames() const { return parents_; }

    // A fixed name for a built-in list, else a new random one.
    static std::string createServerSyncIDForItem(const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor);

private:
    void addToParentMap(const QNBookmarkItemRef& item, const std::string& recordName);

    QNBookmarkDatabaseRef database_;
    const KRTBookmarkDBAccess& accessor_;
    CloudBookmarkUpdater& updater_;
    const bool savesDatabase_;
    std::vector<QNBookmarkChange> changes_;
    std::int64_t changeToken_ = 0;
    std::set<std::string> moved_, deleted_;
    std::map<std::string, std::set<std::string>> parents_;
};
