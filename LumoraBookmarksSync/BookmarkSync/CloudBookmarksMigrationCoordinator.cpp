#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"

#include <cctype>
#include <deque>
#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkUpdater.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

namespace {

const outside::log::Handle& migrationLog() { return lumora_cloudBookmarksLog(); }
constexpr const char* kMigrationCoordinatorLockClient = "Migration coordinator";
constexpr auto kMigrationClaimRetryTimeout = std::chrono::seconds(30);
// What a read or write of the migration record logs when its answer finds the coordinator gone.
constexpr const char* kSecondaryDeallocationMessage = "Bailing out from secondary migration eligibility determination due to deallocation";
constexpr const char* kPrimaryDeallocationMessage = "Bailing out from primary migration eligibility determination due to deallocation";

bool migrationIsWriteConflict(const outside::Error& error) {
    using lumora_errors::isSkyledgerErrorWithCode;
    if (isSkyledgerErrorWithCode(error, static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged)) ||
        isSkyledgerErrorWithCode(error, static_cast<std::int64_t>(QSErrorCode::BatchRequestFailed))) {
        return true;
    }
    if (!lumora_errors::isSkyledgerPartialFailureError(error)) return false;
    auto only = lumora_errors::onlySkyledgerPartialError(error);
    return only && isSkyledgerErrorWithCode(*only, static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged));
}

}  // namespace

// One start: its group and the completion, called at most once.
struct CloudBookmarksMigrationCoordinator::Start {
    std::optional<QSOperationGroup> group;
    std::function<void(bool)> completion;
};

std::shared_ptr<CloudBookmarksMigrationCoordinator> CloudBookmarksMigrationCoordinator::make(
    std::shared_ptr<CloudBookmarkStore> bookmarkStore, KRTBookmarkDBAccess databaseAccessor,
    std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> syncMigrationCoordinator) {
    return std::shared_ptr<CloudBookmarksMigrationCoordinator>(
        new CloudBookmarksMigrationCoordinator(std::move(bookmarkStore), std::move(databaseAccessor), std::move(syncMigrationCoordinator)));
}

CloudBookmarksMigrationCoordinator::CloudBookmarksMigrationCoordinator(std::shared_ptr<CloudBookmarkStore> store, KRTBookmarkDBAccess accessor,
                                                                       std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> syncMigrationCoordinator)
    : syncMigrationCoordinator_(std::move(syncMigrationCoordinator)),
      bookmarkStore_(std::move(store)),
      databaseAccessor_(std::move(accessor)),
      now_([] { return outside::dispatch::wallNow(); }) {}

double CloudBookmarksMigrationCoordinator::secondsBeforeStealingRightToMigrate() {
    auto defaults = outside::Defaults::forDomain("com.zantic.Lumora.CloudBookmarks");
    return secondsBeforeStealingRightToMigrate(defaults.ok() ? (*defaults).get() : nullptr);
}

double CloudBookmarksMigrationCoordinator::secondsBeforeStealingRightToMigrate(const outside::Defaults* cloudBookmarksDefaults) {
    // The debug key takes effect in every build: a number other than 0 replaces the period
    // (a negative one lets any claim be taken over); 0 or anything else leaves it.
    if (!cloudBookmarksDefaults) return kSecondsBeforeStealingRightToMigrate;
    if (auto value = cloudBookmarksDefaults->objectForKey(kDebugDelayBeforeStealingKey)) {
        double seconds = 0;
        if (auto d = value->asDouble()) seconds = *d;
        else if (auto i = value->asInt64()) seconds = static_cast<double>(*i);
        if (seconds != 0) return seconds;
    }
    return kSecondsBeforeStealingRightToMigrate;
}

std::string CloudBookmarksMigrationCoordinator::deviceIdentifier() const {
    return CloudBookmarkDeviceIdentifier(databaseAccessor_);
}

bool CloudBookmarksMigrationCoordinator::isDataclassEnabled() {
    return syncMigrationCoordinator_->accountPropertiesStore().isDataclassEnabled();
}

std::int64_t CloudBookmarksMigrationCoordinator::migrationState() { return syncMigrationCoordinator_->localMigrationState(); }

void CloudBookmarksMigrationCoordinator::setMigrationState(std::int64_t state) {
    // State 0 makes this device a new one to the others (the arbiter's write forgets the device
    // identifier), so a claim it made before no longer names it.
    syncMigrationCoordinator_->setLocalMigrationState(state);
}

