/*
 * Decides when bookmark syncs, extension syncs and migrations start, and what follows from their
 * results. The connection methods hop to the main queue, where isSyncing_ and isMigrating_ are
 * tested before bookmark work starts. An ordinary bookmark sync first waits in a scheduled
 * activity for the network, then runs through the coordinator; a result that calls for migration
 * leads to a fetch of the remote migration state, perhaps a migration, and another sync after it.
 * A forced sync goes to the coordinator directly. Callbacks hold the controller weakly, and system
 * transactions cover the gaps between queues.
 */
#include "LumoraBookmarksSync/SyncController/LumoraBookmarkSyncTriggers.h"

#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"
#include "Outside/IPC/Transaction.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Marrowin/SyncAgent/KRTLocalMigrationState.h"

using outside::Error;
using outside::Value;
using outside::dispatch::Queue;
using outside::ipc::Activity;
using outside::ipc::Transaction;
using outside::log::Pub;

namespace {

const outside::log::Handle& vimbleExtensionsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "VimbleExtensionsSync");
    return handle;
}

// Takes the place of the trigger's own kind while the coordinator is in its feature text migration
// (see groupForBookmarkSync). It equals the kind that trigger 6 maps to.
constexpr std::int64_t kFeatureTextMigrationGroupKind = 109;
// Equals the kind of trigger 0 in the table below, so a forced sync's group has the same kind as
// that of a local change.
constexpr std::int64_t kForcedSyncGroupKind = 102;

const char* bookmarkSyncTriggerName(std::uint64_t trigger) {
    // Values beyond the known triggers log as a local change.
    return descriptionForLumoraSyncTrigger(static_cast<LumoraSyncTrigger>(trigger <= 6 ? trigger : 0));
}

// Runs `work` on the main queue while a system transaction keeps the process from idling out.
void onMainInTransaction(std::function<void()> work, std::string transactionName = {}) {
    // Begun before the block is queued, so the wait for the main queue is covered as well. The
    // block's copy keeps the transaction until the block itself is released, after `work` has
    // returned.
    auto transaction = Transaction::begin(std::move(transactionName));
    Queue::main()->async([work = std::move(work), transaction] { work(); });
}

}  // namespace

const char* KRTStringFromCloudBookmarksSyncResult(std::uint64_t result) {
    switch (result) {
        case 0: return "Success";
        case 1: return "Migration Required";
        case 2: return "Zone Missing";
        case 3: return "Failed";
        case 4: return "Not Synced";
        case 5: return "Sync Data Reset";
        default: return "Unknown";
    }
}

const char* KRTStringFromCloudBookmarksLocalMigrationState(std::int64_t state) { return stringFromLocalMigrationState(state); }

// A table and not a sum, because the kinds skip 105: trigger 2 gives 104 and trigger 3 gives 106.
// Triggers above 6 fall back to the kind of trigger 0.
std::int64_t LumoraBookmarkSyncTriggers::bookmarkSyncGroupKindForTrigger(std::uint64_t trigger) {
    static constexpr std::int64_t kinds[] = {102, 103, 104, 106, 107, 108, 109};
    return trigger <= 6 ? kinds[trigger] : 102;
}

// Here the kinds are consecutive: trigger 2 gives 602, and an out-of-range trigger such as 9 gives
// 600.
std::int64_t LumoraBookmarkSyncTriggers::vimbleExtensionGroupKindForTrigger(std::uint64_t trigger) {
    return trigger <= 6 ? 600 + static_cast<std::int64_t>(trigger) : 600;
}

// startSyncWhenActivityRuns uses this for the migration state fetch that can follow a sync, so the
// fetch's urgency depends on what set the sync off.
LumoraBookmarkSyncTriggers::QualityOfService LumoraBookmarkSyncTriggers::remoteMigrationStateQualityOfServiceForTrigger(std::uint64_t trigger) {
    switch (trigger) {
        case 0: case 2: case 3: case 4: return QualityOfService::UserInitiated;
        case 1: case 5: case 6: return QualityOfService::Utility;
        default: return static_cast<QualityOfService>(0);
    }
}

