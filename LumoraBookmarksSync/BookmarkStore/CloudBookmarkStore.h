// The bookmark engine's access to its record zone of the bookmarks container's private
// database: one store per type, the bookmarks (type 0) in their zone, the tab groups (type 1)
// in theirs and, for each shared tab group, a secondary zone of its own.
//
// The zone is prepared lazily and once at a time: fetched (or created), its minimum sync API
// version checked (a zone that demands a newer version than this system's is refused), and
// its "EncryptionInfo" record fetched or created, from which the store's hash generator comes.
// Database changes are sorted into zones this store serves and zones it ignores.
//
// The store writes: a batch of bookmark records with a client change token and a merge
// handler for conflicts and missing records, and any records and deletions with a merge
// handler that may also abandon the batch. A failed batch is reclassified record by record:
// records that failed only because their atomic batch did are sent again, conflicts and
// missing records go through the merge handler and the updated batch is sent again, and a
// batch the server finds too large is sent again in halves until the smallest batch is
// refused. Transient failures (network, throttling) are retried with the server's
// retry-after before any of that. Every completion gets what was saved and deleted before a
// failure as well as the error.
//
// A write starts only after the writes and zone-change fetches the store queued before it.
//
// Thread-safe. Rounds, per-record handling and merge handlers run on the store's internal
// queue (a merge handler that needs another queue must hop and wait itself); completions run
// on its completion handler queue.
#pragma once

#include <atomic>
#include <chrono>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksFetchResult.h"
#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SyncAgent/KRTCloudBookmarksRemoteMigrationInfo.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSOperationQueue.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"
#include "Outside/Velloway/SyncSupport/KRTHashGenerator.h"

class KRTSkyledgerOperationRetryManager;

enum class CloudBookmarkStoreType : std::int64_t {
    CloudBookmarkStoreTypeBookmarks = 0,
    CloudBookmarkStoreTypeTabGroups = 1,
};

// What a merge handler is asked to resolve.
enum class CloudBookmarkStoreMergeKind : std::int64_t {
    // The server record changed since it was read; the server's record comes along when the
    // error carried it.
    CloudBookmarkStoreMergeKindServerRecordChanged = 0,
    // The record (or its tab group's secondary zone) no longer exists on the server.
    CloudBookmarkStoreMergeKindServerRecordMissing = 1,
    // The server rejected the record as invalid (full merge handler only).
    CloudBookmarkStoreMergeKindRecordRejected = 2,
};

namespace outside {
class Defaults;
}

// Where a store keeps its last known "MigrationState" record between runs.
class CloudBookmarkStoreLocalStorage {
public:
    virtual ~CloudBookmarkStoreLocalStorage() = default;
    virtual std::optional<outside::Data> migrationStateEncodedRecordData() const = 0;
    // None removes what was kept.
    virtual void setMigrationStateEncodedRecordData(std::optional<outside::Data> data) = 0;
};

// Over a defaults domain; the bookmarks and tab groups stores keep their records under keys
// of their own.
class CloudBookmarkStoreUserDefaultsStorage final : public CloudBookmarkStoreLocalStorage {
public:
    CloudBookmarkStoreUserDefaultsStorage(std::shared_ptr<outside::Defaults> defaults, CloudBookmarkStoreType type);
    CloudBookmarkStoreType type() const { return type_; }
    const char* migrationStateKey() const;
    std::optional<outside::Data> migrationStateEncodedRecordData() const override;
    void setMigrationStateEncodedRecordData(std::optional<outside::Data> data) override;

private:
    const std::shared_ptr<outside::Defaults> defaults_;
    const CloudBookmarkStoreType type_;
};

class CloudBookmarkStore : public CloudRemoteStore {
public:
    using SaveCompletion = std::function<void(std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err)>;
    // Returns the record to save instead, or none. Clearing `shouldContinue` abandons the
    // batch after the current round.
    using FullMergeHandler = std::function<std::optional<QSRecord>(const QSRecord& client, const std::optional<QSRecord>& server,
                                                                   CloudBookmarkStoreMergeKind kind, bool& shouldContinue)>;
    using BatchMergeHandler =
        std::function<std::optional<QSRecord>(const QSRecord& client, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind kind)>;