void CloudBookmarksMigrationCoordinator::_transitionToMigrationState(std::int64_t state) {
    const std::int64_t current = migrationState();
    if (current == state) return;
    migrationLog().info("Migration coordinator transitioning from state {} to state {}", {outside::log::Pub(current), outside::log::Pub(state)});
    setMigrationState(state);
}

void CloudBookmarksMigrationCoordinator::end(const StartPtr& start, bool success) {
    if (auto completion = std::exchange(start->completion, nullptr)) completion(success);
}

void CloudBookmarksMigrationCoordinator::startCoordinatingMigrationInOperationGroup(const std::optional<QSOperationGroup>& group, std::function<void(bool)> completion) {
    refusalReason_.reset();
    auto start = std::make_shared<Start>(Start{group, std::move(completion)});
    std::weak_ptr<CloudBookmarksMigrationCoordinator> weak = shared_from_this();
    outside::dispatch::Queue::main()->async([weak, start] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->_hasValidDeviceIdentifier()) {
            migrationLog().error("Failed to get a valid device identifier to start coordinating migration.");
            return self->end(start, false);
        }
        if (!self->isDataclassEnabled()) {
            migrationLog().notice("Not migrating because Lumora sync is disabled");
            return self->end(start, false);
        }
        self->numberOfRetryAttempts_ = 0;
        self->_determineCourseOfActionFromLocalState(start);
    });
}

void CloudBookmarksMigrationCoordinator::_determineCourseOfActionFromLocalState(const StartPtr& start) {
    if (!_hasValidDeviceIdentifier()) {
        migrationLog().error("Cannot read local migration state for migration due to invalid device identifier.");
        return end(start, false);
    }
    switch (migrationState()) {
        case 3:
            migrationLog().info("Not migrating because we've already migrated");
            return end(start, true);
        case 1:
            migrationLog().info("Will attempt primary migration");
            return _tryToBecomeResponsibleForMigration(start);
        case 0:
        case 2:
            migrationLog().info("Will attempt secondary migration");
            return _attemptLocalMigrationBeforeTryingToBecomeResponsibleForMigration(start);
        case -1:
            migrationLog().error("Failed to acquire lock on the database to read the migration state");
            return _scheduleMigrationRetryIfNeeded(start);
        default:
            migrationLog().error("Not migrating from an unknown local migration state");
            return end(start, false);
    }
}

void CloudBookmarksMigrationCoordinator::fetchRemoteMigrationInfo(
    const StartPtr& start, const char* deallocationMessage, std::function<void(std::optional<KRTCloudBookmarksRemoteMigrationInfo>, Err)> completion) {
    std::weak_ptr<CloudBookmarksMigrationCoordinator> weak = shared_from_this();
    // A missing zone or record reads as "not migrated" without an error.
    bookmarkStore_->fetchRemoteMigrationInfoInOperationGroup(
        start->group, [weak, start, deallocationMessage, completion](std::optional<KRTCloudBookmarksRemoteMigrationInfo> info, Err error) {
        outside::dispatch::Queue::main()->async([weak, start, deallocationMessage, completion, info, error] {
            auto self = weak.lock();
            if (!self) {
                migrationLog().error(deallocationMessage);
                return end(start, false);
            }
            completion(error ? std::nullopt : info, error);
        });
    });
}

void CloudBookmarksMigrationCoordinator::_attemptLocalMigrationBeforeTryingToBecomeResponsibleForMigration(const StartPtr& start) {
    migrationLog().info("Determining eligibility for local-only migration");
    if (!_hasValidDeviceIdentifier()) {
        migrationLog().error("Cannot determine eligibility for local-only migration due to invalid device identifier.");
        return end(start, false);
    }
    if (!isDataclassEnabled()) {
        migrationLog().notice("Bailing out from secondary migration without fetching remote migration info because Lumora sync is disabled");
        return end(start, false);
    }
    fetchRemoteMigrationInfo(start, kSecondaryDeallocationMessage, [this, start](std::optional<KRTCloudBookmarksRemoteMigrationInfo> info, Err error) {
        if (!isDataclassEnabled()) {
            migrationLog().notice("Bailing out from secondary migration because Lumora sync is disabled");
            _transitionToMigrationState(0);
            return end(start, false);
        }
        if (error) {
            migrationLog().error("Received an error fetching remote migration state: {}; will attempt to become responsible for migration",
                                 {outside::log::Pub(lumora_errors::privacyPreservingDescription(*error))});
            return _tryToBecomeResponsibleForMigration(start);
        }
        switch (info ? info->migrationState : 0) {
            case 1:
                migrationLog().notice("Remote migration pending; will decide whether we are responsible for resuming migration or should preempt the migrator");
                return _tryToResumePendingRemoteMigrationFromMigrationInfo(start, *info);
            case 2:
                migrationLog().notice("Performing local-only migration");
                return _performMigrationAsPrimaryDevice(start, false);
            default:
                migrationLog().notice("Not eligible for local-only migration; will attempt to become responsible for migration");
                return _tryToBecomeResponsibleForMigration(start);
        }
    });
}