// Read afresh at each migration request, so a change of the preference counts from the next
// request on. Without defaults the migration is not suppressed.
bool LumoraBookmarkSyncTriggers::isMigrationSuppressed() {
    auto defaults = standardDefaults();
    return defaults && defaults->boolForKey(KRTSuppressSkyledgerBookmarkMigrationForRotamatTestPreferenceKey);
}

// Asks the coordinator at the moment the group is made: kind 103 stays 103 normally and becomes
// 109 during the feature text migration. Make the group when the sync starts, not when it is
// requested, or the kind may be out of date.
QSOperationGroup LumoraBookmarkSyncTriggers::groupForBookmarkSync(std::int64_t kind) {
    return lumora_operationGroupWithKind(bookmarkSyncCoordinator()->isInFeatureTextMigration() ? kFeatureTextMigrationGroupKind : kind);
}

// MARK: Connection methods

void LumoraBookmarkSyncTriggers::userDidUpdateBookmarkDatabase() {
    onMainInTransaction([weak = weakBookmarkSyncTriggers()] {
        if (auto self = weak.lock()) self->userDidUpdateBookmarkDatabaseOnMain();
    });
}

// Differs from the ordinary update in its trigger alone; refusesToStartBecauseBusy still turns it
// away while a sync or a migration runs.
void LumoraBookmarkSyncTriggers::userDidUpdateBookmarkDatabaseDuringFeatureTextMigration() {
    onMainInTransaction([weak = weakBookmarkSyncTriggers()] {
        if (auto self = weak.lock()) self->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::UpdateMigration));
    });
}

void LumoraBookmarkSyncTriggers::forceBookmarkSync() {
    onMainInTransaction([weak = weakBookmarkSyncTriggers()] {
        if (auto self = weak.lock()) self->forceBookmarkSyncOnMain();
    });
}

// Extension syncs have no part in isSyncing_ and isMigrating_: this request goes ahead while
// bookmarks are syncing or migrating.
void LumoraBookmarkSyncTriggers::userDidUpdateVimbleExtensionsDatabase() {
    onMainInTransaction([weak = weakBookmarkSyncTriggers()] {
        if (auto self = weak.lock()) self->attemptVimbleExtensionSyncForTrigger(0);
    });
}

// There is no activity to tie the operation group to here, hence the null. The reply is called on
// the main queue.
void LumoraBookmarkSyncTriggers::fetchRemoteMigrationStateWithCompletionHandler(RemoteMigrationStateCompletion reply) {
    fetchRemoteMigrationStateWithIPCActivity(nullptr, QualityOfService::Utility, std::move(reply));
}

void LumoraBookmarkSyncTriggers::beginMigrationFromDAV() { beginMigrationFromDAVWithIPCActivity(nullptr); }

void LumoraBookmarkSyncTriggers::observeRemoteMigrationStateForSecondaryMigration() {
    onMainInTransaction([weak = weakBookmarkSyncTriggers()] {
        auto self = weak.lock();
        // The flag makes repeated calls register the activity once. It is set before the
        // registration is queued, and remoteMigrationStateObserverDidRun clears it when the
        // polling ends, after which a new call registers again.
        if (!self || self->periodicallyObservingRemoteMigrationState_) return;
        self->periodicallyObservingRemoteMigrationState_ = true;
        self->registerPeriodicRemoteMigrationStateObserver(true);
    });
}

// MARK: Bookmark syncs

void LumoraBookmarkSyncTriggers::userDidUpdateBookmarkDatabaseOnMain() {
    if (isMigrating_) {
        lumora_cloudBookmarksLog().info("Not triggering sync since migration is in progress");
        return;
    }
    attemptSyncAndFallBackToMigrationIfPossibleForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::UserDidUpdateDatabase));
}

// Call on the main queue, where the syncs and migrations set these flags when they start. It only
// reads them, so a caller has to set its own flag before it leaves the main queue, or a second
// request could pass as well.
bool LumoraBookmarkSyncTriggers::refusesToStartBecauseBusy() const {
    if (isMigrating_) {
        lumora_cloudBookmarksLog().info("Ignoring request to sync/migrate because migration is in progress");
        return true;
    }
    if (isSyncing_) {
        lumora_cloudBookmarksLog().info("Ignoring request to sync/migrate because sync is in progress");
        return true;
    }
    return false;
}

