/*
 * Lists profiles and named tab groups for entitled callers, and runs tab group syncs through the
 * manager. An attempt starts at once or through a network activity; both ways meet in run, which
 * moves to the main queue, and in perform, which calls the manager and sees to subscriptions and
 * migration after results 1 and 2. Blocks that cross a queue hold the object weakly, so it may go
 * away while they wait. Hooks in the environment may be unset and are tested before use, whereas
 * make fills in the queue and the migration record that later code uses unchecked.
 */
#include "LumoraBookmarksSync/CloudTabs/TabGroupSyncRuns.h"

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/IPC/Transaction.h"

using outside::Value;
using outside::dispatch::Queue;
using outside::ipc::Transaction;
using outside::log::Pub;

namespace {

const outside::log::Handle& tabGroupRunsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "TabGroups");
    return handle;
}

// The quick links' log, where a refused listing of profiles is noted.
const outside::log::Handle& quillaLinkLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "QuillaLink");
    return handle;
}

// A number above 6 becomes 0 before the cast, so 9 is logged under the name of trigger 0. The sync
// itself still gets the number as it came.
const char* triggerName(std::uint64_t trigger) {
    return descriptionForLumoraSyncTrigger(static_cast<LumoraSyncTrigger>(trigger <= 6 ? trigger : 0));
}

constexpr std::uint64_t kLocalChange = 0, kPush = 1, kIdentitiesChanged = 5;

}  // namespace

// The object must be owned by a shared_ptr, because its deferred blocks start from weak_from_this.
// The constructor is private, which rules out std::make_shared and leaves the plain new.
std::shared_ptr<TabGroupSyncRuns> TabGroupSyncRuns::make(Environment environment) {
    if (!environment.activityCheckInQueue) {
        environment.activityCheckInQueue = lumora_activityCheckInQueue();
    }
    // A record passed in is shared, not copied: entries its owner removes are gone here too, and
    // the next migration check starts afresh.
    if (!environment.managerMigrationAccountHashes) {
        environment.managerMigrationAccountHashes = std::make_shared<TabGroupMigrationAccountHashes>();
    }
    return std::shared_ptr<TabGroupSyncRuns>(new TabGroupSyncRuns(std::move(environment)));
}

// The kinds do not run in step with the triggers: 2 gives 203 but 3 gives 205. Triggers 0 and 6
// and unknown numbers share 201.
std::int64_t TabGroupSyncRuns::operationGroupKindForTrigger(std::uint64_t trigger) {
    switch (trigger) {
        case 1: return 202;
        case 2: return 203;
        case 3: return 205;
        case 4: return 206;
        case 5: return 207;
        default: return 201;
    }
}

QNCollectionConfiguration TabGroupSyncRuns::tabCollectionConfiguration() const {
    auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    configuration.setStoreOwner(environment_.tabCollectionStoreOwner);
    if (!environment_.tabCollectionPathOverride.empty()) configuration.setDatabasePathOverride(environment_.tabCollectionPathOverride);
    return configuration;
}

// MARK: Entities

void TabGroupSyncRuns::fetchProfileEntities(bool entitled, std::function<void(Value::Array)> reply) {
    if (!entitled) {
        // The quick-link log's refusal carries no text: the caller is told nothing of what it
        // may not see, and the error line alone marks the refused request.
        quillaLinkLog().error("");
        return reply({});
    }
    Queue::main()->async([weak = weak_from_this(), reply] {
        auto self = weak.lock();
        // A released object and a collection that cannot be had end alike, with an empty list, so
        // the caller still gets its answer.
        auto collection = self ? FoliosetTabCollection::initWithConfiguration(self->tabCollectionConfiguration()) : nullptr;
        if (!collection) return reply({});
        const auto profiles = collection->indexableProfiles();
        tabGroupRunsLog().info("Beginning to fetch {} profile entities for focus", {Pub(static_cast<std::int64_t>(profiles.size()))});
        // Profiles are offered only when there is a choice.
        if (profiles.size() == 1) return reply({});
        // Reached with two or more profiles, and also with none, where the loop adds nothing and
        // the reply is empty as well.
        Value::Array entities;
        for (const auto& profile : profiles) {
            tabGroupRunsLog().info("Mapping profile identifier {} to title {}", {Pub(profile.identifier), outside::log::Hashed(profile.displayTitle)});
            entities.emplace_back(Value::Dictionary{{KRTLumoraBookmarksSyncAgentProfileIdentifierKey, Value(profile.identifier)},
                                                    {KRTLumoraBookmarksSyncAgentProfileTitleKey, Value(profile.displayTitle)}});
        }
        reply(std::move(entities));
    });
}