void CloudBookmarksMigrationCoordinator::_tryToBecomeResponsibleForMigration(const StartPtr& start) {
    migrationLog().info("Attempting to become responsible for migration by pushing state to the server");
    if (!_hasValidDeviceIdentifier()) {
        migrationLog().error("Cannot become responsible for migration due to invalid device identifier.");
        return end(start, false);
    }
    _tryToBecomeResponsibleForMigrationWithRetryManager(start, std::make_shared<KRTSkyledgerOperationRetryManager>(migrationLog(), kMigrationClaimRetryTimeout));
}

void CloudBookmarksMigrationCoordinator::_tryToBecomeResponsibleForMigrationWithRetryManager(const StartPtr& start, std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager) {
    std::weak_ptr<CloudBookmarksMigrationCoordinator> weak = shared_from_this();
    writeRemoteMigrationState(start, 1, [weak, start, retryManager](Err error) {
        auto self = weak.lock();
        if (!self) {
            migrationLog().error(kPrimaryDeallocationMessage);
            return end(start, false);
        }
        self->_claimAttemptAnswered(start, retryManager, error);
    });
}

void CloudBookmarksMigrationCoordinator::_claimAttemptAnswered(const StartPtr& start, const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager,
                                                       const Err& error) {
    if (!error) return _becameResponsibleForMigration(start);
    const auto description = lumora_errors::privacyPreservingDescription(*error);
    if (lumora_errors::isUnrecoverableSkyledgerError(*error) || lumora_errors::isSkyledgerNonExistentRecordError(*error) ||
        lumora_errors::isSkyledgerBatchTooLargeError(*error)) {
        migrationLog().error("Failed to become responsible for migration due to unrecoverable error: {}", {outside::log::Pub(description)});
        return end(start, false);
    }
    if (migrationIsWriteConflict(*error)) {
        migrationLog().error("Failed to become responsible for migration due to Skyledger write error: {}", {outside::log::Pub(description)});
        return _handleFailureToBecomeResponsibleForMigrationDueToConflict(start);
    }
    if (lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) {
        migrationLog().error("Record zone unexpectedly deleted or missing; bailing out of primary migration");
        return end(start, false);
    }
    std::weak_ptr<CloudBookmarksMigrationCoordinator> weak = shared_from_this();
    const auto decision = retryManager->scheduleRetryIfNeededForError(*error, [weak, start, retryManager] {
        outside::dispatch::Queue::main()->async([weak, start, retryManager] {
            auto self = weak.lock();
            if (!self) {
                migrationLog().error(kPrimaryDeallocationMessage);
                return end(start, false);
            }
            self->_tryToBecomeResponsibleForMigrationWithRetryManager(start, retryManager);
        });
    });
    if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
    if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) migrationLog().error("Migration coordinator retry limit exceeded");
    end(start, false);
}

void CloudBookmarksMigrationCoordinator::_becameResponsibleForMigration(const StartPtr& start) {
    migrationLog().info("Pushed migration state successfully; assuming we are now responsible for migration");
    if (!isDataclassEnabled()) {
        migrationLog().notice("Bailing out from primary migration because Lumora sync is disabled");
        _transitionToMigrationState(0);
        return end(start, false);
    }
    const auto database = syncMigrationCoordinator_->databaseCoordinator();
    if (!database->lockForClient(kMigrationCoordinatorLockClient)) {
        // The record keeps naming this device; a later start resumes.
        migrationLog().error("Unable to lock backing store; bailing out from primary migration");
        return end(start, false);
    }
    // The lock is held until the start ends, whatever follows the run (retries included), and
    // given back then even when the coordinator went meanwhile.
    start->completion = [database, completion = std::move(start->completion)](bool success) {
        outside::dispatch::Queue::main()->async([database] { database->unlockForClient(kMigrationCoordinatorLockClient); });
        if (completion) completion(success);
    };
    _performMigrationAsPrimaryDevice(start, true);
}

