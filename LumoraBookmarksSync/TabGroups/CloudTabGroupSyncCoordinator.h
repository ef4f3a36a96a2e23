// The tab group sync engine: keeps the tab collection of one browser store (profiles, tab
// groups and their tabs) in step with the tab groups zone of the bookmarks container.
//
// Entry operations (sync, migration) run one at a time, in the order they arrive; each is
// tagged with an operation group. A sync prepares (collection, account, local migration state,
// account hash, data class, main zone), sends the change log in batches (records saved by the
// store; a refused save is merged with the server's copy, field group by field group through
// the CRDT generations, and what the local side won goes back up), then fetches the changed
// zones of the private (and, for a user in shared tab groups, the shared) database from their
// stored change tokens and applies every record in one collection transaction each. An
// expired token is answered with one full fetch, after which local items the server no longer
// has are removed. Every run ends in one completion with a sync result (0 success, 1 migration
// needed, 2 missing zone, 3 error, 4 not run, 5 sync data reset).
//
// The class is split over several files by concern (CloudTabGroupSyncCoordinator*.cpp).
// Main queue only: entry points are called there, completions and observers run there.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupAccountPropertiesStore.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupHighlightCenter.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupRecordZoneMetadata.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSuspendableQueue.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinatorObserving.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupZoneSupport.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

class CloudTabGroupSyncCoordinator;

class CloudTabGroupSyncCoordinatorDataSource {
public:
    virtual ~CloudTabGroupSyncCoordinatorDataSource() = default;
    virtual std::shared_ptr<CloudTabGroupAccountPropertiesStore> accountPropertiesStoreForCollection(CloudTabGroupSyncCoordinator& coordinator,
                                                                                                     std::shared_ptr<FoliosetCollection> collection) = 0;
};

// Every operation has an empty default.
class CloudTabGroupSyncCoordinatorDelegate {
public:
    virtual ~CloudTabGroupSyncCoordinatorDelegate() = default;
    virtual void cloudTabGroupSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudTabGroupSyncCoordinator&) {}
    virtual void cloudTabGroupSyncCoordinatorDidReceiveChangesForUnhandledRecordZoneIDs(CloudTabGroupSyncCoordinator&,
                                                                                       const std::set<QSRecordZoneID>& /*zoneIDs*/) {}

    // Shared tab groups: shares, joins and leaves, presence, recently accepted shares (tab group
    // and tab UUIDs; participants by their identifiers).
    virtual void cloudTabGroupSyncCoordinatorDidUpdateShareForTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*uuid*/) {}
    virtual void cloudTabGroupSyncCoordinatorParticipantsDidJoinSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                      const std::set<std::string>& /*participants*/,
                                                                                      const std::string& /*uuid*/) {}
    virtual void cloudTabGroupSyncCoordinatorParticipantsDidLeaveSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                       const std::set<std::string>& /*participants*/,
                                                                                       const std::string& /*uuid*/) {}
    virtual void cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*uuid*/) {}
    virtual void cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*uuid*/) {}
    virtual void cloudTabGroupSyncCoordinatorDidFetchRecentlyAcceptedSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*uuid*/,
                                                                                           outside::Date /*acceptedShareDate*/) {}

    // What another participant did in a shared tab group lately: a tab added, navigated or removed
    // (its UUID and display title), the scoped favourites or the background image changed. The
    // participant is named by the user record name of the account that saved the record.
    virtual void cloudTabGroupSyncCoordinatorDidAddTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*tabUUID*/,
                                                              const std::string& /*title*/, const std::string& /*tabGroupUUID*/,
                                                              const std::string& /*participant*/) {}
    virtual void cloudTabGroupSyncCoordinatorDidNavigateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*tabUUID*/,
                                                                     const std::string& /*title*/, const std::string& /*tabGroupUUID*/,
                                                                     const std::string& /*participant*/) {}
    virtual void cloudTabGroupSyncCoordinatorDidRemoveTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*tabUUID*/,
                                                                 const std::string& /*title*/, const std::string& /*tabGroupUUID*/,
                                                                 const std::string& /*participant*/) {}
    virtual void cloudTabGroupSyncCoordinatorDidChangeScopedFavoritesInSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                             const std::string& /*tabGroupUUID*/,
                                                                                             const std::string& /*participant*/) {}
    virtual void cloudTabGroupSyncCoordinatorDidChangeBackgroundImageInTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& /*uuid*/,
                                                                                       const std::string& /*participant*/) {}
};

class CloudTabGroupSyncCoordinator : public std::enable_shared_from_this<CloudTabGroupSyncCoordinator> {
public:
    using Err = std::optional<outside::Error>;
    using SyncCompletion = std::function<void(std::uint64_t result, Err error)>;

    static std::shared_ptr<CloudTabGroupSyncCoordinator> make(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                              QNCollectionConfiguration collectionConfiguration,
                                                              std::shared_ptr<LumoraAccountStore> accountStore);
    // Operations still waiting answer their callers (result 4) on the main queue.
    ~CloudTabGroupSyncCoordinator();

    // The current tab group sync API version.
    static constexpr std::int64_t kCurrentSyncAPIVersion = 4;
    // The browser default that counts the runs that ended with result 0.
    static constexpr std::string_view kPeriodicSyncSuccessesCountKey = "KRTPeriodicSyncSuccessesCount";
    // How long the preparation of a sync may take before the sync is given up.
    static constexpr std::chrono::seconds kPreSyncUpTimeout{30};
    // A stored migration claim of another device untouched this long (a week) may be taken
    // over: its device stopped migrating; before that, a migrator whose first sync runs long
    // keeps its right.
    static constexpr std::chrono::seconds kMigrationTakeOverAge{604800};
    static constexpr std::uint64_t kMaximumMigrationRetryAttempts = 3;
    static constexpr std::chrono::seconds kMigrationRetryDelay{5};
    static constexpr std::chrono::seconds kMigrationClaimRetryTimeout{30};
    // The time elapsed since `date` as the operation-group logs give it.
    static std::string _stringForElapsedTimeSinceDate(std::chrono::steady_clock::time_point date);

    // Entry operations; each completion is called once, on the main queue.
    void beginSyncing(QSOperationGroup group, bool isLocalChange, SyncCompletion completion);
    void beginMigration(QSOperationGroup group, SyncCompletion completion);

