#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationCoordinator.h"

#include <utility>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"

namespace {

const outside::log::Handle& syncMigrationLog() { return lumora_cloudBookmarksLog(); }
constexpr const char* kSyncMigrationLockClient = "Sync migration coordinator";

}  // namespace

std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> CloudBookmarkSyncMigrationCoordinator::make(
    std::shared_ptr<CloudBookmarkStore> bookmarkStore, std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator,
    std::shared_ptr<LumoraAccountStore> accountStore, std::weak_ptr<CloudBookmarkMigrationRunner> runner) {
    return std::shared_ptr<CloudBookmarkSyncMigrationCoordinator>(new CloudBookmarkSyncMigrationCoordinator(
        std::move(bookmarkStore), std::move(databaseCoordinator), std::move(accountStore), std::move(runner)));
}

CloudBookmarkSyncMigrationCoordinator::CloudBookmarkSyncMigrationCoordinator(std::shared_ptr<CloudBookmarkStore> store,
                                                                             std::shared_ptr<CloudBookmarkDatabaseCoordinating> database,
                                                                             std::shared_ptr<LumoraAccountStore> accounts,
                                                                             std::weak_ptr<CloudBookmarkMigrationRunner> runner)
    : accountStore_(std::move(accounts)),
      runner_(std::move(runner)),
      accountPropertiesStore_(std::make_unique<CloudBookmarkAccountPropertiesStore>(accountStore_, database)),
      bookmarkStore_(std::move(store)),
      databaseCoordinator_(std::move(database)) {}

std::int64_t CloudBookmarkSyncMigrationCoordinator::localMigrationState() {
    // The runner logs each access with whether its run holds the database.
    if (auto runner = runner_.lock()) return runner->localMigrationState();
    syncMigrationLog().debug("Fetching local migration state from database (isMigrating: {})", {outside::log::Pub(isMigrating_ ? 1 : 0)});
    return databaseCoordinator_->localMigrationState();
}

void CloudBookmarkSyncMigrationCoordinator::setLocalMigrationState(std::int64_t state) {
    if (auto runner = runner_.lock()) return runner->setLocalMigrationState(state);
    syncMigrationLog().info("Setting local migration state in database to {} (isMigrating: {})",
                            {outside::log::Pub(state), outside::log::Pub(isMigrating_ ? 1 : 0)});
    databaseCoordinator_->setLocalMigrationState(state);
}

void CloudBookmarkSyncMigrationCoordinator::beginMigratingAsPrimaryMigrator(bool primary, const QSOperationGroup& group,
                                                                            std::function<void()> willBegin, Completion completion) {
    std::weak_ptr<CloudBookmarkSyncMigrationCoordinator> weak = shared_from_this();
    outside::dispatch::Queue::main()->async([weak, primary, group, willBegin = std::move(willBegin), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion(lumora_errors::errorWithCloudBookmarksCode(1), [] {});
        if (self->isMigrating_) {
            syncMigrationLog().error("Sync migration coordinator failed due to migration unexpectedly being in progress");
            return completion(lumora_errors::errorWithCloudBookmarksCode(6), [] {});
        }
        auto runner = self->runner_.lock();
        if (!runner) return completion(lumora_errors::errorWithCloudBookmarksCode(6), [] {});
        self->isMigrating_ = true;
        self->completionHandler_ = std::move(completion);
        runner->beginMigratingAsPrimaryMigrator(primary, group, std::move(willBegin), [weak](std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            auto handler = std::exchange(self->completionHandler_, nullptr);
            // The run is over for this object only once its caller wrote the new local state.
            handler(std::move(error), [weak] {
                if (auto self = weak.lock()) self->isMigrating_ = false;
            });
        });
    });
}

void CloudBookmarkSyncMigrationCoordinator::resetToNonMigratedState(std::optional<QSOperationGroup> group,
                                                                    std::function<void(std::optional<outside::Error>)> completion) {
    // A sync or migration run holds the database open: the reset's changes would land in its
    // transaction and be dropped with it while the reset reported success.
    if (auto runner = runner_.lock(); isMigrating_ || (runner && runner->isSyncingOrMigrating())) {
        syncMigrationLog().error("Not resetting the migration state while a sync or migration is in progress");
        return completion(lumora_errors::errorWithCloudBookmarksCode(6));
    }
    std::weak_ptr<CloudBookmarkSyncMigrationCoordinator> weak = shared_from_this();
    bookmarkStore_->deleteBookmarksZoneInOperationGroup(std::move(group), [weak, completion](std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([weak, completion, error] {
            if (error) return completion(error);
            auto self = weak.lock();
            if (!self) return completion(lumora_errors::errorWithCloudBookmarksCode(1));
            auto& database = *self->databaseCoordinator_;
            if (!database.lockForClient(kSyncMigrationLockClient)) return completion(lumora_errors::errorWithCloudBookmarksCode(1));
            // Another holder may have the database open already; its save keeps these changes.
            const bool opened = database.openDatabase();
            if (!opened && !database.isDatabaseOpen()) {
                database.unlockForClient(kSyncMigrationLockClient);
                return completion(lumora_errors::errorWithCloudBookmarksCode(2));
            }
            database.databaseAccessor().clearAllSyncDataWithDatabase(database.databaseRef());
            // A device that starts over is a new device to the others: a claim it made no longer names it.
            database.databaseAccessor().resetDeviceIdentifier();
            self->setLocalMigrationState(0);
            if (opened) database.closeDatabaseAndSave(true);
            database.unlockForClient(kSyncMigrationLockClient);
            completion(std::nullopt);
        });
    });
}