void CloudBookmarksMigrationCoordinator::_handleFailureToBecomeResponsibleForMigrationDueToConflict(const StartPtr& start) {
    migrationLog().error("Failed to push migration state because some other device modified it first; aborting");
    const std::int64_t state = migrationState();
    if (state != 1 && state != 2) return end(start, false);
    // Before going idle the record is read again: the change may be this device's own, a record
    // batch of its run that was still in flight when its process ended, which carried the claim
    // and moved the record. Going idle would give the device a new identifier, and its own claim
    // would then hold every device of the account back for seven days (the restarted device
    // never resumes, as it should); a claim that still names this device is resumed instead.
    fetchRemoteMigrationInfo(start, kPrimaryDeallocationMessage, [this, start, state](std::optional<KRTCloudBookmarksRemoteMigrationInfo> info, Err error) {
        if (!error && info && info->migrationState == 1 && info->migratorDeviceIdentifier == deviceIdentifier()) {
            migrationLog().notice("The migration record still names this device; resuming its claim");
            return _scheduleMigrationRetryIfNeeded(start);
        }
        if (state == 1) return _handlePreemption(start);
        _resetToIdleAfterMigrationFailure(start);
    });
}

void CloudBookmarksMigrationCoordinator::_handlePreemption(const StartPtr& start) { _resetToIdleAfterMigrationFailure(start); }

void CloudBookmarksMigrationCoordinator::_resetToIdleAfterMigrationFailure(const StartPtr& start) {
    _transitionToMigrationState(0);
    _scheduleMigrationRetryIfNeeded(start);
}

void CloudBookmarksMigrationCoordinator::_tryToResumePendingRemoteMigrationFromMigrationInfo(const StartPtr& start, const KRTCloudBookmarksRemoteMigrationInfo& info) {
    const std::string me = deviceIdentifier();
    if (me.empty()) {
        migrationLog().error("Cannot resume pending remote migration due to invalid device identifier");
        return end(start, false);
    }
    const auto& migrator = info.migratorDeviceIdentifier;
    if (!migrator) {
        migrationLog().error("Received a migrationInfo with nil device identifier; will continue evaluating eligibility to steal right to migrate");
    } else if (*migrator == me) {
        migrationLog().info("Migration record indicates that we are the migrating device; attempting to resume migration");
        return _tryToBecomeResponsibleForMigration(start);
    }
    const auto& modified = info.serverModificationDate;
    if (!modified) {
        migrationLog().info("Not stealing right to migrate since no last modification date was stored in the migration record");
        return end(start, false);
    }
    if (*modified < now_().addingSeconds(-secondsBeforeStealingRightToMigrate())) {
        // The stale claimant loses no bookmark: its local database keeps them all, and once it
        // is back it finds its claim gone, starts over and uploads them as a secondary migrator.
        migrationLog().info("Deleting existing record zone in preparation for stealing right to migrate");
        return deleteZoneToSteal(start);
    }
    migrationLog().info("Not stealing right to migrate since migration state was updated recently by another device");
    refusalReason_ = "another device is migrating the bookmarks (its claim was last updated at " + modified->iso8601() +
                     "); the claim is taken over from " + modified->addingSeconds(secondsBeforeStealingRightToMigrate()).iso8601() +
                     " if that device does not go on";
    end(start, false);
}

void CloudBookmarksMigrationCoordinator::deleteZoneToSteal(const StartPtr& start) {
    bookmarkStore_->deleteBookmarksZoneInOperationGroup(start->group, [self = shared_from_this(), start](Err error) {
        outside::dispatch::Queue::main()->async([self, start, error] {
            if (error) {
                migrationLog().error("Something went wrong deleting the existing record zone; bailing out: {}",
                                     {outside::log::Pub(lumora_errors::privacyPreservingDescription(*error))});
                return end(start, false);
            }
            migrationLog().info("Stealing right to migrate due to migration timeout");
            self->_tryToBecomeResponsibleForMigration(start);
        });
    });
}

