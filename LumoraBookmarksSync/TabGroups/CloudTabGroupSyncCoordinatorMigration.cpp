// Migrating a tab collection into the tab groups zone: the zone's migration state record says
// whether some device already did (then this one only marks itself migrated) or who may; the
// device that takes it on marks it pending under its name over the copy it read, deletes the main
// zone and claims the migration by writing "migrated", so of two devices only the first succeeds
// and the other waits and retries. Then a full sync run.
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"

using outside::dispatch::Queue;
using outside::log::Pub;

void CloudTabGroupSyncCoordinator::beginMigration(QSOperationGroup group, SyncCompletion completion) {
    _enqueueOperation(group, [weak = weak_from_this(), group, completion = std::move(completion)](std::function<void()> finished) mutable {
        auto self = weak.lock();
        if (!self) {
            completion(4, std::nullopt);
            return finished();
        }
        self->_beginMigrationWithOperationGroup(group, [completion = std::move(completion), finished](std::uint64_t result, Err error) {
            // Every path ends on the main queue, once.
            Queue::main()->async([completion, finished, result, error] {
                completion(result, error);
                finished();
            });
        });
    });
}

void CloudTabGroupSyncCoordinator::_beginMigrationWithOperationGroup(const QSOperationGroup& group, SyncCompletion completion) {
    numberOfMigrationRetryAttempts_ = 0;
    _migrateRetryingWhileTheZoneGoesMissingInOperationGroup(group, std::move(completion));
}

void CloudTabGroupSyncCoordinator::_migrateRetryingWhileTheZoneGoesMissingInOperationGroup(const QSOperationGroup& group, SyncCompletion completion) {
    // A fault mended: the main zone can go at any step of this device's migration when another
    // device deletes it to take the migration on at the same moment (while this device sets it up
    // again for its claim, or right after the claim); the migration then ends with the zone
    // missing and the local state reset, and since the runs start a migration only once per
    // account the device was left unsynced. It tries again after the delay (at most three times
    // in all, with the other retries) and reads the other device's claim.
    _determineCourseOfActionFromLocalStateInOperationGroup(group, [weak = weak_from_this(), group, completion](std::uint64_t result, Err error) {
        auto self = weak.lock();
        if (self && result == 2 && self->numberOfMigrationRetryAttempts_ < kMaximumMigrationRetryAttempts) {
            ++self->numberOfMigrationRetryAttempts_;
            self->_log().error("The record zone went missing while migrating; trying the migration again with {}", {Pub(group.name)});
            return Queue::main()->after(self->migrationRetryDelay_, [weak, group, completion] {
                if (auto again = weak.lock()) return again->_migrateRetryingWhileTheZoneGoesMissingInOperationGroup(group, completion);
                completion(4, std::nullopt);
            });
        }
        completion(result, std::move(error));
    });
}

void CloudTabGroupSyncCoordinator::_determineCourseOfActionFromLocalStateInOperationGroup(const QSOperationGroup& group, SyncCompletion completion) {
    auto& log = _log();
    log.notice("Determining course of action from local migration state with {}", {Pub(group.name)});
    auto collection = _createCollectionWithConfiguration(collectionConfiguration_);
    if (!collection) {
        log.error("Could not allocate collection to start migration with {}", {Pub(group.name)});
        return completion(4, std::nullopt);
    }
    accountPropertiesStore_ = _accountPropertiesStoreForCollection(collection);
    if (!accountPropertiesStore_->account()) {
        log.info("Discontinuing migration because user is not signed in with {}", {Pub(group.name)});
        return completion(4, std::nullopt);
    }
    if (!accountPropertiesStore_->isDataclassEnabled()) {
        log.info("Discontinuing migration because Lumora syncing is not enabled with {}", {Pub(group.name)});
        return completion(4, std::nullopt);
    }
    if (deviceIdentifier().empty()) {
        log.error("Discontinuing migration because device identifier is empty with {}", {Pub(group.name)});
        return completion(4, std::nullopt);
    }
    accountPropertiesStore_->updateAccountHashIfNeeded();
    _takeSyncStateToContainerIfNeededInCollection(*collection, group);
    switch (collection->localMigrationState()) {
        case 0:
        case 1:
        case 2:
            log.info("Will attempt secondary migration with {}", {Pub(group.name)});
            return _attemptLocalMigrationInCollection(collection, group, std::move(completion));
        case -1:
            log.error("Failed to read the local migration state with {}", {Pub(group.name)});
            return _scheduleMigrationRetryIfNeededInOperationGroup(group, std::move(completion));
        case 3:
            log.info("Not migrating because we've already migrated with {}", {Pub(group.name)});
            return completion(0, std::nullopt);
        default:
            return completion(4, std::nullopt);
    }
}