    // The cached "MigrationState" record starts as `localStorage` kept it.
    static std::shared_ptr<CloudBookmarkStore> make(CloudBookmarkStoreType type, std::shared_ptr<QSContainer> container,
                                                    std::shared_ptr<CloudBookmarkStoreLocalStorage> localStorage = nullptr);

    CloudBookmarkStoreType type() const { return type_; }
    const std::shared_ptr<QSContainer>& container() const { return container_; }
    const QSRecordZoneID& bookmarksRecordZoneID() const { return zoneID_; }
    // Read on the internal queue (at once when called there).
    std::shared_ptr<CloudBookmarkStoreLocalStorage> localStorage() const;
    // Empty for the bookmarks store, which has no secondary zones.
    const std::string& secondaryRecordZoneNamePrefix() const { return secondaryPrefix_; }

    bool isSecondaryRecordZoneID(const QSRecordZoneID& zone) const;
    std::optional<QSRecordZoneID> secondaryRecordZoneIDWithRootRecordName(const std::string& rootRecordName) const;
    std::optional<std::string> rootRecordNameForSecondaryRecordZoneID(const QSRecordZoneID& zone) const;
    // The own zone, and for the tab groups store any tab group zone.
    bool handlesRecordChangesToRecordZoneWithID(const QSRecordZoneID& zone) const;
    // The zones whose changes a database-level fetch reports as changed: the same.
    bool _canHandleQSRecordZoneWithID(const QSRecordZoneID& zone) const;
    // Unrecoverable as the shared classification says, or a missing zone that is the store's
    // own (a missing secondary zone alone is recoverable).
    bool _isUnrecoverableSkyledgerWriteError(const outside::Error& error) const;

    // The version of the sync API this system speaks; a zone whose "SyncRequirements" record
    // asks for a newer one is not used.
    static constexpr std::int64_t kCurrentSyncAPIVersion = 4;
    static constexpr std::int64_t kUnknownSyncAPIVersion = -1;
    static constexpr const char* kErrorDomain = "CloudBookmarkStoreErrorDomain";
    // A request sent again after merges more often than this ends with the server's error.
    static constexpr int kMaximumMergeRounds = 8;
    static constexpr std::int64_t kErrorMinimumSyncAPIVersionTooNew = 2;
    // How long transient failures are retried: most requests give up after kRetryTimeout; the
    // zone, its bookkeeping records, named records and the zone's deletion after kLongRetryTimeout.
    static constexpr std::chrono::milliseconds kRetryTimeout = std::chrono::seconds(30);
    static constexpr std::chrono::milliseconds kLongRetryTimeout = std::chrono::seconds(150);
    // Every request of the tab groups store runs at utility priority with a 30 second request
    // timeout; the bookmarks store's run with the record server's defaults (none).
    std::optional<QSOperationConfiguration> operationConfiguration() const override;

    std::shared_ptr<QSDatabase> _database() const override { return database_; }
    std::optional<QSRecordZoneID> _zoneID() const override { return zoneID_; }
    // Runs every operation of the store.
    std::shared_ptr<QSOperationQueue> _operationQueue() const override { return bookmarksOperationQueue_; }
    std::string _zoneLogName() const override { return "Bookmarks"; }