void CloudBookmarksMigrationCoordinator::_performMigrationAsPrimaryDevice(const StartPtr& start, bool primary) {
    migrationLog().notice(primary ? "Starting PRIMARY migration" : "Starting SECONDARY migration");
    // Every record batch of a primary run carries the claim, so that a run another device took
    // over fails at its next batch instead of writing beside that device's run.
    if (primary) bookmarkStore_->setIncludesMigrationRecordInSaveBatch(true);
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->reportSyncOperationDidBeginWithGroup(start->group);
    auto finished = [this, self = shared_from_this(), start, primary](Err error, CloudBookmarkSyncMigrationPostProcessing postProcessing) {
        if (primary) bookmarkStore_->setIncludesMigrationRecordInSaveBatch(false);
        if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->reportSyncOperationDidFinishWithResult(error ? 3 : 0, error, start->group);
        if (error) {
            migrationLog().error("Migration failed with error {}; resetting local and remote migration state",
                                 {outside::log::Pub(lumora_errors::privacyPreservingDescription(*error))});
        } else {
            migrationLog().notice("Migration succeeded");
        }
        const std::int64_t localTarget = error ? 0 : 3;
        auto proceed = [this, start, failed = error.has_value()] {
            if (failed) return _scheduleMigrationRetryIfNeeded(start);
            _determineCourseOfActionFromLocalState(start);
        };
        if (!primary) {
            _transitionToMigrationState(localTarget);
            postProcessing();
            return proceed();
        }
        const std::int64_t remoteTarget = error ? 0 : 2;
        // The answer holds the coordinator, so the run's post-processing runs however long the
        // write takes and whoever let go of the coordinator meanwhile.
        writeRemoteMigrationState(start, remoteTarget, [this, self, start, localTarget, remoteTarget, proceed, postProcessing](Err writeError) {
            if (writeError) {
                migrationLog().error("Unable to set remote migration state to {} due to error: {}; resetting local migration state, will attempt retry",
                                     {outside::log::Pub(remoteTarget), outside::log::Pub(lumora_errors::privacyPreservingDescription(*writeError))});
                _transitionToMigrationState(1);
                postProcessing();
                return _scheduleMigrationRetryIfNeeded(start);
            }
            _transitionToMigrationState(localTarget);
            postProcessing();
            proceed();
        });
    };
    syncMigrationCoordinator_->beginMigratingAsPrimaryMigrator(
        primary, start->group, [this, self = shared_from_this(), primary] { _transitionToMigrationState(primary ? 1 : 2); }, std::move(finished));
}

void CloudBookmarksMigrationCoordinator::_scheduleMigrationRetryIfNeeded(const StartPtr& start) {
    if (++numberOfRetryAttempts_ > _maximumNumberOfRetryAttempts) {
        migrationLog().error("Exceeded maximum migration retry limit");
        return end(start, false);
    }
    migrationLog().notice("Scheduling migration retry");
    std::weak_ptr<CloudBookmarksMigrationCoordinator> weak = shared_from_this();
    outside::dispatch::Queue::main()->after(_delayBetweenRetryAttempts, [weak, start] {
        if (auto self = weak.lock()) self->_determineCourseOfActionFromLocalState(start);
    });
}

void CloudBookmarksMigrationCoordinator::writeRemoteMigrationState(const StartPtr& start, std::int64_t state, std::function<void(Err)> completion) {
    // The store prepares the zone (creating it when missing) and writes over the version it
    // last read: a record another device changed meanwhile is refused, never merged. Each caller
    // says what a coordinator gone meanwhile means for its step.
    bookmarkStore_->setRemoteMigrationState(state, deviceIdentifier(), start->group, [completion](Err error) {
        outside::dispatch::Queue::main()->async([completion, error] { completion(error); });
    });
}

void CloudBookmarksMigrationCoordinator::resetToNonMigratedStateInOperationGroup(std::optional<QSOperationGroup> group,
                                                                 std::function<void(std::optional<outside::Error>)> completion) {
    syncMigrationCoordinator_->resetToNonMigratedState(std::move(group), std::move(completion));
}

std::string lumora_recordNameFromBookmarkDAVServerID(const std::string& serverID) {
    if (!serverID.starts_with("https://") && !serverID.starts_with("http://")) return {};
    std::string_view rest(serverID);
    rest.remove_prefix(rest.find("://") + 3);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto slash = rest.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string name(rest.substr(slash + 1));
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return {};
    }
    return name;
}

