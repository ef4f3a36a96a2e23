/*
 * Syncs browser customization and per-site settings with a cloud record zone, and keeps a change
 * token, an account hash and the delegate in step with what the server returns. A sync runs on the
 * main queue: check the account hash, check that syncing is enabled, create the zone, fetch
 * changes since the stored token, then call the waiting handlers. Saves take a separate path
 * through saveWithMerge, where a merge handler settles conflicts with the server's copy, and a
 * failed save also ends a sync that is running. Store callbacks hop back to the main queue through
 * onMain before they touch the sync flags, so those flags need no lock; the lazily opened per-site
 * store is also read from the store's queue and has a mutex.
 */
#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"

#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"
#include "LumoraBookmarksSync/Support/AccountHasher.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecordArchive.h"

using lumora_errors::isOrContainsSkyledgerMissingZoneError;
using lumora_errors::isSkyledgerNonExistentRecordError;
using lumora_errors::privacyPreservingDescription;
using outside::Error;
using outside::log::Pub;

namespace {

// With no usable token under this key, the next fetch starts from nothing and counts as an initial
// sync down.
constexpr const char* kServerTokenKey = "customizationSyncServerToken";
constexpr const char* kAccountHashKey = "settingsSyncAccountDSIDHash";
// Read only while the key above holds no data, and never written here; a match found here is
// stored under the key above.
constexpr const char* kOlderAccountHashKey = "settingsSyncAccountHash";

// A missing field, a field that is not a string and an empty string all count as not set.
bool hasNonEmptyString(const QSRecord::Fields& fields, const char* key) {
    auto it = fields.find(key);
    return it != fields.end() && it->second.asString() && !it->second.asString()->empty();
}

// Mirrors absence as well as values: if the source has no such key, the key is erased from the
// target. A merge that starts from the server's record therefore also carries over the removal of
// a field, instead of leaving the server's old value in place.
void copyField(const QSRecord::Fields& from, QSRecord::Fields& to, const char* key) {
    if (auto it = from.find(key); it != from.end()) {
        to.insert_or_assign(key, it->second);
    } else {
        to.erase(key);
    }
}

}  // namespace

// The cast passes on the bare number, so the values of CloudSettingSyncResult have to agree with
// the ones StringFromCloudSyncResult names.
const char* descriptionForCloudSettingSyncResult(CloudSettingSyncResult result) {
    return StringFromCloudSyncResult(static_cast<std::uint64_t>(result));
}

// Fills in only the defaults store. The notification poster gets its fallback in the constructor,
// and the per-site store is opened on first use.
std::shared_ptr<CloudSettingSyncCoordinator> CloudSettingSyncCoordinator::initWithSettingStore(std::shared_ptr<CloudSettingStore> settingStore,
                                                                                              std::shared_ptr<LumoraAccountStore> accountStore) {
    Environment environment;
    environment.browserDefaults = lumora_browserDefaults();
    return make(std::move(settingStore), std::move(accountStore), std::move(environment));
}

// Returns null if either store or the defaults are missing, so the other methods use these three
// without checking them. The result has to be owned by a shared_ptr because onMain and the store
// callbacks rely on weak_from_this.
std::shared_ptr<CloudSettingSyncCoordinator> CloudSettingSyncCoordinator::make(std::shared_ptr<CloudSettingStore> settingStore,
                                                                              std::shared_ptr<LumoraAccountStore> accountStore, Environment environment) {
    if (!settingStore || !accountStore || !environment.browserDefaults) return nullptr;
    return std::shared_ptr<CloudSettingSyncCoordinator>(
        new CloudSettingSyncCoordinator(std::move(settingStore), std::move(accountStore), std::move(environment)));
}

CloudSettingSyncCoordinator::CloudSettingSyncCoordinator(std::shared_ptr<CloudSettingStore> settingStore,
                                                         std::shared_ptr<LumoraAccountStore> accountStore, Environment environment)
    : settingStore_(std::move(settingStore)), accountStore_(std::move(accountStore)), environment_(std::move(environment)) {
    if (!environment_.postSystemNotification) {
        environment_.postSystemNotification = [](const std::string& name) { outside::ipc::SystemNotificationCenter::shared().post(name); };
    }
    // May be null here; perSitePreferencesStore() then opens the default database when it is first
    // asked.
    perSitePreferencesStore_ = environment_.perSitePreferencesStore;
}

