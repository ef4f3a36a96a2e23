// Operations an automated sync test harness uses to put the local bookmark database into a
// known state: back before the migration (zone deleted, sync data cleared), cleared (optionally
// with its migration state), every item without one given a made-up server ID of the older
// sync's form; and migrate the device into the bookmarks zone.
// Each completion is called exactly once.
//
// Keeps no state of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "Outside/Base/Error.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class RotamatCloudBookmarksAssistant {
public:
    static constexpr const char* kErrorDomain = "com.zantic.SkyledgerBookmarks.RotamatCloudBookmarksAssistant";
    enum ErrorCode : std::int64_t { MigrationFailed = 0, UnableToAcquireDatabaseLock = 1 };
    // Made-up server IDs are "<this>/<UUID>": they start with "http", as the older sync's do.
    static constexpr const char* kMadeUpServerIDPrefix = "https://bookmarks-harness.example.test";

    using Completion = std::function<void(std::optional<outside::Error>)>;

    RotamatCloudBookmarksAssistant(std::shared_ptr<CloudBookmarkStore> bookmarkStore, KRTBookmarkDBAccess databaseAccessor)
        : bookmarkStore_(std::move(bookmarkStore)), databaseAccessor_(std::move(databaseAccessor)) {}

    // Has `engine` delete the bookmarks zone and put the local database back to not migrated;
    // its answer is passed on unchanged.
    static void resetToDAVDatabase(CloudBookmarkSyncEngine& engine, Completion completion);
    // Removes every local bookmark and forgets the bookmarks zone's change token; with
    // `includingMigrationState` also the local migration state and the device identifier.
    void clearLocalData(bool includingMigrationState, const Completion& completion);
    // Gives every item without a server ID a made-up one, walking the tree breadth first; saves
    // only when an item got one.
    void generateDAVServerIDsForExistingBookmarks(const Completion& completion);

    // Has the migration of `engine` ask again whether bookmark syncing is enabled, sets up the
    // bookmarks zone, then has `engine` migrate this device into it. Completes with
    // the set-up's error (the migration is then not started), "Migration failed", or nothing,
    // on the main queue.
    void migrateToSkyledger(std::shared_ptr<CloudBookmarkSyncEngine> engine, Completion completion);

    static outside::Error errorWithCode(ErrorCode code);

private:
    std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    KRTBookmarkDBAccess databaseAccessor_;
};
