// Operations an automated sync test harness uses to put the local bookmark database into a
// known state: back before the migration (zone deleted, sync data cleared), cleared (optionally
// with its migration state), every item without one given a made-up server ID of the older
// sync's form; and migrate the device into the bookmarks zone. The reset and the migration go
// through the bookmarks migration coordinator it is given.
// Each completion is called exactly once.
//
// Keeps no state of its own. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "Outside/Base/Error.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Marrowin/SyncAgent/KRTRotamatCloudBookmarksAssistant.h"

class RotamatCloudBookmarksAssistant final : public KRTRotamatCloudBookmarksAssistant,
                                             public std::enable_shared_from_this<RotamatCloudBookmarksAssistant> {
public:
    static constexpr const char* kErrorDomain = "com.zantic.SkyledgerBookmarks.RotamatCloudBookmarksAssistant";
    enum ErrorCode : std::int64_t { MigrationFailed = 0, UnableToAcquireDatabaseLock = 1 };
    // Made-up server IDs are "<this>/<UUID>": they start with "http", as the older sync's do.
    static constexpr const char* kMadeUpServerIDPrefix = "https://bookmarks-harness.example.test";

    RotamatCloudBookmarksAssistant(std::shared_ptr<CloudBookmarkStore> bookmarkStore, KRTBookmarkDBAccess databaseAccessor,
                                   std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinator)
        : bookmarkStore_(std::move(bookmarkStore)), databaseAccessor_(std::move(databaseAccessor)), migrationCoordinator_(std::move(migrationCoordinator)) {}

    // Has the migration coordinator delete the bookmarks zone and put the local database back
    // to not migrated; its answer is passed on unchanged.
    void resetToDAVDatabase(Completion completion) override;
    // Removes every local bookmark and forgets the bookmarks zone's change token; with
    // `includingMigrationState` also the local migration state and the device identifier.
    void clearLocalDataIncludingMigrationState(bool includingMigrationState, Completion completion) override;
    // Gives every item without a server ID (none, or an empty one) a made-up one, walking the
    // tree breadth first; saves only when an item got one.
    void generateDAVServerIDsForExistingBookmarks(Completion completion) override;

    // Has the migration coordinator ask again whether bookmark syncing is enabled, sets up the
    // bookmarks zone, then has the coordinator migrate this device into it. Completes with the
    // set-up's error (the migration is then not started), "Migration failed", or nothing, on the
    // main queue. Held weakly until the set-up answers: an assistant gone by then completes
    // with the set-up's error (or nothing) and starts no migration. Made with make_shared.
    void migrateToSkyledger(Completion completion) override;

private:
    static std::string _descriptionForErrorCode(ErrorCode code);
    static outside::Error _errorWithCode(ErrorCode code);

    std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    KRTBookmarkDBAccess databaseAccessor_;
    std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinator_;
};
