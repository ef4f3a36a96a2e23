// The local side of a migration from the older sync: the local migration state kept in the
// bookmark database, one migration run at a time over that database, and the reset of the
// device to the non-migrated state. The migration coordinator decides when a run happens and as
// which kind of migrator.
//
// A run locks and opens the database, records the account, deduplicates, empties the database
// sync data and hands the database to a migration converter, which converts every local
// identifier to a record name and has the runner (the bookmark sync coordinator) run the sync
// that merges and uploads; after a success it deduplicates again, then it gives the lock back.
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

// What a migration run needs of the bookmark sync coordinator (the one runner there is): the
// sync that merges, uploads and downloads, and the knowledge that a run holds the database.
class CloudBookmarkMigrationRunner {
public:
    virtual ~CloudBookmarkMigrationRunner() = default;
    // The rounds of the run's converter (see CloudBookmarkSyncMigrationConverter::Rounds), done
    // with the converter's managers, handlers and saver, over the database the run holds locked
    // and open; the completion (no error on success) comes
    // once the database is closed, saved only after a success, on the main queue.
    virtual void performMigrationRounds(bool primary, const QSOperationGroup& group, std::shared_ptr<CloudBookmarkSyncMigrationConverter> converter,
                                        std::function<void(std::optional<outside::Error>)> completion) = 0;
    // From the moment the run holds the database lock until it gave it back: the runner starts
    // no sync of its own meanwhile.
    virtual void setMigrationRunHoldsDatabase(bool holds) = 0;
    // Whether a sync or a migration run holds the local database now.
    virtual bool isSyncingOrMigrating() = 0;
};

// Handed to the caller of a run with its result; called once, after the caller wrote the new
// local migration state.
using CloudBookmarkSyncMigrationPostProcessing = std::function<void()>;

class CloudBookmarkSyncMigrationCoordinator : public std::enable_shared_from_this<CloudBookmarkSyncMigrationCoordinator> {
public:
    static std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> make(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                       std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator,
                                                                       std::shared_ptr<LumoraAccountStore> accountStore,
                                                                       std::weak_ptr<CloudBookmarkMigrationRunner> runner);

    // Not cached: every read and write goes to the bookmark database (-1 when it cannot be read),
    // logged with whether a run is under way (from its lock until its post-processing ran).
    std::int64_t localMigrationState();
    void setLocalMigrationState(std::int64_t state);

    // Starts a run on the main queue. A run asked for while another is under way is refused at
    // once with code 6 and a post-processing block that does nothing; the run under way is not
    // disturbed. The completion is called once, on the main queue.
    using Completion = std::function<void(std::optional<outside::Error>, CloudBookmarkSyncMigrationPostProcessing)>;
    void beginMigratingAsPrimaryMigrator(bool primary, const QSOperationGroup& group, std::function<void()> willBegin, Completion completion);

    // Back to a device of the older sync: deletes the bookmarks zone (the "MigrationState" record
    // with it), then clears every item's and the database's sync data and sets the local state
    // to 0, which gives the device a new identifier. The zone deletion's error is passed on
    // (nothing local changes then); a database that cannot be locked answers code 1 and one that
    // cannot be opened code 2 of the cloud bookmarks domain; while the runner syncs or runs a
    // migration, nothing is done and the answer is code 6. The zone deletion's error comes on
    // the store's completion queue; every other answer on the main queue.
    void resetToNonMigratedState(std::optional<QSOperationGroup> group, std::function<void(std::optional<outside::Error>)> completion);

    CloudBookmarkAccountPropertiesStore& accountPropertiesStore() { return *accountPropertiesStore_; }
    const std::shared_ptr<CloudBookmarkStore>& bookmarkStore() const { return bookmarkStore_; }
    const std::shared_ptr<CloudBookmarkDatabaseCoordinating>& databaseCoordinator() const { return databaseCoordinator_; }
    bool isMigrating() const { return isMigrating_; }
    // Present while a run converts and uploads.
    const std::shared_ptr<CloudBookmarkSyncMigrationConverter>& migrationConverter() const { return migrationConverter_; }

private:
    CloudBookmarkSyncMigrationCoordinator(std::shared_ptr<CloudBookmarkStore> store, std::shared_ptr<CloudBookmarkDatabaseCoordinating> database,
                                          std::shared_ptr<LumoraAccountStore> accounts, std::weak_ptr<CloudBookmarkMigrationRunner> runner);

    // The run's steps from the lock on, on the main queue.
    void beginMigration(CloudBookmarkMigrationRunner& runner, bool primary, const QSOperationGroup& group, const std::function<void()>& willBegin);
    void didFinishMigrationWithError(std::optional<outside::Error> error);
    // False when the database could not be opened for it.
    bool performLastDeduplication();

    const std::shared_ptr<LumoraAccountStore> accountStore_;
    const std::weak_ptr<CloudBookmarkMigrationRunner> runner_;
    std::shared_ptr<CloudBookmarkSyncMigrationConverter> migrationConverter_;
    Completion completionHandler_;
    bool isMigrating_ = false;
    const std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore_;
    const std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    const std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator_;
};