void CloudTabGroupSyncCoordinator::_attemptLocalMigrationInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                      SyncCompletion completion) {
    bookmarkStore_->setUpBookmarksRecordZoneCreatingIfNeeded(true, group, [weak = weak_from_this(), collection, group, completion](Err error) {
        Queue::main()->async([weak, collection, group, completion, error] {
            auto self = weak.lock();
            if (!self) return completion(4, std::nullopt);
            if (error) return self->_didFailToSyncWithError(*error, collection, group, completion);
            self->bookmarkStore_->fetchRemoteMigrationInfoInOperationGroup(
                group, [weak, collection, group, completion](std::optional<KRTCloudBookmarksRemoteMigrationInfo> info, Err fetchError) {
                    Queue::main()->async([weak, collection, group, completion, info, fetchError] {
                        auto self = weak.lock();
                        if (!self) return completion(4, std::nullopt);
                        auto& log = self->_log();
                        if (!self->accountPropertiesStore_->account() || !self->accountPropertiesStore_->isDataclassEnabled()) {
                            log.info("Discontinuing migration because Lumora syncing is not enabled with {}", {Pub(group.name)});
                            collection->setLocalMigrationState(0);
                            return completion(4, std::nullopt);
                        }
                        if (fetchError || !info) {
                            log.error("Received an error fetching remote migration state: {}; aborting migration.",
                                      {Pub(lumora_errors::privacyPreservingDescription(fetchError))});
                            collection->setLocalMigrationState(0);
                            return completion(4, std::nullopt);
                        }
                        switch (info->migrationState) {
                            case -1:
                            case 0:
                                log.notice("Remote migration state requires migration with {}", {Pub(group.name)});
                                return self->_tryToBecomeResponsibleForMigrationInCollection(collection, group, completion);
                            case 1:
                                log.notice("Remote migration pending; will device whether we are responsible for resuming migration or should preempt migrator with {}",
                                           {Pub(group.name)});
                                return self->_tryToResumePendingRemoteMigrationFromMigrationInfo(*info, collection, group, completion);
                            case 2:
                                log.notice("Perform local-only migration with {}", {Pub(group.name)});
                                return self->_runSyncSetUpWithCollection(collection, group, completion);
                            default:
                                return completion(4, std::nullopt);
                        }
                    });
                });
        });
    });
}

void CloudTabGroupSyncCoordinator::_tryToResumePendingRemoteMigrationFromMigrationInfo(const KRTCloudBookmarksRemoteMigrationInfo& info,
                                                                                       const CollectionRef& collection, const QSOperationGroup& group,
                                                                                       SyncCompletion completion) {
    auto& log = _log();
    if (!info.migratorDeviceIdentifier) {
        log.error("Received a migrationInfo with nil device identifier; will continue evaluating eligibility to steal right to migrate with {}",
                  {Pub(group.name)});
    } else if (*info.migratorDeviceIdentifier == deviceIdentifier()) {
        log.info("Migration record indicates that we are the migrating device; attempting to resume migration with {}", {Pub(group.name)});
        return _tryToBecomeResponsibleForMigrationInCollection(collection, group, std::move(completion));
    }
    if (!info.serverModificationDate) {
        log.info("Not stealing right to migrate since no last modification date was stored in the migration record with {}", {Pub(group.name)});
        return completion(4, std::nullopt);
    }
    const outside::Date now = migrationClock_ ? migrationClock_() : outside::Date::now();
    if (now.secondsSince(*info.serverModificationDate) > static_cast<double>(kMigrationTakeOverAge.count())) {
        return _tryToBecomeResponsibleForMigrationInCollection(collection, group, std::move(completion));
    }
    log.info("Not stealing right to migrate since migration state was updated recently by another device with {}", {Pub(group.name)});
    // A fault mended: the device taking the migration on marks it pending for the moment it
    // resets the zone, so a device starting at the same time reads that mark; ending with 4
    // (aborted) there left it unmigrated, since the runs start a migration only once per account.
    // It tries again after the delay (at most three times in all) and then reads the claim.
    _scheduleMigrationRetryIfNeededInOperationGroup(group, std::move(completion));
}