// Queues the work even when the caller is already on the main queue, so nothing has changed yet
// when this returns. The weak pointer keeps queued work from prolonging the coordinator's life: if
// the coordinator is gone by the time the block runs, the work is dropped without a sign to the
// caller.
void CloudSettingSyncCoordinator::onMain(std::function<void(CloudSettingSyncCoordinator&)> work) {
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

// Takes effect when the main queue gets to it. Only a weak reference is kept, so each use has to
// cope with a delegate that is gone.
void CloudSettingSyncCoordinator::setDelegate(std::weak_ptr<CloudSettingSyncCoordinatorDelegate> delegate) {
    onMain([delegate = std::move(delegate)](CloudSettingSyncCoordinator& self) { self.delegate_ = delegate; });
}

// Only marks the cached answer as stale; the account is read again the next time
// isDataclassEnabled runs. A sync already under way meets the new answer at its next check in
// continueSyncingAfterSyncingDown.
void CloudSettingSyncCoordinator::userAccountChanged() {
    KRTOSLogCloudSettings().notice("User account changed for Nimbra Settings");
    onMain([](CloudSettingSyncCoordinator& self) { self.needsDataclassEnabledCheck_ = true; });
}

// The comparison itself waits for the next beginSyncing that finds no sync running, since a
// request made during a sync returns before the hash is looked at.
void CloudSettingSyncCoordinator::setNeedsAccountHashCheck() {
    KRTOSLogCloudSettings().notice("Needs account hash check");
    onMain([](CloudSettingSyncCoordinator& self) { self.needsAccountHashCheck_ = true; });
}

// Reads the account once per mark and answers from dataclassEnabled_ after that. Being signed out
// is cached as false too, so a later sign-in is noticed only after userAccountChanged raises the
// mark again.
bool CloudSettingSyncCoordinator::isDataclassEnabled(const QSOperationGroup& group) {
    if (needsDataclassEnabledCheck_) {
        needsDataclassEnabledCheck_ = false;
        auto account = accountStore_->lumora_primaryZanticAccount();
        if (!account) {
            KRTOSLogCloudSettings().notice("Nimbra Settings syncing not available because user is not signed in with {}", {Pub(lumora_logDescription(group))});
            dataclassEnabled_ = false;
        } else {
            dataclassEnabled_ = account->isBookmarksDataclassEnabled;
            if (!dataclassEnabled_) {
                KRTOSLogCloudSettings().notice("Nimbra Settings syncing not available because Lumora's dataclass isn't enabled with {}", {Pub(lumora_logDescription(group))});
            }
        }
    }
    return dataclassEnabled_;
}

// Returns true only when the local sync data has to be treated as another account's, which makes
// beginSyncing clear it. The current key is consulted first and the older key only if that one is
// empty. On each path the mark is lowered, and afterwards the stored hash belongs to the present
// account or is gone if nobody is signed in.
bool CloudSettingSyncCoordinator::updateAccountHashIfNeeded(const QSOperationGroup& group) {
    if (!needsAccountHashCheck_) return false;
    KRTOSLogCloudSettings().notice("Checking account hash with {}", {Pub(lumora_logDescription(group))});
    auto account = accountStore_->lumora_primaryZanticAccount();
    // Empty when nobody is signed in, and also when the account has no hash.
    const auto current = account ? account->accountHash : std::nullopt;
    auto& defaults = *environment_.browserDefaults;
    auto store = [&] {
        if (current) {
            defaults.setObject(outside::Value(*current), kAccountHashKey);
        } else {
            defaults.removeObject(kAccountHashKey);
        }
        needsAccountHashCheck_ = false;
    };
    using Comparison = AccountHasher::Comparison;
    // With no current hash, whatever is stored counts as Different. Signing out after a hash was
    // stored therefore removes that hash and returns true, so the sync data is cleared.
    auto compared = [&](const outside::Data& stored) { return current ? AccountHasher::compare(stored, *current) : Comparison::Different; };
    // A hash made with a secret that is gone (or by the older bare-digest scheme) says nothing
    // about the account: the sync data and the cloud tab consent stay, and the current hash
    // takes its place.
    auto madeWithAnotherKey = [&] {
        KRTOSLogCloudSettings().notice("The stored account hash was made with another key; keeping the sync data and storing the account hash with {}",
                                {Pub(lumora_logDescription(group))});
        store();
        return false;
    };
    if (auto stored = defaults.dataForKey(kAccountHashKey)) {
        const auto comparison = compared(*stored);
        if (comparison == Comparison::Same) {
            KRTOSLogCloudSettings().info("Account hash matches with {}", {Pub(lumora_logDescription(group))});
            needsAccountHashCheck_ = false;
            return false;
        }
        if (comparison == Comparison::CannotTell) return madeWithAnotherKey();
        KRTOSLogCloudSettings().debug("Storing account hash with {}", {Pub(lumora_logDescription(group))});
        // The new hash is written before the caller clears anything, so the next sync finds a
        // match and goes ahead instead of resetting again.
        store();
        return true;
    }
    auto older = defaults.dataForKey(kOlderAccountHashKey);
    // Stays true when neither key holds a hash: with no proof that the sync data belongs to this
    // account, a first check counts as a change and leads to a reset.
    bool differs = true;
    // The order matters for an older hash. The regular comparison comes first, then plain equality
    // with the account's deprecated hash, which can still prove the same account when the regular
    // comparison does not. Only after both have failed is CannotTell considered, and what remains
    // is a different account.
    if (older && compared(*older) == Comparison::Same) {
        KRTOSLogCloudSettings().notice("Account hash matches. Storing account hash in new location with {}", {Pub(lumora_logDescription(group))});
        differs = false;
    } else if (older && account && older == account->deprecatedUsernameAccountHash) {
        KRTOSLogCloudSettings().notice("Migrating deprecated account hash with {}", {Pub(lumora_logDescription(group))});
        differs = false;
    } else if (older && compared(*older) == Comparison::CannotTell) {
        return madeWithAnotherKey();
    } else {
        KRTOSLogCloudSettings().notice("Storing new account hash with {}", {Pub(lumora_logDescription(group))});
    }
    store();
    return differs;
}

// Makes the next fetch ignore the stored token and ask for everything, with records going to the
// delegate's store call instead of being received as single updates.
void CloudSettingSyncCoordinator::beginInitialSyncUpInOperationGroup(QSOperationGroup group, Completion completion) {
    onMain([group = std::move(group), completion = std::move(completion)](CloudSettingSyncCoordinator& self) mutable {
        // Set in the same main queue block that begins the sync, so no other main queue work can
        // come between the flag and the fetch that reads it.
        self.isPerformingInitialSyncUp_ = true;
        self.beginSyncing(std::move(group), {std::move(completion)});
    });
}

void CloudSettingSyncCoordinator::beginSyncingInOperationGroup(QSOperationGroup group, Completion completion) {
    onMain([group = std::move(group), completion = std::move(completion)](CloudSettingSyncCoordinator& self) mutable {
        self.beginSyncing(std::move(group), {std::move(completion)});
    });
}

// Has to run on the main queue. Handlers of a request that stops at the account or enabled check
// are called right here; otherwise they wait in syncingCompletionHandlers_ until
// cleanUpAndCallCompletionHandlers.
void CloudSettingSyncCoordinator::beginSyncing(QSOperationGroup group, std::vector<Completion> completions) {
    // Every start is logged: a request, an upload of everything and the retry that a request
    // made during a sync leads to.
    KRTOSLogCloudSettings().notice("Sync coordinator will begin syncing with {}", {Pub(lumora_logDescription(group))});
    if (isSynchronizing_) {
        KRTOSLogCloudSettings().notice("Already synchronizing; ignoring request to sync with {}", {Pub(lumora_logDescription(group))});
        // One flag stands for any number of requests. If three arrive during a sync, their
        // handlers are all parked and one further sync serves them together.
        didReceiveSyncRequestWhileSyncing_ = true;
        for (auto& c : completions) syncingCompletionHandlers_.push_back(std::move(c));
        return;
    }
    // Comes before the enabled check so that another account's data is cleared even when syncing
    // is off or nobody is signed in. No sync follows by itself: the handlers get ResetSyncData,
    // and a new request is needed to fetch anything.
    if (updateAccountHashIfNeeded(group)) {
        KRTOSLogCloudSettings().notice("Discontinuing sync because account hash differed with {}", {Pub(lumora_logDescription(group))});
        clearPerSiteSettingsSyncData(group);
        environment_.browserDefaults->removeObject(KRTCloudTabsOnStartPageConsentPreferenceKey);
        // Posted after the consent is removed, so a listener that reads the preference in response
        // no longer finds the old consent.
        environment_.postSystemNotification(KRTLumoraBookmarksSyncAgentCloudTabsConsentWasUpdatedNotificationName);
        for (auto& c : completions) c(CloudSettingSyncResult::ResetSyncData, std::nullopt);
        return;
    }
    if (!isDataclassEnabled(group)) {
        KRTOSLogCloudSettings().notice("Discontinuing sync because Lumora sync is disabled or the user is not signed in with {}", {Pub(lumora_logDescription(group))});
        for (auto& c : completions) c(CloudSettingSyncResult::Aborted, std::nullopt);
        return;
    }
    KRTOSLogCloudSettings().notice("Beginning synchronization with {}", {Pub(lumora_logDescription(group))});
    // Raised before the zone request goes out, so that a request arriving while the store works is
    // parked instead of starting a second sync. From here on, each way out has to pass through
    // cleanUpAndCallCompletionHandlers, which lowers it.
    isSynchronizing_ = true;
    // Overwrites nothing: handlers are parked only during a sync, and the list is emptied when
    // that sync ends.
    syncingCompletionHandlers_ = std::move(completions);
    settingStore_->createCloudSettingsRecordZoneInOperationGroup(group, [weak = weak_from_this(), group](std::optional<QSRecordZone>, Err error) {
        auto self = weak.lock();
        if (!self) return;
        self->onMain([group, error](CloudSettingSyncCoordinator& me) {
            if (error) {
                KRTOSLogCloudSettings().error("Failed to set up Settings Record Zone with error: {} with {}",
                            {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                me.didFailToSync(*error, group);
                return;
            }
            // The zone is ready but nothing has been fetched, so false sends this first pass on to
            // performSyncDown.
            me.continueSyncingAfterSyncingDown(false, group);
        });
    });
}

// Entered twice in a sync that runs through: with false after the zone is made, which starts the
// fetch, and with true after the fetch, which ends the sync. The enabled check is repeated each
// time because the account can change while a request is out. If syncing was switched off
// meanwhile, the sync ends without an error and its handlers get Success.
void CloudSettingSyncCoordinator::continueSyncingAfterSyncingDown(bool didSyncDown, const QSOperationGroup& group) {
    if (!isDataclassEnabled(group) || !KRTFeatureAvailability::isCustomizationSyncEnabled()) {
        KRTOSLogCloudSettings().notice("Stopping fetch of settings with {}", {Pub(lumora_logDescription(group))});
        cleanUpAndCallCompletionHandlers(std::nullopt, group);
        return;
    }
    if (!didSyncDown) {
        KRTOSLogCloudSettings().info("Have not performed a sync down yet; doing so now with {}", {Pub(lumora_logDescription(group))});
        performSyncDown(group);
        return;
    }
    cleanUpAndCallCompletionHandlers(std::nullopt, group);
}

// The completion arrives on the main queue, so it may go straight on to the next step. It is
// called once for the whole fetch, after any retries for a missing zone or an expired token.
void CloudSettingSyncCoordinator::performSyncDown(QSOperationGroup group) {
    continueFetchingSettings(group, [weak = weak_from_this(), group](Err error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            KRTOSLogCloudSettings().error("Error received while syncing down: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
            self->didFailToSync(*error, group);
            return;
        }
        KRTOSLogCloudSettings().info("Sync coordinator finished sync down with {}", {Pub(lumora_logDescription(group))});
        self->continueSyncingAfterSyncingDown(true, group);
    });
}

// A value that is missing, not data, empty or undecodable gives no token. The caller treats these
// alike and fetches everything, so a damaged token costs a full fetch but does not fail the sync.
std::optional<QSServerChangeToken> CloudSettingSyncCoordinator::readServerChangeToken(const QSOperationGroup& group) {
    auto stored = environment_.browserDefaults->objectForKey(kServerTokenKey);
    if (!stored) return std::nullopt;
    const auto* bytes = stored->asData();
    if (!bytes || bytes->empty()) {
        KRTOSLogCloudSettings().error("Failed to decode customization sync server change token: {} with {}", {Pub("not token data"), Pub(lumora_logDescription(group))});
        return std::nullopt;
    }
    // Earlier versions kept the server's bytes as they came: such a token is still read.
    auto token = SkyledgerZoneRemoteStore::serverChangeTokenFromStoredData(*bytes);
    if (!token) {
        KRTOSLogCloudSettings().error("Failed to decode customization sync server change token: {} with {}",
                               {Pub(privacyPreservingDescription(token.error())), Pub(lumora_logDescription(group))});
        return std::nullopt;
    }
    return std::move(*token);
}

// Keeps the token in memory and its archived form in the defaults. Fetches read only the stored
// form, so what is written or removed here decides where the next one starts.
void CloudSettingSyncCoordinator::saveServerChangeToken(const std::optional<QSServerChangeToken>& token, const QSOperationGroup& group) {
    serverChangeToken_ = token;
    // An empty token is no place in the zone's history (the server gives one only with nothing).
    if (!token || token->opaque.empty()) {
        environment_.browserDefaults->removeObject(kServerTokenKey);
        return;
    }
    auto archive = SkyledgerZoneRemoteStore::serverChangeTokenArchive(*token);
    if (!archive) {
        KRTOSLogCloudSettings().error("Failed to serialize customization sync server change token: {} with {}",
                               {Pub(privacyPreservingDescription(archive.error())), Pub(lumora_logDescription(group))});
        // Drops the earlier token as well, so that the stored value does not lag behind the one in
        // memory. The next fetch then starts from the beginning.
        environment_.browserDefaults->removeObject(kServerTokenKey);
        return;
    }
    environment_.browserDefaults->setObject(outside::Value(std::move(*archive)), kServerTokenKey);
}

// A fetch that reads its token after this has run on the main queue finds none and becomes an
// initial sync down. One already out is not stopped and stores its own new token when it succeeds.
void CloudSettingSyncCoordinator::clearServerChangeToken() {
    KRTOSLogCloudSettings().notice("Clearing cached CloudSettings server change token");
    onMain([](CloudSettingSyncCoordinator& self) {
        self.environment_.browserDefaults->removeObject(kServerTokenKey);
        self.serverChangeToken_.reset();
    });
}

// Fetches changes and reports once through completion, calling itself again after recreating a
// missing zone or dropping an expired token. There are three modes. With a stored token, only
// changes are asked for and each record is received as an update. Without one, everything is
// fetched and stored, then the delegate performs its initial sync down. In an initial sync up with
// a stored token, everything is fetched and stored, but that last step is left out.
void CloudSettingSyncCoordinator::continueFetchingSettings(QSOperationGroup group, std::function<void(Err)> completion) {
    auto token = readServerChangeToken(group);
    if (!token) shouldPerformInitialSyncDown_ = true;
    // Has to follow the check above: dropping the token first would make an initial sync up look
    // like a device that has never synced, and would set off the initial sync down too.
    if (isPerformingInitialSyncUp_) token.reset();
    auto weak = weak_from_this();
    settingStore_->fetchCloudSettingsRecordChangesSinceServerChangeToken(
        token, group,
        [weak](const QSRecord& record) {
            if (auto self = weak.lock()) {
                self->onMain([record](CloudSettingSyncCoordinator& me) {
                    auto delegate = me.delegate();
                    if (!delegate) return;
                    // The flags are read when this block runs, not when the record arrives. The
                    // completion block lowers them, so records have to be reported before the
                    // completion for the whole batch to be treated in one way.
                    if (me.isPerformingInitialSyncUp_ || me.shouldPerformInitialSyncDown_) {
                        delegate->storeRemoteCloudSettingsUpdateWithRecord(me, record);
                    } else {
                        delegate->didReceiveRemoteCloudSettingsUpdateWithRecord(me, record);
                    }
                });
            }
        },
        [weak](const QSRecordID& id) {
            if (auto self = weak.lock()) {
                self->onMain([id](CloudSettingSyncCoordinator& me) {
                    // Deletions go to the delegate straight away in each mode; they are not held
                    // back for the initial sync down.
                    if (auto delegate = me.delegate()) delegate->didDeleteRemoteRecordWithID(me, id);
                });
            }
        },
        [weak, group, completion](std::optional<QSServerChangeToken> newToken, std::optional<outside::Data>, Err error) {
            auto self = weak.lock();
            if (!self) return;
            self->onMain([group, completion, newToken, error](CloudSettingSyncCoordinator& me) {
                me.isPerformingInitialSyncUp_ = false;
                if (!error) {
                    KRTOSLogCloudSettings().debug("Finished fetching changes from Skyledger with {}", {Pub(lumora_logDescription(group))});
                    if (me.shouldPerformInitialSyncDown_) {
                        KRTOSLogCloudSettings().notice("Performing initial Duskfield sync down of Lumora's settings with {}", {Pub(lumora_logDescription(group))});
                        if (auto delegate = me.delegate()) delegate->performInitialSyncDownInOperationGroup(me, group);
                        // Lowered only after a successful fetch. If the fetch fails, the flag
                        // stays up, and the next one that succeeds still ends with the delegate's
                        // initial sync down.
                        me.shouldPerformInitialSyncDown_ = false;
                    }
                    // Saved after the records have been handed to the delegate. If the process
                    // ends before this point, the next fetch starts again from the earlier stored
                    // token, not from a place whose changes were never delivered.
                    me.saveServerChangeToken(newToken, group);
                    completion(std::nullopt);
                    return;
                }
                KRTOSLogCloudSettings().error("Failed to fetch changes with error: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                if (isOrContainsSkyledgerMissingZoneError(*error)) {
                    KRTOSLogCloudSettings().notice("Attempting to create CloudSettings zone before retrying fetch with {}", {Pub(lumora_logDescription(group))});
                    // The store still holds the zone it made before; without forgetting it, the
                    // creation would answer at once and the fetch would fail the same way forever.
                    me.settingStore_->clearCachedCloudSettingsRecordZone();
                    me.settingStore_->createCloudSettingsRecordZoneInOperationGroup(
                        group, [weak = me.weak_from_this(), group, completion](std::optional<QSRecordZone>, Err creationError) {
                            auto again = weak.lock();
                            if (!again) return;
                            again->onMain([group, completion, creationError](CloudSettingSyncCoordinator& c) {
                                if (!creationError) {
                                    KRTOSLogCloudSettings().notice("Fetching changes from Skyledger again after creating CloudSettings zone with {}",
                                                 {Pub(lumora_logDescription(group))});
                                    // Passes on the same completion, so the waiting sync sees only
                                    // the outcome of the repeated fetch and not the error that led
                                    // to it.
                                    c.continueFetchingSettings(group, completion);
                                    return;
                                }
                                KRTOSLogCloudSettings().error("Failed to create CloudSettings zone when fetching changes with error: {} with {}",
                                            {Pub(privacyPreservingDescription(*creationError)), Pub(lumora_logDescription(group))});
                                c.clearCachedZoneIfNecessaryForError(*creationError);
                                completion(creationError);
                            });
                        });
                    return;
                }
                if (QSErrorIs(*error, QSErrorCode::ChangeTokenExpired)) {
                    KRTOSLogCloudSettings().notice("Change token is expired; trying a full sync down with {}", {Pub(lumora_logDescription(group))});
                    // Without this the retry would read the same expired token and be refused
                    // again. With the token gone, the retry finds none and raises
                    // shouldPerformInitialSyncDown_, so it becomes a full sync down.
                    me.saveServerChangeToken(std::nullopt, group);
                    me.continueFetchingSettings(group, completion);
                    return;
                }
                if (QSErrorIs(*error, QSErrorCode::IdentitiesNeedUpdate)) {
                    KRTOSLogCloudSettings().notice("Received unsynced Vaultring error. Observing notification to start fetching Lumora settings when PCS "
                                 "identities change with {}",
                                 {Pub(lumora_logDescription(group))});
                    // Telling the delegate does not settle the error: it still goes to completion
                    // below, and this sync fails.
                    if (auto delegate = me.delegate()) delegate->cloudSettingSyncCoordinatorDidReceiveUnsyncedVaultringError(me);
                }
                me.clearCachedZoneIfNecessaryForError(*error);
                completion(error);
            });
        });
}

// Forgets the zone only if the server says it is missing. After other errors, such as a lost
// connection, the zone the store remembers is still good and need not be made again.
void CloudSettingSyncCoordinator::clearCachedZoneIfNecessaryForError(const Error& error) {
    if (isOrContainsSkyledgerMissingZoneError(error)) settingStore_->clearCachedCloudSettingsRecordZone();
}

void CloudSettingSyncCoordinator::didFailToSync(const Error& error, const QSOperationGroup& group) {
    KRTOSLogCloudSettings().error("Sync coordinator failed to sync settings with error: {} with {}", {Pub(privacyPreservingDescription(error)), Pub(lumora_logDescription(group))});
    cleanUpAndCallCompletionHandlers(error, group);
}

// Ends a sync in success or failure, and is also reached by a failed save when no sync is running;
// the handler list is then empty and the call does little more than log. An error that is or
// contains a missing zone gives MissingZone, other errors give Error, and no error gives Success.
void CloudSettingSyncCoordinator::cleanUpAndCallCompletionHandlers(Err error, const QSOperationGroup& group) {
    isSynchronizing_ = false;
    const auto result = !error ? CloudSettingSyncResult::Success
                        : isOrContainsSkyledgerMissingZoneError(*error) ? CloudSettingSyncResult::MissingZone
                                                                        : CloudSettingSyncResult::Error;
    // Taken out before a retry can begin, because beginSyncing assigns the member list anew. The
    // clear leaves the moved-from vector in a known empty state.
    auto completions = std::move(syncingCompletionHandlers_);
    syncingCompletionHandlers_.clear();
    if (didReceiveSyncRequestWhileSyncing_) {
        didReceiveSyncRequestWhileSyncing_ = false;
        // Only a successful sync is followed by the parked request. After a failure the handlers
        // of both the first and the parked requests get that error, so a lasting fault cannot keep
        // the coordinator syncing in a loop.
        if (!error) {
            KRTOSLogCloudSettings().info("Retrying sync after receiving synchronization request during synchronization with {}", {Pub(lumora_logDescription(group))});
            // Works only because isSynchronizing_ was lowered above; otherwise the request would
            // be parked again. The handlers of the sync that just ended go along, so they hear the
            // result of the repeated sync and are called once.
            beginSyncing(group, std::move(completions));
            return;
        }
        KRTOSLogCloudSettings().notice("Not retrying sync after receiving synchronization request during sync since previous sync failed with {}",
                     {Pub(lumora_logDescription(group))});
    } else {
        KRTOSLogCloudSettings().info("Syncing done, calling completion handler with {}", {Pub(lumora_logDescription(group))});
    }
    // Called in a later turn of the main queue, when the state has settled, so a handler that asks
    // for another sync finds the coordinator idle. The block owns the handlers and needs no
    // coordinator to call them.
    outside::dispatch::Queue::main()->async([completions = std::move(completions), result, error] {
        for (const auto& c : completions) c(result, error);
    });
}

// Shared path of the three save methods. The merge handler runs on the store's queue and must not
// touch main queue state directly, while the completion runs on the main queue. failureMessage is
// kept as a bare pointer until the save returns, so it has to be a string literal; its two
// placeholders take the error and then the group. If the coordinator is gone by then, the
// completion is not called.
void CloudSettingSyncCoordinator::saveWithMerge(std::vector<QSRecord> records, QSOperationGroup group, CloudSettingStore::MergeHandler merge,
                                                const char* failureMessage,
                                                std::function<void(std::vector<QSRecord>, Err)> completion) {
    // A zone the server no longer has is made again and the records saved into it: without
    // that, the change the browser asked to save would be dropped and only a later change of
    // the same setting would reach the other devices.
    settingStore_->saveCloudSettingsRecords(
        std::move(records), /*createZoneIfMissing=*/true, group, std::nullopt, std::move(merge),
        [weak = weak_from_this(), group, failureMessage, completion](std::vector<QSRecord> saved, std::vector<QSRecordID>, Err error) {
            auto self = weak.lock();
            if (!self) return;
            self->onMain([group, failureMessage, completion, saved = std::move(saved), error](CloudSettingSyncCoordinator& me) {
                if (error) {
                    KRTOSLogCloudSettings().error(failureMessage, {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                    // A failed save, also one made outside a sync, goes through the failure step:
                    // it ends the sync that is running, if any, with its error.
                    me.didFailToSync(*error, group);
                }
                completion(saved, error);
            });
        });
}

void CloudSettingSyncCoordinator::saveImageRecord(QSRecord record, QSOperationGroup group, std::function<void()> successCompletionHandler) {
    KRTOSLogCloudSettings().notice("Saving Lumora's background image for the current device to Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Starts from the server's record and puts only the image data and its appearance flag on top,
    // so other fields the server holds survive. The two come from different places: data is a
    // plain field, isLightAppearance an encrypted one. Without a server record there is nothing to
    // build on and no merged record is given.
    auto merge = [](const QSRecord& local, const std::optional<QSRecord>& server, const Error&) -> std::optional<QSRecord> {
        if (!server) return std::nullopt;
        QSRecord out = *server;
        copyField(local.values(), out.values(), "data");
        copyField(local.encryptedValues(), out.encryptedValues(), "isLightAppearance");
        return out;
    };
    saveWithMerge({std::move(record)}, std::move(group), merge, "Did fail to save the background image with error: {} with {}",
                  [successCompletionHandler](std::vector<QSRecord>, Err error) {
                      // The caller hears only of success; a failure shows up in the log and in the
                      // handlers of a sync that was running.
                      if (!error && successCompletionHandler) successCompletionHandler();
                  });
}

void CloudSettingSyncCoordinator::saveRecords(std::vector<QSRecord> records, QSOperationGroup group,
                                              std::function<void()> successCompletionHandler) {
    KRTOSLogCloudSettings().notice("Saving setting for the current device to Skyledger with {}", {Pub(lumora_logDescription(group))});
    // The local value wins whatever the server holds, as no generations are compared here.
    // Per-site records are the ones merged by generation, in mergePerSiteRecord.
    auto merge = [](const QSRecord& local, const std::optional<QSRecord>& server, const Error&) -> std::optional<QSRecord> {
        if (!server) return std::nullopt;
        QSRecord out = *server;
        copyField(local.encryptedValues(), out.encryptedValues(), KRTCloudSettingValue);
        return out;
    };
    saveWithMerge(std::move(records), std::move(group), merge, "Did fail to save record with error: {} with {}",
                  [successCompletionHandler](std::vector<QSRecord>, Err error) {
                      if (!error && successCompletionHandler) successCompletionHandler();
                  });
}

// Returns the record to save in place of the rejected one, or nothing if the server's state
// stands. With local generation 5 and server generation 3, the order is Descending and the local
// fields are laid over the server's record. With 3 against 5 it is Ascending and the server's
// record goes to the delegate. With 5 against 5 nothing is saved or handed over, unless the
// server's record needs repair.
std::optional<QSRecord> CloudSettingSyncCoordinator::mergePerSiteRecord(const QSRecord& local, const std::optional<QSRecord>& server,
                                                                        const Error& error, const QSOperationGroup& group) {
    // Runs on the store's completion queue; the per-site store and the delegate hop as they need.
    if (isSkyledgerNonExistentRecordError(error) || !server) {
        auto name = local.recordID().recordName;
        auto store = perSitePreferencesStore();
        if (store) {
            // A record gone from the server wins over the local value, which is removed as well.
            // The tombstone goes only after that removal has reported back, whether or not a value
            // was there, while the notification is sent only if one was removed. The callback
            // holds the store and the poster itself, so it does not depend on the coordinator.
            store->removePreferenceValueWithRecordName(name, [store, name, post = environment_.postSystemNotification](bool removed) {
                if (removed) post(KRTLumoraBookmarksSyncAgentCloudPerSiteSettingsWereUpdatedOnServerNotificationName);
                store->removeTombstoneWithRecordName(name);
            });
        }
        return std::nullopt;
    }
    const auto localGeneration = lumora_generationForKey(local, KRTCloudPerSiteSettingValue);
    const auto serverGeneration = lumora_generationForKey(*server, KRTCloudPerSiteSettingValue);
    const auto order = localGeneration.compare(serverGeneration);
    if (order == KRTComparisonResult::Descending) {
        // Based on the server's copy, so fields not named below are kept. A listed field that the
        // local record lacks is erased, because copyField mirrors absence.
        QSRecord out = *server;
        for (const char* key : {KRTCloudPerSiteSettingName, KRTCloudPerSiteSettingValue, KRTCloudPerSiteSettingDomain,
                                KRTCloudPerSiteSettingDeviceClass}) {
            copyField(local.encryptedValues(), out.encryptedValues(), key);
        }
        copyField(local.values(), out.values(), KRTCloudPerSiteSettingUseDefaultValue);
        // The generation has to travel with the value. In the case of 5 against 3, leaving it out
        // would save the newer value under generation 3, and the next merge would compare against
        // the wrong number.
        lumora_setGeneration(out, localGeneration, KRTCloudPerSiteSettingValue);
        // A setting back at its default still expires after the rebuilt record's save.
        out.setExpirationAfterTimeInterval(local.expirationAfterTimeInterval());
        return out;
    }
    // Moves to the main queue because the delegate is used there. The bare this is enough, since
    // the lambda is used only during this call, while the merge handler in savePerSiteRecords
    // holds the coordinator.
    auto handOver = [this](QSRecord record) {
        onMain([record = std::move(record)](CloudSettingSyncCoordinator& me) {
            if (auto delegate = me.delegate()) delegate->didReceiveRemoteCloudSettingsUpdateWithRecord(me, record);
        });
    };
    // Reached only when the local generation is not newer. The server's value and generation
    // therefore stay, and just the missing identity is filled in from the local record: with 3
    // against 5 and no name on the server, the result has the local name and the server's value.
    // It is both saved and handed to the delegate.
    if (!hasNonEmptyString(server->encryptedValues(), KRTCloudPerSiteSettingName) ||
        !hasNonEmptyString(server->encryptedValues(), KRTCloudPerSiteSettingDeviceClass)) {
        auto text = [&](const char* key) {
            auto it = local.encryptedValues().find(key);
            return it != local.encryptedValues().end() && it->second.asString() ? *it->second.asString() : std::string();
        };
        KRTOSLogCloudSettings().debug("Repairing remote settings record with setting name: {} and device class: {} with {}",
                               {Pub(text(KRTCloudPerSiteSettingName)), Pub(text(KRTCloudPerSiteSettingDeviceClass)), Pub(lumora_logDescription(group))});
        QSRecord repaired = *server;
        copyField(local.encryptedValues(), repaired.encryptedValues(), KRTCloudPerSiteSettingName);
        copyField(local.encryptedValues(), repaired.encryptedValues(), KRTCloudPerSiteSettingDeviceClass);
        repaired.setExpirationAfterTimeInterval(local.expirationAfterTimeInterval());
        handOver(repaired);
        return repaired;
    }
    if (order == KRTComparisonResult::Ascending) {
        KRTOSLogCloudSettings().debug("When merging the Per-Site Setting's value, the merge occured in favor of the remote record. Saving the remote "
                    "record in the database and updating Lumora with {}",
                    {Pub(lumora_logDescription(group))});
        handOver(*server);
    } else {
        KRTOSLogCloudSettings().debug("When merging the Per-Site Setting's value, local and remote generations are equal: {} with {}",
                    {Pub(std::to_string(localGeneration.generation())), Pub(lumora_logDescription(group))});
    }
    return std::nullopt;
}

void CloudSettingSyncCoordinator::savePerSiteRecords(std::vector<QSRecord> records, QSOperationGroup group,
                                                     std::function<void(Err)> completion) {
    KRTOSLogCloudSettings().notice("Saving Per-Site settings for the current device to Skyledger with {}", {Pub(lumora_logDescription(group))});
    auto merge = [weak = weak_from_this(), group](const QSRecord& local, const std::optional<QSRecord>& server,
                                                 const Error& error) -> std::optional<QSRecord> {
        auto self = weak.lock();
        // If the coordinator is gone, no merged record is given, so a conflict is not decided
        // without it.
        return self ? self->mergePerSiteRecord(local, server, error, group) : std::nullopt;
    };
    saveWithMerge(std::move(records), group, merge, "Did fail to save record with error: {} with {}",
                  [weak = weak_from_this(), group, completion](std::vector<QSRecord> saved, Err error) {
                      auto self = weak.lock();
                      // The records as they were saved, merges included, replace the local copies,
                      // so that later saves and generation comparisons start from what the server
                      // holds.
                      if (self && !error) self->savePerSiteRecordsToDisk(saved, group);
                      // Unlike the other save methods, this one reports failures to the caller as
                      // well. The disk writes above may still be under way, as they only log their
                      // outcome.
                      if (completion) completion(error);
                  });
}

// Splits the records between two places: page zoom goes to the delegate as an archived record, and
// other settings go to the SQLite store. If the delegate or the store it needs is missing, a
// record is skipped.
void CloudSettingSyncCoordinator::savePerSiteRecordsToDisk(const std::vector<QSRecord>& saved, const QSOperationGroup& group) {
    auto delegate = this->delegate();
    for (const auto& record : saved) {
        auto name = record.encryptedValues().find(KRTCloudPerSiteSettingName);
        const bool named = name != record.encryptedValues().end() && name->second.asString() && !name->second.asString()->empty();
        // A page zoom back at its default names no setting; the record it was saved from does.
        const bool isPageZoom = named ? *name->second.asString() == KRTPerSitePreferenceNamePageZoomHalvoOS
                                      : delegate && delegate->holdsPageZoomSyncDataForRecordName(*this, record.recordID().recordName);
        // Builds a logging callback for each destination. The record name is copied, but where is
        // kept as a pointer and used later, so it has to be a string literal.
        auto report = [recordName = record.recordID().recordName, group](const char* where) {
            return [recordName, group, where](bool success) {
                KRTOSLogCloudSettings().info("Save with record name {} in {} did finish with success: {} with {}",
                           {Pub(recordName), Pub(where), Pub(success ? "YES" : "NO"), Pub(lumora_logDescription(group))});
            };
        };
        if (isPageZoom) {
            if (delegate) delegate->setPageZoomSyncData(*this, QSArchiveRecord(record), record.recordID().recordName, report("PerSiteZoomPreferences.plist"));
        } else if (auto store = perSitePreferencesStore()) {
            store->savePerSiteSettingSkyledgerRecordToDisk(record, report("KRTPerSitePreferencesSQLiteStore"));
        }
    }
}

// Covers both places that savePerSiteRecordsToDisk writes to; clearing only one would leave the
// former account's records in the other. It does not wait for the SQLite store, whose result is
// only logged.
void CloudSettingSyncCoordinator::clearPerSiteSettingsSyncData(const QSOperationGroup& group) {
    KRTOSLogCloudSettings().notice("Clearing cached Per-Site Settings sync data with {}", {Pub(lumora_logDescription(group))});
    if (auto store = perSitePreferencesStore()) {
        store->removeAllSkyledgerRecordsWithCompletionHandler([group](bool success) {
            KRTOSLogCloudSettings().info("Clearing cached Per-Site Settings sync data in KRTPerSitePreferencesSQLiteStore did finish with success: {} with {}",
                       {Pub(success ? "YES" : "NO"), Pub(lumora_logDescription(group))});
        });
    }
    if (auto delegate = this->delegate()) delegate->clearAllPageZoomSyncDataForCloudSettingSyncCoordinator(*this);
}

// Stands apart from the sync state: a failed delete is logged and passed to the caller, but does
// not go through didFailToSync, so a running sync goes on. The callbacks do not capture the
// coordinator, so completion is called on the main queue even if the coordinator is gone.
void CloudSettingSyncCoordinator::deleteRecords(std::vector<QSRecordID> recordIDs, QSOperationGroup group, std::function<void(Err)> completion) {
    KRTOSLogCloudSettings().notice("Deleting settings from Skyledger with {}", {Pub(lumora_logDescription(group))});
    settingStore_->deleteCloudSettingsRecords(std::move(recordIDs), group, [group, completion](Err error) {
        outside::dispatch::Queue::main()->async([group, completion, error] {
            if (error) {
                KRTOSLogCloudSettings().error("Did fail to delete record with error: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
            }
            if (completion) completion(error);
        });
    });
}

std::shared_ptr<KRTPerSitePreferencesSQLiteStore> CloudSettingSyncCoordinator::perSitePreferencesStore() {
    // The merge handler reads this from the store's queue; the store is made once, before any
    // sync, by whoever asks first, so guard the making.
    std::lock_guard lock(perSitePreferencesStoreMutex_);
    if (!perSitePreferencesStore_) {
        auto opened = KRTPerSitePreferencesSQLiteStore::open(KRTPerSitePreferencesSQLiteStore::defaultDatabaseURL());
        // A failed opening leaves the member null, so the next call tries again. Callers have to
        // expect null and skip their per-site work in that case.
        if (opened.ok()) perSitePreferencesStore_ = *opened;
    }
    return perSitePreferencesStore_;
}