CloudBookmarkSyncMigrationHierarchyConverter::CloudBookmarkSyncMigrationHierarchyConverter(QNBookmarkDatabaseRef database,
                                                                                           KRTBookmarkDBAccess databaseAccessor)
    : database_(std::move(database)), databaseAccessor_(std::move(databaseAccessor)) {}

bool CloudBookmarkSyncMigrationHierarchyConverter::convertRecordsForMigration() const {
    const auto& database = database_;
    const auto& accessor = databaseAccessor_;
    auto& log = migrationLog();
    log.info("Prepare records for migration");
    std::deque<std::int64_t> queue;
    auto enqueueChildren = [&](std::int64_t folder) {
        for (const std::int64_t child : accessor.copyLocalIDsInFolderWithLocalID(folder, database).value_or(std::vector<std::int64_t>{})) queue.push_back(child);
    };
    enqueueChildren(BookmarksRootID);
    std::int64_t count = 0;
    // Each item's reads and writes are done with by the end of its own turn.
    while (!queue.empty()) {
        const std::int64_t localID = queue.front();
        queue.pop_front();
        const auto item = accessor.copyItemWithLocalID(localID, database);
        // An identifier whose item cannot be read (it went between its folder's read and its
        // turn) names nothing to convert: counting it would answer that something was converted.
        if (!item) continue;
        const bool isFolder = accessor.itemTypeWithItem(item) == 1;
        if (isFolder) enqueueChildren(localID);
        convertItem(item, isFolder);
        ++count;
    }
    log.notice("Number of records prepared for migration: {}", {outside::log::Pub(count)});
    // Not saved here: saved now, a run failing later (the migration coordinator then puts the
    // local state back to 0, "not migrated") would keep record names where a device of the older
    // sync holds that sync's identifiers and keys. The hierarchy check reports such a database
    // as broken, and a device that migrates again would also lose the change token its last good
    // download stored. The run saves the converted database with the rest when it succeeds and
    // drops it all when it fails, so the device stays wholly as it was; the next run converts the
    // same identifiers to the same record names.
    return count > 0;
}

void CloudBookmarkSyncMigrationHierarchyConverter::convertItem(const QNBookmarkItemRef& item, bool isFolder) const {
    auto& log = migrationLog();
    const auto& accessor = databaseAccessor_;
    accessor.setSyncKey(std::nullopt, item);
    accessor.setSyncData(std::nullopt, item);
    if (isFolder) {
        if (auto builtIn = lumora_recordNameForFolderType(accessor.folderTypeWithFolder(item))) {
            log.info("Convert built-in record with recordName {} for migration", {outside::log::Pub(*builtIn)});
            // An item later in the walk may still hold the built-in name (it is no built-in
            // folder, and its own conversion gives it a new name): the name cannot be two items',
            // so the folder would keep no record name and the run would upload it under none.
            // That item lets go of the name first; its conversion then names it afresh.
            if (auto holder = accessor.copyItemWithServerId(*builtIn, database_); holder && holder->localID != item->localID) {
                accessor.setServerId(std::nullopt, holder);
            }
            accessor.setServerId(*builtIn, item);
            return;
        }
    }
    auto serverID = accessor.copyServerIdWithItem(item);
    if (serverID && lumora_folderTypeForRecordName(*serverID) != 0) {
        log.error("Record of type {} has built-in record name {} despite not being a built-in folder, generating a new record name",
                  {outside::log::Pub(accessor.itemTypeWithItem(item)), outside::log::Pub(*serverID)});
        serverID.reset();
    }
    if (serverID && !serverID->empty()) {
        const std::string converted = lumora_recordNameFromBookmarkDAVServerID(*serverID);
        if (!converted.empty() && accessor.setServerId(converted, item)) {
            log.info("Convert Bookmark DAV record with recordName {} for migration", {outside::log::Pub(converted)});
            return;
        }
        // An identifier that does not convert is kept as the record name: another device
        // migrating the same item keeps it too, and both meet in one record.
        if (converted.empty()) {
            log.info("Already converted record with recordName {} for migration", {outside::log::Pub(*serverID)});
            return;
        }
        // A converted name another item already holds cannot be this item's too: two items under
        // one record name would be one record, and one of them would be lost. It gets a new name.
    }
    const std::string created = outside::UUID::random().uuidString();
    log.info("Convert new local record with created recordName {} for migration", {outside::log::Pub(created)});
    accessor.setServerId(created, item);
}