    // Observers are held weakly.
    void registerSyncObserver(const std::shared_ptr<CloudTabGroupSyncCoordinatorObserving>& observer);
    void unregisterSyncObserver(const std::shared_ptr<CloudTabGroupSyncCoordinatorObserving>& observer);
    void setDataSource(std::weak_ptr<CloudTabGroupSyncCoordinatorDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    void setDelegate(std::weak_ptr<CloudTabGroupSyncCoordinatorDelegate> delegate) { delegate_ = std::move(delegate); }
    // Both are held weakly: none once their owner let them go.
    std::shared_ptr<CloudTabGroupSyncCoordinatorDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<CloudTabGroupSyncCoordinatorDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<LumoraAccountStore>& accountStore() const { return accountStore_; }
    // An operation group the coordinator's owner may keep on it; no operation reads it.
    const std::optional<QSOperationGroup>& defaultOperationGroup() const { return defaultOperationGroup_; }
    void setDefaultOperationGroup(std::optional<QSOperationGroup> group) { defaultOperationGroup_ = std::move(group); }

    std::string deviceIdentifier() const;
    const std::vector<CloudBookmarkItemConfiguration::Ref>& itemConfigurations() const;
    const QSRecordZoneID& bookmarksRecordZoneID() const { return bookmarkStore_->bookmarksRecordZoneID(); }
    const std::shared_ptr<CloudBookmarkStore>& bookmarkStore() const { return bookmarkStore_; }
    const QNCollectionConfiguration& collectionConfiguration() const { return collectionConfiguration_; }
    std::int64_t syncPhase() const { return syncPhase_; }
    // The collection's feature text migration state, read from the collection opened for it (0
    // when it cannot be opened); the finished migration stores 2.
    std::int64_t featureTextMigrationState() const;
    void didFinishFeatureTextMigration();
    // For tests: a shorter guard on the preparation.
    void setPreSyncUpTimeoutForTesting(std::chrono::milliseconds timeout) { preSyncUpTimeout_ = timeout; }
    // For tests: the wait between migration attempts, and the clock a stored claim's age is
    // measured by (none: the system's).
    void setMigrationRetryDelayForTesting(std::chrono::milliseconds delay) { migrationRetryDelay_ = delay; }
    void setMigrationClockForTesting(std::function<outside::Date()> clock) { migrationClock_ = std::move(clock); }

    // Error codes of the cloud bookmarks domain made here.
    static constexpr std::int64_t kErrorDataclassDisabled = 5;
    static constexpr std::int64_t kErrorPreSyncTimeout = 6;
    static constexpr std::int64_t kErrorSyncRequestRefused = 9;
    // The sent changes could not be taken off the collection's change log.
    static constexpr std::int64_t kErrorLocalChangesNotCleared = 10;
    // The coordinator went away while a step of the sync waited for the server: the step
    // still answers, with this error, so that the sync it belongs to completes (with result 4).
    static constexpr std::int64_t kErrorCoordinatorGone = 11;

    // MARK: Sharing and presence (CloudTabGroupSyncCoordinatorSharing*.cpp)
    // Entry operations like the sync, each completing once on the main queue with a sync result,
    // the share (none on failure) and the error.
    using ShareCompletion = std::function<void(std::uint64_t result, std::optional<QSRecord> share, Err error)>;
    // Moves the tab group into a zone of its own and shares that zone as a whole.
    void beginSharingTabGroupWithUUID(std::string uuid, QSOperationGroup group, ShareCompletion completion);
    // The share URL and token are outside input: checked, never logged in the clear.
    void acceptShareForURL(std::string url, std::optional<outside::Data> invitationTokenData, QSOperationGroup group, ShareCompletion completion);
    // No profile identifier (or the default profile's) places the tab group under the root.
    void acceptTabGroupShareForShareMetadata(QSShareMetadata metadata, std::optional<std::string> profileIdentifier, QSOperationGroup group,
                                             ShareCompletion completion);
    // KRTCloudBookmarksErrorDomain: the accepted tab group is not there after the sync down.
    static constexpr std::int64_t kErrorAcceptedTabGroupMissing = 4;
    static constexpr std::size_t kMigrationBatchMaximumRecords = 100;
    static constexpr std::size_t kMigrationBatchMaximumBytes = 2097152;
    // Whether newly shared tab groups get a placeholder for older devices, and accepted ones
    // position records for devices without profiles, from the device circle's oldest versions.
    bool requiresLegacyPlaceholderForSharedTabGroup() const { return lastKnownMinimumOSVersionInCircleRequiresLegacyPlaceholderForSharedTabGroup_; }
    bool shouldCreateLegacyPreProfileRecordsForSharedTabGroups() const { return shouldCreateLegacyPreProfileRecordsForSharedTabGroups_; }
    // Replaces the highlight centre made at construction, where this user's edits of shared tab
    // groups are announced (none: nowhere).
    void setHighlightCenterForTesting(std::shared_ptr<CloudTabGroupHighlightCenter> center) { highlightCenter_ = std::move(center); }

    // MARK: Item fields with rules of their own (CloudTabGroupSyncCoordinatorItemFields.cpp)
    // Edits of other participants this recent are told to the delegate.
    static constexpr double kCollaborationNoticeMaximumAge = 120;
    // Records of this device's device folders live this long on the server unless saved again.
    static constexpr double kDeviceFolderRecordLifetime = 2592000;
    // For tests: waits until the background image files handed to the asset queue are written.
    void waitForAssetSavingForTesting();

    // The item configuration that parses a fetched record (none when none does), and a field of
    // the record as the coordinator reads it into a local item: through that configuration's
    // transformer for the key, and only when the value is of one of `types`.
    CloudBookmarkItemConfiguration::Ref _configurationForRecord(const QSRecord& record) const;
    CloudTabGroupRecordField _valueForKey(const std::string& key, const std::set<CloudBookmarkObjectClass>& types, const QSRecord& record,
                                          const CloudBookmarkItemConfiguration& configuration) const;

    // The participant's own records and the settings of tab groups and profiles, as read here:
    // the sync-data key under which an auxiliary record type's last copy is kept (nothing for any
    // other type; the table is made once), the transformer of a setting record's field (the
    // default one for other keys; each made once), and the setting a fetched record carries, by
    // name (empty when the record has no readable name).
    static std::optional<std::string> _auxiliaryRecordKeyForRecordType(const std::string& recordType);
    static CloudBookmarkTransformerRef _settingsTransformerForKey(const std::string& key);
    static std::map<std::string, CloudTabGroupSettingField> _fieldFromSettingsRecord(const QSRecord& record);
    // The value classes a setting may hold: number, string, data.
    static std::vector<CloudBookmarkObjectClass> _supportedSettingsRecordTypes();

private:
    // The tests of decisions no server answer can be made to reach (the merge of a refusal of
    // each kind), by the coordinator's own operations.
    friend struct CloudTabGroupSyncCoordinatorTestAccess;
    using CollectionRef = std::shared_ptr<FoliosetCollection>;
    using ErrorCompletion = std::function<void(Err)>;
    CloudTabGroupSyncCoordinator(std::shared_ptr<CloudBookmarkStore> store, QNCollectionConfiguration configuration,
                                 std::shared_ptr<LumoraAccountStore> accounts);

    // Operation queue and sync run (CloudTabGroupSyncCoordinator.cpp).
    // Serialises an entry operation; `operation` gets the call that ends it (once).
    void _enqueueOperation(QSOperationGroup group, std::function<void(std::function<void()> finished)> operation);
    void _enqueueOperationGroup(const QSOperationGroup& group);
    void _willBeginOperationGroup(const QSOperationGroup& group);
    void _didFinishOperationGroup(const QSOperationGroup& group);
    void _logCurrentOperationsForAbortedOperationGroup(const QSOperationGroup& group) const;
    // Every pending group, "Next" first and "Pending" after, `relation` ("after", "for aborted") the named one.
    void _logPendingOperationGroups(const char* relation, const std::string& name) const;
    void _beginSyncingWithOperationGroup(const QSOperationGroup& group, SyncCompletion completion);
    void _prepareForSyncingWithOperationGroup(const QSOperationGroup& group,
                                              std::function<void(std::uint64_t, CollectionRef, Err)> completion);
    void _runSyncingWithCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    // Observers are told in registration order; one that went away is skipped.
    template <class... Observing, class... Args>
    void _notifyObservers(void (CloudTabGroupSyncCoordinatorObserving::*method)(Observing...), const Args&... args) {
        auto observers = observers_;
        for (const auto& weak : observers) {
            if (auto observer = weak.lock()) ((*observer).*method)(args...);
        }
    }
    // Migration (CloudTabGroupSyncCoordinatorMigration.cpp).
    void _beginMigrationWithOperationGroup(const QSOperationGroup& group, SyncCompletion completion);
    void _determineCourseOfActionFromLocalStateInOperationGroup(const QSOperationGroup& group, SyncCompletion completion);
    void _attemptLocalMigrationInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _tryToResumePendingRemoteMigrationFromMigrationInfo(const KRTCloudBookmarksRemoteMigrationInfo& info, const CollectionRef& collection,
                                                             const QSOperationGroup& group, SyncCompletion completion);
    // Marks the migration pending under this device over the record read, deletes the main zone,
    // then claims the migration; transient failures of either write are tried again through a
    // retry manager of this group with a 30 s time-out.
    void _tryToBecomeResponsibleForMigrationInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _deleteMainZoneAndClaimMigrationInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    // Writes `state` (1: pending, 2: migrated) naming this device over the migration record read.
    void _tryToBecomeResponsibleForMigrationWithRetryManager(std::shared_ptr<KRTSkyledgerOperationRetryManager> retry, const CollectionRef& collection,
                                                             const QSOperationGroup& group, SyncCompletion completion, std::int64_t state = 2);
    void _handleFailureToBecomeResponsibleForMigrationDueToConflictInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                SyncCompletion completion);
    void _scheduleMigrationRetryIfNeededInOperationGroup(const QSOperationGroup& group, SyncCompletion completion);
    void _runSyncSetUpWithCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _migrateRetryingWhileTheZoneGoesMissingInOperationGroup(const QSOperationGroup& group, SyncCompletion completion);