// Queues an activity with no delay that requires the network, so the sync starts as soon as the
// scheduler sees a connection. The sync itself begins in startSyncWhenActivityRuns, and the
// fallback to migration depends on that sync's result.
void LumoraBookmarkSyncTriggers::attemptSyncAndFallBackToMigrationIfPossibleForTrigger(std::uint64_t trigger) {
    if (refusesToStartBecauseBusy()) return;
    auto transaction = Transaction::begin("LumoraSyncController network connectivity IPC activity check in transaction");
    std::weak_ptr<LumoraBookmarkSyncTriggers> weak = weakBookmarkSyncTriggers();
    // Captured as a plain pointer, so the scheduler has to outlive the queued block and does not
    // depend on the weak pointer to the controller.
    auto* scheduler = &activityScheduler();
    auto queue = activityCheckInQueue();
    // A check-in can hold its queue for seconds while it waits for the handler, so it must not be
    // made on the main queue. The captured transaction lasts until the check-in is over.
    queue->async([weak, scheduler, queue, trigger, transaction] {
        lumora_checkInIPCActivity(*scheduler, queue, kBookmarkSyncActivityIdentifier, lumora_networkActivityCriteria(std::chrono::seconds(0)), true,
                                  [weak, trigger](const std::shared_ptr<Activity>&, IPCActivityCompletion completion) {
                                      // Begun before the completion ends the run, because the
                                      // run's own transaction ends with it. In the other order
                                      // nothing would hold the process until the main queue gets
                                      // to the sync.
                                      auto syncTransaction = Transaction::begin("LumoraSyncController perform bookmark sync transaction");
                                      // The activity only waited for the network: it is done once the sync starts.
                                      completion(true, false);
                                      Queue::main()->async([weak, trigger, syncTransaction] {
                                          if (auto self = weak.lock()) self->startSyncWhenActivityRuns(trigger);
                                          (void)syncTransaction;
                                      });
                                  });
        (void)transaction;
    });
}

void LumoraBookmarkSyncTriggers::startSyncWhenActivityRuns(std::uint64_t trigger) {
    lumora_cloudBookmarksLog().info("Will attempt sync/migration in response to trigger: {}", {Pub(bookmarkSyncTriggerName(trigger))});
    // Asked a second time because the wait for the network can be long: a forced sync or a
    // migration may have started since the request was accepted. The request is then dropped, not
    // queued again.
    if (refusesToStartBecauseBusy()) return;
    auto group = groupForBookmarkSync(bookmarkSyncGroupKindForTrigger(trigger));
    // Held until the sync's completion.
    auto transaction = Transaction::begin("LumoraSyncController perform bookmark sync transaction");
    std::weak_ptr<LumoraBookmarkSyncTriggers> weak = weakBookmarkSyncTriggers();
    performBookmarkSyncForTrigger(trigger, group, [weak, trigger, transaction](std::uint64_t result) {
        auto self = weak.lock();
        if (!self) return;
        const auto syncResult = static_cast<KRTCloudBookmarksSyncResult>(result);
        // Success and an ordinary failure end here. A device that is not migrated, a missing zone,
        // or a number above 6 goes on to the fetch.
        if (syncResult != KRTCloudBookmarksSyncResult::MigrationRequired && syncResult != KRTCloudBookmarksSyncResult::ZoneMissing && result <= 6) return;
        lumora_cloudBookmarksLog().notice("Fetching remote migration state since we tried syncing while not locally migrated");
        auto fetchTransaction = Transaction::begin("LumoraSyncController fetch remote migration state transaction");
        self->fetchRemoteMigrationStateWithIPCActivity(
            nullptr, remoteMigrationStateQualityOfServiceForTrigger(trigger),
            [weak, fetchTransaction](std::int64_t state, std::optional<std::string>, std::optional<Error>) {
                lumora_cloudBookmarksLog().notice("Fetched remote migration state: {}", {Pub(state)});
                auto me = weak.lock();
                if (!me) return;
                // Finished means that another device may have migrated already and this one can
                // follow; awaiting means that this device may be the first. Any other state starts
                // nothing here.
                if (state == static_cast<std::int64_t>(CloudBookmarkRemoteMigrationState::AwaitingMigration) ||
                    state == static_cast<std::int64_t>(CloudBookmarkRemoteMigrationState::Finished)) {
                    me->beginMigrationFromDAV();
                }
            });
    });
}