void CloudTabGroupSyncCoordinator::_tryToBecomeResponsibleForMigrationInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                   SyncCompletion completion) {
    _log().info("Deleting existing record zone in preparation for stealing right to migrate with {}", {Pub(group.name)});
    // A fault mended: deleting the zone before holding the claim let two devices that read the
    // record at the same moment both migrate. The later deletion took the earlier device's claim
    // and its sent tab groups off the server (its own claim then met no record and won too),
    // while that device counted them as synced until some later sync of its own. So the device
    // first marks the migration pending under its name, a write over the copy it read that fails
    // when another device wrote meanwhile (a lost race, as for the claim), and deletes the zone
    // only once it holds that mark.
    auto retry = std::make_shared<KRTSkyledgerOperationRetryManager>(_log());
    retry->setOperationGroup(group);
    retry->setTimeout(kMigrationClaimRetryTimeout);
    _tryToBecomeResponsibleForMigrationWithRetryManager(std::move(retry), collection, group, std::move(completion), 1);
}

void CloudTabGroupSyncCoordinator::_deleteMainZoneAndClaimMigrationInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                               SyncCompletion completion) {
    bookmarkStore_->deleteBookmarksZoneInOperationGroup(group, [weak = weak_from_this(), log = &_log(), collection, group, completion](Err error) {
        // A fault mended: a zone already gone (another device deleted it as it took the migration
        // on) is what the deletion was for, not a failure; ending with 3 there left this device
        // unmigrated, since the runs start a migration only once per account. The claim that
        // follows meets the other device's, if it came first, as a lost race.
        if (error && lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) error.reset();
        if (error) {
            log->error("Something went wrong deleting the existing record zone; bailing out: {} with {}",
                       {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
            return Queue::main()->async([completion, error] { completion(3, error); });
        }
        Queue::main()->async([weak, collection, group, completion] {
            auto self = weak.lock();
            if (!self) return completion(4, std::nullopt);
            self->_log().info("Stealing right to migrate due to migration timeout with {}", {Pub(group.name)});
            auto retry = std::make_shared<KRTSkyledgerOperationRetryManager>(self->_log());
            retry->setOperationGroup(group);
            retry->setTimeout(kMigrationClaimRetryTimeout);
            self->_tryToBecomeResponsibleForMigrationWithRetryManager(std::move(retry), collection, group, completion);
        });
    });
}

void CloudTabGroupSyncCoordinator::_tryToBecomeResponsibleForMigrationWithRetryManager(std::shared_ptr<KRTSkyledgerOperationRetryManager> retry,
                                                                                       const CollectionRef& collection, const QSOperationGroup& group,
                                                                                       SyncCompletion completion, std::int64_t state) {
    // The claim is a conditional write over the copy read, so only one device wins it.
    const outside::log::Handle* log = &_log();
    auto bailOut = [log, group, completion] {
        log->error("Bailing out from primary migration eligibility determination due to deallocation with {}", {Pub(group.name)});
        completion(4, std::nullopt);
    };
    bookmarkStore_->setRemoteMigrationState(state, deviceIdentifier(), group, [weak = weak_from_this(), retry, log, bailOut, collection, group, completion, state](Err error) {
        Queue::main()->async([weak, retry, log, bailOut, collection, group, completion, error, state] {
            auto self = weak.lock();
            if (!self) return bailOut();
            if (!error && state == 1) return self->_deleteMainZoneAndClaimMigrationInCollection(collection, group, completion);
            if (!error) return self->_runSyncSetUpWithCollection(collection, group, completion);
            const auto& e = *error;
            const auto description = lumora_errors::privacyPreservingDescription(error);
            if (lumora_errors::isUnrecoverableSkyledgerError(e) || lumora_errors::isSkyledgerNonExistentRecordError(e) ||
                lumora_errors::isSkyledgerBatchTooLargeError(e)) {
                log->error("Failed to become responsible for migration due to unrecoverable error: {} with {}", {Pub(description), Pub(group.name)});
                return completion(4, std::nullopt);
            }
            if (lumora_errors::isSkyledgerWriteConflictError(e) || lumora_errors::isAtomicWriteError(e) ||
                (lumora_errors::isSkyledgerPartialFailureError(e) && lumora_errors::onlySkyledgerPartialError(e) &&
                 lumora_errors::isSkyledgerWriteConflictError(*lumora_errors::onlySkyledgerPartialError(e)))) {
                log->error("Failed to become responsible for migration due to Skyledger write error: {} with {}", {Pub(description), Pub(group.name)});
                return self->_handleFailureToBecomeResponsibleForMigrationDueToConflictInCollection(collection, group, completion);
            }
            if (lumora_errors::isOrContainsSkyledgerMissingZoneError(e)) {
                log->error("Record zone unexpectedly deleted or missing; bailing out of primary migration with {}", {Pub(group.name)});
                // A fault mended: the zone goes missing here when another device deleted it as
                // it took the migration on at the same time; ending with 4 (aborted) left this
                // device unmigrated, since the runs start a migration only once per account. It
                // tries again after the delay, as after a lost claim, and reads that device's.
                return self->_scheduleMigrationRetryIfNeededInOperationGroup(group, completion);
            }
            // The store sends the claim once; transient failures are tried again from here.
            const auto decision = retry->scheduleRetryIfNeededForError(e, [weak, retry, bailOut, collection, group, completion, state] {
                Queue::main()->async([weak, retry, bailOut, collection, group, completion, state] {
                    auto again = weak.lock();
                    if (!again) return bailOut();
                    again->_tryToBecomeResponsibleForMigrationWithRetryManager(retry, collection, group, completion, state);
                });
            });
            if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
            if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
                log->error("Migration coordinator retry limit exceeded with {}", {Pub(group.name)});
            }
            completion(3, error);
        });
    });
}

void CloudTabGroupSyncCoordinator::_handleFailureToBecomeResponsibleForMigrationDueToConflictInCollection(const CollectionRef& collection,
                                                                                                         const QSOperationGroup& group,
                                                                                                         SyncCompletion completion) {
    _log().error("Failed to push migration state because some other device modified it first; aborting with {}", {Pub(group.name)});
    const std::int64_t state = collection->localMigrationState();
    if (state == 1 || state == 2) {
        collection->setLocalMigrationState(0);
        return _scheduleMigrationRetryIfNeededInOperationGroup(group, std::move(completion));
    }
    if (state == 0) {
        // A fault mended: ending a fresh device's lost claim with 4 (aborted) left it unmigrated,
        // and so unsynced, until the service started again, because the runs start a migration
        // only once per account. Another device won the claim: the next attempt reads its record
        // and migrates locally (at most three delayed attempts, as from a half-done migration).
        return _scheduleMigrationRetryIfNeededInOperationGroup(group, std::move(completion));
    }
    completion(4, std::nullopt);
}

void CloudTabGroupSyncCoordinator::_scheduleMigrationRetryIfNeededInOperationGroup(const QSOperationGroup& group, SyncCompletion completion) {
    if (++numberOfMigrationRetryAttempts_ > kMaximumMigrationRetryAttempts) {
        _log().error("Exceeded maximum migration retry limit with {}", {Pub(group.name)});
        return completion(4, std::nullopt);
    }
    Queue::main()->after(migrationRetryDelay_, [weak = weak_from_this(), group, completion = std::move(completion)] {
        if (auto self = weak.lock()) {
            self->_determineCourseOfActionFromLocalStateInOperationGroup(group, completion);
        } else {
            completion(4, std::nullopt);
        }
    });
}

void CloudTabGroupSyncCoordinator::_runSyncSetUpWithCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion) {
    if (collectionConfiguration_.collectionType() == 0) return completion(4, std::nullopt);
    collection->setLocalMigrationState(3);
    collection->deviceIdentifier();
    _runSyncingWithCollection(collection, group, std::move(completion));
}