    // Sending local changes (CloudTabGroupSyncCoordinatorSendingChanges.cpp).
    // What to save instead of a record the server refused (none: nothing); clears the flag when
    // the merge failed. Run on the main queue. The save error comes as the store hands it over,
    // by its kind (a newer copy on the server, the record gone, the record refused), which is all
    // the merge decision reads of it.
    using MergeHandler = std::function<std::optional<QSRecord>(const QSRecord& local, const std::optional<QSRecord>& remote,
                                                               CloudBookmarkStoreMergeKind kind, bool& successfulMerge)>;
    void _saveNextBatchInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    // One write to one database; the store's merge requests go to `mergeHandler` on the main queue.
    void _saveUpdatedRecords(std::vector<QSRecord> records, std::vector<QSRecordID> deletedRecordIDs, std::shared_ptr<QSDatabase> database,
                             const CollectionRef& collection, const QSOperationGroup& group, MergeHandler mergeHandler,
                             CloudBookmarkStore::SaveCompletion completion);
    // The merge handler of sync up (`_mergedRecordWithLocalRecord` on the collection).
    MergeHandler _syncUpMergeHandler(const CollectionRef& collection, const QSOperationGroup& group);
    void _deletePrivateRecordZoneIDs(std::vector<QSRecordZoneID> zoneIDs, const QSOperationGroup& group,
                                     std::function<void(std::vector<QSRecordZoneID>, Err)> completion);
    void _writeBackSavedRecord(const QSRecord& record, const std::map<QSRecordID, QNChangeRecord>& changes, FoliosetCollection& collection,
                               const QSOperationGroup& group);

    // Building records (CloudTabGroupSyncCoordinatorBuildingRecords.cpp).
    std::shared_ptr<CloudTabGroupBatchItem> _nextBatchItemAfterChangeToken(std::int64_t generation, FoliosetCollection& collection,
                                                                           const QSOperationGroup& group);
    std::shared_ptr<CloudTabGroupBatchItem> _batchItemForDeleteChange(const QNChangeRecord& change, FoliosetCollection& collection,
                                                                      const QSOperationGroup& group);

public:
    // The item's record with the changed fields and their generations, its state when it
    // changed, its minimum API version and identity hash, built on a copy of the stored record
    // (a new record, then kept in `syncData`, when there is none). A modification of a record
    // never saved writes every attribute. A key whose generation is required but not valid is
    // left out; nothing when no key is left.
    std::optional<QSRecord> _recordForBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                               const CloudBookmarkItemConfiguration& configuration, std::int64_t changeType,
                                               FoliosetCollection& collection);
    // The same for the item's own sync data and pending changes, written back with what the
    // builder stored in it; nothing for an item no configuration describes.
    std::optional<QSRecord> _recordForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, std::int64_t changeType);
    // The keys a record may carry: all known keys in the main zone, the shared ones elsewhere.
    const std::set<std::string>& _knownKeysToSaveForRecord(const QSRecord& record, const CloudBookmarkItemConfiguration& configuration) const;
    // 2 for a record in the zone of a shared tab group, else 4 for the default profile, 3 inside a
    // profile, 1 otherwise; a record passed through (state 2) never less than 2.
    std::uint64_t _computeMinimumSyncAPIVersionForRecord(const QSRecord& record, const QNBookmarkItemRef& item, FoliosetCollection& collection) const;