// The caller must have made sure that nothing is running, since isSyncing_ is set here without a
// test. `completion` is called after finishSync has cleared the flag, and not at all if the
// controller is gone by then.
void LumoraBookmarkSyncTriggers::performBookmarkSyncForTrigger(std::uint64_t trigger, const QSOperationGroup& group,
                                                               std::function<void(std::uint64_t result)> completion) {
    lumora_cloudBookmarksLog().notice("*** Starting Skyledger bookmark sync for trigger: {}", {Pub(bookmarkSyncTriggerName(trigger))});
    auto interval = bookmarkSyncInterval();
    // The timer stays off during the sync; afterSyncOrMigration schedules it again.
    if (auto problems = weakDetectedSyncProblems().lock()) problems->invalidateHierarchyCheckTimer();
    auto transaction = Transaction::begin();
    isSyncing_ = true;
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->reportSyncOperationDidBeginWithGroup(group);
    std::weak_ptr<LumoraBookmarkSyncTriggers> weak = weakBookmarkSyncTriggers();
    bookmarkSyncCoordinator()->beginSyncing(group, group, [weak, completion, transaction, interval, group](std::uint64_t result,
                                                                                                                std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->reportSyncOperationDidFinishWithResult(result, error, group);
        self->finishSync(result, error, *interval);
        if (completion) completion(result);
        self->afterSyncOrMigration();
        // Only a missing zone needs more. The caller's completion has run by now and may have
        // begun its own fetch that leads to a migration; if both routes ask for one, the
        // isMigrating_ test in beginMigrationFromDAVInOperationGroupInternal drops the later
        // request while the first is still running.
        if (result != static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::ZoneMissing)) return;
        self->registerBookmarksDatabaseSubscription(QualityOfService::Background);
        // An explicit report that the user deleted the zone is enough to migrate at once. Without
        // it the zone may simply not exist yet, so the remote state is polled until another device
        // is known to have finished.
        if (error && lumora_errors::isUserDeletedZoneError(*error)) {
            lumora_cloudBookmarksLog().notice("Attempting migration from DAV to Skyledger since we got back an explicit 'zone deleted' error");
            self->beginMigrationFromDAVWithIPCActivity(nullptr);
        } else {
            self->observeRemoteMigrationStateForSecondaryMigration();
        }
    });
}

// Shared, so that the sync's callback can keep the interval alive and end it after the starting
// method has returned.
std::shared_ptr<const SkyledgerBookmarksPerformanceInterval> LumoraBookmarkSyncTriggers::bookmarkSyncInterval() {
    return std::make_shared<const SkyledgerBookmarksPerformanceInterval>("Bookmark Sync", SkyledgerBookmarksPerformanceInterval::kBookmarkSyncTraceCode);
}

// Common end of ordinary and forced syncs. It clears isSyncing_ first, so that whatever the steps
// below set off no longer finds a sync in progress, and it closes the interval and sends the
// notification on failure as well as on success.
void LumoraBookmarkSyncTriggers::finishSync(std::uint64_t result, const std::optional<Error>& error, const SkyledgerBookmarksPerformanceInterval& interval) {
    isSyncing_ = false;
    if (error) {
        lumora_cloudBookmarksLog().error("*** Skyledger bookmark sync failed with result <{}>: {}",
                                {Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(lumora_errors::privacyPreservingDescription(error))});
        // The record server refuses the bookmarks zone too until the device takes on the
        // account's new identities; the bookmarks sync again once it has.
        if (lumora_errors::isOrContainsSkyledgerErrorOfCodes(*error, {static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate)}, false)) {
            didReceiveUnsyncedVaultringSkyledgerError();
        }
    } else {
        lumora_cloudBookmarksLog().notice("*** Skyledger bookmark sync finished with result: {}", {Pub(KRTStringFromCloudBookmarksSyncResult(result))});
    }
    interval.end();
    sendNotificationForSyncResult(result);
}

