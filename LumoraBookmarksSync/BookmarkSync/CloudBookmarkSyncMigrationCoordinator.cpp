#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationCoordinator.h"

#include <utility>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"

namespace {

const outside::log::Handle& syncMigrationLog() { return lumora_cloudBookmarksLog(); }
constexpr const char* kSyncMigrationLockClient = "Sync migration coordinator";

}  // namespace

std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> CloudBookmarkSyncMigrationCoordinator::make(
    std::shared_ptr<CloudBookmarkStore> bookmarkStore, std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator,
    std::shared_ptr<LumoraAccountStore> accountStore) {
    return std::shared_ptr<CloudBookmarkSyncMigrationCoordinator>(
        new CloudBookmarkSyncMigrationCoordinator(std::move(bookmarkStore), std::move(databaseCoordinator), std::move(accountStore)));
}

CloudBookmarkSyncMigrationCoordinator::CloudBookmarkSyncMigrationCoordinator(std::shared_ptr<CloudBookmarkStore> store,
                                                                             std::shared_ptr<CloudBookmarkDatabaseCoordinating> database,
                                                                             std::shared_ptr<LumoraAccountStore> accounts)
    : accountStore_(std::move(accounts)),
      accountPropertiesStore_(std::make_shared<CloudBookmarkAccountPropertiesStore>(accountStore_, database)),
      bookmarkStore_(std::move(store)),
      databaseCoordinator_(std::move(database)) {}

std::int64_t CloudBookmarkSyncMigrationCoordinator::localMigrationState() {
    syncMigrationLog().debug("Fetching local migration state from database (isMigrating: {})", {outside::log::Pub(isMigrating_ ? 1 : 0)});
    return databaseCoordinator_->localMigrationState();
}

void CloudBookmarkSyncMigrationCoordinator::setLocalMigrationState(std::int64_t state) {
    syncMigrationLog().info("Setting local migration state in database to {} (isMigrating: {})",
                            {outside::log::Pub(state), outside::log::Pub(isMigrating_ ? 1 : 0)});
    databaseCoordinator_->setLocalMigrationState(state);
}

void CloudBookmarkSyncMigrationCoordinator::beginMigratingAsPrimaryMigrator(bool primary, const std::optional<QSOperationGroup>& group,
                                                                            std::function<void()> willBegin, Completion completion) {
    syncMigrationLog().notice(primary ? "Sync migration coordinator starting PRIMARY migration" : "Sync migration coordinator starting SECONDARY migration");
    std::weak_ptr<CloudBookmarkSyncMigrationCoordinator> weak = shared_from_this();
    outside::dispatch::Queue::main()->async([weak, primary, group, willBegin = std::move(willBegin), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion(lumora_errors::errorWithCloudBookmarksCode(1), [] {});
        if (self->isMigrating_) {
            syncMigrationLog().error("Sync migration coordinator failed due to migration unexpectedly being in progress");
            return completion(lumora_errors::errorWithCloudBookmarksCode(6), [] {});
        }
        self->completionHandler_ = std::move(completion);
        self->beginMigration(primary, group, willBegin);
    });
}