private:
    // The records are a list in the order they were built, not a set: two records built for one
    // record ID (a device folder's own change and its renewed record with the 30-day expiry)
    // both go, and the batch keeps the later one. A set of records by ID would keep one of
    // them, and could drop the expiry the renewal exists for.
    void _getUpdatedRecordsIntoSet(std::vector<QSRecord>& updated, std::set<QSRecordID>& deleted, const QNBookmarkItemRef& item,
                                   QNBookmarkSyncData& syncData, const CloudBookmarkItemConfiguration& configuration,
                                   FoliosetCollection& collection, const QSOperationGroup& group);
    outside::Value::Dictionary _syncingAttributesForBookmark(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData,
                                                             const CloudBookmarkItemConfiguration& configuration, FoliosetCollection& collection) const;
    // Saves the item's sync data through the collection with the generations of its modified
    // fields raised (and first ones for the fields of an item not saved yet).
    bool _saveBookmarkIncrementingGenerations(const QNBookmarkItemRef& item, QNBookmarkSyncData syncData, std::int64_t changeType,
                                              FoliosetCollection& collection);
    std::optional<KRTCRDTPosition> _generateSyncPositionForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection);
    // Gives the item a sync position where it now stands when it has none, and marks `attributes`
    // of its placement (its position, or its whole place when it changed folder) as changed here,
    // so that they go up with the next sync.
    bool _markPlacementOfBookmarkAsModified(const QNBookmarkItemRef& item, FoliosetCollection& collection, std::uint64_t attributes);
    void _keepItemsWhoseFolderIsGoneInCollection(FoliosetCollection& collection, const QSOperationGroup& group);
    // A tab read by this user here: its read generation moves up for this device.
    void _markBookmarkAsRead(const QNBookmarkItemRef& item, FoliosetCollection& collection);
    void _markChildrenInFolderAsRead(const QNBookmarkItemRef& folder, FoliosetCollection& collection);

    CloudBookmarkItemConfiguration::Ref _configurationForBookmark(const QNBookmarkItemRef& item, const FoliosetCollection& collection) const;
    QSRecordZoneID _recordZoneIDForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection) const;
    std::string _serverIDForBookmarkCreateIfNeeded(const QNBookmarkItemRef& item, FoliosetCollection& collection);
    QSRecordID _makeRootRecordID() const;
    std::optional<KRTHashGenerator> _hashGeneratorForRecord(const QSRecord& record) const;
    static CollectionRef _createCollectionWithConfiguration(const QNCollectionConfiguration& configuration);
    // The device folders that an earlier version of the tab collection kept as this device's (by
    // their subtype, which it no longer has) are made this device's by their
    // "CreationDeviceIdentifier", once: the store's list of them is then forgotten.
    static void _adoptEarlierDeviceFoldersOfThisDevice(FoliosetCollection& collection, const std::string& thisDevice);

    // Fetched records (CloudTabGroupSyncCoordinatorFetchedRecords.cpp).
    std::optional<QSRecord> _didFetchRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group,
                                            bool shouldGenerateUpdatedRecord);
    // A record for the private part of a log line: its type, ID and fields.
    static std::string _recordLogDescription(const QSRecord& record);
    void _handleDeletedRecordWithID(const QSRecordID& recordID, const std::string& recordType, FoliosetCollection& collection,
                                    const QSOperationGroup& group);
    QNBookmarkItemRef _didFetchBookmarkRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group,
                                              bool& localBookmarkWasCreated);
    // Whether the fetched record replaces the local item's copy: always when the item keeps no
    // record or the same record ID; for copies in two zones, by CloudTabGroupRemoteRecordOverridesLocalRecord.
    bool _shouldOverrideLocalBookmark(const QNBookmarkItemRef& item, const QNBookmarkSyncData& localSyncData, const QSRecord& record,
                                      FoliosetCollection& collection, const QSOperationGroup& group) const;
    bool _setPositionDictionaryRepresentation(const outside::Value& positionDictionary, const std::optional<QSRecordID>& parentRecordID,
                                              const QNBookmarkItemRef& item, FoliosetCollection& collection, const QSOperationGroup& group);
    // A fetched "TabGroup" record (of the shared database, or of the private one once the tab
    // group has this participant's extras record) loses what each participant keeps for itself
    // and takes this participant's placement from the item's sync data instead: the tab group
    // being accepted goes under the chosen profile, else under the parent the sync data names
    // (kept current by local moves too), else at the top; at the stored position, else before the
    // parent's first record. The sync data itself is left as it is.
    void _removeUserSpecificKeysInTabGroupRecordIfNeeded(QSRecord& record, const QNBookmarkItemRef& item,
                                                         const CloudBookmarkItemConfiguration& configuration, FoliosetCollection& collection);
    std::vector<QSRecordZoneID> _filteredUpdatedRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection,
                                                              const QSOperationGroup& group);
    bool _canHandleRecordInZoneWithID(const QSRecordZoneID& zoneID, FoliosetCollection& collection, const QSOperationGroup& group);
    // The metadata kept for the zone's name; one found takes the full zone ID. Without a zone ID
    // the name alone finds it.
    std::shared_ptr<CloudTabGroupRecordZoneMetadata> _metadataForRecordZoneID(const QSRecordZoneID& zoneID, FoliosetCollection& collection,
                                                                              const QSOperationGroup& group);
    std::shared_ptr<CloudTabGroupRecordZoneMetadata> _metadataForRecordZoneID(const std::optional<QSRecordZoneID>& zoneID,
                                                                              const std::string& recordZoneName, FoliosetCollection& collection,
                                                                              const QSOperationGroup& group);
    // A secondary zone's generator. The collection keeps the zone, never the key: its database
    // is not encrypted, and the key is a secret of the zone's participants, so keeping it there
    // would store a secret in the clear. The next coordinator fetches the zone's "EncryptionInfo"
    // again before it builds a record.
    void _setHashGenerator(const KRTHashGenerator& generator, const QSRecordZoneID& zoneID, FoliosetCollection& collection);
    void _removeHashGeneratorsForRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection);
    // An expired token, or a partial failure of nothing but zones with expired tokens.
    bool _isExpiredChangeTokenError(const outside::Error& error) const;
    static outside::Error _coordinatorGoneError();
    // The generators of the kept secondary zones this coordinator has none for, from the server.
    void _retrieveHashGeneratorsOfSecondaryZonesInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                            ErrorCompletion completion, bool sharedDatabase = false);
    void _didRetrieveHashGenerators(std::map<QSRecordZoneID, KRTHashGenerator> generators);

    // Applying records (CloudTabGroupSyncCoordinatorApplyingRecords.cpp).
    // Copies the record's fields and generations into the item and its sync data, where what
    // came from the server is no local change. Applying the server's copy of a refused save
    // (`mergingServerCopyOfRefusedSave_`), a field group whose local generation is newer keeps
    // its local value and stays modified. False when a write failed: the caller then keeps
    // neither the item's changes nor the record.
    bool _updateBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, const QSRecord& record,
                         const CloudBookmarkItemConfiguration& configuration);
    QNBookmarkItemRef _createBookmarkWithConfiguration(const CloudBookmarkItemConfiguration& configuration, const QSRecord& record,
                                                       FoliosetCollection& collection, const QSOperationGroup& group);
    bool _removeBookmarkWithServerID(const std::string& serverID, FoliosetCollection& collection);
    bool _saveRecord(const QSRecord& record, const QNBookmarkItemRef& item, FoliosetCollection& collection);
    // The merge handler of sync up: what to save instead of a refused record, or none.
    std::optional<QSRecord> _mergedRecordWithLocalRecord(const QSRecord& local, const std::optional<QSRecord>& remote,
                                                         CloudBookmarkStoreMergeKind kind, bool& successfulMerge, FoliosetCollection& collection,
                                                         const QSOperationGroup& group);

    // Sync down (CloudTabGroupSyncCoordinatorSyncDown.cpp).
    void _performSyncDownAfterProcessingChangesInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                            SyncCompletion completion);
    void _performSyncDownInCollection(const CollectionRef& collection, const QSOperationGroup& group, ErrorCompletion completion);
    void _performDatabasesSyncDown(const CollectionRef& collection, const QSOperationGroup& group, ErrorCompletion completion);
    using ZoneChangesCompletion = std::function<void(std::optional<QSServerChangeToken>, std::set<QSRecordZoneID> unhandled, Err)>;
    void _fetchChangedRecordZonesSinceServerChangeToken(std::optional<QSServerChangeToken> token, std::vector<QSRecordZoneID> moreComing,
                                                        std::map<QSRecordZoneID, QSServerChangeToken> zoneTokens,
                                                        std::shared_ptr<QSDatabase> database, const CollectionRef& collection,
                                                        const QSOperationGroup& group, ZoneChangesCompletion completion);
    void _performSyncDownForRecordZoneIDs(std::vector<QSRecordZoneID> zoneIDs,
                                          std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                                          std::shared_ptr<QSDatabase> database, const CollectionRef& collection, const QSOperationGroup& group,
                                          ErrorCompletion completion);
    void _handleExpiredChangeTokenError(const outside::Error& error, const CollectionRef& collection, const QSOperationGroup& group,
                                        ErrorCompletion completion);
    // Bracket every fetch of zone changes: records waiting for their item are kept in between.
    void _prepareForSyncDownInOperationGroup(const QSOperationGroup& group);
    void _didFinishSyncDownInCollection(FoliosetCollection& collection, const QSOperationGroup& group, bool isSuccessful);
    void _continuePostSyncDownHousekeepingInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    // Ends a full fetch after an expired token: what it did not name goes, at the end of the
    // sync down and again at the end of the housekeeping.
    void _finishHandlingExpiredServerChangeTokenErrorInCollection(const CollectionRef& collection, const QSOperationGroup& group);
    void _notifyDelegateAboutIgnoredRecordZoneIDsIfNeeded(const std::set<QSRecordZoneID>& zoneIDs, const QSOperationGroup& group);

    // Results (CloudTabGroupSyncCoordinatorResults.cpp).
    void _didFinishSyncingWithResult(std::uint64_t result, Err error, const QSOperationGroup& group, SyncCompletion completion);
    std::uint64_t _syncResultForError(const Err& error) const;
    void _didFailToSyncWithError(const outside::Error& error, const CollectionRef& collection, const QSOperationGroup& group,
                                 SyncCompletion completion);
    void _handleNimbraVaultringResetInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _deleteTabGroupZonesInOperationGroup(const QSOperationGroup& group, ErrorCompletion completion);
    void _deletePrivateTabGroupZonesInOperationGroup(const QSOperationGroup& group, ErrorCompletion completion);
    void _deleteSharedTabGroupZonesInOperationGroup(const QSOperationGroup& group, ErrorCompletion completion);
    // The zones a database holds for tab groups, each deleted (private) or left (shared).
    void _deleteTabGroupZonesInDatabase(std::shared_ptr<QSDatabase> database, bool isPrivate, const QSOperationGroup& group,
                                        ErrorCompletion completion);
    void _resetSyncDataInCollection(FoliosetCollection& collection, const QSOperationGroup& group);
    // The collection's sync state names the container it was synced with. Sync state of another
    // container (or of a collection synced before the state named one, when tab groups were
    // kept in the bookmarks container) says nothing of this one: the collection is taken as
    // never synced here, so the migration that follows uploads every tab group it holds. The
    // other container's zones are left as they are.
    void _takeSyncStateToContainerIfNeededInCollection(FoliosetCollection& collection, const QSOperationGroup& group);
    // A zone gone from the server also takes this user's records about its tab group from the
    // main zone; one only dropped here (too new for this program) leaves them for when it is back.
    void _handleDeletedRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection, bool goneFromServer = true);
    // The zones' local data: sync metadata, items, hash generators (their stored metadata stays).
    void _deleteRecordZoneWithIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection, bool goneFromServer);
    void _deleteBookmarksForRecordZoneID(const QSRecordZoneID& zoneID, FoliosetCollection& collection, bool goneFromServer);

    // The data source's store for the collection (one over the collection when there is none).
    std::shared_ptr<CloudTabGroupAccountPropertiesStore> _accountPropertiesStoreForCollection(const CollectionRef& collection);
    // Record or zone IDs for logs, comma-separated.
    template <class IDs>
    static std::string _describe(const IDs& ids) {
        std::string out;
        for (const auto& id : ids) {
            if (!out.empty()) out += ", ";
            out += id.description();
        }
        return out;
    }
    bool _isDataclassEnabled() const { return accountPropertiesStore_ && accountPropertiesStore_->isDataclassEnabled(); }
    const outside::log::Handle& _log() const;

    const std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    const QNCollectionConfiguration collectionConfiguration_;
    const std::shared_ptr<LumoraAccountStore> accountStore_;
    std::weak_ptr<CloudTabGroupSyncCoordinatorDataSource> dataSource_;
    std::weak_ptr<CloudTabGroupSyncCoordinatorDelegate> delegate_;
    std::optional<QSOperationGroup> defaultOperationGroup_;
    std::vector<std::weak_ptr<CloudTabGroupSyncCoordinatorObserving>> observers_;

    // The entry operations run one at a time in arrival order: each queues one work item that
    // suspends the queue until the operation finishes. Beside it, the log of the groups accepted
    // and not begun, and the one running.
    std::shared_ptr<CloudTabGroupSuspendableQueue> internalQueue_;
    std::deque<QSOperationGroup> pendingOperationGroups_;
    std::optional<QSOperationGroup> currentOperationGroup_;
    std::chrono::steady_clock::time_point currentOperationBeginTime_{};

    std::shared_ptr<CloudTabGroupAccountPropertiesStore> accountPropertiesStore_;
    std::int64_t syncPhase_ = 0;
    std::shared_ptr<outside::dispatch::Timer> preSyncUpTimeoutTimer_;
    std::chrono::milliseconds preSyncUpTimeout_ = kPreSyncUpTimeout;
    bool isSyncOperationPending_ = false;
    std::uint64_t numberOfMigrationRetryAttempts_ = 0;
    std::chrono::milliseconds migrationRetryDelay_ = kMigrationRetryDelay;
    std::function<outside::Date()> migrationClock_;

    std::set<QSRecordID> sourceRecordIDsForRecordsMovedBetweenZones_;
    std::map<QSRecordZoneID, KRTHashGenerator> recordZoneIDsToHashGenerators_;
    std::map<std::string, QSRecordZoneID> secondaryZoneNamesToRecordZoneIDs_;
    // Per run: zone metadata by zone name.
    CloudTabGroupRecordZoneMetadataByName recordZoneNamesToMetadatas_;
    std::string cachedDeviceIdentifier_;
    // While the server's copy of a record whose save it refused is applied: a field group whose
    // local generation is newer keeps its local value (the change that copy has not seen yet).
    bool mergingServerCopyOfRefusedSave_ = false;

    // MARK: Sharing and presence (CloudTabGroupSyncCoordinatorSharing*.cpp)
    using BookmarkIDQueue = std::deque<std::int64_t>;
    using RecordBuilder = std::function<std::vector<QSRecord>(std::int64_t bookmarkID)>;
    using MigrationMergeHandler = MergeHandler;
    // Sharing (CloudTabGroupSyncCoordinatorSharing.cpp).
    void _beginSharingTabGroupWithUUID(const std::string& uuid, const QSOperationGroup& group, ShareCompletion completion);
    void _setUpSharingForTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection, const QSOperationGroup& group,
                                  ShareCompletion completion);
    void _setUpTabGroupZoneForTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection, const QSOperationGroup& group,
                                       ShareCompletion completion);
    // Both complete with a result (0, or 1 with the batch saver's error) and no share.
    void _beginSavingMigrationTombstonesForRootBookmarkID(std::int64_t rootID, const QSRecordZoneID& zone, const CollectionRef& collection,
                                                          const QSOperationGroup& group, ShareCompletion completion);
    void _beginSavingMigratedRecordsForRootBookmarkID(std::int64_t rootID, const QSRecordZoneID& zone, const CollectionRef& collection,
                                                      const QSOperationGroup& group, ShareCompletion completion);
    void _setUpSharingInRecordZoneWithID(const QSRecordZoneID& zone, const CollectionRef& collection, const QSOperationGroup& group,
                                         ShareCompletion completion);
    void _performPostZoneMigrationSyncDownForRecordZoneID(const QSRecordZoneID& zone, const QSRecord& share, const CollectionRef& collection,
                                                          const QSOperationGroup& group, ShareCompletion completion);
    // Saves the records `builder` makes for the queue's bookmarks, breadth first, one batch at a
    // time into the private database; without a merge handler, with the standard one (the merge
    // of sync up).
    void _saveNextMigrationRecordBatchWithBookmarkIDQueue(std::shared_ptr<BookmarkIDQueue> queue, const CollectionRef& collection,
                                                          const QSOperationGroup& group, RecordBuilder builder, MigrationMergeHandler merge,
                                                          ErrorCompletion completion);
    void _saveNextMigrationRecordBatchWithBookmarkIDQueue(std::shared_ptr<BookmarkIDQueue> queue, const CollectionRef& collection,
                                                          const QSOperationGroup& group, RecordBuilder builder, ErrorCompletion completion);
    std::vector<QSRecord> _nextMigrationRecordBatchWithBookmarkIDQueue(BookmarkIDQueue& queue, FoliosetCollection& collection,
                                                                       const QSOperationGroup& group, const RecordBuilder& builder);
    std::vector<QSRecord> _migrationTombstoneRecordsForBookmarkID(std::int64_t bookmarkID, FoliosetCollection& collection, const QSRecordZoneID& zone,
                                                                  const QSOperationGroup& group);
    // The records land in the new zone because the item now belongs to it, whatever zone is given.
    // None when the item could not be made live again: its records would be missing there.
    std::optional<std::vector<QSRecord>> _migratedRecordsForBookmarkID(std::int64_t bookmarkID, FoliosetCollection& collection,
                                                        const QSRecordZoneID& destinationRecordZoneID);
    // Accepting a share (CloudTabGroupSyncCoordinatorAcceptingShares.cpp).
    void _acceptShareForURL(const std::string& url, const std::optional<outside::Data>& token, const QSOperationGroup& group, ShareCompletion completion);
    void _acceptTabGroupShareForShareMetadata(const QSShareMetadata& metadata, const std::optional<std::string>& profileIdentifier,
                                              const QSOperationGroup& group, ShareCompletion completion);
    void _acceptTabGroupShareForShareMetadata(const QSShareMetadata& metadata, const std::optional<std::string>& profileIdentifier,
                                              const CollectionRef& collection, const QSOperationGroup& group, ShareCompletion completion);
    void _syncDownAcceptedShare(const QSShareMetadata& accepted, const std::optional<QSRecord>& share, const std::string& url, const CollectionRef& collection,
                                const QSOperationGroup& group, outside::Date acceptanceDate, ShareCompletion completion,
                                std::function<void(const outside::Error&, const CollectionRef&)> failWith);
    void _didSyncDownAcceptedShare(const QSShareMetadata& accepted, std::optional<QSRecord> share, const CollectionRef& collection, const QSOperationGroup& group,
                                   outside::Date acceptanceDate, ShareCompletion completion);
    QSRecordID _profileRecordIDForProfileWithIdentifier(const std::optional<std::string>& identifier, FoliosetCollection& collection,
                                                       const QSOperationGroup& group);
    void _savePrivateParticipantRecordsForAcceptedSharedTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection,
                                                                 const QSOperationGroup& group, ErrorCompletion completion);
    std::vector<QSRecord> _privateParticipantRecordsForBookmarkID(std::int64_t bookmarkID, FoliosetCollection& collection, const QSOperationGroup& group);
    static std::optional<QSRecord> _cachedShareRecordOfBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection);
    void _sendRecentAcceptanceNoticeIfNeeded(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection, outside::Date acceptanceDate);
    // Shares, sync requirements and presence of shared zones (CloudTabGroupSyncCoordinatorSharedRecords.cpp).
    void _handleUpdatedShareRecord(const QSRecord& share, FoliosetCollection& collection, const QSOperationGroup& group);
    void _handleDeletedShareRecordWithID(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group);
    bool _handleMinimumAPIVersionChangeForQSShareRecord(const QSRecord& share, FoliosetCollection& collection, const QSOperationGroup& group);
    void _handleUpdatedSyncRequirementRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group);
    void _handleDeletedSyncRequirementRecordWithID(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group);
    void _handleUpdatedTabPresenceRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group);
    void _handleDeletedTabPresenceRecord(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group);
    void _deletePresenceForParticipantID(const std::string& participantID, const std::string& tabGroupRecordName, FoliosetCollection& collection);
    void _dispatchPresenceUpdatesIfNeededForTabGroupsWithRecordNames(const std::set<std::string>& names, FoliosetCollection& collection);
    void _dispatchPresenceUpdatesIfNeededForTabsWithRecordNames(const std::set<std::string>& names, FoliosetCollection& collection);
    // After a successful run: drops presence that ended or lost its tab, and tells the delegate.
    void _removeUnusedPresenceRecordsInCollection(FoliosetCollection& collection);
    void _updateDatabaseContainsQSShareRecordIfNeededInCollection(FoliosetCollection& collection);
    // Collaboration events after saved records of shared zones (CloudTabGroupSyncCoordinatorCollaboration.cpp).
    // `bookmark` is the local item of the change the record was saved for (a deleted one as the
    // collection keeps it until its deletion is sent).
    void _processSavedRecord(const QSRecord& record, const QNBookmarkItemRef& bookmark, FoliosetCollection& collection, const QSOperationGroup& group);
    // The events on the tab group's highlight.
    void _postCollaborationChangeEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection, const QSOperationGroup& group);
    void _postCollaborationRenameEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection, const QSOperationGroup& group);
    void _postCollaborationDeleteEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection, const QSOperationGroup& group);
    // The highlight of the tab group's share, found by its link; nothing when there is none.
    void _postHighlightWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection, const QSOperationGroup& group,
                                    std::function<void(const CloudTabGroupHighlightCenter::Highlight&)> completion);
    // A participant's own records of the main zone (CloudTabGroupSyncCoordinatorParticipantRecords.cpp):
    // each handler of a fetched one answers the record to save back, if any.
    std::optional<QSRecord> _handleUpdatedTabGroupParticipantExtrasRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                          bool shouldGenerateUpdatedRecord, const QSOperationGroup& group);
    // Whether the extras record may be applied; keeps the shared zone's metadata in step with its
    // "MinimumAPIVersion".
    bool _handleMinimumAPIVersionChangeForTabGroupParticipantExtrasRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                          const QSOperationGroup& group);
    void _handleDeletedTabGroupParticipantExtrasRecord(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group);
    // The older form of the extras; it never produces a record to save back.
    std::optional<QSRecord> _handleUpdatedTabGroupParticipantPositionRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                            bool shouldGenerateUpdatedRecord, const QSOperationGroup& group);
    void _handleDeletedTabGroupParticipantPositionRecord(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group);
    std::optional<QSRecord> _handleUpdatedTabParticipantStatusRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group);
    void _handleDeletedTabParticipantStatusRecord(const QSRecordID& recordID, FoliosetCollection& collection);
    // The tab group's record name of a fetched extras or position record of the main zone (the
    // collection then holds shared tab groups); nothing for any other record.
    std::optional<std::string> _updatedParticipantPlacementRecordName(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group);
    // A deleted extras or position record of the main zone forgotten in its tab group's sync
    // data; the tab group's record name, or nothing when the record is not one of these.
    std::optional<std::string> _forgetDeletedParticipantPlacementRecord(const QSRecordID& recordID, const std::string& type,
                                                                        FoliosetCollection& collection, const QSOperationGroup& group);
    // What the extras and the position record share: the tab group placed and its last selected
    // tab taken from `record` (its "TabGroupExtras_" or "TabGroupPosition_" name already read).
    bool _applyParticipantPlacementRecord(const QSRecord& record, const std::string& tabGroupRecordName, FoliosetCollection& collection,
                                          const QSOperationGroup& group);
    // Hands each record parked for the item with this server ID to the dispatch of fetched
    // records again, now that the item is here.
    void _handlePendingAuxiliaryRecordsIfNeededForMainRecordID(const QSRecordID& mainRecordID, FoliosetCollection& collection,
                                                               const QSOperationGroup& group);
    // Parks a record (participant record, setting, share) whose tab group, tab or profile is not
    // here yet, until it arrives within this sync down; the record is also listed for a refetch
    // (after the sync down, and by each later sync until its item has come).
    // Parked for the record ID its reference under `key` names (none: dropped).
    static std::optional<QSRecordID> _referencedRecordID(const QSRecord& record, std::string_view key);
    void _addAuxiliaryRecord(const QSRecord& record, const std::optional<QSRecordID>& mainRecordID, FoliosetCollection& collection,
                             const QSOperationGroup& group);
    // Deletes a zone's local data and keeps it known as needing `version` for records of `kind`.
    void _deleteUnsupportedRecordZoneLocally(const QSRecordZoneID& zone, std::int64_t version, std::uint64_t kind, FoliosetCollection& collection);
    // Zones fetched again whole by the next sync down (they became supported again).
    void _markRecordZoneIDAsNeedingFullRefresh(const std::vector<QSRecordZoneID>& zones, FoliosetCollection& collection);
    std::optional<QSRecordID> acceptedTabGroupParentProfileRecordID_;
    std::set<std::string> tabGroupRecordNamesWithPendingPresenceUpdate_;
    std::set<std::string> tabRecordNamesWithPendingPresenceUpdate_;
    std::shared_ptr<CloudTabGroupHighlightCenter> highlightCenter_;
    // Records whose tab group, tab or profile was not there yet, by its server ID; exists only
    // between the brackets of a sync down (or a refetch of records).
    std::optional<std::map<QSRecordID, std::vector<QSRecord>>> unknownRecordIDsToPendingAuxiliaryRecordSets_;
    void _setUpUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(const QSOperationGroup& group);
    void _clearUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(const QSOperationGroup& group);
    bool lastKnownMinimumOSVersionInCircleRequiresLegacyPlaceholderForSharedTabGroup_ = false;
    bool shouldCreateLegacyPreProfileRecordsForSharedTabGroups_ = false;

    // MARK: Refresh of zones and records (CloudTabGroupSyncCoordinatorRefresh.cpp)
    // After the sync down, zones marked for a full refresh are fetched again from their start,
    // then single records marked for refresh (the share or sync requirement that holds a zone
    // back) are fetched again, coming back here after each job; answers false when nothing is
    // left, so the housekeeping can end.
    bool _startNextPostSyncDownHousekeepingJobInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _fetchRecordZonesToRefreshInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _fetchRecordsToRefreshInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _fetchNextBatchOfRecordsToRefreshInCollection(const CollectionRef& collection, const QSOperationGroup& group, ErrorCompletion completion);
    // The collection's records to refresh, copied once per run; changes go to both.
    const std::set<QSRecordID>& _recordIDsToRefreshInCollection(FoliosetCollection& collection);
    void _addRecordIDsToRefresh(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection);
    void _removeRecordIDsToRefresh(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection);
    // At most this many record IDs per database in one refetch or deletion.
    static constexpr std::size_t kMaximumRecordIDsPerRefreshBatch = 101;
    // The next batch of `ids` (private and shared lists): taken while neither list is full.
    static std::pair<std::vector<QSRecordID>, std::vector<QSRecordID>> _nextBatchOfRecordIDs(const std::set<QSRecordID>& ids);
    // Records to refresh not fetched again yet in this run (each is tried once a run).
    std::set<QSRecordID> _recordIDsLeftToRefreshInRun(FoliosetCollection& collection);
    std::optional<std::set<QSRecordID>> recordIDsToRefresh_;
    // A record the refetch brings that still waits for its item is listed again, for the next
    // sync: fetched once a run, an orphan (say the setting of a profile deleted elsewhere) costs
    // one fetch a sync rather than keeping the refetch job going.
    std::set<QSRecordID> recordIDsRefreshedInRun_;
    // The per-participant records of items removed here, deleted on the server after the sync
    // down (kept in the collection until that succeeded).
    const std::set<QSRecordID>& _recordIDsToDeleteInCollection(FoliosetCollection& collection);
    void _addRecordIDsToDelete(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection);
    void _removeRecordIDsToDelete(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection);
    // The auxiliary records kept in the sync data of the item and of each of its descendants.
    std::set<QSRecordID> _auxiliaryRecordIDsOfBookmarkAndDescendants(const QNBookmarkItemRef& item, FoliosetCollection& collection) const;
    void _beginDeletingAuxiliaryRecordsInCollection(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    void _deleteNextBatchOfAuxiliaryRecordsInCollection(const CollectionRef& collection, const QSOperationGroup& group, ErrorCompletion completion);
    std::optional<std::set<QSRecordID>> recordIDsToDelete_;
    // While a record of a zone this program cannot read is taken away here.
    bool removingOnlyLocally_ = false;

    // MARK: A main zone made again elsewhere (CloudTabGroupSyncCoordinatorRemadeZone.cpp)
    // The main zone's key (its "EncryptionInfo" record) is remembered in the collection; a zone
    // another device deleted and made again has a new one. The full fetch its expired tokens
    // need does not name what that device never fetched: those items are sent up again into the
    // new zone rather than removed.
    bool _mainRecordZoneWasMadeAgainInCollection(FoliosetCollection& collection) const;
    void _rememberMainRecordZoneKeyInCollection(FoliosetCollection& collection);
    // Answers whether it started a sync up for them (the housekeeping then ends there).
    void _markItemsTheRemadeMainZoneLacksForSending(const std::vector<std::string>& serverIDs, FoliosetCollection& collection, const QSOperationGroup& group);
    bool _sendAgainItemsTheRemadeMainZoneLacks(const CollectionRef& collection, const QSOperationGroup& group, SyncCompletion completion);
    bool didSendAgainItemsTheRemadeMainZoneLacks_ = false;
    std::vector<std::string> itemsTheRemadeMainZoneLacks_;

    // MARK: Minimum versions in the device circle (CloudTabGroupSyncCoordinatorMinimumVersions.cpp)
    // The oldest versions among the account's devices, cached in the collection for 7 days
    // (thrown away once after each browser or system update), give the two legacy switches.
    // Loaded at every preparation; a stale cache is refreshed from the metadata zone in the
    // background, one refresh at a time.
public:
    static constexpr std::chrono::seconds kMinimumVersionsCacheValidity{604800};
    bool isUpdatingMinimumVersionsCache() const { return isUpdatingMinimumVersionsCache_; }
    // For tests: the clock the cache's age is measured by.
    void setMinimumVersionsCacheClockForTesting(std::function<outside::Date()> clock) { minimumVersionsCacheClock_ = std::move(clock); }

private:
    void _updateLastKnownMinimumVersionsIfNeededInCollection(const CollectionRef& collection, const QSOperationGroup& group);
    bool _shouldResetLastKnownMinimumVersionsCacheInCollection(FoliosetCollection& collection, const QSOperationGroup& group);
    void _didLoadLastKnownMinimumLumoraVersionsPerOSNames(const outside::Value::Dictionary& versions, const QSOperationGroup& group);
    void _didLoadLastKnownMinimumTesselVersion(const std::optional<std::string>& tessel, const std::optional<std::string>& halvoOS,
                                               bool encounteredUnknownOS, const QSOperationGroup& group);
    // Saves a placeholder tab group standing for the shared one into the main zone (its records
    // only: the local placeholder goes again once they are saved).
    void _createLegacyPlaceholderForSharedTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection, const QSOperationGroup& group,
                                                   ErrorCompletion completion);
    bool didLastKnownCacheVersionCheck_ = false;
    std::optional<outside::Date> lastKnownMinimumVersionsCachedDate_;
    bool isUpdatingMinimumVersionsCache_ = false;
    std::function<outside::Date()> minimumVersionsCacheClock_;
    // MARK: Item fields with rules of their own (CloudTabGroupSyncCoordinatorItemFields.cpp)
    // What an item was before a fetched record was applied to it.
    struct ItemBeforeFetchedRecord {
        KRTCRDTGeneration backgroundImageGeneration;
        std::int64_t state = 0;
        std::string address;
        bool wasCreated = false;
        bool hadRecord = false;
    };
    ItemBeforeFetchedRecord _itemBeforeFetchedRecord(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData, FoliosetCollection& collection,
                                                     const CloudBookmarkItemConfiguration& configuration, bool wasCreated) const;
    // The fields of one kind of item, called by _updateBookmark only, on its copy of the record.
    // A tab collection folder by its subtype: a profile's symbol, favourites folder and start
    // page sections, a device folder's creator and device type, a private tab group's last
    // selected tab (one not here gives up its generation on the copy).
    bool _updateTabCollectionFolder(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                    const CloudBookmarkItemConfiguration& configuration);
    // A tab: when it was last viewed, its pinned flag, its title, address and topic with the
    // rules of local overrides; a scoped bookmark its title and address.
    bool _updateTabCollectionBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                      const CloudBookmarkItemConfiguration& configuration);
    bool _updateBookmarkCollectionFolder(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                         const CloudBookmarkItemConfiguration& configuration);
    bool _updateBookmarkCollectionBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                           const CloudBookmarkItemConfiguration& configuration);
    // Whether the newer local value of the key's generation group stays (only while the
    // server's copy of a refused save is applied).
    bool _keepsNewerLocalValueForKey(const std::string& key, const QNBookmarkItemRef& item, FoliosetCollection& collection, const QSRecord& record,
                                     const CloudBookmarkItemConfiguration& configuration) const;
    // Copies a field the configuration knows and the record carries (a cleared one clears it),
    // unless the local value stays; false only when the write failed.
    bool _applyRecordFieldIfPresent(const std::string& key, const QNBookmarkItemRef& item, FoliosetCollection& collection, const QSRecord& record,
                                    const CloudBookmarkItemConfiguration& configuration);
    // A record's "LastSelectedTab" (a tab group's or its participant record's) as the tab group's
    // last selected tab; false when it names no local tab.
    // `tabGroupRecord` is the tab group's own record, whose zone the transformer reads the
    // reference in (the same record the participant records are written with).
    bool _applyLastSelectedTabFromRecord(const QSRecord& record, const QSRecord& tabGroupRecord, const QNBookmarkItemRef& tabGroup,
                                         FoliosetCollection& collection);
    // After a fetched record was applied to an inserted item: its background image, the last
    // selected tab its parent named, and the collaboration notices of shared tab groups.
    void _didApplyFetchedRecordToItem(const QNBookmarkItemRef& item, const QSRecord& record, const CloudBookmarkItemConfiguration& configuration,
                                      const ItemBeforeFetchedRecord& before, FoliosetCollection& collection, const QSOperationGroup& group);
    // A shared tab removed by another participant (a record marked deleted).
    void _noticeRemovedSharedTabIfNeeded(const QNBookmarkItemRef& item, const QSRecord& record, std::int64_t stateBefore, FoliosetCollection& collection,
                                         const QSOperationGroup& group);
    bool _isRecentRecordOfSharedZone(const QSRecord& record) const;
    void _saveAssetsForBookmarkIfPresent(const QNBookmarkItemRef& item, const QSRecord& record, const CloudBookmarkItemConfiguration& configuration,
                                         FoliosetCollection& collection, const QSOperationGroup& group);
    void _saveAssetAtURL(std::optional<std::filesystem::path> source, std::optional<std::filesystem::path> destination, const QSOperationGroup& group,
                         ErrorCompletion completion);
    // Whether the item is, or lies under, a device folder of this device.
    bool _isInDeviceFolderOfThisDevice(const QNBookmarkItemRef& item, FoliosetCollection& collection) const;
    // An item of this device's device folders whose record the server no longer has: kept,
    // to be saved again whole with the next change in its folder.
    bool _markRecordExpiredForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection);
    // The records that go with a change besides the item's own: a shared tab's read status,
    // a shared tab group's participant extras, and the device folders' records renewed.
    void _getUpdatedRecordsIntoSet(std::vector<QSRecord>& updated, std::set<QSRecordID>& deleted, const QNBookmarkItemRef& item,
                                   std::int64_t changeType, QNBookmarkSyncData& syncData, const CloudBookmarkItemConfiguration& configuration,
                                   FoliosetCollection& collection, const QSOperationGroup& group);
    void _getRenewedDeviceFolderRecords(std::vector<QSRecord>& updated, const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                        FoliosetCollection& collection);
    // A shared tab's read status record and a shared tab group's participant extras record for a
    // change of the item (type 0: all of it; else its pending attributes), kept in `syncData`;
    // nothing for other items or when the change touched none of their fields.
    std::optional<QSRecord> _readStatusRecordForBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                                         const CloudBookmarkItemConfiguration& configuration, std::int64_t changeType,
                                                         FoliosetCollection& collection);
    std::optional<QSRecord> _tabGroupParticipantExtrasRecordForBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                                                         const CloudBookmarkItemConfiguration& configuration, std::int64_t changeType,
                                                                         FoliosetCollection& collection);
    // The older form of the participant extras record, without a parent, for a tab group another
    // account shares with this one: for the attributes of `modifiedAttributes` (position 0x4, last
    // selected tab 0x200) out of `attributes`; kept in `syncData`. Nothing for an item without a
    // server ID.
    std::optional<QSRecord> _tabGroupParticipantPositionRecordForBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                                                          const CloudBookmarkItemConfiguration& configuration,
                                                                          std::uint64_t modifiedAttributes, const outside::Value::Dictionary& attributes,
                                                                          FoliosetCollection& collection);
    // The same for a change: all of it for type 0, else the item's pending attributes; nothing
    // for a tab group of this user's own database or a change that moves neither its position
    // nor its last selected tab.
    std::optional<QSRecord> _tabGroupParticipantPositionRecordForBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                                                          const CloudBookmarkItemConfiguration& configuration, std::int64_t changeType,
                                                                          FoliosetCollection& collection);
    // The item's full record built afresh (change type 0), stored in its sync data.
    std::optional<QSRecord> _fullRecordForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection);
    std::shared_ptr<outside::dispatch::Queue> assetSavingQueue_;
    // Settings of profiles as "Setting" records: built from the profile's changed settings,
    // written back once saved or deleted, and applied when fetched or deleted elsewhere.
    void _getSettingRecordsForProfileChange(std::vector<QSRecord>& updated, std::set<QSRecordID>& deleted, const QNBookmarkItemRef& profile,
                                            FoliosetCollection& collection);
    // The records of the deleted items' saved settings, which go with a profile's deletion (those
    // never saved are forgotten here).
    std::set<QSRecordID> _deletedSettingRecordIDsToDelete(FoliosetCollection& collection);
    QNBookmarkItemRef _parentOfSettingRecord(const QSRecord& record, FoliosetCollection& collection) const;
    // Clears the local modified state of the setting `record` saved for `bookmark` (unless it
    // changed again meanwhile); whether the collection took it.
    bool _didSaveSettingRecord(const QSRecord& record, const QNBookmarkItemRef& bookmark, FoliosetCollection& collection);
    void _didDeleteSettingRecordsWithIDs(const std::vector<QSRecordID>& recordIDs, FoliosetCollection& collection);
    // The record to send back when the setting changed here since the server's copy.
    std::optional<QSRecord> _handleUpdatedSettingRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group);
    // The record of a local setting change, built on its last saved record when there is one.
    QSRecord _createSettingQSRecordFromFieldRecord(const CloudTabGroupSettingChange& change) const;
    void _handleDeletedSettingRecord(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group);
    // Setting records saved in this batch whose removal is pending, by record ID: the parent's
    // local ID (QNBookmarkNotFoundID for a setting of a deleted item) and the setting identifier.
    std::map<QSRecordID, std::pair<std::int64_t, std::int64_t>> settingRecordsBeingDeleted_;
};