// Counterpart of the invalidateHierarchyCheckTimer calls made before a sync or migration: without
// it the timer would stay off. Call it once the work's flag has been cleared.
void LumoraBookmarkSyncTriggers::afterSyncOrMigration() {
    auto problems = weakDetectedSyncProblems().lock();
    if (!problems) return;
    problems->sendDetectedBugNotificationIfNeeded();
    problems->performHiearchyCheck();
    problems->scheduleHierarchyCheckTimer();
}

// Sent for each result, failures included, so a listener has to read the number: 0 is a success, 3
// a failure. The number is the raw result, not the text that the logs show.
void LumoraBookmarkSyncTriggers::sendNotificationForSyncResult(std::uint64_t result) {
    lumora_cloudBookmarksLog().info("Sending notification of Bookmarks sync result: {}", {Pub(static_cast<std::int64_t>(result))});
    postSyncAgentNotification(KRTLumoraBookmarksSyncAgentDidUpdateBookmarksNotificationName,
                              {{KRTLumoraBookmarksSyncAgentSyncResultKey, Value(static_cast<std::int64_t>(result))}});
}

// Does not wait in an activity for the network: the coordinator is asked at once, and without a
// connection the outcome is whatever it reports. A request made during a sync or migration is
// dropped.
void LumoraBookmarkSyncTriggers::forceBookmarkSyncOnMain() {
    if (isMigrating_) {
        lumora_cloudBookmarksLog().notice("Not starting sync since migration is in progress");
        return;
    }
    if (isSyncing_) {
        lumora_cloudBookmarksLog().notice("Not starting sync since syncing is already in progress");
        return;
    }
    lumora_cloudBookmarksLog().notice("*** Starting Skyledger bookmark forced sync");
    // A forced sync is bracketed like any other: its end mark closes the start mark begun here.
    auto interval = bookmarkSyncInterval();
    if (auto problems = weakDetectedSyncProblems().lock()) problems->invalidateHierarchyCheckTimer();
    auto transaction = Transaction::begin();
    isSyncing_ = true;
    auto group = groupForBookmarkSync(kForcedSyncGroupKind);
    std::weak_ptr<LumoraBookmarkSyncTriggers> weak = weakBookmarkSyncTriggers();
    bookmarkSyncCoordinator()->beginSyncing(group, group, [weak, group, transaction, interval](std::uint64_t result, std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        self->finishSync(result, error, *interval);
        self->afterSyncOrMigration();
        const auto syncResult = static_cast<KRTCloudBookmarksSyncResult>(result);
        // For example, a first result of "Migration Required" goes on to the migration below; once
        // that succeeds, forceBookmarkSync runs the forced sync again, and a result of success
        // then ends the chain here.
        if (syncResult != KRTCloudBookmarksSyncResult::MigrationRequired && syncResult != KRTCloudBookmarksSyncResult::ZoneMissing) return;
        lumora_cloudBookmarksLog().notice("*** Starting Skyledger bookmark forced migration");
        // finishSync has already cleared isSyncing_, so the two flags pass from one to the other.
        // The migration is started here directly and not through
        // beginMigrationFromDAVInOperationGroupInternal, so the suppression preference is not
        // consulted on this path.
        self->isMigrating_ = true;
        self->bookmarkSyncCoordinator()->startCoordinatingMigration(group, [weak](bool success) {
            auto me = weak.lock();
            if (!me) return;
            // Has to be cleared before the new forced sync is requested, because
            // forceBookmarkSyncOnMain refuses to start while it is set. A failed migration clears
            // it too, so later requests are not blocked.
            me->isMigrating_ = false;
            if (!success) {
                lumora_cloudBookmarksLog().notice("*** Skyledger bookmark migration did fail");
                return;
            }
            lumora_cloudBookmarksLog().notice("*** Skyledger bookmark migration did finish successfully");
            me->forceBookmarkSync();
        });
    });
}

// MARK: Generated extension syncs