void CloudBookmarkSyncMigrationCoordinator::beginMigration(bool primary, const std::optional<QSOperationGroup>& group, const std::function<void()>& willBegin) {
    auto& database = *databaseCoordinator_;
    if (!database.lockForClient(kSyncMigrationLockClient)) return didFinishMigrationWithError(lumora_errors::errorWithCloudBookmarksCode(1));
    isMigrating_ = true;
    if (!database.openDatabase()) {
        syncMigrationLog().error("Database was already open by another client, could not open database");
        return didFinishMigrationWithError(lumora_errors::errorWithCloudBookmarksCode(2));
    }
    willBegin();
    // The local state the will-begin handler wrote is kept whatever the run's outcome (a device
    // found migrating after a crash resumes): it is saved now, and what the run does from here is
    // saved only when it succeeds. A save that fails leaves the state unsaved, so the run does not
    // go on as if it had been kept; the accessor closed the handle.
    if (!database.databaseAccessor().saveDatabase(database.databaseRef()) || !database.databaseRef()->isOpen()) {
        syncMigrationLog().error("Could not save the local migration state before converting the database");
        database.closeDatabaseAndSave(false);
        return didFinishMigrationWithError(lumora_errors::errorWithCloudBookmarksCode(2));
    }
    const auto databaseRef = database.databaseRef();
    const auto& accessor = database.databaseAccessor();
    // The primary account's hash, or none when no account is signed in: an earlier account's
    // hash left in place would say the converted database belongs to that account.
    const auto account = accountStore_ ? accountStore_->lumora_primaryZanticAccount() : std::nullopt;
    accessor.setAccountHash(account ? account->accountHash : std::nullopt, databaseRef);
    syncMigrationLog().notice("Begin performing first deduplication");
    accessor.performDeduplicationWithDatabase(databaseRef, QNBookmarkDeduplicationModeFirst);
    // An empty sync data object: the zone's change tokens and flags of any earlier run go.
    QNBookmarkDatabaseSyncData().writeToDatabase(databaseRef, accessor);
    syncMigrationLog().notice("Did finish performing first deduplication");
    migrationConverter_ = std::make_shared<CloudBookmarkSyncMigrationConverter>(bookmarkStore_, databaseRef, accessor, accountPropertiesStore_);
    syncMigrationLog().notice("Starting migration conversion as primaryMigrator = {}", {outside::log::Pub(primary ? 1 : 0)});
    std::weak_ptr<CloudBookmarkSyncMigrationCoordinator> weak = shared_from_this();
    migrationConverter_->beginMigrationInOperationGroup(group, [weak](std::optional<outside::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            syncMigrationLog().error("Migration conversion failed with error: {}", {outside::log::Pub(lumora_errors::privacyPreservingDescription(*error))});
        } else {
            syncMigrationLog().notice("Migration conversion succeeded");
        }
        self->didFinishMigrationWithError(std::move(error));
        self->migrationConverter_.reset();
    });
}

void CloudBookmarkSyncMigrationCoordinator::didFinishMigrationWithError(std::optional<outside::Error> error) {
    auto handler = std::exchange(completionHandler_, nullptr);
    auto& database = *databaseCoordinator_;
    // Whether this run holds the database open: not when its lock was refused, nor when another
    // holder had the database open (that holder's database is left as it is).
    const bool holdsLock = isMigrating_;
    const bool holdsOpenDatabase = holdsLock && database.isDatabaseOpen() && !(error && lumora_errors::isCouldNotOpenDatabaseError(*error));
    if (holdsOpenDatabase) {
        // The caller writes the new local state into this open database before it runs the
        // post-processing block, which closes it: so the run's own work is settled here, before
        // the caller hears. After a success it is saved, and a save that fails is this run's
        // failure (the caller would otherwise record a device "migrated" whose converted
        // database was lost). After a failure it is dropped, and the database is opened again
        // empty-handed for the caller's state write, which the block's close keeps (closed
        // unsaved there, the caller's state 0 would go and a failed device would stay
        // "migrating": AFailedRunLeavesTheDatabaseUnconverted). Either way the database stays
        // open and locked by this run until the block ran, so no sync reads the state of a run
        // that is still ending (ASyncMigrationRunHoldsTheDatabaseUntilItsPostProcessingRan).
        if (!error && (!database.databaseAccessor().saveDatabase(database.databaseRef()) || !database.databaseRef()->isOpen())) {
            syncMigrationLog().error("Could not save the migrated bookmarks database");
            error = lumora_errors::errorWithCloudBookmarksCode(2);
        }
        if (error) {
            database.closeDatabaseAndSave(false);
            database.openDatabase();
        }
    }
    if (error) {
        syncMigrationLog().error("Sync migration coordinator did fail to migrate with error: {}",
                                 {outside::log::Pub(lumora_errors::privacyPreservingDescription(*error))});
    } else {
        syncMigrationLog().notice("Sync migration coordinator did finish migrating.");
    }
    // The run is over for this object only once its caller wrote the new local state.
    std::weak_ptr<CloudBookmarkSyncMigrationCoordinator> weak = shared_from_this();
    auto postProcessing = [weak, databaseCoordinator = databaseCoordinator_, holdsLock, holdsOpenDatabase, succeeded = !error] {
        syncMigrationLog().info("Sync migration post-processing handler called");
        auto& database = *databaseCoordinator;
        if (holdsLock && database.databaseRef()) {
            if (succeeded && database.isDatabaseOpen()) performLastDeduplication(database);
            // Saved also after a failure: the run's work went at the finish, and what is left is
            // the caller's new local state.
            if (holdsOpenDatabase && database.isDatabaseOpen()) database.closeDatabaseAndSave(true);
            database.unlockForClient(kSyncMigrationLockClient);
        }
        if (auto self = weak.lock()) self->isMigrating_ = false;
    };
    if (handler) handler(std::move(error), std::move(postProcessing));
}