    using ErrorCompletion = std::function<void(Err)>;
    void setUpBookmarksRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion completion);
    void setUpBookmarksRecordZoneCreatingIfNeeded(bool createIfNeeded, std::optional<QSOperationGroup> group, ErrorCompletion completion);
    // Creating the zone when it is missing.
    void _prepareBookmarksRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion completion);
    // Keeping the cached zone.
    void _prepareBookmarksRecordZoneCreatingIfNeeded(bool createIfNeeded, std::optional<QSOperationGroup> group, ErrorCompletion completion);
    // Without `createIfNeeded`, or with `invalidateCachedZone`, the zone is fetched anew.
    // Callers that ask while a preparation runs get its result, in the order they asked.
    void _prepareBookmarksRecordZoneInvalidatingCachedZone(bool invalidateCachedZone, bool createIfNeeded, std::optional<QSOperationGroup> group,
                                                           ErrorCompletion completion);
    void clearCachedRecordZone();
    std::optional<KRTHashGenerator> bookmarkHashGenerator() const;
    // Reads the zone's "EncryptionInfo" record again and keeps the generator built from it;
    // when that fails, answers the one kept before (or none). No error is handed on.
    void fetchEncryptionInfoWithCompletionHandler(std::function<void(std::optional<KRTHashGenerator>)> completion);
    // The item configurations of this store's type, in the order records are matched against them.
    const std::vector<CloudBookmarkItemConfiguration::Ref>& cloudBookmarkItemConfigurations() const;
    // The first of them that parses the record; none when no configuration does.
    CloudBookmarkItemConfiguration::Ref cloudBookmarkItemConfigurationForRecord(const QSRecord& record) const;
    // The zone's minimum sync API version: 4 when the zone or its "SyncRequirements" record
    // does not exist, kUnknownSyncAPIVersion with the error when it cannot be read.
    void fetchMinimumSyncAPIVersionInOperationGroup(std::optional<QSOperationGroup> group, std::function<void(std::int64_t, Err)> completion);
    // The signed-in user's record identifier, read once (the zone prepared first, created if
    // needed) and then answered from the cache.
    void fetchUserIdentityInOperationGroup(std::optional<QSOperationGroup> group,
                                           std::function<void(std::optional<QSRecordID>, Err)> completion);
    // At least 1: this device counts.
    void fetchNumberOfDevicesInSyncCircleWithCompletionHandler(std::function<void(std::int32_t, Err)> completion);

    // The changes of the store's own zone since `token` (none: everything), once the zone is
    // prepared (made when missing; a failed preparation is the answer): the records one of the
    // store's item configurations parses, and every deletion. Records and deletions reach
    // the blocks on the internal queue as the server reports them (see CloudRemoteStore); the
    // completion runs once, with the new token and client change token data or the error (an
    // expired token, 21, is the caller's to handle).
    void fetchBookmarksRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, std::optional<QSOperationGroup> group,
                                                           std::function<void(QSRecord&&)> recordChanged,
                                                           std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion);

    // The changes of any zones of `database` (none: the store's own database), each since the
    // token of its configuration (no configuration: everything), unfiltered and unchecked. The
    // record (a record, or its identifier with the error that kept it back), deletion and
    // per-zone reports reach the blocks on the internal queue as the server makes them, in
    // change order (a transiently failed attempt is tried again, and its reports may come once
    // more); the completion runs once, on the completion handler queue, with the error of the
    // whole fetch.
    using ZoneRecordChanged = std::function<void(const QSRecordID&, std::optional<QSRecord>, Err)>;
    using ZoneRecordDeleted = std::function<void(const QSRecordID&, const std::string& recordType)>;
    using ZoneFetchCompleted =
        std::function<void(const QSRecordZoneID&, std::optional<QSServerChangeToken>, std::optional<outside::Data>, bool moreComing, Err)>;
    void fetchRecordZoneChangesInZonesWithIDs(std::vector<QSRecordZoneID> zones,
                                              std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> perZoneConfigurations,
                                              bool fetchAllChanges, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                              ZoneRecordChanged recordChanged, ZoneRecordDeleted recordDeleted, ZoneFetchCompleted zoneCompleted,
                                              ErrorCompletion completion);

    // For tests and inspection: the own zone fetched whole (the zone is not prepared first)
    // and sorted by the store's item configurations. The completion runs once, on the
    // completion handler queue: with the result when the zone's fetch ended (and the zone's
    // error, if any), with no result when the whole fetch failed first.
    void fetchAllBookmarkRecordsWithCompletionHandler(std::function<void(std::optional<CloudBookmarksFetchResult>, Err)> completion);
    // The new server change token, the changed, deleted and ignored zones (ignored: zones this
    // store does not serve), whether more changes are coming, and the error.
    using DatabaseChangesCompletion =
        std::function<void(std::optional<QSServerChangeToken> serverChangeToken, std::vector<QSRecordZoneID> changed,
                           std::vector<QSRecordZoneID> deleted, std::vector<QSRecordZoneID> ignored, bool moreComing, Err error)>;
    // With `fetchAllChanges` the answer holds every change up to the newest token; without it
    // the server may answer in parts (moreComing), each asked for with the token before it.
    void fetchChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, bool fetchAllChanges, std::shared_ptr<QSDatabase> database,
                                            std::optional<QSOperationGroup> group, DatabaseChangesCompletion completion);

    // Single records and plain deletions: one request each (transient failures retried), no
    // merge, no halving.
    void deleteBookmarksRecordBatch(std::vector<QSRecordID> ids, std::optional<QSOperationGroup> group,
                                    std::optional<outside::Data> clientChangeTokenData, SaveCompletion completion);
    // Answers the record now on the server and whether it is the one given (saved) or the
    // server's own (loaded).
    void saveOrLoadRecord(QSRecord record, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                          std::function<void(std::optional<QSRecord>, bool saved, Err)> completion);
    // A missing record answers its own error, not the partial failure around it.
    void fetchRecordWithID(QSRecordID id, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                           std::function<void(std::optional<QSRecord>, std::optional<QSRecordID>, Err)> completion);
    void fetchRecordsWithIDs(std::vector<QSRecordID> ids, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                             std::function<void(std::optional<QSRecord>, const QSRecordID&, Err)> perRecord,
                             std::function<void(std::map<QSRecordID, QSRecord>, Err)> completion);
    // Records of the store's own zone, by record name.
    void fetchBookmarkRecordsWithNames(std::vector<std::string> names, std::function<void(std::map<std::string, QSRecord>, Err)> completion);
    // Succeeds exactly when the server reports deleted identifiers.
    void deleteRecordsWithIDs(std::vector<QSRecordID> ids, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                              std::function<void(std::vector<QSRecordID>, Err)> completion);
    void deleteRecordWithID(QSRecordID id, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                            std::function<void(std::optional<QSRecordID>, Err)> completion);

    void modifyRecords(std::vector<QSRecord> records, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group, FullMergeHandler merge,
                       SaveCompletion completion);
    void modifyRecords(std::vector<QSRecord> records, std::vector<QSRecordID> deletions, std::shared_ptr<QSDatabase> database,
                       std::optional<QSOperationGroup> group, FullMergeHandler merge, SaveCompletion completion);
    // Atomic: one failing record fails the whole request.
    void saveBookmarksRecordBatch(std::vector<QSRecord> records, std::optional<QSOperationGroup> group, std::optional<outside::Data> clientChangeTokenData,
                                  BatchMergeHandler merge, SaveCompletion completion);

    // The "MigrationState" record: the cached copy (none when there is none), and the server's,
    // which replaces the cached one. A missing zone or record reads as state 0.
    using MigrationInfoCompletion = std::function<void(std::optional<KRTCloudBookmarksRemoteMigrationInfo>, Err)>;
    void fetchCachedRemoteMigrationInfoWithCompletionHandler(std::function<void(std::optional<KRTCloudBookmarksRemoteMigrationInfo>)> completion);
    void fetchRemoteMigrationInfoInOperationGroup(std::optional<QSOperationGroup> group, MigrationInfoCompletion completion);
    // Saved over the cached copy, so a device whose copy is older than the server's gets the
    // server-record-changed error. State 0 clears the migrator.
    void setRemoteMigrationState(std::int64_t state, std::string deviceIdentifier, std::optional<QSOperationGroup> group,
                                 ErrorCompletion completion);
    // Deletes the store's own zone (every record in it, the "MigrationState" record too) and
    // forgets the cached zone, migration record and key, whether or not the deletion worked.
    void deleteBookmarksZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion completion);
    // Also when the zone's current minimum is too new for this system.
    void setMinimumSyncAPIVersion(std::int64_t version, ErrorCompletion completion);
    // While on, every record batch carries the cached "MigrationState" record in front, so the
    // whole atomic batch fails ("com.zantic.Lumora.CloudBookmarks" 3) once another device
    // changed the migration's claim or state, or there is no cached record. A "MigrationState"
    // record the server saved becomes the cached copy and is not handed back with the batch.
    // Read and written on the internal queue, waiting for it: not to be called from there.
    void setIncludesMigrationRecordInSaveBatch(bool includes);
    bool includesMigrationRecordInSaveBatch() const;
    // Every record of the account's "metadata_zone".
    void fetchMetadataZoneRecordsInOperationGroup(std::optional<QSOperationGroup> group, std::function<void(const QSRecord&)> recordChanged,
                                                  std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion);
    // The same in no operation group.
    void fetchMetadataZoneRecords(std::function<void(const QSRecord&)> recordChanged, std::function<void(const QSRecordID&)> recordDeleted,
                                  FetchCompletion completion) {
        fetchMetadataZoneRecordsInOperationGroup(std::nullopt, std::move(recordChanged), std::move(recordDeleted), std::move(completion));
    }

    // Secondary zones (tab groups store only; the bookmarks store answers at once with
    // kErrorNoSecondaryZones of CloudBookmarksErrorDomain and makes no request).
    static constexpr std::int64_t kErrorNoSecondaryZones = 7;
    using HashGeneratorCompletion = std::function<void(std::optional<KRTHashGenerator>, Err)>;
    // The "EncryptionInfo" record of every given zone this store serves (others are left out
    // of the request and the answer). A partial failure still hands back what was read.
    void fetchEncryptionRecordsForZonesWithIDs(std::vector<QSRecordZoneID> zones, std::shared_ptr<QSDatabase> database,
                                               std::optional<QSOperationGroup> group,
                                               std::function<void(std::optional<std::map<QSRecordZoneID, KRTHashGenerator>>, Err)> completion);
    // The secondary zone of a tab group's root record, with an "EncryptionInfo" record of its own.
    void createRecordZoneAndEncryptionInfoWithZoneName(std::string rootRecordName, std::optional<QSOperationGroup> group,
                                                       std::function<void(std::optional<QSRecordZone>, std::optional<KRTHashGenerator>, Err)> completion);
    // A new key for the zone; when another device saved one first, that device's key.
    void createEncryptionRecordForRecordZoneWithID(QSRecordZoneID zone, std::optional<QSOperationGroup> group, HashGeneratorCompletion completion);
    void deleteRecordZonesWithIDs(std::vector<QSRecordZoneID> zones, std::optional<QSOperationGroup> group,
                                  std::function<void(const QSRecordZoneID&, Err)> perRecordZoneDelete, ErrorCompletion completion);

    // Sharing a zone as a whole through its zone-wide share. The store keeps no sharing state:
    // each step is one or two retrying requests, and each completion runs once, on the
    // completion handler queue.
    // The kind of thing the store's shares share; none for the bookmarks store.
    const std::optional<std::string>& shareType() const { return shareType_; }
    using ShareCompletion = std::function<void(std::optional<QSRecord> share, Err)>;
    // Creates the zone's share; when the zone already has one, completes with that one.
    void setUpSharingForRecordZoneWithID(QSRecordZoneID zone, std::optional<QSOperationGroup> group, ShareCompletion completion);
    void fetchShareRecordForRecordZoneWithID(QSRecordZoneID zone, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                             ShareCompletion completion);
    // Completes with the saved share (or none), the participants added and the addresses not added.
    using AddParticipantsCompletion =
        std::function<void(std::optional<QSRecord> share, std::vector<QSShareParticipant> added, std::vector<std::string> notAdded, Err)>;
    void addParticipantsWithEmailAddresses(std::vector<std::string> emailAddresses, QSRecordZoneID zone, std::optional<QSOperationGroup> group,
                                           AddParticipantsCompletion completion);
    using RemoveParticipantsCompletion = std::function<void(std::optional<QSRecord> share, std::vector<std::string> notRemoved, Err)>;
    void removeParticipantsWithEmailAddresses(std::vector<std::string> emailAddresses, QSRecordZoneID zone, std::optional<QSOperationGroup> group,
                                              RemoveParticipantsCompletion completion);
    // The invitation token data, when given, was handed over by another device of the same person.
    void fetchShareMetadataWithURL(std::string url, std::optional<outside::Data> invitationTokenData, std::optional<QSOperationGroup> group,
                                   std::function<void(std::string url, std::optional<QSShareMetadata>, Err)> completion);
    // Completes with the metadata given and the share as accepted (none when the server sent
    // none back, or on failure).
    void acceptSkyledgerShareWithMetadata(QSShareMetadata metadata, std::optional<QSOperationGroup> group,
                                          std::function<void(QSShareMetadata metadata, std::optional<QSRecord> acceptedShare, Err)> completion);