bool LumoraBookmarkSyncTriggers::isVimbleExtensionSyncEnabled() {
    // The feature switch comes first and cannot be overridden by the preference. After it, sync is
    // on unless the preference says otherwise: a missing value, or one that is neither a flag nor
    // a number, counts as on, while false and the number 0 turn it off.
    if (!isVimbleExtensionsFeatureEnabled()) return false;
    auto defaults = browserDefaults();
    if (!defaults) return true;
    auto value = defaults->objectForKey(KRTCloudExtensionSyncEnabledKey);
    if (!value) return true;
    if (auto flag = value->asBool()) return *flag;
    if (auto number = value->asInt64()) return *number != 0;
    return true;
}

void LumoraBookmarkSyncTriggers::attemptVimbleExtensionSyncForTrigger(std::uint64_t trigger) {
    auto coordinator = vimbleExtensionSyncEngine();
    if (!isVimbleExtensionSyncEnabled() || !coordinator) {
        vimbleExtensionsLog().notice("Vimble Extensions sync disabled for trigger: {}", {Pub(bookmarkSyncTriggerName(trigger))});
        return;
    }
    auto group = lumora_operationGroupWithKind(vimbleExtensionGroupKindForTrigger(trigger));
    vimbleExtensionsLog().notice("Starting Vimble Extensions sync with {}", {Pub(group.name)});
    // The coordinator answers on its own queue; nothing here touches the controller's fields.
    coordinator->synchronizeVimbleExtensions(
        group, [group, weak = weakBookmarkSyncTriggers()](std::optional<Error> error) {
            // May be empty: the result is still logged then, and only the notification or the
            // handling of the identities error is left out.
            auto self = weak.lock();
            if (!error) {
                vimbleExtensionsLog().notice("Vimble Extensions sync finished successfully with {}", {Pub(group.name)});
                if (self) self->postSyncAgentNotification(KRTLumoraBookmarksSyncAgentVimbleExtensionsDidUpdateRemotelyNotificationName, {});
                return;
            }
            // The same error that finishSync looks for in bookmark syncs, handed to the same
            // method, so either kind of sync can report that the identities are out of date.
            if (lumora_errors::isOrContainsSkyledgerErrorOfCodes(*error, {static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate)}, false)) {
                vimbleExtensionsLog().error("Vimble Extensions sync failed because PCS Identities need update with error: {}, {}",
                                            {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                if (self) self->didReceiveUnsyncedVaultringSkyledgerError();
                return;
            }
            vimbleExtensionsLog().error("Vimble Extensions sync failed with error: {}, {}", {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
        });
}

// MARK: Migration

void LumoraBookmarkSyncTriggers::fetchRemoteMigrationStateWithIPCActivity(const std::shared_ptr<Activity>& activity, QualityOfService qualityOfService,
                                                                          RemoteMigrationStateCompletion completion) {
    lumora_cloudBookmarksLog().info("Fetching remote migration state");
    // The hop makes the sync setting and the coordinator be read on the main queue, whichever
    // queue the caller is on. `activity` may be null; it is carried along for the operation group.
    onMainInTransaction([weak = weakBookmarkSyncTriggers(), activity, qualityOfService, completion] {
        auto self = weak.lock();
        if (!self) return;
        // The caller still gets an answer when sync is off, with an error beside the state, and
        // the coordinator is not asked.
        if (!self->isSyncEnabled()) {
            lumora_cloudBookmarksLog().info("Simulating fetch of 'Unknown' migration state because Lumora sync is disabled");
            completion(static_cast<std::int64_t>(CloudBookmarkRemoteMigrationState::Unknown), std::nullopt,
                       Error(KRTCloudBookmarksErrorDomain, 0));
            return;
        }
        auto group = lumora_operationGroupWithKind(100, qualityOfService, activity);
        auto transaction = Transaction::begin();
        self->bookmarkSyncCoordinator()->fetchRemoteMigrationInfo(
            group, [completion, transaction](std::optional<CloudBookmarkRemoteMigrationInfo> info, std::optional<Error> error) {
                // The callers' completions read and write the controller's main-queue flags, so
                // the answer is brought back there first. The state and error are captured by
                // value, because the callback's parameters are gone by the time the block runs.
                Queue::main()->async([completion, transaction, info, error] {
                    if (error) {
                        lumora_cloudBookmarksLog().error("Failed to fetch remote migration state: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
                    } else {
                        lumora_cloudBookmarksLog().info("Fetched remote migration state: {}", {Pub(info ? info->migrationState : 0)});
                    }
                    // No information reads as awaiting migration: the callers then try to migrate.
                    completion(info ? info->migrationState : 0, info ? info->migratorDeviceIdentifier : std::nullopt, error);
                });
            });
    });
}

// May be called from any queue: it touches no flags itself and leaves the tests to the main-queue
// block. The migration therefore has not started when this returns.
void LumoraBookmarkSyncTriggers::beginMigrationFromDAVWithIPCActivity(const std::shared_ptr<Activity>& activity) {
    auto transaction = Transaction::begin();
    auto group = lumora_operationGroupWithKind(101, QualityOfService::Utility, activity);
    Queue::main()->async([weak = weakBookmarkSyncTriggers(), group, transaction] {
        if (auto self = weak.lock()) self->beginMigrationFromDAVInOperationGroupInternal(group);
    });
}

void LumoraBookmarkSyncTriggers::beginMigrationFromDAVInOperationGroupInternal(const QSOperationGroup& group) {
    if (isMigrationSuppressed()) {
        lumora_cloudBookmarksLog().notice("Asked to migrate, but bailing because migration is suppressed by the rotamat");
        return;
    }
    // Tested and set within one main-queue block, with no wait between. If two requests are queued
    // one after the other, the first sets the flag and the second returns here.
    if (isMigrating_) {
        lumora_cloudBookmarksLog().notice("Bailing out from migration since migration was already in progress");
        return;
    }
    if (auto problems = weakDetectedSyncProblems().lock()) problems->invalidateHierarchyCheckTimer();
    isMigrating_ = true;
    auto transaction = Transaction::begin();
    std::weak_ptr<LumoraBookmarkSyncTriggers> weak = weakBookmarkSyncTriggers();
    // Mutable so that the callback can let go of its transaction at the start; the sync requested
    // below begins its own.
    migrateFromDAVInOperationGroup(group, [weak, transaction](bool success) mutable {
        transaction.reset();
        auto self = weak.lock();
        if (!self) return;
        // Must be false by the time the update requested on the next line runs, or
        // userDidUpdateBookmarkDatabaseOnMain would take the migration for unfinished and drop
        // that sync.
        self->isMigrating_ = false;
        self->userDidUpdateBookmarkDatabase();
        // A failed migration still syncs (which then sees the device unmigrated) but keeps the subscription as it is.
        if (success) self->registerBookmarksDatabaseSubscription(QualityOfService::Utility);
        self->afterSyncOrMigration();
    });
}

// Wraps the coordinator's migration in a measured interval and passes its success on unchanged.
// The flags, the timer and the follow-up sync are left to the caller.
void LumoraBookmarkSyncTriggers::migrateFromDAVInOperationGroup(const QSOperationGroup& group, std::function<void(bool)> completion) {
    lumora_cloudBookmarksLog().notice("*** Migration to Skyledger started");
    auto interval = std::make_shared<const SkyledgerBookmarksPerformanceInterval>("Bookmark Migration",
                                                                                  SkyledgerBookmarksPerformanceInterval::kBookmarkMigrationTraceCode);
    bookmarkSyncCoordinator()->startCoordinatingMigration(group, [completion, interval](bool success) {
        lumora_cloudBookmarksLog().notice("*** Migration to Skyledger finished with status: {}", {Pub(success ? 1 : 0)});
        interval->end();
        completion(success);
    });
}

// MARK: Remote migration state observer

void LumoraBookmarkSyncTriggers::registerPeriodicRemoteMigrationStateObserver(bool registerIfNeeded) {
    // The activity starts without delay and then repeats at the observer's interval until a run
    // completes with "not kept". With `registerIfNeeded` false, it is only taken up if an earlier
    // process registered it.
    auto criteria = lumora_networkActivityCriteria(std::chrono::seconds(0), "maintenance");
    criteria.repeating = true;
    criteria.interval = kRemoteMigrationStateObserverInterval;
    criteria.gracePeriod = std::chrono::seconds(1);
    auto transaction = Transaction::begin();
    std::weak_ptr<LumoraBookmarkSyncTriggers> weak = weakBookmarkSyncTriggers();
    auto* scheduler = &activityScheduler();
    auto queue = activityCheckInQueue();
    queue->async([weak, scheduler, queue, criteria, registerIfNeeded, transaction] {
        lumora_checkInIPCActivity(*scheduler, queue, kRemoteMigrationStateObserverActivityIdentifier, criteria, registerIfNeeded,
                                  [weak](const std::shared_ptr<Activity>& activity, IPCActivityCompletion completion) {
                                      lumora_cloudBookmarksLog().info("Checking remote migration state for a chance to migrate as a secondary device");
                                      // The completion travels with the block, so the run stays
                                      // open until the remote state has been fetched and judged on
                                      // the main queue.
                                      Queue::main()->async([weak, activity, completion] {
                                          if (auto self = weak.lock()) {
                                              self->remoteMigrationStateObserverDidRun(activity, completion);
                                          } else {
                                              // Deferred and kept registered: with no controller
                                              // to do the check, the run is put off and not
                                              // counted as done.
                                              completion(false, true);
                                          }
                                      });
                                  });
        (void)transaction;
    });
}

void LumoraBookmarkSyncTriggers::remoteMigrationStateObserverDidRun(const std::shared_ptr<Activity>& activity,
                                                                    std::function<void(bool finished, bool keepRegistered)> completion) {
    // The activity may have been registered by an earlier process, in which case the flag is still
    // false here. Setting it keeps observeRemoteMigrationStateForSecondaryMigration from
    // registering a second time while the polling goes on.
    periodicallyObservingRemoteMigrationState_ = true;
    std::weak_ptr<LumoraBookmarkSyncTriggers> weak = weakBookmarkSyncTriggers();
    fetchRemoteMigrationStateWithIPCActivity(
        activity, QualityOfService::Utility,
        [weak, activity, completion](std::int64_t state, std::optional<std::string> migrator, std::optional<Error>) {
            auto self = weak.lock();
            if (!self) {
                completion(false, true);
                return;
            }
            // States -1, 0 and 1 keep the polling going: this run is done, and the next comes
            // after the interval. A fetch that fails without information arrives as 0 and so is
            // tried again too.
            if (state >= -1 && state <= 1) {
                lumora_cloudBookmarksLog().info("No device has migrated yet; continuing to periodically check the remote migration state");
                completion(true, true);
                return;
            }
            if (state == static_cast<std::int64_t>(CloudBookmarkRemoteMigrationState::Finished)) {
                lumora_cloudBookmarksLog().info("Remote migration state is set to finished; determining if secondary device migration can proceed");
                // Without a migrator identifier the device does not count as the primary, so a
                // finished state with no identifier still leads to the secondary migration.
                const bool wasPrimary = migrator && *migrator == self->bookmarkSyncCoordinator()->cloudBookmarkDeviceIdentifier();
                if (self->isMigrating_) {
                    lumora_cloudBookmarksLog().info("Not proceeding with migration because there is already an ongoing migration");
                } else if (wasPrimary) {
                    lumora_cloudBookmarksLog().info("Not proceeding with migration because this device was the primary migrator");
                } else {
                    lumora_cloudBookmarksLog().info("Attempting to migrate as secondary device");
                    // Only queues the migration, which starts in a later main-queue block. The
                    // activity's run is completed below before that and does not wait for the
                    // outcome; the migration holds its own transaction.
                    self->beginMigrationFromDAVWithIPCActivity(activity);
                }
            } else {
                lumora_cloudBookmarksLog().error("Unsupported remote migration state returned; stopping the periodic remote migration check");
            }
            // Reached for each state outside -1 to 1, whether or not a migration was requested:
            // the polling ends and the activity is unregistered. Clearing the flag lets a later
            // sync that finds the zone missing start the polling anew.
            self->periodicallyObservingRemoteMigrationState_ = false;
            completion(true, false);
        });
}