void CloudBookmarkSyncMigrationCoordinator::performLastDeduplication(CloudBookmarkDatabaseCoordinating& database) {
    syncMigrationLog().notice("Did finish migration, perform last deduplication");
    const auto databaseRef = database.databaseRef();
    // Logged like any edit: the next sync deletes the records of the copies that went, and every
    // device that holds the same records keeps the same one.
    databaseRef->setRecordsLocalChanges(true);
    database.databaseAccessor().performDeduplicationWithDatabase(databaseRef, QNBookmarkDeduplicationModeLast);
    databaseRef->setRecordsLocalChanges(false);
    syncMigrationLog().notice("Did finish last deduplication");
}

void CloudBookmarkSyncMigrationCoordinator::resetToNonMigratedState(std::optional<QSOperationGroup> group,
                                                                    std::function<void(std::optional<outside::Error>)> completion) {
    // A migration run, or another holder (a sync), has the database: the reset's changes would
    // land in its transaction and be dropped with it while the reset reported success. Asked
    // before the zone goes, so that a refused reset changes nothing.
    if (isMigrating_ || databaseCoordinator_->isDatabaseOpen()) {
        syncMigrationLog().error("Not resetting the migration state while a sync or migration is in progress");
        return completion(lumora_errors::errorWithCloudBookmarksCode(6));
    }
    std::weak_ptr<CloudBookmarkSyncMigrationCoordinator> weak = shared_from_this();
    bookmarkStore_->deleteBookmarksZoneInOperationGroup(std::move(group), [weak, completion](std::optional<outside::Error> error) {
        // The zone deletion's error is answered where the store answered it: nothing local was
        // touched, so nothing waits for the main queue.
        if (error) return completion(error);
        outside::dispatch::Queue::main()->async([weak, completion] {
            auto self = weak.lock();
            if (!self) return completion(lumora_errors::errorWithCloudBookmarksCode(1));
            auto& database = *self->databaseCoordinator_;
            if (!database.lockForClient(kSyncMigrationLockClient)) return completion(lumora_errors::errorWithCloudBookmarksCode(1));
            const bool opened = database.openDatabase();
            if (!opened) {
                database.unlockForClient(kSyncMigrationLockClient);
                // Another holder (a sync) has it open: the changes would land in its transaction,
                // which a failed sync drops, while the reset reported success.
                if (database.isDatabaseOpen()) {
                    syncMigrationLog().error("Not resetting the migration state while a sync or migration is in progress");
                    return completion(lumora_errors::errorWithCloudBookmarksCode(6));
                }
                return completion(lumora_errors::errorWithCloudBookmarksCode(2));
            }
            database.databaseAccessor().clearAllSyncDataWithDatabase(database.databaseRef());
            // Writing 0 also gives the device a new identifier (the database coordinator does it).
            self->setLocalMigrationState(0);
            database.closeDatabaseAndSave(true);
            database.unlockForClient(kSyncMigrationLockClient);
            completion(std::nullopt);
        });
    });
}