// Differs from the profile listing in two ways: a refusal is not logged, and a single group is
// still listed.
void TabGroupSyncRuns::fetchTabGroupEntities(bool entitled, std::function<void(Value::Array)> reply) {
    if (!entitled) return reply({});
    Queue::main()->async([weak = weak_from_this(), reply] {
        auto self = weak.lock();
        auto collection = self ? FoliosetTabCollection::initWithConfiguration(self->tabCollectionConfiguration()) : nullptr;
        if (!collection) return reply({});
        const auto groups = collection->indexableNamedTabGroupsInDefaultProfile();
        tabGroupRunsLog().info("Beginning to fetch {} tab group entities for focus", {Pub(static_cast<std::int64_t>(groups.size()))});
        Value::Array entities;
        for (const auto& group : groups) {
            tabGroupRunsLog().info("Mapping tab group UUID {} to title {}", {Pub(group.uuid), outside::log::Hashed(group.displayTitle)});
            entities.emplace_back(Value::Dictionary{{KRTLumoraBookmarksSyncAgentTabGroupUUIDKey, Value(group.uuid)},
                                                    {KRTLumoraBookmarksSyncAgentTabGroupTitleKey, Value(group.displayTitle)}});
        }
        reply(std::move(entities));
    });
}

void TabGroupSyncRuns::triggerLumoraTabGroupSync(bool entitled) {
    if (!entitled) return;
    // userDidUpdateDatabase belongs on the main queue, and it drops the request unless
    // isSyncEnabled is set and returns true.
    Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->userDidUpdateDatabase();
    });
}

// MARK: Runs

void TabGroupSyncRuns::attemptTabGroupsSyncForTrigger(std::uint64_t trigger) {
    if (!environment_.manager) return;
    // The manager is asked for a push alone; other triggers run at once whatever it would answer.
    if (trigger == kPush && environment_.manager->shouldScheduleDiscretionarySync()) {
        tabGroupRunsLog().info("Scheduling a discretionary tab groups sync");
        return runUsingIPCActivity(kPush);
    }
    tabGroupRunsLog().info("Scheduling an immediate tab groups sync");
    auto transaction = Transaction::begin("LumoraSyncController immediate tab groups sync");
    // The closure owns the transaction, which therefore lasts until the completion is released.
    // Result 3 arrives as retry and leads to one more run under the same trigger; a second 3 stops
    // there, since the activity's run ignores the flag.
    run(trigger, [weak = weak_from_this(), trigger, transaction](bool retry) {
        auto self = weak.lock();
        if (!self || !retry) return;
        tabGroupRunsLog().info("Retry tab groups sync because running outside of IPC activity failed.");
        self->runUsingIPCActivity(trigger);
    });
}

void TabGroupSyncRuns::runUsingIPCActivity(std::uint64_t trigger) {
    if (!environment_.scheduler) return;
    auto transaction = Transaction::begin("LumoraSyncController network connectivity IPC activity check in transaction");
    std::weak_ptr<TabGroupSyncRuns> weak = weak_from_this();
    // A raw pointer goes into the queued block, so the scheduler must outlive that block even if
    // this object does not.
    auto* scheduler = environment_.scheduler;
    auto queue = environment_.activityCheckInQueue;
    queue->async([weak, scheduler, queue, trigger, transaction] {
        lumora_checkInIPCActivity(*scheduler, queue, kTabGroupSyncActivityIdentifier, lumora_networkActivityCriteria(std::chrono::seconds(0)), true,
                                  [weak, trigger](const std::shared_ptr<outside::ipc::Activity>&, IPCActivityCompletion completion) {
                                      // Begun before the activity is completed, so that a
                                      // transaction is already open when the activity ends. The
                                      // sync's outcome does not reach the activity, which is
                                      // completed before the run starts.
                                      auto runTransaction = Transaction::begin("LumoraSyncController perform tab groups sync transaction");
                                      completion(true, false);
                                      if (auto self = weak.lock()) self->run(trigger, [runTransaction](bool) {});
                                  });
        (void)transaction;
    });
}

void TabGroupSyncRuns::run(std::uint64_t trigger, std::function<void(bool retry)> completion) {
    // Queued even when the caller is on the main queue, so completion is not called before run
    // returns. If the object is gone by then, completion is not called at all.
    Queue::main()->async([weak = weak_from_this(), trigger, completion] {
        auto self = weak.lock();
        if (!self) return;
        tabGroupRunsLog().info("Will attempt tab group sync in response to trigger: {}", {Pub(triggerName(trigger))});
        // The hook is copied into the closure, so other clients can be told even if the object is
        // released during the sync.
        self->perform(trigger, [trigger, completion, tell = self->environment_.syncOtherClients](std::uint64_t result) {
            switch (result) {
                case 0:
                case 6:
                    // Other devices hear of a local change from the record server's own hint
                    // once the save commits, the other local clients through the launch agent.
                    if (trigger == kLocalChange) {
                        tabGroupRunsLog().info("Syncing other clients after a successful sync");
                        if (tell) tell();
                    }
                    return completion(false);
                // No retry for these. Results 1 and 2 get their follow-up in perform, after this
                // completion returns.
                case 1: case 2: case 4: case 5: return completion(false);
                case 3: return completion(true);
                default: return;  // results the manager does not give end nothing
            }
        });
    });
}