namespace {
// Where the collection's sync state names the container it belongs to.
constexpr const char* kSyncedContainerIdentifierKey = "SyncedContainerIdentifier";
}  // namespace

void CloudTabGroupSyncCoordinator::_takeSyncStateToContainerIfNeededInCollection(FoliosetCollection& collection, const QSOperationGroup& group) {
    const auto& container = bookmarkStore_->container();
    if (!container) return;
    const std::string identifier = container->containerIdentifier();
    const auto synced = collection.syncStringForKey(kSyncedContainerIdentifierKey);
    if (synced == identifier) return;
    // Without a name, the state is another container's only when there is state at all: the
    // collection was migrated, or holds a database change token.
    if (synced || collection.localMigrationState() == 3 || collection.lastPrivateDatabaseServerChangeToken()) {
        _log().notice("Taking the tab groups synced with container {} to container {} with {}",
                      {Pub(synced.value_or("of the bookmarks")), Pub(identifier), Pub(group.name)});
        bookmarkStore_->clearCachedRecordZone();
        collection.setLocalMigrationState(0);
        collection.clearSyncDataAfterNimbraVaultringReset();
        _didRetrieveHashGenerators({});
        recordZoneNamesToMetadatas_.clear();
        recordIDsToRefresh_.reset();
        recordIDsToDelete_.reset();
    }
    collection.syncSetString(identifier, kSyncedContainerIdentifierKey);
}
