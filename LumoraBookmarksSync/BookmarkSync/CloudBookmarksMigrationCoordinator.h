// Decides, each time it is started, whether this device migrates its bookmark database from the
// older sync (items named by the older server's identifiers) to one record per item in the
// bookmarks zone, and as which kind of migrator; coordinates with the account's other devices
// through the zone's "MigrationState" record.
//
// One device claims the record (InProgress with its device identifier), converts and uploads its
// database and writes Finished; the others wait while the record says InProgress and, once it
// says Finished, convert their own database and merge it with the uploaded records. A claim no
// one touched for seven days may be taken over (a live run's batches touch it all along) by
// deleting the zone; the next claim creates it again. The debug key that changes the seven days
// is read in every build. Going to local state 0 gives the device a new identifier, so a claim
// it made before no longer names it; a primary or secondary migrator whose claim meets a record
// moved by its own dead process (a batch still in flight when the process was killed) resumes
// its claim rather than going to 0.
//
// Local states: -1 unreadable, 0 not migrated, 1 migrating as primary, 2 as secondary, 3 done.
// Main queue only; completions come there, at most once per start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAccountPropertiesStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationCoordinator.h"
#include "Outside/Dispatch/Date.h"

namespace outside {
class Defaults;
}
class KRTSkyledgerOperationRetryManager;

class CloudBookmarksMigrationCoordinator : public std::enable_shared_from_this<CloudBookmarksMigrationCoordinator> {
public:
    // The sync migration coordinator owns the local migration state, the runs and the reset.
    static std::shared_ptr<CloudBookmarksMigrationCoordinator> make(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                    KRTBookmarkDBAccess databaseAccessor,
                                                                    std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> syncMigrationCoordinator);

    void startCoordinatingMigrationInOperationGroup(const std::optional<QSOperationGroup>& group, std::function<void(bool success)> completion);
    // The next check asks the account again whether bookmark syncing is enabled (the answer is
    // kept until then, or until an account notification).
    void invalidateCachedDataclassEnabledness() { syncMigrationCoordinator_->accountPropertiesStore().setNeedsDataclassEnabledCheck(); }
    // Why the last start ended with NO when another device's claim held it back, and from when
    // that claim may be taken over; nothing otherwise.
    const std::optional<std::string>& refusalReason() const { return refusalReason_; }
    // Passed to the sync migration coordinator's reset (whose zone deletion's error comes on the
    // store's completion queue).
    void resetToNonMigratedStateInOperationGroup(std::optional<QSOperationGroup> group, std::function<void(std::optional<outside::Error>)> completion);

    const std::shared_ptr<CloudBookmarkStore>& bookmarkStore() const { return bookmarkStore_; }
    const KRTBookmarkDBAccess& databaseAccessor() const { return databaseAccessor_; }

    std::int64_t migrationState();
    // Writing 0 also gives the device a new identifier.
    void setMigrationState(std::int64_t state);

private:
    // Tests move the clock the claim's age is measured with, shorten the retry delay and read
    // the stealing period from defaults of their own.
    friend struct CloudBookmarksMigrationCoordinatorTestAccess;

    static constexpr int _maximumNumberOfRetryAttempts = 3;
    // Every record batch of a run carries its claim and moves the record, so a claim untouched
    // for seven days is one whose device stopped (a killed first sync that never came back).
    static constexpr double kSecondsBeforeStealingRightToMigrate = 604800;
    static constexpr const char* kDebugDelayBeforeStealingKey = "CloudBookmarksDebugDelayInSecondsBeforeStealingRightToMigrate";

    // How old an untouched claim of another device must be before it is taken over: seven
    // days, or the debug key's number of seconds when it is a number other than 0.
    static double secondsBeforeStealingRightToMigrate();
    static double secondsBeforeStealingRightToMigrate(const outside::Defaults* cloudBookmarksDefaults);

    CloudBookmarksMigrationCoordinator(std::shared_ptr<CloudBookmarkStore> store, KRTBookmarkDBAccess accessor,
                                       std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> syncMigrationCoordinator);

