// The local side of a migration from the older sync: the local migration state kept in the
// bookmark database, one migration run at a time over that database, and the reset of the
// device to the non-migrated state. The migration coordinator decides when a run happens and as
// which kind of migrator.
//
// A run locks and opens the database, records the account, deduplicates, empties the database
// sync data and hands the database to a migration converter, which converts every local
// identifier to a record name, merges the zone's records in and uploads; after a success it
// deduplicates again and saves, then it gives the lock back.
// A second run is refused while one is under way, from the moment the run holds the lock until
// its caller has run the post-processing block it is handed with the result.
//
// Main queue only; completions come there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAccountPropertiesStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationConverter.h"

// Handed to the caller of a run with its result; called once, after the caller wrote the new
// local migration state.
using CloudBookmarkSyncMigrationPostProcessing = std::function<void()>;

class CloudBookmarkSyncMigrationCoordinator : public std::enable_shared_from_this<CloudBookmarkSyncMigrationCoordinator> {
public:
    static std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> make(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                       std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator,
                                                                       std::shared_ptr<LumoraAccountStore> accountStore);

    // Not cached: every read and write goes to the bookmark database (-1 when it cannot be read),
    // logged with whether a run is under way (from its lock until its post-processing ran).
    std::int64_t localMigrationState();
    void setLocalMigrationState(std::int64_t state);

    // Starts a run on the main queue. A run asked for while another is under way is refused at
    // once with code 6 and a post-processing block that does nothing; the run under way is not
    // disturbed. The completion is called once, on the main queue.
    using Completion = std::function<void(std::optional<outside::Error>, CloudBookmarkSyncMigrationPostProcessing)>;
    void beginMigratingAsPrimaryMigrator(bool primary, const std::optional<QSOperationGroup>& group, std::function<void()> willBegin, Completion completion);

    // Back to a device of the older sync: deletes the bookmarks zone (the "MigrationState" record
    // with it), then clears every item's and the database's sync data and sets the local state
    // to 0, which gives the device a new identifier. The zone deletion's error is passed on
    // (nothing local changes then); a database that cannot be locked answers code 1 and one that
    // cannot be opened code 2 of the cloud bookmarks domain; while a run is under way or another
    // holder (a sync) has the database open, nothing is done and the answer is code 6. The zone deletion's error comes on
    // the store's completion queue; every other answer on the main queue.
    void resetToNonMigratedState(std::optional<QSOperationGroup> group, std::function<void(std::optional<outside::Error>)> completion);

    CloudBookmarkAccountPropertiesStore& accountPropertiesStore() { return *accountPropertiesStore_; }
    const std::shared_ptr<CloudBookmarkStore>& bookmarkStore() const { return bookmarkStore_; }
    const std::shared_ptr<CloudBookmarkDatabaseCoordinating>& databaseCoordinator() const { return databaseCoordinator_; }

private:
    // The run's tests look at its state from inside.
    friend struct CloudBookmarkSyncMigrationCoordinatorTestAccess;

    CloudBookmarkSyncMigrationCoordinator(std::shared_ptr<CloudBookmarkStore> store, std::shared_ptr<CloudBookmarkDatabaseCoordinating> database,
                                          std::shared_ptr<LumoraAccountStore> accounts);

    // The run's steps from the lock on, on the main queue.
    void beginMigration(bool primary, const std::optional<QSOperationGroup>& group, const std::function<void()>& willBegin);
    void didFinishMigrationWithError(std::optional<outside::Error> error);
    static void performLastDeduplication(CloudBookmarkDatabaseCoordinating& database);

    const std::shared_ptr<LumoraAccountStore> accountStore_;
    std::shared_ptr<CloudBookmarkSyncMigrationConverter> migrationConverter_;
    Completion completionHandler_;
    bool isMigrating_ = false;
    const std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore_;
    const std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    const std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator_;
};