private:
    std::shared_ptr<CloudBookmarkStore> shared_from_this() { return std::static_pointer_cast<CloudBookmarkStore>(CloudRemoteStore::shared_from_this()); }
    std::shared_ptr<const CloudBookmarkStore> shared_from_this() const {
        return std::static_pointer_cast<const CloudBookmarkStore>(CloudRemoteStore::shared_from_this());
    }
    std::weak_ptr<CloudBookmarkStore> weak_from_this() { return std::static_pointer_cast<CloudBookmarkStore>(CloudRemoteStore::weak_from_this().lock()); }
    std::weak_ptr<const CloudBookmarkStore> weak_from_this() const {
        return std::static_pointer_cast<const CloudBookmarkStore>(CloudRemoteStore::weak_from_this().lock());
    }
    const outside::log::Handle& remoteStoreLog() const override { return storeLog(); }

    CloudBookmarkStore(CloudBookmarkStoreType type, std::shared_ptr<QSContainer> container,
                       std::shared_ptr<CloudBookmarkStoreLocalStorage> localStorage);
    // A bookkeeping record saved over the server's copy it was read from; `done` runs on the
    // internal queue with the saved record or the error.
    using SettingSaved = std::function<void(std::optional<QSRecord>, Err)>;
    void saveSettingRecord(QSRecord record, std::optional<QSOperationGroup> group, SettingSaved done);
    // Saves a share; `done` runs on the internal queue with the saved share or the error. Only
    // when `existingShareAnswers` (creating a share) is the server's share the answer to an
    // error saying the share exists; for a changed share that error means it was not saved.
    void saveShare(QSRecord share, std::optional<QSOperationGroup> group, bool existingShareAnswers, ShareCompletion done);

    struct Accumulated;
    struct ModifyRequest;
    struct ModifyResults;
    // Runs one request, trying it again after transient failures; `finished` is called on
    // the internal queue with the attempt that counts. The request holds the store weakly:
    // when the store is released before an answer is in, `deallocated` runs on that queue
    // instead (without one, `finished` is expected to keep the store alive itself).
    void runModify(ModifyRequest request, std::function<void(ModifyResults)> finished, std::function<void()> deallocated = nullptr);
    void runModify(std::shared_ptr<const ModifyRequest> request, std::function<void(ModifyResults)> finished,
                   std::function<void()> deallocated = nullptr);
    void attemptModify(std::shared_ptr<const ModifyRequest> request, std::shared_ptr<KRTSkyledgerOperationRetryManager> retry,
                       std::function<void(ModifyResults)> finished, std::function<void()> deallocated);
    // What a write request whose store was released answers: nothing saved, nothing deleted,
    // no error, after the log line that says so.
    std::function<void()> bailingOutOnDeallocation(SaveCompletion completion) const;

    void modifyRound(std::vector<QSRecord> records, std::vector<QSRecordID> deletions, std::shared_ptr<QSDatabase> database,
                     std::optional<QSOperationGroup> group, std::shared_ptr<Accumulated> accumulated, FullMergeHandler merge, SaveCompletion completion);
    void batchRound(std::vector<QSRecord> records, std::optional<QSOperationGroup> group, std::optional<outside::Data> token,
                    std::shared_ptr<Accumulated> accumulated, BatchMergeHandler merge, SaveCompletion completion);
    const outside::log::Handle& storeLog() const;
    // Every operation runs on the store's operation queue. A write (modify-records) queued
    // after earlier writes starts only once every write and zone-change fetch then in the queue
    // has finished; other operations, fetches and the zone's deletion among them, run as they
    // come.
    enum class Ordering { AsTheyCome, AfterEarlierWrites };
    // On `database`, or the store's own when none is given.
    void addOperation(std::shared_ptr<QSDatabaseOperation> op, std::shared_ptr<QSDatabase> database = nullptr,
                      Ordering ordering = Ordering::AsTheyCome);
    struct FetchResults;
    // One fetch of records (transient failures retried); `done` runs on the internal queue.
    void fetchRecords(std::vector<QSRecordID> ids, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                      std::function<void(FetchResults)> done, std::chrono::milliseconds timeout = kRetryTimeout);
    void fetchZoneChanges(QSRecordZoneID zone, const char* logName, std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                          std::optional<QSOperationGroup> group, std::function<void(QSRecord&&)> recordChanged,
                          std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion,
                          std::chrono::milliseconds timeout = kRetryTimeout);
    // Fetches the zone for the preparation whose caller is stashed (the cached zone is already
    // forgotten when `invalidateCachedZone` asked it), making it when missing and asked to.
    void _prepareBookmarksRecordZoneOnInternalQueueAfterExternalCompletionHandlersHaveBeenStashedInvalidatingCachedZone(bool invalidateCachedZone, bool createIfNeeded,
        std::optional<QSOperationGroup> group, ErrorCompletion done);
    void _setUpRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion done);
    void _setUpEncryptionInfoInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion done);
    void _cacheEncryptionRecord(const QSRecord& record);
    bool migrationRecordStillValid(const outside::Error& error) const;
    // Ends the request on an unrecoverable error; otherwise the round's saves and deletions
    // move into what the request has done so far.
    bool finishedOnUnrecoverableError(const Err& error, const SaveCompletion& completion, const Accumulated& accumulated) const;
    void takeRoundResults(ModifyResults& result, Accumulated& accumulated) const;
    void complete(const SaveCompletion& completion, const Accumulated& accumulated, Err error) const;

    const CloudBookmarkStoreType type_;
    const std::shared_ptr<QSContainer> container_;
    const std::shared_ptr<QSDatabase> database_;  // the container's private database
    const QSRecordZoneID zoneID_;
    const std::string secondaryPrefix_;
    const std::optional<std::string> shareType_;
    const std::shared_ptr<QSOperationQueue> bookmarksOperationQueue_;

    // On the internal queue. A cached zone means the zone is prepared; the stash exists only
    // while a preparation runs and holds every caller waiting for it.
    std::optional<QSRecordZone> threadUnsafeBookmarksRecordZone_;
    std::optional<std::vector<ErrorCompletion>> threadUnsafePrepareRecordZoneCompletionHandlers_;
    std::optional<QSRecord> threadUnsafeSyncRequirementsRecord_;
    std::optional<QSRecord> threadUnsafeMigrationStateRecord_;
    std::optional<QSRecordID> threadUnsafeCurrentUserRecordID_;
    bool threadUnsafeIncludesMigrationRecordInSaveBatch_ = false;
    const std::shared_ptr<CloudBookmarkStoreLocalStorage> localStorage_;
    // Read from any thread.
    mutable std::mutex hashGeneratorMutex_;
    std::optional<KRTHashGenerator> threadUnsafeBookmarkHashGenerator_;
};