    struct Start;
    using StartPtr = std::shared_ptr<Start>;
    using Err = std::optional<outside::Error>;

    std::string deviceIdentifier() const;
    bool _hasValidDeviceIdentifier() const { return !deviceIdentifier().empty(); }
    bool isDataclassEnabled();
    // Hands the start's completion its answer once; also when the coordinator went meanwhile.
    static void end(const StartPtr& start, bool success);
    void _transitionToMigrationState(std::int64_t state);
    void _determineCourseOfActionFromLocalState(const StartPtr& start);
    void _attemptLocalMigrationBeforeTryingToBecomeResponsibleForMigration(const StartPtr& start);
    void _tryToBecomeResponsibleForMigration(const StartPtr& start);
    // A claim write holds the coordinator weakly: one gone by the answer ends the start with NO.
    void _tryToBecomeResponsibleForMigrationWithRetryManager(const StartPtr& start, std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager);
    void _claimAttemptAnswered(const StartPtr& start, const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager, const Err& error);
    void _becameResponsibleForMigration(const StartPtr& start);
    void _handleFailureToBecomeResponsibleForMigrationDueToConflict(const StartPtr& start);
    // A claim of a primary migrator (local state 1) refused: another device took the record over.
    void _handlePreemption(const StartPtr& start);
    void _resetToIdleAfterMigrationFailure(const StartPtr& start);
    void _tryToResumePendingRemoteMigrationFromMigrationInfo(const StartPtr& start, const KRTCloudBookmarksRemoteMigrationInfo& info);
    // Holds the coordinator until the store answers.
    void deleteZoneToSteal(const StartPtr& start);
    void _performMigrationAsPrimaryDevice(const StartPtr& start, bool primary);
    void _scheduleMigrationRetryIfNeeded(const StartPtr& start);
    // Holds the coordinator weakly: one gone by the answer logs `deallocationMessage` and ends the
    // start with NO, so `completion` (main queue) may use the coordinator without holding it.
    void fetchRemoteMigrationInfo(const StartPtr& start, const char* deallocationMessage,
                                  std::function<void(std::optional<KRTCloudBookmarksRemoteMigrationInfo>, Err)> completion);
    // `completion` is called on the main queue whether or not the coordinator still exists.
    void writeRemoteMigrationState(const StartPtr& start, std::int64_t state, std::function<void(Err)> completion);

    const std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> syncMigrationCoordinator_;
    // Retries scheduled since the last start (set to 0 at every start).
    std::uint64_t numberOfRetryAttempts_ = 0;
    const std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    const KRTBookmarkDBAccess databaseAccessor_;
    std::function<outside::Date()> now_;
    std::chrono::milliseconds _delayBetweenRetryAttempts{5000};
    std::optional<std::string> refusalReason_;
};

// The record name an item of the older sync gets: the last path segment of its server
// identifier ("https://host/…/<name>"). Empty for an identifier of any other form (an item
// already converted keeps its name).
std::string lumora_recordNameFromBookmarkDAVServerID(const std::string& serverID);
// Rewrites every local item's identifier as a record name (built-in folders get theirs, items
// of the older sync the name above, the rest new UUIDs) and drops the older sync's keys and all
// item sync data, walking the open database from its root folder, folders before their children.
class CloudBookmarkSyncMigrationHierarchyConverter {
public:
    CloudBookmarkSyncMigrationHierarchyConverter(QNBookmarkDatabaseRef database, KRTBookmarkDBAccess databaseAccessor);

    // Answers whether it converted at least one item.
    bool convertRecordsForMigration() const;

    const QNBookmarkDatabaseRef& databaseRef() const { return database_; }
    const KRTBookmarkDBAccess& databaseAccessor() const { return databaseAccessor_; }

private:
    void convertItem(const QNBookmarkItemRef& item, bool isFolder) const;

    QNBookmarkDatabaseRef database_;
    KRTBookmarkDBAccess databaseAccessor_;
};