void TabGroupSyncRuns::perform(std::uint64_t trigger, std::function<void(std::uint64_t result)> completion) {
    // Needs a manager: unlike attemptTabGroupsSyncForTrigger, this does not test for null.
    auto& manager = *environment_.manager;
    // A local change goes to the manager even without a database file. Other triggers end with 6,
    // which run treats as success without telling other clients, as the trigger is not 0. The
    // error code overload keeps a failed file check from throwing; it counts as no file.
    if (trigger != kLocalChange) {
        std::error_code ec;
        if (!std::filesystem::exists(manager.databasePath(), ec)) {
            tabGroupRunsLog().info("Ignoring request to sync TabGroups for manager {} with trigger {} because the database does not exist yet",
                               {Pub(QNDesqStringFromCollectionStoreOwner(manager.storeOwner())), Pub(triggerName(trigger))});
            return completion(6);
        }
    }
    std::weak_ptr<TabGroupSyncRuns> weak = weak_from_this();
    // Everything but a push is passed as a local change, trigger 5 included.
    manager.beginSyncing(operationGroupKindForTrigger(trigger), trigger != kPush, [weak, completion](std::uint64_t result) {
        completion(result);
        if (result != 1 && result != 2) return;
        if (auto self = weak.lock()) self->afterResultNeedingSubscriptions();
    });
}

void TabGroupSyncRuns::afterResultNeedingSubscriptions() {
    if (environment_.registerTabGroupSubscriptions) environment_.registerTabGroupSubscriptions(5);
    auto hash = environment_.accountHash ? environment_.accountHash() : std::nullopt;
    const auto name = QNDesqStringFromCollectionStoreOwner(environment_.manager->storeOwner());
    auto& managerMigrationAccountHashes = *environment_.managerMigrationAccountHashes;
    // The same hash skips, another hash starts again and replaces the entry. Without an account
    // nothing matches, so each call gets through to the manager: hash A, A, B, none, none starts,
    // skips, starts, starts, starts.
    if (auto it = managerMigrationAccountHashes.find(name); it != managerMigrationAccountHashes.end() && it->second == hash && hash) {
        tabGroupRunsLog().info("Migration already initiated for manager {} on current account, skipping duplicate attempt", {Pub(name)});
        return;
    }
    tabGroupRunsLog().info("Starting migration for manager {} on account with hash {}", {Pub(name), Pub(hash ? "<present>" : "<none>")});
    // Recorded before the migration starts and whatever comes of it, so a failed migration is not
    // started again from here while the entry stands.
    if (hash) {
        managerMigrationAccountHashes.insert_or_assign(name, hash);
    } else {
        managerMigrationAccountHashes.erase(name);
    }
    environment_.manager->startMigrationIfNeeded();
}

// MARK: Manager delegate

void TabGroupSyncRuns::pcsIdentitiesDidChange() {
    // An unset isSyncEnabled counts as off, while the encryption and terms questions below answer
    // true when their hooks are unset.
    if (environment_.isSyncEnabled && environment_.isSyncEnabled()) attemptTabGroupsSyncForTrigger(kIdentitiesChanged);
}

void TabGroupSyncRuns::userDidUpdateDatabase() {
    if (environment_.isSyncEnabled && environment_.isSyncEnabled()) attemptTabGroupsSyncForTrigger(kLocalChange);
}

bool TabGroupSyncRuns::isDeviceToDeviceEncryptionEnabled() const {
    return !environment_.isDeviceToDeviceEncryptionEnabled || environment_.isDeviceToDeviceEncryptionEnabled();
}

bool TabGroupSyncRuns::areAccountTermsVerified() const { return !environment_.areAccountTermsVerified || environment_.areAccountTermsVerified(); }

void TabGroupSyncRuns::didFindChangesToRecordZonesWithIDs(const std::set<QSRecordZoneID>& zoneIDs) {
    std::string names;
    for (const auto& zone : zoneIDs) names += (names.empty() ? "" : ", ") + zone.description();
    lumora_cloudBookmarksLog().notice("CloudTabGroupSyncManager did find changes for zoneIDs: {}", {Pub(names)});
    // The log above names all the changed zones, but only the cloud tabs zone leads to an action;
    // tab group zones alone end here.
    if (!zoneIDs.contains(QSRecordZoneID("CloudTabs"))) return;
    lumora_cloudBookmarksLog().info("Attempting to sync Skyledger Tabs in response to CloudTabGroupSyncManager detecting changes in CloudTabs record zone");
    if (environment_.attemptCloudTabsSyncForPushNotification) environment_.attemptCloudTabsSyncForPushNotification();
}

void TabGroupSyncRuns::didReceiveUnsyncedVaultringError() {
    if (environment_.didReceiveUnsyncedVaultringError) environment_.didReceiveUnsyncedVaultringError();
}
